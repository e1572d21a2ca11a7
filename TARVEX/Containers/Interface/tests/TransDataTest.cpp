// The kernel's transaction data and reply: text cuts, fields, permission words, the log texts of
// permissions and tags, the reply's texts, and the timing report's text.

#include "Containers/TransData.h"
#include "Containers/TransReply.h"
#include "Kernel/TransTiming.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using TS::Kernel::CTransData;

TEST(TransData, TextsAreCutToTheirRoomAndAtTheirFirstZero)
{
    CTransData t(0, nullptr, {}, TS::Kernel::TransOrigin::TradingServer);
    // 14 characters meet a room of 13, so the last two are dropped.
    t.SetFirmId("FIRM1234567890");
    t.SetUserName(std::string(300, 'u'));
    // The explicit length 6 carries the zero byte into the string, and the space after it keeps \0
    // from joining the digits into one octal escape.
    t.SetUserPhone(std::string("12\0 34", 6));
    t.SetClassCode("");
    EXPECT_STREQ(t.GetFirmId(), "FIRM12345678");
    EXPECT_EQ(std::string(t.GetUserName()).size(), 256u);
    EXPECT_STREQ(t.GetUserPhone(), "12");
    EXPECT_STREQ(t.GetClassCode(), "");
    EXPECT_EQ(t.GetOrigin(), 3u);
}

TEST(TransData, FieldsOwnTheirValuesAndMoveWithThem)
{
    CTransData t(0, nullptr, {}, 1);
    t.AddField(TS::Kernel::CField("Action", "O", 4));
    t.AddField(TS::Kernel::CField(std::string(40, 'n'), "Y", 5));
    // Moves the value out but leaves the element in the vector, so the checks below expect a null
    // value there and still find "Action" by name.
    TS::Kernel::CField moved = std::move(t.GetFields()[0]);
    EXPECT_EQ(moved.GetText(), "O");
    EXPECT_EQ(moved.GetSize(), 1u);
    EXPECT_EQ(t.GetFields()[0].GetValue(), nullptr);
    EXPECT_EQ(std::string(t.GetFields()[1].GetName()).size(), 32u);
    EXPECT_EQ(t.FindFieldByInfo(5), &t.GetFields()[1]);
    EXPECT_EQ(t.FindField("Action"), &t.GetFields()[0]);
    EXPECT_EQ(t.FindField("none"), nullptr);
}

TEST(TransData, PermissionWords)
{
    const uint32_t words[] = {0x12, 0x400};
    CTransData t(2, words, {{7, 1}}, 3);
    EXPECT_EQ(t.GetPerm(1), 0x400u);
    EXPECT_EQ(t.GetPerm(5), 0u);
    EXPECT_TRUE(t.HasAllPermBits(0, 0x12));
    // 0x12 & 0x13 is 0x12, which lacks the lowest bit of the mask.
    EXPECT_FALSE(t.HasAllPermBits(0, 0x13));
    // Word 2 does not exist, so even an empty mask is refused; on an existing word it would hold.
    EXPECT_FALSE(t.HasAllPermBits(2, 0));
    // One shared bit is enough: 0x400 is set, the lowest bit is not.
    EXPECT_TRUE(t.HasAnyPermBit(1, 0x401));
    EXPECT_FALSE(t.HasAnyPermBit(3, 0xFFFFFFFF));
    // Setting a bit in word 3 of a two-word list also creates word 2 as zero.
    t.SetPermBits(3, 1);
    EXPECT_EQ(t.GetPerms(), (std::vector<uint32_t>{0x12, 0x400, 0, 1}));
    // The empty item between the commas is skipped and takes no position, so 1A becomes word 1,
    // not word 2.
    EXPECT_TRUE(t.SetPermsFromHexText("ff,,1A"));
    EXPECT_EQ(t.GetPerms(), (std::vector<uint32_t>{0xFF, 0x1A}));
    // The first item parses before the second fails; the list must still hold the words of the
    // previous call.
    EXPECT_FALSE(t.SetPermsFromHexText("ff,zz"));
    EXPECT_EQ(t.GetPerms(), (std::vector<uint32_t>{0xFF, 0x1A}));
    EXPECT_EQ(t.FindPermittedTag(7)->tagValue, 1u);
    EXPECT_EQ(t.FindPermittedTag(8), nullptr);
    // The count of 3 is ignored when the pointer is null.
    CTransData none(3, nullptr, {}, 3);
    EXPECT_TRUE(none.HasNoPerms());
}

TEST(TransData, LogTextsOfPermissionsAndTags)
{
    EXPECT_EQ(TS::PermsText({1, 4096}), "1,4096");
    EXPECT_EQ(TS::PermsText({}), "");
    EXPECT_EQ(TS::TagsText({{7, 1}, {9, 2}}), "7=1|9=2");
    EXPECT_EQ(TS::TagsText({}), "");
    TS::CPermittedTag tag(7, {1, 2, 1});
    EXPECT_EQ(tag.Text(), "7:1,2,1");
    // One call removes both occurrences of 1, so the repeat finds nothing and answers false.
    EXPECT_TRUE(tag.RemoveValue(1));
    EXPECT_FALSE(tag.RemoveValue(1));
    EXPECT_EQ(tag.Text(), "7:2");
}

TEST(TransReply, SetTextAddsOneFinalDot)
{
    TS::Kernel::CTransReply r;
    r.SetText(Library::Lang::English, "Done");
    r.SetText(Library::Lang::Russian, "Ready.");
    // An empty text must stay empty rather than become a lone dot.
    r.SetText(Library::Lang::None, "");
    EXPECT_EQ(r.GetText(Library::Lang::English), "Done.");
    EXPECT_EQ(r.GetText(Library::Lang::Russian), "Ready.");
    EXPECT_EQ(r.GetText(Library::Lang::None), "");
    // A second text for the same language replaces the first and gets its own dot.
    r.SetText(Library::Lang::English, "Again");
    EXPECT_EQ(r.GetText(Library::Lang::English), "Again.");
    EXPECT_EQ(r.status, 'g');
}

TEST(TransTiming, TextHasTheIdentifierConnectionAndPhasesInMilliseconds)
{
    struct Case
    {
        uint16_t id;
        const char* connection;
        double start, before, after, end;
        const char* text;
    };
    // Stamp differences are divided by 1000: in the first case 4250 - 1000 gives ALL=3.25, 1500 -
    // 1000 gives PRE=0.5, 3500 - 1500 gives SEND=2 and 4250 - 3500 gives POST=0.75. The other two
    // cases have a zero after stamp and expect only the total; identifier 0 and an empty
    // connection are left out of the text.
    const Case cases[] = {
        {5, "c", 1000, 1500, 3500, 4250, "TransId: 5, ConnId=c [ALL=3.25] [PRE=0.5] [SEND=2] [POST=0.75]"},
        {0, "", 0, 0, 0, 1234567.8, "[ALL=1234.57] "},
        {7, "", 0, 10, 0, 2000, "TransId: 7[ALL=2] "},
    };
    for (const Case& c : cases)
    {
        TS::Kernel::CTransTiming timing(1);
        timing.SetStamps(c.start, c.before, c.after, c.end);
        EXPECT_EQ(timing.Text(c.id, c.connection), c.text);
    }
}
} // namespace
