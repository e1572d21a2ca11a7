/*
 * Converts between a count of seconds and nanoseconds since 1970 and calendar fields, text, file
 * times and trade dates. Getters and Format() split the seconds with Breakdown(), while
 * FromString() goes the other way: pattern check, fields read at fixed positions, value check,
 * then DaysFromCivil(). Local and shifted times are the same count moved by an offset, so the UTC
 * getters then show wall-clock time. The shift, clearing times and clearing mode are process-wide
 * atomics that stay zero until ApplyTimeSettings() publishes them; NowShifted() and the trade-date
 * methods depend on them.
 */
#include "foundation/Utils/DateTime.h"

#include "foundation/Utils/Calendar.h"
#include "platform/Clock.h"

#include <atomic>
#include <ctime>

namespace Library::Utils
{
namespace
{
constexpr uint32_t kFormatCount = 12;
// The offset is kept in both units because ToFileTime() adds it to seconds before scaling, while
// FromFileTime() subtracts it from ticks before dividing. The two must stay equal after
// multiplying by kTicksPerSecond, or round trips break.
constexpr uint64_t kFileTimeEpochSeconds = 11644473600ull;      // 1601-01-01 to 1970-01-01
constexpr uint64_t kFileTimeEpochTicks = 116444736000000000ull; // the same in 100 ns ticks
constexpr uint64_t kTicksPerSecond = 10000000ull;

// Process-wide time settings: written once at start, read by every thread afterwards.
std::atomic<int32_t> g_shift{0};
// Both clearing times are hhmmss numbers, such as 190000, and are compared directly with
// TimeAsInt().
std::atomic<uint32_t> g_clearingTime{0};
std::atomic<uint32_t> g_shiftedClearingTime{0};
// Holds the enum as a plain integer; ClearingMode() casts it back.
std::atomic<int32_t> g_clearingMode{0};

// Wrapping arithmetic on the seconds: extreme values must never be undefined behaviour.
int64_t WrapAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t WrapMul(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// One UTC breakdown of a value, with the component rules of the getters: the date is 0 when the seconds
// are 0, every field is 0 when the breakdown fails.
struct Components
{
    // Tells a failed breakdown from a real midnight, since both leave the time fields at 0.
    bool ok = false;
    uint32_t date = 0;
    uint32_t hour = 0;
    uint32_t minute = 0;
    uint32_t second = 0;
    // Counts from 0 for Sunday to 6 for Saturday. A failed breakdown also leaves 0, so the number
    // alone does not prove a Sunday.
    uint32_t weekday = 0;
};

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t z, uint32_t& year, uint32_t& month, uint32_t& day)
{
    // Moves the origin to 1 March of year 0, so that a leap day falls at the end of the counted
    // year. Day 0 becomes 719468, which is era 4, day 135080 of that era, year 369 and day 306 of
    // the year, and ends as 1970-01-01.
    z += 719468;
    // An era is 400 years, or 146097 days. Division truncates towards zero, so negative values are
    // lowered first to get the floor and keep doe in 0 to 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days gathered so far before dividing by 365; without these corrections
    // the last days of long spans would land in the following year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and five months in a row from March hold 153 days. Day 306
    // gives (1530 + 2) / 153 = 10, which is January.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the counted year that began the March before, so the calendar
    // year is one higher.
    year = static_cast<uint32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    month = static_cast<uint32_t>(m);
    day = static_cast<uint32_t>(d);
}

// The UTC breakdown as calendar arithmetic: the same fields and the same accepted range as GmTime, without
// the C library's global time-zone lock on every time stamp.
Components Breakdown(int64_t seconds)
{
    Components c;
    // The lower bound lets in the last half day of 1969, so negative seconds do reach the code
    // below. Anything outside the range returns with ok false and all fields 0.
    if (seconds < -43200 || seconds >= 32536846800)
        return c;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division truncates towards zero, so a negative remainder borrows a day: -1 gives rest 86399
    // and day -1, which is 1969-12-31 23:59:59.
    if (rest < 0)
    {
        rest += 86400;
        --days;
    }
    c.ok = true;
    // Zero seconds keeps date 0 but still counts as a success, with midnight as the time and
    // Thursday (4) as the weekday.
    if (seconds != 0)
    {
        uint32_t y = 0, m = 0, d = 0;
        CivilFromDays(days, y, m, d);
        c.date = MakeDateInt(y, m, d);
    }
    c.hour = static_cast<uint32_t>(rest / 3600);
    c.minute = static_cast<uint32_t>(rest / 60 % 60);
    c.second = static_cast<uint32_t>(rest % 60);
    // 1970-01-01 was a Thursday.
    c.weekday = static_cast<uint32_t>(((days % 7) + 11) % 7);
    return c;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12, day 1-31 already checked).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // The inverse of CivilFromDays(), with the same March-based year. 1970-01-01 becomes year
    // 1969, era 4, year 369 and day 306 of the year, so doe is 135080 and the result is 0.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // The inner term maps March to 0 and February to 11, and (153 * month + 2) / 5 is the number
    // of days before that month.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// ---- Text output ---------------------------------------------------------------------------------

// Appends v in decimal, zero-padded to at least `width` digits (the "%0<width>u" conversion).
char* PutUint(char* p, uint32_t v, unsigned width)
{
    // Ten digits hold the largest 32-bit value, 4294967295.
    char digits[10];
    unsigned n = 0;
    // The body runs at least once so that 0 still yields one digit.
    do
    {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    // The width only pads and never cuts: 7 with width 2 gives "07", while 123 with width 2 stays
    // "123".
    for (unsigned i = n; i < width; ++i)
        *p++ = '0';
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

// ---- Text patterns -------------------------------------------------------------------------------
//
// Every pattern is a fixed sequence of character classes, so it is kept as a template of one symbol per
// text position:
//   'd' [0-9]   '1' [0-1]   '2' [0-2]   '3' [0-3]   '5' [0-5]   'Y' [1-2]
//   'H' two positions, an hour 00-23 (the group "(0[0-9]|1[0-9]|2[0-3])")
//   any other symbol stands for itself.
constexpr const char* kCompact = "dddd1d3d-2d:5d:5d";
constexpr const char* kCompactUs = "dddd1d3d-2d:5d:5d.dddddd";
constexpr const char* kCompactMs = "dddd1d3d-2d:5d:5d.ddd";
constexpr const char* kDmyDate = "3d.1d.dddd";
constexpr const char* kTimeOfDay = "H:5d:5d";
constexpr const char* kDmyDateTime = "3d.1d.dddd 2d:5d:5d";
constexpr const char* kYmdDateTime = "dddd-1d-3d 2d:5d:5d";
constexpr const char* kYmdDateTimeMs = "dddd-1d-3d 2d:5d:5d.ddd";
constexpr const char* kYmdDateTimeUs = "dddd-1d-3d 2d:5d:5d.dddddd";
// The 'H' symbol refuses hours 24 to 29 already in the pattern; the layouts written with "2d" let
// them through to the value check in FromString().
constexpr const char* kTimeDigits = "H5d5d";
// The first digit limits years to 1000-2999, whereas the other dated layouts accept any four
// digits.
constexpr const char* kDateDigits = "Yddd1d3d";

bool InRange(char c, char lo, char hi)
{
    return c >= lo && c <= hi;
}

// Walks the template and the text side by side and succeeds only if both end together, so short
// text and trailing characters both fail. It judges characters, not dates: "39.19.2024" fits
// kDmyDate.
bool MatchTemplate(std::string_view text, const char* tpl)
{
    size_t i = 0;
    for (const char* t = tpl; *t != '\0'; ++t)
    {
        if (i >= text.size())
            return false;
        const char c = text[i];
        bool ok = false;
        switch (*t)
        {
        case 'd':
            ok = InRange(c, '0', '9');
            break;
        case '1':
            ok = InRange(c, '0', '1');
            break;
        case '2':
            ok = InRange(c, '0', '2');
            break;
        case '3':
            ok = InRange(c, '0', '3');
            break;
        case '5':
            ok = InRange(c, '0', '5');
            break;
        case 'Y':
            ok = InRange(c, '1', '2');
            break;
        case 'H':
            // 'H' consumes two characters, so the second must exist before it is read. The extra
            // step of i here adds to the common one at the end of the loop.
            if (i + 1 >= text.size())
                return false;
            ok = (InRange(c, '0', '1') && InRange(text[i + 1], '0', '9')) ||
                 (c == '2' && InRange(text[i + 1], '0', '3'));
            ++i;
            break;
        default:
            ok = c == *t;
            break;
        }
        if (!ok)
            return false;
        ++i;
    }
    return i == text.size();
}

// The pattern that a text of format `code` must fit as a whole; null when no pattern applies (code 0 of
// a length it does not know, or a code above 11). Code 3 has two alternatives, checked by the caller.
const char* PatternFor(std::string_view text, uint32_t code)
{
    switch (code)
    {
    case CDateTime::CompactMs:
        // This code accepts three layouts, and the length alone decides which one is tried.
        switch (text.size())
        {
        case 24:
            return kCompactUs;
        case 21:
            return kCompactMs;
        case 17:
            return kCompact;
        default:
            return nullptr;
        }
    case CDateTime::Compact:
        return kCompact;
    case CDateTime::CompactUs:
        return kCompactUs;
    case CDateTime::CompactOptMs:
        // The milliseconds are optional: 21 characters select the layout with a fraction, and any
        // other length is held to the 17-character one.
        return text.size() == 21 ? kCompactMs : kCompact;
    case CDateTime::DmyDate:
        return kDmyDate;
    case CDateTime::TimeOfDay:
        return kTimeOfDay;
    case CDateTime::DmyDateTime:
        return kDmyDateTime;
    case CDateTime::YmdDateTime:
        return kYmdDateTime;
    case CDateTime::YmdDateTimeMs:
        return kYmdDateTimeMs;
    case CDateTime::YmdDateTimeUs:
        return kYmdDateTimeUs;
    case CDateTime::TimeDigits:
        return kTimeDigits;
    case CDateTime::DateDigits:
        return kDateDigits;
    default:
        return nullptr;
    }
}

// Decimal value of `count` digits at `pos`; the pattern has already checked that they are digits.
uint32_t Digits(std::string_view text, size_t pos, size_t count)
{
    uint32_t v = 0;
    for (size_t i = 0; i < count; ++i)
        v = v * 10 + static_cast<uint32_t>(text[pos + i] - '0');
    return v;
}

// Fields as written in the text, not yet checked as a date or time.
struct ParsedFields
{
    // Text that holds only a time is placed on 1970-01-01, so its seconds are just the time of
    // day.
    uint32_t date = 19700101;
    uint32_t hour = 0;
    uint32_t minute = 0;
    uint32_t second = 0;
    uint32_t microsecond = 0;
};

// Reads the fields of a text that fits its pattern. The positions are those the pattern fixes, so this
// reads exactly what the scan formats ("%u-%u:%u:%u.%6u" and the like) would read.
ParsedFields ScanFields(std::string_view text, uint32_t code)
{
    // Call this only after MatchesFormat() has accepted the same text and code: the offsets are
    // read without length checks.
    ParsedFields f;
    switch (code)
    {
    case CDateTime::CompactMs:
    case CDateTime::Compact:
    case CDateTime::CompactUs:
    case CDateTime::CompactOptMs:
        // yyyymmdd-hh:mm:ss[.fff|.ffffff]
        f.date = Digits(text, 0, 8);
        f.hour = Digits(text, 9, 2);
        f.minute = Digits(text, 12, 2);
        f.second = Digits(text, 15, 2);
        // Length shows which fraction is present, because these codes share layouts. Milliseconds
        // are scaled up, so ".250" becomes 250000 microseconds.
        if (text.size() == 24)
            f.microsecond = Digits(text, 18, 6);
        else if (text.size() == 21)
            f.microsecond = Digits(text, 18, 3) * 1000;
        break;
    case CDateTime::DmyDate:
    case CDateTime::DmyDateTime:
        // dd.mm.yyyy[ hh:mm:ss]
        f.date = MakeDateInt(Digits(text, 6, 4), Digits(text, 3, 2), Digits(text, 0, 2));
        if (code == CDateTime::DmyDateTime)
        {
            f.hour = Digits(text, 11, 2);
            f.minute = Digits(text, 14, 2);
            f.second = Digits(text, 17, 2);
        }
        break;
    case CDateTime::TimeOfDay:
        f.hour = Digits(text, 0, 2);
        f.minute = Digits(text, 3, 2);
        f.second = Digits(text, 6, 2);
        break;
    case CDateTime::YmdDateTime:
    case CDateTime::YmdDateTimeMs:
    case CDateTime::YmdDateTimeUs:
        // yyyy-mm-dd hh:mm:ss[.fff|.ffffff]
        f.date = MakeDateInt(Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2));
        f.hour = Digits(text, 11, 2);
        f.minute = Digits(text, 14, 2);
        f.second = Digits(text, 17, 2);
        if (code == CDateTime::YmdDateTimeMs)
            f.microsecond = Digits(text, 20, 3) * 1000;
        else if (code == CDateTime::YmdDateTimeUs)
            f.microsecond = Digits(text, 20, 6);
        break;
    case CDateTime::TimeDigits:
    {
        // Reads all six digits as one number and splits it: "143005" gives 143005, then 14, 30 and
        // 5.
        const uint32_t v = Digits(text, 0, 6);
        f.hour = v / 10000;
        f.minute = v / 100 % 100;
        f.second = v % 100;
        break;
    }
    case CDateTime::DateDigits:
        f.date = Digits(text, 0, 8);
        break;
    default:
        break;
    }
    return f;
}
} // namespace

// The names are function statics, so the returned reference stays valid after the call. Values
// outside the two known modes give "?".
const std::string& ClearingModeName(ClearingMode mode)
{
    static const std::string last = "ByLastWorkingDay";
    static const std::string next = "ByNextWorkingDay";
    static const std::string unknown = "?";
    switch (mode)
    {
    case ClearingMode::ByLastWorkingDay:
        return last;
    case ClearingMode::ByNextWorkingDay:
        return next;
    default:
        return unknown;
    }
}

// ---- Construction and clock ----------------------------------------------------------------------

CDateTime CDateTime::FromDateTime(uint32_t dateInt, uint32_t packedTime)
{
    uint32_t h = 0, m = 0, s = 0, ms = 0;
    UnpackTime(packedTime, h, m, s, ms);
    std::tm tm{};
    tm.tm_sec = static_cast<int>(s);
    tm.tm_min = static_cast<int>(m);
    tm.tm_hour = static_cast<int>(h);
    // Splits a yyyymmdd number: 20240305 gives day 5, month 3 and year 2024. struct tm counts
    // months from 0 and years from 1900, hence the offsets on the next fields.
    tm.tm_mday = static_cast<int>(dateInt % 100);
    tm.tm_mon = static_cast<int>(dateInt / 100 % 100) - 1;
    tm.tm_year = static_cast<int>(dateInt / 10000) - 1900;
    tm.tm_wday = 0;
    // A UTC conversion has no daylight saving; the flag does not take part.
    tm.tm_isdst = 0;
    // timegm normalises out-of-range fields, as callers expect (a 32nd day rolls into the next month).
    return CDateTime(static_cast<int64_t>(timegm(&tm)), ms * NanosPerMilli());
}

CDateTime CDateTime::FromString(std::string_view text, uint32_t code)
{
    // The pattern check must come first, since ScanFields() reads fixed positions. Text that does
    // not fit gives a default-constructed value, not an error.
    if (!MatchesFormat(text, code))
        return CDateTime();
    const ParsedFields f = ScanFields(text, code);
    // The patterns test digits one at a time and let through month 19, day 39 or, in some layouts,
    // hour 29. These checks judge the whole fields, which matters because DaysFromCivil() does not
    // verify its input.
    if (!IsValidTimeUs(f.hour, f.minute, f.second, f.microsecond) || !IsValidDate(f.date))
        return CDateTime();
    // The fields are valid, so the UTC conversion is plain calendar arithmetic (no normalisation).
    const int64_t days = DaysFromCivil(f.date / 10000, f.date / 100 % 100, f.date % 100);
    const int64_t seconds = days * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
    return CDateTime(seconds, f.microsecond * 1000);
}

CDateTime CDateTime::FromFileTime(uint32_t low, uint32_t high)
{
    if (low == 0 || high == 0)
        return CDateTime();
    // The subtraction is unsigned, so a file time before 1970 wraps to a large count instead of
    // going negative; ToFileTime() wraps back to the same ticks.
    const uint64_t t = ((static_cast<uint64_t>(high) << 32) | low) - kFileTimeEpochTicks;
    // Whole seconds are split off and the remaining ticks become nanoseconds: 15000001 ticks after
    // 1970 give 1 second and 500000100 ns.
    return CDateTime(static_cast<int64_t>(t / kTicksPerSecond),
                     static_cast<uint32_t>(t % kTicksPerSecond) * 100);
}

// Read once, on the first call, and kept for the life of the process, so a later change of zone or
// daylight saving does not show up in local times.
int32_t CDateTime::TimeZoneBias()
{
    static const int32_t bias = GetTimeZoneBias();
    return bias;
}

// The bias is in seconds and is subtracted, so a bias of -3600 moves the value one hour ahead. The
// result carries no mark of being local; converting it twice would shift it twice.
CDateTime CDateTime::ToLocal(const CDateTime& utc)
{
    return CDateTime(WrapAdd(utc.m_seconds, -static_cast<int64_t>(TimeZoneBias())), utc.m_nanoseconds);
}

CDateTime CDateTime::Now()
{
    const CDateTime utc = NowUtc();
    // A failed clock read stays the zero value.
    return utc.IsSet() ? ToLocal(utc) : utc;
}

// Local time plus the configured shift. Compare it with ShiftedClearingTime(), not with
// ClearingTime().
CDateTime CDateTime::NowShifted()
{
    CDateTime v = Now();
    v.AddSeconds(Shift());
    return v;
}

void CDateTime::NowShifted(CDateTime& out)
{
    out = NowShifted();
}

// ---- Components ----------------------------------------------------------------------------------

uint32_t CDateTime::DateAsInt() const
{
    if (m_seconds == 0)
        return 0;
    return Breakdown(m_seconds).date;
}

// Year(), Month() and Day() each run a full breakdown through DateAsInt(); code that needs several
// parts does better to take DateAsInt() once and split it. They return 0 wherever DateAsInt()
// does.
uint32_t CDateTime::Year() const
{
    return DateAsInt() / 10000;
}

uint32_t CDateTime::Month() const
{
    return DateAsInt() % 10000 / 100;
}

uint32_t CDateTime::Day() const
{
    return DateAsInt() % 100;
}

uint32_t CDateTime::Hour() const
{
    return Breakdown(m_seconds).hour;
}

uint32_t CDateTime::Minute() const
{
    return Breakdown(m_seconds).minute;
}

uint32_t CDateTime::Second() const
{
    return Breakdown(m_seconds).second;
}

uint32_t CDateTime::DayOfWeek() const
{
    return Breakdown(m_seconds).weekday;
}

// Returns 0 for zero seconds, whatever the nanoseconds, and for values that Breakdown() does not
// accept; precision below a millisecond is dropped.
uint32_t CDateTime::PackedTime() const
{
    if (m_seconds == 0)
        return 0;
    const Components c = Breakdown(m_seconds);
    if (!c.ok)
        return 0;
    return PackTime(c.hour, c.minute, c.second, m_nanoseconds / NanosPerMilli());
}

uint32_t CDateTime::TimeAsInt() const
{
    return PackedToTimeInt(PackedTime());
}

// ---- Arithmetic ----------------------------------------------------------------------------------

void CDateTime::AddSeconds(int64_t n)
{
    m_seconds = WrapAdd(m_seconds, n);
}

// A day is a fixed 86400 seconds, so the time of day and the nanoseconds are kept. Widening n
// before the multiplication keeps large day counts from overflowing.
void CDateTime::AddDays(int32_t n)
{
    m_seconds = WrapAdd(m_seconds, static_cast<int64_t>(n) * 86400);
}

// Keeps the date and replaces the whole time of day, including the nanoseconds. If IsValidDate()
// rejects the current date, the value is left unchanged.
void CDateTime::SetTime(uint32_t timeInt, uint32_t millisecond)
{
    const uint32_t d = DateAsInt();
    if (IsValidDate(d))
        *this = FromDateTime(d, PackTimeInt(timeInt, millisecond));
}

// Steps to the following multiple even when already on one: with period 60, both 120 and 125 give
// 180. The nanoseconds are cleared, and period 0 gives a default value because the remainder would
// divide by zero.
CDateTime CDateTime::NextMultiple(uint32_t period) const
{
    if (period == 0)
        return CDateTime();
    const int64_t p = period;
    return CDateTime(WrapAdd(WrapAdd(m_seconds, -(m_seconds % p)), p), 0);
}

int64_t CDateTime::ToMilliseconds() const
{
    return WrapAdd(WrapMul(m_seconds, 1000), m_nanoseconds / NanosPerMilli());
}

// Computes a minus b, so the result is positive when a is later. The unsigned subtraction keeps
// extreme values defined.
int64_t CDateTime::MillisecondsBetween(const CDateTime& a, const CDateTime& b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a.ToMilliseconds()) -
                                static_cast<uint64_t>(b.ToMilliseconds()));
}

// Measures against the local clock, so the value must come from Now() or ToLocal(), not from
// NowUtc() or NowShifted().
int64_t CDateTime::ElapsedSince(const CDateTime& value)
{
    return MillisecondsBetween(Now(), value);
}

// ---- File times ----------------------------------------------------------------------------------

int64_t CDateTime::ToFileTime() const
{
    // An unset value maps to 0, which FromFileTime() turns back into a default value.
    if (!IsSet())
        return 0;
    // Unsigned arithmetic: defined for every value and the exact inverse of FromFileTime.
    const uint64_t ticks =
        (static_cast<uint64_t>(m_seconds) + kFileTimeEpochSeconds) * kTicksPerSecond + m_nanoseconds / 100;
    return static_cast<int64_t>(ticks);
}

std::pair<uint32_t, uint32_t> CDateTime::ToFileTimeWords() const
{
    const uint64_t ft = static_cast<uint64_t>(ToFileTime());
    return {static_cast<uint32_t>(ft), static_cast<uint32_t>(ft >> 32)};
}

void CDateTime::ToFileTimeWords(uint32_t& low, uint32_t& high) const
{
    const auto words = ToFileTimeWords();
    low = words.first;
    high = words.second;
}

// ---- Text ----------------------------------------------------------------------------------------

std::string CDateTime::Format(uint32_t code) const
{
    // Codes at or above kFormatCount give an empty string, the same as an unset value. Set values
    // outside the accepted range still produce text, with zeros for the date and time.
    if (!IsSet() || code >= kFormatCount)
        return std::string();

    // One breakdown serves every component of the text.
    const Components c = Breakdown(m_seconds);
    const uint32_t date = c.date;
    const uint32_t year = date / 10000;
    const uint32_t month = date % 10000 / 100;
    const uint32_t day = date % 100;
    const uint32_t ms = Millisecond();
    const uint32_t us = Microsecond();

    // Generous scratch space; the text is cut at 31 characters like the 32-byte buffer it stands for.
    char buf[64];
    char* p = buf;
    // The helpers capture p by reference, so each call writes at the current end and moves it on;
    // their order in the switch is the order in the text.
    const auto hms = [&]
    {
        p = PutUint(p, c.hour, 2);
        *p++ = ':';
        p = PutUint(p, c.minute, 2);
        *p++ = ':';
        p = PutUint(p, c.second, 2);
    };
    const auto dmy = [&]
    {
        p = PutUint(p, day, 2);
        *p++ = '.';
        p = PutUint(p, month, 2);
        *p++ = '.';
        p = PutUint(p, year, 4);
    };
    const auto ymd = [&]
    {
        p = PutUint(p, year, 4);
        *p++ = '-';
        p = PutUint(p, month, 2);
        *p++ = '-';
        p = PutUint(p, day, 2);
    };

    switch (code)
    {
    case CompactMs:
    case Compact:
    case CompactUs:
    case CompactOptMs:
        p = PutUint(p, date, 8);
        *p++ = '-';
        hms();
        // Compact has no fraction and CompactUs has six digits. The other two codes write
        // milliseconds even though the parser also accepts them without.
        if (code == CompactUs)
        {
            *p++ = '.';
            p = PutUint(p, us, 6);
        }
        else if (code != Compact)
        {
            *p++ = '.';
            p = PutUint(p, ms, 3);
        }
        break;
    case DmyDate:
        dmy();
        break;
    case TimeOfDay:
        hms();
        break;
    case DmyDateTime:
        dmy();
        *p++ = ' ';
        hms();
        break;
    case YmdDateTime:
    case YmdDateTimeMs:
    case YmdDateTimeUs:
        ymd();
        *p++ = ' ';
        hms();
        if (code == YmdDateTimeMs)
        {
            *p++ = '.';
            p = PutUint(p, ms, 3);
        }
        else if (code == YmdDateTimeUs)
        {
            *p++ = '.';
            p = PutUint(p, us, 6);
        }
        break;
    case TimeDigits:
        // TimeAsInt() from this breakdown: 0 when the seconds are 0 or the breakdown failed
        p = PutUint(
            p, (m_seconds == 0 || !c.ok) ? 0 : PackedToTimeInt(PackTime(c.hour, c.minute, c.second, ms)), 6);
        break;
    case DateDigits:
        p = PutUint(p, date, 8);
        break;
    default:
        break;
    }
    // The longest layout, a dashed date with time and six-digit fraction, takes 26 characters and
    // so stays under the limit.
    size_t len = static_cast<size_t>(p - buf);
    if (len > 31)
        len = 31;
    return std::string(buf, len);
}

// Checks layout only. Text can match and still be refused by FromString() when a field is out of
// range.
bool CDateTime::MatchesFormat(std::string_view text, uint32_t code)
{
    const char* tpl = PatternFor(text, code);
    return tpl != nullptr && MatchTemplate(text, tpl);
}

// ---- Settings and trade dates --------------------------------------------------------------------

void CDateTime::SetTimeSettings(int32_t shiftSeconds, uint32_t clearingTime, uint32_t shiftedClearingTime,
                                Library::Utils::ClearingMode mode)
{
    // The four stores are independent and relaxed, so a thread reading at the same moment could
    // see old and new settings mixed. Finish this call before starting threads that use them.
    g_shift.store(shiftSeconds, std::memory_order_relaxed);
    g_clearingTime.store(clearingTime, std::memory_order_relaxed);
    g_shiftedClearingTime.store(shiftedClearingTime, std::memory_order_relaxed);
    g_clearingMode.store(static_cast<int32_t>(mode), std::memory_order_relaxed);
}

int32_t CDateTime::Shift()
{
    return g_shift.load(std::memory_order_relaxed);
}

uint32_t CDateTime::ClearingTime()
{
    return g_clearingTime.load(std::memory_order_relaxed);
}

uint32_t CDateTime::ShiftedClearingTime()
{
    return g_shiftedClearingTime.load(std::memory_order_relaxed);
}

// The enum needs its full name here because inside the class ClearingMode means this method.
Library::Utils::ClearingMode CDateTime::ClearingMode()
{
    return static_cast<Library::Utils::ClearingMode>(g_clearingMode.load(std::memory_order_relaxed));
}

// The latest moment at time t that is not after the value, to the second. With t 190000, 18:00 on
// the 5th gives 19:00 on the 4th, while 19:00:00 on the 5th stays on the 5th.
CDateTime CDateTime::LastBoundary(const CDateTime& value, uint32_t t)
{
    CDateTime b = FromDateTime(value.DateAsInt(), PackTimeInt(t));
    if (value.TimeAsInt() < t)
        b.AddDays(-1);
    return b;
}

// The mirror of LastBoundary(): with t 190000, 18:00 and 19:00:00 on the 5th both give the 5th,
// and 19:00:01 gives the 6th.
CDateTime CDateTime::NextBoundary(const CDateTime& value, uint32_t t)
{
    CDateTime b = FromDateTime(value.DateAsInt(), PackTimeInt(t));
    if (value.TimeAsInt() > t)
        b.AddDays(1);
    return b;
}

// The trade date is the calendar date of the chosen boundary as yyyymmdd. A mode outside the two
// cases gives 0.
uint32_t CDateTime::TradeDateByMode(const CDateTime& value, Library::Utils::ClearingMode mode, uint32_t t)
{
    switch (mode)
    {
    case Library::Utils::ClearingMode::ByLastWorkingDay:
        return LastBoundary(value, t).DateAsInt();
    case Library::Utils::ClearingMode::ByNextWorkingDay:
        return NextBoundary(value, t).DateAsInt();
    default:
        return 0;
    }
}

// Expects t on the same time base as the value: ClearingTime() for local time,
// ShiftedClearingTime() for shifted time.
uint32_t CDateTime::TradeDate(const CDateTime& value, uint32_t t)
{
    if (!value.IsSet())
        return 0;
    return TradeDateByMode(value, ClearingMode(), t);
}

// The value must already include the shift; this method only picks the matching clearing time and
// does not move the value.
uint32_t CDateTime::TradeDateShifted(const CDateTime& value)
{
    return TradeDate(value, ShiftedClearingTime());
}

uint32_t CDateTime::TradeDateNowShifted()
{
    return TradeDateByMode(NowShifted(), ClearingMode(), ShiftedClearingTime());
}

// Derives the shifted clearing time from the two hhmmss inputs, publishes the settings for the
// whole process and returns the same set to the caller.
TimeSettings ApplyTimeSettings(int32_t timeShiftHhmmss, uint32_t clearingTimeHhmmss, ClearingMode mode)
{
    TimeSettings s;
    s.shiftSeconds = HhmmssToSeconds(timeShiftHhmmss);
    s.clearingTime = clearingTimeHhmmss;
    s.mode = mode;
    uint32_t today = 0;
    uint32_t now = 0;
    CurrentDateTimeInts(today, now);
    uint32_t shiftedDate = today;
    // Needs shiftSeconds to be set already. Moving the clearing time by the same shift as
    // NowShifted() keeps both sides of the trade-date comparison on one clock.
    s.shiftedClearingTime = ShiftDateTimeInts(today, clearingTimeHhmmss, s.shiftSeconds, shiftedDate);
    CDateTime::SetTimeSettings(s.shiftSeconds, s.clearingTime, s.shiftedClearingTime, s.mode);
    return s;
}
} // namespace Library::Utils
