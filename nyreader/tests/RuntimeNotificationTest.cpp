// The application info and the extended error notification with its 920-byte record, through the
// stand-in notification library and without one.

#include "RuntimeLogCapture.h"
#include "runtime/Banner.h"
#include "runtime/Log.h"
#include "runtime/Notification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

TEST(NyAppInfo, AppendsLines)
{
    // The text is shared by the process and may already hold lines, so only the growth is
    // compared.
    const std::string before = getappinfo();
    appendappinfo("a");
    appendappinfo("b");
    EXPECT_EQ(std::string(getappinfo()), before + "a\nb\n");
}

TEST(NyNotification, TheRecordHoldsTheArgumentsAtTheirOffsets)
{
    const std::string text(1000, 't');
    const libv::VornelInfo info = libv::MakeVornelInfo(0x01020304, 0xABCD, 7, 8, false, text.c_str());
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    // The second argument comes first, low byte first: 0xABCD becomes CD AB 00 00. Then follow the
    // first argument, 7 and 8. The two bytes at offset 16 are 4 for false, and the text starts at
    // 18.
    const unsigned char head[18] = {0xCD, 0xAB, 0, 0, 4, 3, 2, 1, 7, 0, 0, 0, 8, 0, 0, 0, 4, 0};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
    // Of 1000 characters 900 are kept, filling offsets 18 to 917, so 918 and 919 stay zero as the
    // terminator.
    EXPECT_EQ(std::string(info.text), std::string(900, 't'));
    EXPECT_EQ(bytes[918], 0);
    EXPECT_EQ(bytes[919], 0);

    const libv::VornelInfo empty = libv::MakeVornelInfo(1, 2, 0, 0, true, nullptr);
    const auto* e = reinterpret_cast<const unsigned char*>(&empty);
    EXPECT_EQ(e[16], 0);
    for (int i = 18; i < 920; ++i)
        ASSERT_EQ(e[i], 0) << i;
}

TEST(NyNotification, SendVornelErrorReachesSendInfo)
{
    nytest::ClearLines();
    const int result = SendVornelError(9, 191072, 5, 1, 2, false, "disk");
    EXPECT_GT(result, 0); // the stand-in answers the number of records it holds
    EXPECT_EQ(nytest::NotificationSummaries(), std::vector<std::string>{"9 34 191072 5 1 2 4 [disk]"});

    nytest::ClearLines();
    SendVornelError(20, 1, 5, 0, 0, true, std::string(1000, 'q').c_str());
    const auto sent = nytest::Notifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].record + 18)), std::string(900, 'q'));
    EXPECT_EQ(sent[0].record[918], 0);
}

TEST(NyNotification, AMissingLibraryRaisesOnceThenIsReported)
{
    nytest::ClearLines();
    libv::VornelNotifier missing("no_such_ostrand.dll");
    const libv::VornelInfo info = libv::MakeVornelInfo(1, 5, 0, 0, true, nullptr);
    // The first Send throws and adds no line of its own; the second returns 0 and logs the single
    // line expected below.
    EXPECT_THROW(missing.Send(20, info), libv::Dll::LoadError);
    EXPECT_EQ(missing.Send(20, info), 0);
    EXPECT_EQ(nytest::TextsOf("error"),
              std::vector<std::string>{
                  "Can't send extended error notification: VORNEL SendInfo function is missing"});

    nytest::ClearLines();
    // This library loads but lacks the function, so nothing is thrown. The failed lookup is logged
    // once and the missing function at each Send, which makes three lines for two calls.
    libv::VornelNotifier withoutFunction(NYREADER_LIBRARY_PATH);
    EXPECT_EQ(withoutFunction.Send(20, info), 0);
    EXPECT_EQ(withoutFunction.Send(20, info), 0);
    EXPECT_EQ(nytest::TextsOf("error"),
              (std::vector<std::string>{
                  "jdevs Can't load jd_vornel_SendInfo function",
                  "Can't send extended error notification: VORNEL SendInfo function is missing",
                  "Can't send extended error notification: VORNEL SendInfo function is missing"}));
    EXPECT_TRUE(nytest::NotificationSummaries().empty());
}

} // namespace
