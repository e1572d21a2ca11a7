// Calendar conversion of Windows-form times and the process id of the log headers.

#include "RuntimeLogCapture.h"
#include "runtime/FileTime.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace
{

// FILETIME holds the count as two 32-bit halves, low half first: the first cast keeps bits 0 to
// 31, the shift brings down bits 32 to 63.
FILETIME TimeOf(uint64_t ticks)
{
    return FILETIME{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

TEST(NyFileTime, SplitsTicksSince1601WithoutAZone)
{
    // 1970-01-01 is 11,644,473,600 seconds after 1601-01-01.
    constexpr uint64_t unixEpoch = 116444736000000000ull;
    // A tick is 100 ns, so 10,000 make a millisecond and 10,000,000 a second. In the third row 250
    // ms plus 9,999 ticks must still read 250, since one more tick would be needed for 251.
    const struct
    {
        uint64_t ticks;
        // The weekday stands between month and day, with Sunday as 0: {2000, 2, 2, 29} is Tuesday
        // 29 February 2000.
        SYSTEMTIME fields;
    } cases[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
        {unixEpoch, {1970, 1, 4, 1, 0, 0, 0, 0}},
        // 2026-12-14 16:03:13.250 plus 9,999 ticks (0.9999 ms, dropped).
        {unixEpoch + (1797264193ull * 1000 + 250) * 10000 + 9999, {2026, 12, 1, 14, 16, 3, 13, 250}},
        {unixEpoch + 951782400ull * 10000000, {2000, 2, 2, 29, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        const FILETIME t = TimeOf(c.ticks);
        SYSTEMTIME s{};
        std::string failure;
        ASSERT_TRUE(FileTimeToSystemTimeImpl(&t, &s, failure)) << failure;
        EXPECT_EQ(s.wYear, c.fields.wYear);
        EXPECT_EQ(s.wMonth, c.fields.wMonth);
        EXPECT_EQ(s.wDayOfWeek, c.fields.wDayOfWeek) << c.ticks;
        EXPECT_EQ(s.wDay, c.fields.wDay);
        EXPECT_EQ(s.wHour, c.fields.wHour);
        EXPECT_EQ(s.wMinute, c.fields.wMinute);
        EXPECT_EQ(s.wSecond, c.fields.wSecond);
        EXPECT_EQ(s.wMilliseconds, c.fields.wMilliseconds);
    }
}

TEST(NyFileTime, FailuresLeaveTheRecordAndSayWhy)
{
    // Eight different values, so that the checks below can tell an untouched record from one set
    // to zero.
    SYSTEMTIME s{1, 2, 3, 4, 5, 6, 7, 8};
    std::string failure;
    EXPECT_FALSE(FileTimeToSystemTimeImpl(nullptr, &s, failure));
    EXPECT_EQ(failure, "Invalid params");
    const FILETIME any = TimeOf(0);
    EXPECT_FALSE(FileTimeToSystemTimeImpl(&any, nullptr, failure));
    EXPECT_EQ(failure, "Invalid params");

    // The message prints the high half before the low one, the reverse of this initialiser.
    const FILETIME far = {0xFFFFFFFFu, 0x7FFFFFFFu}; // long after the year 9999
    EXPECT_FALSE(FileTimeToSystemTimeImpl(&far, &s, failure));
    EXPECT_EQ(failure.rfind("FileTimeToSystemTimeImpl(2147483647:4294967295) failed ", 0), 0u) << failure;
    EXPECT_GT(failure.size(), std::string("FileTimeToSystemTimeImpl(2147483647:4294967295) failed ").size());
    EXPECT_EQ(s.wYear, 1);
    EXPECT_EQ(s.wMilliseconds, 8);

    nytest::ClearLines();
    // The string failure still holds the text for far, and the logging form must write that same
    // text as its one error line.
    EXPECT_FALSE(ConvertFileTimeToSystemTime(&far, &s));
    EXPECT_EQ(nytest::TextsOf("error"), std::vector<std::string>{failure});
    EXPECT_TRUE(ConvertFileTimeToSystemTime(&any, &s));
    EXPECT_EQ(s.wYear, 1601);
    EXPECT_EQ(GetCurrentProcessIdValue(), static_cast<uint32_t>(::getpid()));
}

} // namespace
