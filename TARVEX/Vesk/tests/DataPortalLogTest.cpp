// The data log's header and record lines of a data portal.

#include "Vesk/DataPortalLog.h"

#include "foundation/Utils/Calendar.h"
#include "platform/IdleProcessors.h"
#include "testsupport/OneProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using Library::Utils::CDateTime;

CDateTime At(uint32_t date, uint32_t hour, uint32_t minute, uint32_t second, uint32_t millisecond)
{
    return CDateTime::FromDateTime(date, Library::Utils::PackTime(hour, minute, second, millisecond));
}

TEST(DataPortalLog, HeaderNamesDayMonthYearWeekdayTimeAndSection)
{
    struct Case
    {
        CDateTime when;
        const char* section;
        const char* expected;
    };
    const Case cases[] = {
        {At(20250307, 9, 5, 3, 42), "pt_connect_MAIN",
         "=> 7 Mar 2025 (Fri) 09:05:03.042 (pt_connect_MAIN) <=\n"},
        {At(20241231, 23, 59, 59, 999), "pt_connect_X",
         "=> 31 Dec 2024 (Tue) 23:59:59.999 (pt_connect_X) <=\n"},
        {At(20250105, 0, 0, 0, 0), "pt_connect_", "=> 5 Jan 2025 (Sun) 00:00:00.000 (pt_connect_) <=\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TS::Vesk::MakeDataLogHeader(c.when, c.section), c.expected);
}

TEST(DataPortalLog, RecordLineIsDisplayNameTimeAndText)
{
    EXPECT_EQ(TS::Vesk::MakeDataLogLine("MAIN_sl", At(20250307, 10, 15, 7, 4), "Firm: [F1]"),
              "MAIN_sl: 10:15:07.004 Firm: [F1]\n");
    EXPECT_EQ(TS::Vesk::MakeDataLogLine("P", At(20250307, 0, 0, 0, 10), ""), "P: 00:00:00.010 \n");
    // Lines in the same second, the next one, another day at the same time of day and an earlier second:
    // the time of each is its own.
    const struct
    {
        Library::Utils::CDateTime when;
        const char* expected;
    } sequence[] = {
        {At(20250307, 10, 15, 7, 999), "P: 10:15:07.999 x\n"},
        {At(20250307, 10, 15, 7, 0), "P: 10:15:07.000 x\n"},
        {At(20250307, 10, 15, 8, 1), "P: 10:15:08.001 x\n"},
        {At(20250308, 10, 15, 8, 2), "P: 10:15:08.002 x\n"},
        {At(20250307, 9, 59, 59, 120), "P: 09:59:59.120 x\n"},
    };
    for (const auto& line : sequence)
        EXPECT_EQ(TS::Vesk::MakeDataLogLine("P", line.when, "x"), line.expected);
}
// The kept start of a line reads as the line itself does, stamp after stamp: within a second, across
// seconds, minutes and days, and when the clock goes back.
TEST(DataPortalLog, KeptLineHeadMatchesTheLineAtEveryStamp)
{
    TS::Vesk::CDataLogLineHead head("MAIN_sl");
    std::vector<CDateTime> stamps;
    for (int64_t ms = 0; ms < 3000; ms += 7)
        stamps.push_back(CDateTime(At(20241231, 23, 59, 58, 0).Seconds() + ms / 1000,
                                   static_cast<uint32_t>(ms % 1000) * 1000000u + 123456u));
    stamps.push_back(At(20250307, 10, 15, 7, 999));
    stamps.push_back(At(20250307, 10, 15, 7, 0));
    stamps.push_back(At(20250308, 10, 15, 7, 5));
    stamps.push_back(At(20250307, 9, 59, 59, 120));
    stamps.push_back(At(20250307, 9, 59, 59, 120));
    for (const CDateTime& when : stamps)
    {
        const std::string line = TS::Vesk::MakeDataLogLine("MAIN_sl", when, "");
        ASSERT_EQ(std::string(head.For(when)) + "\n", line);
    }
}
// A read of the UTC clock gives the start of the line of its local time, read after read: within a
// millisecond, across milliseconds, seconds and days, back in time, a failed read (the zero value, which
// stays zero), and stamps given as local times in between.
TEST(DataPortalLog, KeptLineHeadOfAClockReadMatchesTheLineOfItsLocalTime)
{
    TS::Vesk::CDataLogLineHead head("MAIN_sl");
    std::vector<CDateTime> reads;
    for (int64_t us = 0; us < 2500000; us += 333)
        reads.push_back(CDateTime(At(20241231, 23, 59, 59, 0).Seconds() + us / 1000000,
                                  static_cast<uint32_t>(us % 1000000) * 1000u + 7u));
    // Each millisecond's first nanosecond, then its last.
    for (uint32_t ms = 0; ms < 5; ++ms)
        reads.push_back(CDateTime(At(20250307, 10, 15, 6, 0).Seconds(), ms * 1000000u));
    for (uint32_t ms = 5; ms < 10; ++ms)
        reads.push_back(CDateTime(At(20250307, 10, 15, 6, 0).Seconds(), ms * 1000000u + 999999u));
    reads.push_back(At(20250307, 10, 15, 7, 999));
    reads.push_back(At(20250307, 10, 15, 7, 0));
    reads.push_back(CDateTime());
    reads.push_back(CDateTime());
    reads.push_back(At(20250307, 10, 15, 7, 0));
    reads.push_back(CDateTime(At(20250307, 10, 15, 7, 0).Seconds(), 999999999u));
    reads.push_back(At(20250307, 10, 15, 7, 0));
    for (std::size_t i = 0; i < reads.size(); ++i)
    {
        const CDateTime& utc = reads[i];
        const CDateTime local = utc.IsSet() ? CDateTime::ToLocal(utc) : utc;
        const std::string line = TS::Vesk::MakeDataLogLine("MAIN_sl", local, "");
        ASSERT_EQ(std::string(head.ForUtc(utc)) + "\n", line) << "read " << i;
        // A local stamp in between leaves the next read right too.
        if (i % 1000 == 999)
        {
            ASSERT_EQ(std::string(head.For(At(20200101, 1, 2, 3, 4))), "MAIN_sl: 01:02:03.004 ");
        }
    }
}

// A line stamped now shows the local time of the clock: the stamp lies between the local times of two
// reads of the clock made before and after it (at a turn of the day the order wraps), line after line
// over some thirty milliseconds, with stamps given as local times in between. Most lines take the
// millisecond kept from the read before; none may keep it once the clock has moved on.
TEST(DataPortalLog, KeptLineHeadStampedNowShowsTheLocalTimeOfTheClock)
{
    TS::Vesk::CDataLogLineHead head("MAIN_sl");
    std::string last;
    int turns = 0;
    for (int round = 0; round < 2000000 && turns < 30; ++round)
    {
        if (round % 97 == 96)
        {
            ASSERT_EQ(std::string(head.For(At(20200101, 1, 2, 3, 4))), "MAIN_sl: 01:02:03.004 ");
        }
        const std::string before = TS::Vesk::MakeDataLogLine("MAIN_sl", CDateTime::Now(), "");
        const std::string now = std::string(head.ForNow()) + "\n";
        const std::string after = TS::Vesk::MakeDataLogLine("MAIN_sl", CDateTime::Now(), "");
        ASSERT_EQ(now.size(), before.size());
        if (before <= after)
        {
            ASSERT_LE(before, now) << "round " << round;
            ASSERT_LE(now, after) << "round " << round;
        }
        else
            ASSERT_TRUE(now >= before || now <= after) << before << now << after;
        if (now != last)
        {
            last = now;
            ++turns;
        }
    }
}
// Records go to the writer as copies when the process may run on four processors or more; a test may
// choose either way, and its choice ends with it.
TEST(DataPortalLog, CopiesGoToTheWriterWithFourProcessorsOrMoreUnlessATestChooses)
{
    EXPECT_EQ(TS::Vesk::DataLogCopiesPay(), Platform::AllowedProcessors().size() >= 4);
    {
        const TS::Vesk::CDataLogCopiesForTest copies(true);
        EXPECT_TRUE(TS::Vesk::DataLogCopiesPay());
        {
            const TS::Vesk::CDataLogCopiesForTest inPlace(false);
            EXPECT_FALSE(TS::Vesk::DataLogCopiesPay());
        }
        EXPECT_TRUE(TS::Vesk::DataLogCopiesPay());
    }
    EXPECT_EQ(TS::Vesk::DataLogCopiesPay(), Platform::AllowedProcessors().size() >= 4);
}

// A process held to one processor writes the lines on the sending thread (a fresh process, whose first
// question comes after its affinity was narrowed: the answer is kept for the life of a process).
TEST(DataPortalLogDeathTest, OneProcessorWritesTheLinesInPlace)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!testsupport::HoldToOneProcessor())
                std::_Exit(2);
            std::_Exit(TS::Vesk::DataLogCopiesPay() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace
