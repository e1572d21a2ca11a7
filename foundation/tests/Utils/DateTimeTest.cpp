/*
 * Compares CDateTime's formatting, parsing, arithmetic, file-time conversion and trade-date rules
 * with fixed expected values and with a second, slower implementation. Utc and At build expected
 * moments through timegm, so the machine's time zone does not enter them. ReferenceParse first
 * asks RegexMatches, then scans with sscanf, and the library's matcher and parser must give the
 * same answers. Shift, clearing times and clearing mode are process-wide, so the tests that set
 * them use the DateTimeSettings fixture, which saves them before the test body and puts them back
 * afterwards.
 */
#include "foundation/Utils/DateTime.h"

#include "Utils/ScopedTimeZone.h"
#include "foundation/Utils/Calendar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <regex>
#include <string>
#include <vector>

using Library::Utils::CDateTime;
using Library::Utils::ClearingMode;

namespace
{
// Second count of a UTC calendar moment. The tm fields count years from 1900 and months from 0,
// hence the two subtractions: 2024-05-10 is stored as 124, 4, 10. The first of January 1970 gives
// 0, which CDateTime treats as unset when the nanoseconds are 0 too.
int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<int64_t>(timegm(&tm));
}

CDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, uint32_t ns = 0)
{
    return CDateTime(Utc(year, month, day, hour, minute, second), ns);
}

// ---- Reference parser: the patterns and scan formats of the formats table, run through std::regex and
// sscanf. The library's own matcher and field reader must agree with it on every input.

const std::regex& Pattern(int which)
{
    // The expressions are built on the first call and kept, because constructing a std::regex is
    // slow and the matcher test asks for them tens of thousands of times. The array order is the
    // contract: entry n - 1 holds the pattern of code n, and the twelfth entry is a helper for
    // code 0, not a code of its own.
    static const std::regex patterns[] = {
        // 1
        std::regex("^[0-9][0-9][0-9][0-9][0-1][0-9][0-3][0-9][-][0-2][0-9][:][0-5][0-9][:][0-5][0-9]$"),
        // 2
        std::regex(
            "^[0-9][0-9][0-9][0-9][0-1][0-9][0-3][0-9][-][0-2][0-9][:][0-5][0-9][:][0-5][0-9][\\.][0-9]"
            "[0-9][0-9][0-9][0-9][0-9]$"),
        // 3
        std::regex(
            "^[0-9][0-9][0-9][0-9][0-1][0-9][0-3][0-9][-][0-2][0-9][:][0-5][0-9][:][0-5][0-9]([\\.][0-9]"
            "[0-9][0-9])?$"),
        // 4
        std::regex("^[0-3][0-9][\\.][0-1][0-9][\\.][0-9][0-9][0-9][0-9]$"),
        // 5
        std::regex("^(0[0-9]|1[0-9]|2[0-3])[:][0-5][0-9][:][0-5][0-9]$"),
        // 6
        std::regex(
            "^[0-3][0-9][\\.][0-1][0-9][\\.][0-9][0-9][0-9][0-9][ ][0-2][0-9][:][0-5][0-9][:][0-5][0-9]$"),
        // 7
        std::regex("^[0-9][0-9][0-9][0-9][-][0-1][0-9][-][0-3][0-9][ ][0-2][0-9][:][0-5][0-9][:][0-5][0-9]$"),
        // 8
        std::regex(
            "^[0-9][0-9][0-9][0-9][-][0-1][0-9][-][0-3][0-9][ ][0-2][0-9][:][0-5][0-9][:][0-5][0-9][\\.]"
            "[0-9][0-9][0-9]$"),
        // 9
        std::regex(
            "^[0-9][0-9][0-9][0-9][-][0-1][0-9][-][0-3][0-9][ ][0-2][0-9][:][0-5][0-9][:][0-5][0-9][\\.]"
            "[0-9][0-9][0-9][0-9][0-9][0-9]$"),
        // 10
        std::regex("^(0[0-9]|1[0-9]|2[0-3])[0-5][0-9][0-5][0-9]$"),
        // 11
        std::regex("^[1-2][0-9][0-9][0-9][0-1][0-9][0-3][0-9]$"),
        // code 0 with 21 characters: the code-1 pattern with exactly three fraction digits
        std::regex(
            "^[0-9][0-9][0-9][0-9][0-1][0-9][0-3][0-9][-][0-2][0-9][:][0-5][0-9][:][0-5][0-9][\\.][0-9]"
            "[0-9][0-9]$"),
    };
    // No range check here: the callers pass 1 to 12.
    return patterns[which - 1];
}

// Says whether the reference accepts the text under a code. Code 0 has no pattern of its own and
// is resolved by length; codes above 11 match nothing.
bool RegexMatches(const std::string& text, uint32_t code)
{
    if (code == 0)
    {
        // The date and time take 17 characters, a point and three digits make 21, a point and six
        // digits make 24. Any other length is refused without running a pattern, so ".12" (20
        // characters) fails.
        switch (text.size())
        {
        case 24:
            return std::regex_match(text, Pattern(2));
        case 21:
            return std::regex_match(text, Pattern(12));
        case 17:
            return std::regex_match(text, Pattern(1));
        default:
            return false;
        }
    }
    // The bound must be tested first. Without it code 12 would reach the helper pattern and accept
    // a text with three fraction digits, and larger codes would index past the array.
    return code <= 11 && std::regex_match(text, Pattern(static_cast<int>(code)));
}

// Reads a text in three stages: the pattern decides the shape, sscanf or stoul extracts the
// numbers, and the range checks reject values the pattern lets through. A refusal at either check
// gives the zero value, the same result FromString is expected to give.
CDateTime ReferenceParse(const std::string& text, uint32_t code)
{
    if (!RegexMatches(text, code))
        return CDateTime();
    // The date starts as the first day of 1970 so that the time-only codes 5 and 10 yield seconds
    // within a day: "09:30:00" becomes 9 * 3600 + 30 * 60 = 34200.
    unsigned date = 19700101, hour = 0, minute = 0, second = 0, micro = 0, ms = 0, d = 0, m = 0, y = 0;
    const char* s = text.c_str();
    uint32_t scanCode = code;
    // The pattern has already limited code 0 to lengths 17, 21 and 24, so the last branch can only
    // mean 17. Length 21 borrows the scan of code 3, which reads milliseconds.
    if (code == 0)
        scanCode = text.size() == 24 ? 2 : text.size() == 21 ? 3 : 1;
    switch (scanCode)
    {
    case 1:
        std::sscanf(s, "%u-%u:%u:%u", &date, &hour, &minute, &second);
        break;
    case 2:
        std::sscanf(s, "%u-%u:%u:%u.%6u", &date, &hour, &minute, &second, &micro);
        break;
    case 3:
        // The fraction is optional for code 3. When it is absent sscanf stops after the seconds
        // and ms keeps its initial 0.
        std::sscanf(s, "%u-%u:%u:%u.%3u", &date, &hour, &minute, &second, &ms);
        // The rest of the function works in microseconds, so "123" becomes 123000 here and
        // 123000000 nanoseconds at the end.
        micro = ms * 1000;
        break;
    case 4:
        std::sscanf(s, "%u.%u.%u", &d, &m, &y);
        // Day-first fields are put into the same year-month-day number that the other codes scan
        // directly, so one validity check and one split serve them all.
        date = Library::Utils::MakeDateInt(y, m, d);
        break;
    case 5:
        std::sscanf(s, "%u:%u:%u", &hour, &minute, &second);
        break;
    case 6:
        std::sscanf(s, "%u.%u.%u %u:%u:%u", &d, &m, &y, &hour, &minute, &second);
        date = Library::Utils::MakeDateInt(y, m, d);
        break;
    case 7:
        std::sscanf(s, "%u-%u-%u %u:%u:%u", &y, &m, &d, &hour, &minute, &second);
        date = Library::Utils::MakeDateInt(y, m, d);
        break;
    case 8:
        std::sscanf(s, "%u-%u-%u %u:%u:%u.%3u", &y, &m, &d, &hour, &minute, &second, &ms);
        date = Library::Utils::MakeDateInt(y, m, d);
        micro = ms * 1000;
        break;
    case 9:
        std::sscanf(s, "%u-%u-%u %u:%u:%u.%6u", &y, &m, &d, &hour, &minute, &second, &micro);
        date = Library::Utils::MakeDateInt(y, m, d);
        break;
    case 10:
    {
        // Six digits without separators are read as one decimal number and then cut apart:
        // "093000" gives 93000, so 93000 / 10000 = 9, 93000 / 100 % 100 = 30 and 93000 % 100 = 0.
        // The pattern has ensured digits, so stoul does not throw.
        const unsigned v = static_cast<unsigned>(std::stoul(text));
        hour = v / 10000;
        minute = v / 100 % 100;
        second = v % 100;
        break;
    }
    case 11:
        date = static_cast<unsigned>(std::stoul(text));
        break;
    default:
        break;
    }
    // The patterns check digits by position, not their combined value: "2024-05-10 25:00:00" and
    // "31.02.2024" both match and are turned away here. Without this step timegm would roll them
    // over into a later valid moment.
    if (!Library::Utils::IsValidTimeUs(hour, minute, second, micro) || !Library::Utils::IsValidDate(date))
        return CDateTime();
    std::tm tm{};
    tm.tm_sec = static_cast<int>(second);
    tm.tm_min = static_cast<int>(minute);
    tm.tm_hour = static_cast<int>(hour);
    // Splits the date number again: 20240510 % 100 = 10, 20240510 / 100 % 100 = 5, 20240510 /
    // 10000 = 2024.
    tm.tm_mday = static_cast<int>(date % 100);
    tm.tm_mon = static_cast<int>(date / 100 % 100) - 1;
    tm.tm_year = static_cast<int>(date / 10000) - 1900;
    tm.tm_isdst = -1;
    return CDateTime(static_cast<int64_t>(timegm(&tm)), micro * 1000);
}

// Restores the process-wide time settings after a test that changes them.
class DateTimeSettings : public ::testing::Test
{
protected:
    // Must read all four settings before the test body runs, since the body overwrites them and
    // TearDown has no other source for the old values.
    void SetUp() override
    {
        m_shift = CDateTime::Shift();
        m_clearing = CDateTime::ClearingTime();
        m_shifted = CDateTime::ShiftedClearingTime();
        m_mode = CDateTime::ClearingMode();
    }
    // GoogleTest calls this after a failed ASSERT as well, so a failing test does not leave its
    // settings to the next one.
    void TearDown() override { CDateTime::SetTimeSettings(m_shift, m_clearing, m_shifted, m_mode); }

private:
    int32_t m_shift = 0;
    uint32_t m_clearing = 0;
    uint32_t m_shifted = 0;
    ClearingMode m_mode = ClearingMode::ByLastWorkingDay;
};
} // namespace

// The position in the expected list is the code, so the order of the strings matters. Codes 0 and
// 3 print the same form although they differ in parsing.
TEST(DateTime, FormatsEveryCode)
{
    // The nanoseconds are chosen to show truncation: 123456789 prints as .123456, where rounding
    // would give .123457.
    const CDateTime v = At(2024, 5, 10, 9, 30, 0, 123456789);
    const std::vector<std::string> expected = {
        "20240510-09:30:00.123",
        "20240510-09:30:00",
        "20240510-09:30:00.123456",
        "20240510-09:30:00.123",
        "10.05.2024",
        "09:30:00",
        "10.05.2024 09:30:00",
        "2024-05-10 09:30:00",
        "2024-05-10 09:30:00.123",
        "2024-05-10 09:30:00.123456",
        "093000",
        "20240510",
    };
    for (uint32_t code = 0; code < expected.size(); ++code)
        EXPECT_EQ(v.Format(code), expected[code]) << code;
    // 12 is the first code past the table. An unknown code gives an empty text, as does the
    // largest uint32_t.
    EXPECT_EQ(v.Format(12), "");
    EXPECT_EQ(v.Format(4294967295u), "");

    // The zero value is empty in every code.
    for (uint32_t code = 0; code <= 12; ++code)
        EXPECT_EQ(CDateTime().Format(code), "") << code;
}

// Ties Format to the getters, so the two cannot drift apart even for values where the getters
// return 0 or an oversized fraction.
TEST(DateTime, FormatAgreesWithTheComponentGetters)
{
    // Each code's printf format applied to the getters, for values at the edges of the breakdown.
    const std::vector<CDateTime> values = {
        At(2024, 5, 10, 9, 30, 0, 123456789),
        At(1999, 12, 31, 23, 59, 59, 999999999),
        At(2024, 2, 29, 0, 0, 0, 0),
        CDateTime(0, 500),            // set, but the date of second 0 counts as none
        CDateTime(-43200, 1000000),   // earliest second the breakdown accepts
        CDateTime(-43201, 1),         // before it: every component is 0
        CDateTime(32536846799, 7000), // last second the breakdown accepts
        CDateTime(32536846800, 0),    // after it
        CDateTime(1, 4294967295u),    // nanoseconds out of range still print
    };
    for (const CDateTime& v : values)
    {
        char buf[32];
        const unsigned date = v.DateAsInt(), y = v.Year(), mo = v.Month(), d = v.Day();
        const unsigned h = v.Hour(), mi = v.Minute(), s = v.Second(), ms = v.Millisecond(),
                       us = v.Microsecond();
        std::vector<std::string> expected;
        // The snprintf call is the argument, so buf is already filled when the lambda body copies
        // from it. snprintf returns the length it wanted to write, which may exceed the buffer;
        // the limit of 31 keeps the copy within the characters buf can hold before its terminator.
        auto add = [&](int n) { expected.emplace_back(buf, static_cast<size_t>(n < 31 ? n : 31)); };
        // From here on the order of the add calls is the order of the codes, starting at 0.
        // Inserting or moving one would compare every later format with the wrong code.
        add(std::snprintf(buf, sizeof buf, "%08u-%02u:%02u:%02u.%03u", date, h, mi, s, ms));
        add(std::snprintf(buf, sizeof buf, "%08u-%02u:%02u:%02u", date, h, mi, s));
        add(std::snprintf(buf, sizeof buf, "%08u-%02u:%02u:%02u.%06u", date, h, mi, s, us));
        add(std::snprintf(buf, sizeof buf, "%08u-%02u:%02u:%02u.%03u", date, h, mi, s, ms));
        add(std::snprintf(buf, sizeof buf, "%02u.%02u.%04u", d, mo, y));
        add(std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", h, mi, s));
        add(std::snprintf(buf, sizeof buf, "%02u.%02u.%04u %02u:%02u:%02u", d, mo, y, h, mi, s));
        add(std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", y, mo, d, h, mi, s));
        add(std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", y, mo, d, h, mi, s, ms));
        add(std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%06u", y, mo, d, h, mi, s, us));
        add(std::snprintf(buf, sizeof buf, "%06u", v.TimeAsInt()));
        add(std::snprintf(buf, sizeof buf, "%08u", date));
        for (uint32_t code = 0; code < expected.size(); ++code)
            EXPECT_EQ(v.Format(code), expected[code])
                << v.Seconds() << "." << v.Nanoseconds() << " code " << code;
    }
}

TEST(DateTime, Components)
{
    const CDateTime v = At(2024, 5, 10, 9, 30, 15, 123456789);
    EXPECT_EQ(v.DateAsInt(), 20240510u);
    EXPECT_EQ(v.Year(), 2024u);
    EXPECT_EQ(v.Month(), 5u);
    EXPECT_EQ(v.Day(), 10u);
    EXPECT_EQ(v.Hour(), 9u);
    EXPECT_EQ(v.Minute(), 30u);
    EXPECT_EQ(v.Second(), 15u);
    EXPECT_EQ(v.DayOfWeek(), 5u); // Friday
    EXPECT_EQ(v.Millisecond(), 123u);
    EXPECT_EQ(v.Microsecond(), 123456u);
    EXPECT_EQ(v.PackedTime(), Library::Utils::PackTime(9, 30, 15, 123));
    EXPECT_EQ(v.TimeAsInt(), 93015u);

    // One value can be set and still have no date: 500 nanoseconds after second 0 passes IsSet,
    // yet its date and packed time read 0.
    EXPECT_EQ(CDateTime(0, 500).DateAsInt(), 0u);
    EXPECT_EQ(CDateTime(0, 500).PackedTime(), 0u);
    EXPECT_EQ(CDateTime(32536846800, 0).Hour(), 0u);
    EXPECT_EQ(CDateTime(32536846800, 0).DateAsInt(), 0u);

    struct SetCase
    {
        int64_t seconds;
        uint32_t ns;
        bool set;
    };
    // Nanoseconds alone are enough to make a value set, even at second -1. With 0 nanoseconds the
    // seconds must be positive, so second 0 and second -1 both count as unset.
    for (const SetCase& c :
         std::vector<SetCase>{{0, 0, false}, {-1, 0, false}, {0, 1, true}, {-1, 1, true}, {1, 0, true}})
        EXPECT_EQ(CDateTime(c.seconds, c.ns).IsSet(), c.set) << c.seconds << "." << c.ns;

    CDateTime cleared = v;
    cleared.Clear();
    EXPECT_EQ(cleared, CDateTime());
}

TEST(DateTime, ComponentsMatchTheLibraryBreakdown)
{
    // Edges of the accepted range, leap days, century years, and a spread of seconds across it.
    std::vector<int64_t> seconds = {-43200,
                                    -43199,
                                    -1,
                                    1,
                                    86399,
                                    86400,
                                    Utc(2000, 2, 29, 23, 59, 59),
                                    Utc(2100, 3, 1),
                                    Utc(2400, 2, 29, 12),
                                    32536846799,
                                    -43201,
                                    32536846800};
    // A constant seed repeats the same draw on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937_64 rng(1715333400);
    // The draw stays inside the accepted range; the seconds just outside it are listed by hand
    // above, where GmTime must fail and the getters must return 0.
    std::uniform_int_distribution<int64_t> any(-43200, 32536846799);
    for (int i = 0; i < 20000; ++i)
        seconds.push_back(any(rng));
    for (const int64_t s : seconds)
    {
        const CDateTime v(s, 0);
        std::tm tm{};
        // The expected values come from GmTime's own answer, so the test also requires the getters
        // and GmTime to agree on where the range ends.
        const bool ok = Library::Utils::GmTime(s, tm);
        ASSERT_EQ(v.DateAsInt(), ok ? Library::Utils::DateIntFromTm(tm) : 0u) << s;
        ASSERT_EQ(v.TimeAsInt(), ok ? Library::Utils::TimeIntFromTm(tm) : 0u) << s;
        ASSERT_EQ(v.Hour(), ok ? static_cast<uint32_t>(tm.tm_hour) : 0u) << s;
        ASSERT_EQ(v.DayOfWeek(), ok ? static_cast<uint32_t>(tm.tm_wday) : 0u) << s;
    }
}

// A refused text is expected as 0 seconds and 0 nanoseconds, which is the zero value; the parser
// has no separate error result. The pairs around each limit matter most, such as 23:59:59 (86399)
// beside 24:00:00 (refused).
TEST(DateTime, ParsesEveryCode)
{
    struct Case
    {
        const char* text;
        uint32_t code;
        int64_t seconds;
        uint32_t ns;
    };
    const int64_t day = Utc(2024, 5, 10);
    const int64_t at0930 = Utc(2024, 5, 10, 9, 30, 0);
    const std::vector<Case> cases = {
        // code 0 picks the form by the text's length
        {"20240510-09:30:00.123", 0, at0930, 123000000},
        {"20240510-09:30:00.123456", 0, at0930, 123456000},
        {"20240510-09:30:00", 0, at0930, 0},
        {"20240510-09:30:00.12", 0, 0, 0},
        {"20240510-09:30:00.1234", 0, 0, 0},
        {"20240510-09:30:00", 1, at0930, 0},
        {"20240510-09:30:00.123", 1, 0, 0},
        {"20240510-9:30:00", 1, 0, 0},
        {"20240510-09:30:00.123456", 2, at0930, 123456000},
        {"20240510-09:30:00", 3, at0930, 0},
        {"20240510-09:30:00.123", 3, at0930, 123000000},
        {"10.05.2024", 4, day, 0},
        {"29.02.2024", 4, Utc(2024, 2, 29), 0},
        {"31.02.2024", 4, 0, 0}, // fits the pattern, no such date
        {"29.02.2023", 4, 0, 0},
        {"10.05.1600", 4, 0, 0}, // year before 1601
        {"09:30:00", 5, 34200, 0},
        {"23:59:59", 5, 86399, 0},
        {"24:00:00", 5, 0, 0},
        {"10.05.2024 09:30:00", 6, at0930, 0},
        {"10.05.2024 29:30:00", 6, 0, 0},
        {"2024-05-10 09:30:00", 7, at0930, 0},
        {"2024-05-10 25:00:00", 7, 0, 0}, // fits the pattern, hour 25
        {"2024-05-10 09:30:00.123", 8, at0930, 123000000},
        {"2024-05-10 09:30:00.123456", 9, at0930, 123456000},
        {"093000", 10, 34200, 0},
        {"240000", 10, 0, 0},
        {"20240510", 11, day, 0},
        {"19691231", 11, -86400, 0}, // parses, though such a value counts as unset
        {"30240510", 11, 0, 0},
        {"20240510", 12, 0, 0},
        {"", 4, 0, 0},
        {" 10.05.2024", 4, 0, 0},
        {"10.05.2024\n", 4, 0, 0},
    };
    for (const Case& c : cases)
    {
        const CDateTime v = CDateTime::FromString(c.text, c.code);
        EXPECT_EQ(v.Seconds(), c.seconds) << "'" << c.text << "' code " << c.code;
        EXPECT_EQ(v.Nanoseconds(), c.ns) << "'" << c.text << "' code " << c.code;
    }
}

TEST(DateTime, MatcherAgreesWithThePatternsAndScans)
{
    // Every position of a valid sample of each code is replaced by characters from inside and outside the
    // pattern's classes, then cut and extended; the hand-written matcher and field reader must accept and
    // read exactly what the regular expression and the scan format do.
    const std::vector<std::pair<uint32_t, std::string>> samples = {
        {0, "20240510-09:30:00.123"},
        {0, "20240510-09:30:00.123456"},
        {0, "20240510-09:30:00"},
        {1, "20240510-09:30:00"},
        {2, "20240510-09:30:00.123456"},
        {3, "20240510-09:30:00"},
        {3, "20240510-09:30:00.123"},
        {4, "10.05.2024"},
        {5, "09:30:00"},
        {5, "23:59:59"},
        {6, "10.05.2024 09:30:00"},
        {7, "2024-05-10 09:30:00"},
        {8, "2024-05-10 09:30:00.123"},
        {9, "2024-05-10 09:30:00.123456"},
        {10, "093000"},
        {10, "235959"},
        {11, "20240510"},
    };
    // The zero character is appended separately because a C string literal would end at it. The
    // last byte is negative where char is signed, which would expose a matcher that uses
    // characters as signed table indexes.
    const std::string replacements = std::string("01234569.:- a") + '\0' + '\xC0';
    std::vector<std::string> inputs;
    for (const auto& [code, sample] : samples)
    {
        inputs.push_back(sample);
        // Each position yields 17 variants: 15 replacements, the text cut before it and the text
        // with that character removed. With the sample and four extensions, a six-character sample
        // makes 6 * 17 + 5 = 107 inputs. The cut at position 0 supplies the empty text.
        for (size_t i = 0; i < sample.size(); ++i)
        {
            for (char r : replacements)
            {
                std::string t = sample;
                t[i] = r;
                inputs.push_back(t);
            }
            inputs.push_back(sample.substr(0, i));
            inputs.push_back(sample.substr(0, i) + sample.substr(i + 1));
        }
        inputs.push_back(sample + "0");
        // An extension may turn one valid form into another: the 17-character text of code 1
        // becomes the 21-character form that codes 0 and 3 accept.
        inputs.push_back(sample + ".123");
        inputs.push_back(sample + "\n");
        inputs.push_back(" " + sample);
    }
    size_t accepted = 0;
    for (const std::string& text : inputs)
    {
        // Each input is tried under all codes, not just the one its sample came from, so forms
        // that resemble each other are checked for mix-ups. Code 12 stands for the unknown ones.
        for (uint32_t code = 0; code <= 12; ++code)
        {
            const bool expected = RegexMatches(text, code);
            ASSERT_EQ(CDateTime::MatchesFormat(text, code), expected) << "'" << text << "' code " << code;
            const CDateTime want = ReferenceParse(text, code);
            const CDateTime got = CDateTime::FromString(text, code);
            ASSERT_EQ(got.Seconds(), want.Seconds()) << "'" << text << "' code " << code;
            ASSERT_EQ(got.Nanoseconds(), want.Nanoseconds()) << "'" << text << "' code " << code;
            accepted += expected ? 1 : 0;
        }
    }
    // The table exercises both answers in quantity.
    EXPECT_GT(accepted, 500u);
    // 13 is the number of codes tried per input, 0 to 12, so the difference is the number of
    // refusals. It must change together with the loop bound above.
    EXPECT_GT(inputs.size() * 13 - accepted, 5000u);
}

TEST(DateTime, FromDateTimeNormalisesAndSetTimeKeepsTheDate)
{
    // The packed time carries milliseconds: 93000 is 09:30:00 and the 5 becomes 5000000
    // nanoseconds.
    EXPECT_EQ(CDateTime::FromDateTime(20240510, Library::Utils::PackTimeInt(93000, 5)),
              At(2024, 5, 10, 9, 30, 0, 5000000));
    // A 32nd day rolls into the next month.
    EXPECT_EQ(CDateTime::FromDateTime(20240532, Library::Utils::PackTimeInt(93000)),
              At(2024, 6, 1, 9, 30, 0));

    CDateTime v = At(2024, 5, 10, 9, 30, 0, 123456789);
    // The time is replaced down to the last digit: the old 123456789 nanoseconds give way to 999
    // milliseconds and nothing of the finer part remains.
    v.SetTime(235959, 999);
    EXPECT_EQ(v, At(2024, 5, 10, 23, 59, 59, 999000000));

    // Setting a time must not bring an unset value to life, since it has no date to attach the
    // time to.
    CDateTime unset;
    unset.SetTime(120000, 0);
    EXPECT_FALSE(unset.IsSet());
    // A date outside the valid years is left alone.
    CDateTime early(-50000, 0);
    early.SetTime(120000, 0);
    EXPECT_EQ(early.Seconds(), -50000);
}

TEST(DateTime, ArithmeticAndOrder)
{
    CDateTime v = At(2024, 5, 10, 10, 0, 30, 500000000);
    // The result is strictly later than the value and has no fraction: 10:00:30.5 goes to
    // 10:01:00, and 10:01:00 itself goes on to 10:02:00. A step of 0 gives the zero value instead
    // of dividing by it.
    EXPECT_EQ(v.NextMultiple(60), At(2024, 5, 10, 10, 1, 0));
    EXPECT_EQ(At(2024, 5, 10, 10, 1, 0).NextMultiple(60), At(2024, 5, 10, 10, 2, 0));
    EXPECT_EQ(v.NextMultiple(0), CDateTime());

    CDateTime w = v;
    w.AddSeconds(-30);
    w.AddDays(1);
    EXPECT_EQ(w, At(2024, 5, 11, 10, 0, 0, 500000000));
    EXPECT_EQ(CDateTime(2, 345678901).ToMilliseconds(), 2345);
    // The first argument minus the second, in milliseconds. One day less 30 seconds is 86370000,
    // and swapping the arguments changes the sign.
    EXPECT_EQ(CDateTime::MillisecondsBetween(w, v), 86400000 - 30000);
    EXPECT_EQ(CDateTime::MillisecondsBetween(v, w), -(86400000 - 30000));

    struct Case
    {
        CDateTime a, b;
        int order; // -1 a < b, 0 equal, 1 a > b
    };
    const std::vector<Case> cases = {
        {CDateTime(-1, 0), CDateTime(0, 0), -1},        {CDateTime(5, 1), CDateTime(5, 2), -1},
        {CDateTime(5, 999999999), CDateTime(6, 0), -1}, {CDateTime(7, 3), CDateTime(7, 3), 0},
        {CDateTime(8, 0), CDateTime(7, 999999999), 1},
    };
    // All six operators are derived from one expected order, so an operator that disagrees with
    // the others shows up. Nanoseconds decide only when the seconds are equal: 5.999999999 is
    // still below 6.0.
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.a == c.b, c.order == 0);
        EXPECT_EQ(c.a != c.b, c.order != 0);
        EXPECT_EQ(c.a < c.b, c.order < 0);
        EXPECT_EQ(c.a > c.b, c.order > 0);
        EXPECT_EQ(c.a <= c.b, c.order <= 0);
        EXPECT_EQ(c.a >= c.b, c.order >= 0);
    }

    // Extreme values wrap instead of overflowing.
    CDateTime big(INT64_MAX, 0);
    big.AddSeconds(1);
    EXPECT_EQ(big.Seconds(), INT64_MIN);
    EXPECT_EQ(CDateTime(INT64_MAX, 999999999).NextMultiple(4294967295u).Nanoseconds(), 0u);
    (void)CDateTime(INT64_MAX, 0).ToMilliseconds();
}

TEST(DateTime, FileTimes)
{
    // File times count steps of 100 nanoseconds from 1601, so 1970 begins at 116444736000000000.
    // One second adds 10000000 and 100 nanoseconds add 1. Unset values, negative seconds without a
    // fraction included, give 0 rather than a real time.
    EXPECT_EQ(CDateTime(1, 0).ToFileTime(), 116444736010000000);
    EXPECT_EQ(CDateTime(0, 100).ToFileTime(), 116444736000000001);
    EXPECT_EQ(CDateTime().ToFileTime(), 0);
    EXPECT_EQ(CDateTime(-5, 0).ToFileTime(), 0);

    // The nanoseconds are a multiple of 100, so the round trip through the two 32-bit words can
    // return exactly the same value.
    const CDateTime v = At(2024, 5, 10, 9, 30, 0, 123456700);
    const auto [low, high] = v.ToFileTimeWords();
    EXPECT_EQ((static_cast<uint64_t>(high) << 32) | low, static_cast<uint64_t>(v.ToFileTime()));
    uint32_t low2 = 0, high2 = 0;
    v.ToFileTimeWords(low2, high2);
    EXPECT_EQ(low2, low);
    EXPECT_EQ(high2, high);
    EXPECT_EQ(CDateTime::FromFileTime(low, high), v);

    // A zero in either word is taken as no time at all, even when the other word is filled.
    EXPECT_EQ(CDateTime::FromFileTime(0, high), CDateTime());
    EXPECT_EQ(CDateTime::FromFileTime(low, 0), CDateTime());
    // Sub-100 ns digits are lost on the way out.
    EXPECT_EQ(CDateTime::FromFileTime(CDateTime(1, 199).ToFileTimeWords().first,
                                      CDateTime(1, 199).ToFileTimeWords().second),
              CDateTime(1, 100));

    // A file time before 1970 wraps as an unsigned difference and still converts back to itself.
    const uint64_t early = 116444736000000000ull - 10000000ull;
    // This is one second before 1970. The value cannot be plain second -1, because that counts as
    // unset and would convert back to 0.
    const CDateTime e =
        CDateTime::FromFileTime(static_cast<uint32_t>(early), static_cast<uint32_t>(early >> 32));
    EXPECT_EQ(static_cast<uint64_t>(e.ToFileTime()), early);
    // The largest seconds do not overflow.
    (void)CDateTime(INT64_MAX, 999999999).ToFileTime();
}

// ByNextWorkingDay moves a time after clearing to the following date, and ByLastWorkingDay moves a
// time before clearing to the preceding one. Exactly at clearing both keep the date. The step is
// one calendar day, whatever the mode names say: Friday 10 May 2024 at 19:00:01 gives Saturday the
// 11th.
TEST_F(DateTimeSettings, TradeDatesFollowClearingTimeAndMode)
{
    struct Case
    {
        uint32_t clearing;
        ClearingMode mode;
        CDateTime value;
        uint32_t tradeDate;
    };
    const ClearingMode next = ClearingMode::ByNextWorkingDay;
    const ClearingMode last = ClearingMode::ByLastWorkingDay;
    const std::vector<Case> cases = {
        {190000, next, At(2024, 5, 10, 19, 0, 0), 20240510},
        {190000, next, At(2024, 5, 10, 19, 0, 0, 999999999), 20240510}, // whole seconds compare
        {190000, next, At(2024, 5, 10, 19, 0, 1), 20240511},
        {190000, next, At(2024, 5, 9, 19, 0, 1), 20240510},
        {190000, next, At(2024, 12, 31, 23, 0, 0), 20250101},
        {30000, last, At(2024, 5, 10, 2, 59, 59), 20240509},
        {30000, last, At(2024, 5, 10, 3, 0, 0), 20240510},
        {30000, last, At(2024, 5, 11, 2, 59, 59), 20240510},
        {30000, last, At(2024, 3, 1, 0, 0, 0), 20240229},
        {30000, static_cast<ClearingMode>(2), At(2024, 5, 10, 12, 0, 0), 0},
        {30000, last, CDateTime(), 0},
    };
    for (const Case& c : cases)
    {
        // TradeDate receives the clearing time but not the mode, which it takes from these
        // settings, so they must be set before the calls. Using one clearing time for both
        // parameters lets the plain and the shifted call share an expected date.
        CDateTime::SetTimeSettings(0, c.clearing, c.clearing, c.mode);
        EXPECT_EQ(CDateTime::TradeDate(c.value, c.clearing), c.tradeDate) << c.value.Format(9);
        EXPECT_EQ(CDateTime::TradeDateShifted(c.value), c.tradeDate) << c.value.Format(9);
    }

    // Boundaries keep whole seconds only.
    const CDateTime v = At(2024, 5, 10, 10, 0, 0, 500000000);
    // At 10:00 the 03:00 clearing has passed, so the last boundary is today and the next is
    // tomorrow. The 19:00 clearing is still ahead, so the next is today and the last was
    // yesterday.
    EXPECT_EQ(CDateTime::LastBoundary(v, 30000), At(2024, 5, 10, 3, 0, 0));
    EXPECT_EQ(CDateTime::NextBoundary(v, 30000), At(2024, 5, 11, 3, 0, 0));
    EXPECT_EQ(CDateTime::NextBoundary(v, 190000), At(2024, 5, 10, 19, 0, 0));
    EXPECT_EQ(CDateTime::LastBoundary(v, 190000), At(2024, 5, 9, 19, 0, 0));

    // The shifted trade date uses the shifted clearing time.
    CDateTime::SetTimeSettings(3600, 30000, 40000, last);
    // 03:30 lies between the two clearing times, so the calls must differ: before 04:00 it belongs
    // to the 9th, after 03:00 to the 10th. The argument is taken as already shifted; adding the
    // 3600 seconds again would make it 04:30 and give the 10th.
    EXPECT_EQ(CDateTime::TradeDateShifted(At(2024, 5, 10, 3, 30, 0)), 20240509u);
    EXPECT_EQ(CDateTime::TradeDate(At(2024, 5, 10, 3, 30, 0), 30000), 20240510u);
}

TEST_F(DateTimeSettings, ApplyTimeSettingsShiftsTheClearingTime)
{
    // In POSIX notation the sign counts westward, so this zone is three hours ahead of UTC. The
    // expected shifts below contain no trace of those hours.
    ScopedTimeZone tz("UTC-3");
    struct Case
    {
        int32_t timeShift;
        uint32_t clearing;
        ClearingMode mode;
        int32_t shiftSeconds;
        uint32_t shifted;
    };
    // The shift is a signed HHMMSS number, not seconds: -13000 is minus 1 h 30 min, or -5400
    // seconds, and moves 03:00 to 01:30. The clearing time wraps around midnight: 03:00 minus four
    // hours is 23:00.
    const std::vector<Case> cases = {
        {0, 30000, ClearingMode::ByLastWorkingDay, 0, 30000},
        {10000, 30000, ClearingMode::ByNextWorkingDay, 3600, 40000},
        {-13000, 30000, ClearingMode::ByLastWorkingDay, -5400, 13000},
        {-40000, 30000, ClearingMode::ByLastWorkingDay, -14400, 230000},
    };
    for (const Case& c : cases)
    {
        // The call both returns the computed values and stores them process-wide, so each is
        // checked in both places.
        const auto applied = Library::Utils::ApplyTimeSettings(c.timeShift, c.clearing, c.mode);
        EXPECT_EQ(applied.shiftSeconds, c.shiftSeconds);
        EXPECT_EQ(applied.shiftedClearingTime, c.shifted) << c.timeShift;
        EXPECT_EQ(CDateTime::Shift(), c.shiftSeconds);
        EXPECT_EQ(CDateTime::ClearingTime(), c.clearing);
        EXPECT_EQ(CDateTime::ShiftedClearingTime(), c.shifted);
        EXPECT_EQ(CDateTime::ClearingMode(), c.mode);
    }
}

TEST_F(DateTimeSettings, ClockReadings)
{
    CDateTime::SetTimeSettings(7200, 30000, 50000, ClearingMode::ByLastWorkingDay);
    // The reading order matters: each later reading is expected to be no earlier than the one
    // before, which is why the differences below are tested from 0 up to one second.
    const CDateTime utc = CDateTime::NowUtc();
    const CDateTime local = CDateTime::Now();
    const CDateTime shifted = CDateTime::NowShifted();
    CDateTime shiftedOut;
    CDateTime::NowShifted(shiftedOut);
    ASSERT_TRUE(utc.IsSet());
    // Local is UTC minus the bias; the readings lie within a second of each other.
    const int64_t localVsUtc =
        CDateTime::MillisecondsBetween(local, utc) + int64_t{CDateTime::TimeZoneBias()} * 1000;
    EXPECT_GE(localVsUtc, 0);
    EXPECT_LT(localVsUtc, 1000);
    const int64_t shiftVsLocal = CDateTime::MillisecondsBetween(shifted, local) - 7200 * 1000;
    EXPECT_GE(shiftVsLocal, 0);
    EXPECT_LT(shiftVsLocal, 1000);
    EXPECT_GE(shiftedOut, shifted);
    // The starting point has to be a local reading; one taken in UTC would add the zone's offset
    // to the elapsed time.
    const int64_t elapsed = CDateTime::ElapsedSince(local);
    EXPECT_GE(elapsed, 0);
    EXPECT_LT(elapsed, 1000);
    EXPECT_EQ(CDateTime::ToLocal(CDateTime(100000, 7)), CDateTime(100000 - CDateTime::TimeZoneBias(), 7));
    // The trade date of now with the shifted clearing time, checked against the pieces it is made of.
    const uint32_t td = CDateTime::TradeDateNowShifted();
    const CDateTime later = CDateTime::NowShifted();
    // The clearing moment may pass between two clock readings, so the result may match the date
    // computed from the reading before it or from the one after it.
    EXPECT_TRUE(td == CDateTime::TradeDateByMode(shifted, ClearingMode::ByLastWorkingDay, 50000) ||
                td == CDateTime::TradeDateByMode(later, ClearingMode::ByLastWorkingDay, 50000));
}

TEST(DateTime, ClearingModeNames)
{
    EXPECT_EQ(Library::Utils::ClearingModeName(ClearingMode::ByLastWorkingDay), "ByLastWorkingDay");
    EXPECT_EQ(Library::Utils::ClearingModeName(ClearingMode::ByNextWorkingDay), "ByNextWorkingDay");
    // The enum can hold numbers without a name, for example after a cast from stored data; these
    // give "?" on both sides of the named range.
    EXPECT_EQ(Library::Utils::ClearingModeName(static_cast<ClearingMode>(5)), "?");
    EXPECT_EQ(Library::Utils::ClearingModeName(static_cast<ClearingMode>(-1)), "?");
}
