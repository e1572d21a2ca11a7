/*
 * Converts a FILETIME, a count of 100-nanosecond ticks since 1 January 1601, into calendar fields
 * by way of Boost's date types. The inner function returns a failure as text; the outer ones write
 * that text to the error log. No time zone is applied.
 */
#include "runtime/FileTime.h"

#include "runtime/Log.h"

#include "platform/SystemText.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <exception>

bool FileTimeToSystemTimeImpl(const FILETIME* time, SYSTEMTIME* out, std::string& error)
{
    if (time == nullptr || out == nullptr)
    {
        error = "Invalid params";
        return false;
    }
    const std::string prefix = "FileTimeToSystemTimeImpl(" + std::to_string(time->dwHighDateTime) + ":" +
                               std::to_string(time->dwLowDateTime) + ") failed";
    try
    {
        using namespace boost::posix_time;
        // The high half counts units of 2^32 ticks: high 1 and low 0 make 4294967296 ticks, about
        // 429.5 seconds.
        const uint64_t ticks = (uint64_t{time->dwHighDateTime} << 32) | time->dwLowDateTime;
        const ptime epoch(boost::gregorian::date(1601, 1, 1));
        const ptime at = epoch + microseconds(static_cast<int64_t>(ticks / 10));
        const boost::gregorian::date day = at.date(); // raises for a year past 9999
        const time_duration clock = at.time_of_day();
        // Filled apart from the output, so a failure leaves the caller's structure untouched.
        SYSTEMTIME result;
        result.wYear = static_cast<uint16_t>(day.year());
        result.wMonth = static_cast<uint16_t>(day.month());
        result.wDayOfWeek = static_cast<uint16_t>(day.day_of_week());
        result.wDay = static_cast<uint16_t>(day.day());
        result.wHour = static_cast<uint16_t>(clock.hours());
        result.wMinute = static_cast<uint16_t>(clock.minutes());
        result.wSecond = static_cast<uint16_t>(clock.seconds());
        // Boost counts microseconds here by default, so 123456 becomes 123.
        result.wMilliseconds = static_cast<uint16_t>(clock.fractional_seconds() / 1000);
        *out = result;
        return true;
    }
    catch (const std::exception& e)
    {
        error = prefix + " " + e.what();
    }
    catch (...)
    {
        error = prefix + ". Unknown error. ";
    }
    return false;
}

bool ConvertFileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out)
{
    std::string failure;
    if (FileTimeToSystemTimeImpl(time, out, failure))
        return true;
    // The text goes in as an argument, so that it is never read as a format.
    error("%s", failure.c_str());
    return false;
}

bool ConvertFileTime(const FILETIME* time, SYSTEMTIME* out)
{
    return ConvertFileTimeToSystemTime(time, out);
}

extern "C" uint32_t GetCurrentProcessIdValue()
{
    return Platform::ProcessId();
}
