// Date/time text output and parsing, beside the C library doing the same job on the same inputs:
// Format (codes 0 and 8) against gmtime_r + strftime, FromString (codes 4 and 5) against strptime and
// sscanf, and against the plain regular-expression match the text formats are defined by.

#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/DateTime.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <regex>
#include <string>
#include <vector>

using Library::Utils::CDateTime;

namespace
{
// Times the conversion of date/time values to text and back, each CDateTime call beside a C
// library or std::regex counterpart on the same inputs. Values makes one pool of random values,
// and Texts prints that pool once per format code, so the parsers read text that Format itself
// wrote. The benchmarks fetch their pool before the timed loop and then cycle through it by index.
// Results go to DoNotOptimize so the compiler can't drop the work.
constexpr size_t kInputs = 4096;

// The pool is built once, on the first call, and handed out by reference to every benchmark.
const std::vector<CDateTime>& Values()
{
    static const std::vector<CDateTime> values = []
    {
        // The fixed seed gives one build the same values on each run, so its timings stay
        // comparable.
        std::mt19937_64 rng(20240510);
        // 2000-01-01 .. 2037-12-31, any nanosecond
        std::uniform_int_distribution<int64_t> sec(946684800, 2145916799);
        std::uniform_int_distribution<uint32_t> ns(0, 999999999);
        std::vector<CDateTime> v;
        v.reserve(kInputs);
        for (size_t i = 0; i < kInputs; ++i)
            v.emplace_back(sec(rng), ns(rng));
        return v;
    }();
    return values;
}

// Fills the slot of a code on first use and keeps it for later callers. The code indexes an array
// of 12, so it must be below 12. The filling takes no lock, which holds as long as no benchmark
// here runs on several threads.
const std::vector<std::string>& Texts(uint32_t code)
{
    static std::vector<std::string> texts[12];
    if (texts[code].empty())
        for (const CDateTime& v : Values())
            texts[code].push_back(v.Format(code));
    return texts[code];
}

// ---- Format ------------------------------------------------------------------------------------

void BM_Format(benchmark::State& state, uint32_t code)
{
    const auto& values = Values();
    size_t i = 0;
    for (auto _ : state)
    {
        std::string s = values[i++ % kInputs].Format(code);
        benchmark::DoNotOptimize(s);
    }
}

// The C library's way to the same text: one breakdown, strftime, then the milliseconds.
void BM_Strftime(benchmark::State& state, const char* pattern)
{
    const auto& values = Values();
    size_t i = 0;
    for (auto _ : state)
    {
        const CDateTime& v = values[i++ % kInputs];
        const std::time_t t = static_cast<std::time_t>(v.Seconds());
        std::tm tm{};
        gmtime_r(&t, &tm);
        // The longer pattern gives 19 characters, the milliseconds add 4 and the terminator 1, so
        // 24 of the 32 bytes are used.
        char buf[32];
        const size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
        // Starts on strftime's terminator at buf + n, so the fraction joins the text: 7 ms is
        // appended as ".007".
        std::snprintf(buf + n, sizeof buf - n, ".%03u", v.Millisecond());
        std::string s(buf);
        benchmark::DoNotOptimize(s);
    }
}

// ---- FromString ----------------------------------------------------------------------------------

void BM_FromString(benchmark::State& state, uint32_t code)
{
    const auto& texts = Texts(code);
    size_t i = 0;
    for (auto _ : state)
    {
        CDateTime v = CDateTime::FromString(texts[i++ % kInputs], code);
        benchmark::DoNotOptimize(v);
    }
}

// Parses by pattern, then turns the fields into seconds with timegm, which reads them as UTC.
void BM_Strptime(benchmark::State& state, uint32_t code, const char* pattern)
{
    const auto& texts = Texts(code);
    size_t i = 0;
    for (auto _ : state)
    {
        std::tm tm{};
        // strptime sets just the fields its pattern names. Starting from 1 January 1970 (tm_year
        // counts from 1900) makes a time-only text a count from the epoch: "01:02:03" gives 3723.
        tm.tm_mday = 1;
        tm.tm_year = 70;
        const char* end = strptime(texts[i++ % kInputs].c_str(), pattern, &tm);
        // The whole text must be consumed; a failed or partial match counts as 0.
        int64_t seconds = end != nullptr && *end == '\0' ? static_cast<int64_t>(timegm(&tm)) : 0;
        benchmark::DoNotOptimize(seconds);
    }
}

// sscanf of the fields, the same validity checks, and timegm: the C form of the parse without a pattern.
void BM_SscanfDate(benchmark::State& state)
{
    const auto& texts = Texts(CDateTime::DmyDate);
    size_t i = 0;
    for (auto _ : state)
    {
        unsigned d = 0, m = 0, y = 0;
        int64_t seconds = 0;
        if (std::sscanf(texts[i++ % kInputs].c_str(), "%u.%u.%u", &d, &m, &y) == 3 &&
            Library::Utils::IsValidDate(Library::Utils::MakeDateInt(y, m, d)))
        {
            std::tm tm{};
            tm.tm_mday = static_cast<int>(d);
            // tm counts months from 0 and years from 1900, so "10.05.2024" becomes day 10, month
            // 4, year 124.
            tm.tm_mon = static_cast<int>(m) - 1;
            tm.tm_year = static_cast<int>(y) - 1900;
            seconds = static_cast<int64_t>(timegm(&tm));
        }
        benchmark::DoNotOptimize(seconds);
    }
}

void BM_SscanfTime(benchmark::State& state)
{
    const auto& texts = Texts(CDateTime::TimeOfDay);
    size_t i = 0;
    for (auto _ : state)
    {
        unsigned h = 0, m = 0, s = 0;
        int64_t seconds = 0;
        if (std::sscanf(texts[i++ % kInputs].c_str(), "%u:%u:%u", &h, &m, &s) == 3 &&
            Library::Utils::IsValidTimeUs(h, m, s, 0))
        {
            std::tm tm{};
            // A zeroed tm would mean day 0 of January 1900; with 1 January 1970 the result is the
            // seconds since midnight.
            tm.tm_mday = 1;
            tm.tm_year = 70;
            tm.tm_hour = static_cast<int>(h);
            tm.tm_min = static_cast<int>(m);
            tm.tm_sec = static_cast<int>(s);
            seconds = static_cast<int64_t>(timegm(&tm));
        }
        benchmark::DoNotOptimize(seconds);
    }
}

// The defining regular expression alone, to show what the hand-written matcher saves.
void BM_RegexMatch(benchmark::State& state, uint32_t code, const char* pattern)
{
    // Compiled once outside the loop, so the timing covers matching and not the costly
    // construction.
    const std::regex re(pattern);
    const auto& texts = Texts(code);
    size_t i = 0;
    for (auto _ : state)
    {
        bool ok = std::regex_match(texts[i++ % kInputs], re);
        benchmark::DoNotOptimize(ok);
    }
}

// Answers the same question as BM_RegexMatch on the same texts, without building a value.
void BM_MatchesFormat(benchmark::State& state, uint32_t code)
{
    const auto& texts = Texts(code);
    size_t i = 0;
    for (auto _ : state)
    {
        bool ok = CDateTime::MatchesFormat(texts[i++ % kInputs], code);
        benchmark::DoNotOptimize(ok);
    }
}

void BM_Now(benchmark::State& state)
{
    for (auto _ : state)
    {
        CDateTime v = CDateTime::Now();
        benchmark::DoNotOptimize(v);
    }
}
} // namespace

// Both sides of a pair carry the same case name, so their rows can be set side by side. The
// strftime patterns stop at the seconds because BM_Strftime adds the milliseconds itself.
BENCHMARK_CAPTURE(BM_Format, Code0_CompactMs, 0u);
BENCHMARK_CAPTURE(BM_Strftime, Code0_CompactMs, "%Y%m%d-%H:%M:%S");
BENCHMARK_CAPTURE(BM_Format, Code8_YmdDateTimeMs, 8u);
BENCHMARK_CAPTURE(BM_Strftime, Code8_YmdDateTimeMs, "%Y-%m-%d %H:%M:%S");

BENCHMARK_CAPTURE(BM_FromString, Code4_DmyDate, 4u);
BENCHMARK_CAPTURE(BM_Strptime, Code4_DmyDate, 4u, "%d.%m.%Y");
BENCHMARK(BM_SscanfDate);
BENCHMARK_CAPTURE(BM_FromString, Code5_TimeOfDay, 5u);
BENCHMARK_CAPTURE(BM_Strptime, Code5_TimeOfDay, 5u, "%H:%M:%S");
BENCHMARK(BM_SscanfTime);

BENCHMARK_CAPTURE(BM_MatchesFormat, Code4_DmyDate, 4u);
// This pattern checks shape more than calendar: "39.19.0000" matches. The time pattern below does
// bound its fields, to 23:59:59.
BENCHMARK_CAPTURE(BM_RegexMatch, Code4_DmyDate, 4u, "^[0-3][0-9][\\.][0-1][0-9][\\.][0-9][0-9][0-9][0-9]$");
BENCHMARK_CAPTURE(BM_MatchesFormat, Code5_TimeOfDay, 5u);
BENCHMARK_CAPTURE(BM_RegexMatch, Code5_TimeOfDay, 5u, "^(0[0-9]|1[0-9]|2[0-3])[:][0-5][0-9][:][0-5][0-9]$");

BENCHMARK(BM_Now);

BENCHMARK_MAIN();
