/*
 * Offers date and time packing, wire time stamps, string copies and process helpers on top of the
 * Platform layer, which supplies the clock, the local time conversion and the module paths. The
 * current time is read once per call, so date and time belong to the same instant.
 */
#include "System/ProcessUtils.h"

#include "platform/Clock.h"
#include "platform/Program.h"
#include "platform/SystemText.h"

#include <cstring>

inline namespace zel_internal
{

void format_date_time(const timespec& instant, uint32_t& date, uint32_t& time)
{
    tm local{};
    if (!Platform::ToLocalTime(static_cast<int64_t>(instant.tv_sec), local))
    {
        date = 0;
        time = 0;
        return;
    }
    const auto milliseconds = static_cast<uint32_t>(instant.tv_nsec / 1000000);
    date = static_cast<uint32_t>(local.tm_year + 1900) * 10000u +
           static_cast<uint32_t>(local.tm_mon + 1) * 100u + static_cast<uint32_t>(local.tm_mday);
    // Each field has its own decimal digits: 09:05:07.045 gives 90507045, without a leading zero.
    // Milliseconds are cut, not rounded, so they stay below 1000 and cannot carry into the
    // seconds.
    time = static_cast<uint32_t>(local.tm_hour) * 10000000u + static_cast<uint32_t>(local.tm_min) * 100000u +
           static_cast<uint32_t>(local.tm_sec) * 1000u + milliseconds;
}

void get_formated_date_time(uint32_t& date, uint32_t& time)
{
    const Platform::WallTime now = Platform::WallClockNow();
    timespec instant{};
    instant.tv_sec = static_cast<time_t>(now.seconds);
    instant.tv_nsec = now.nanoseconds;
    format_date_time(instant, date, time);
}

uint64_t file_time_now()
{
    // 369 years with 89 leap days are 134774 days of 86400 seconds.
    constexpr int64_t SECONDS_1601_TO_1970 = 11644473600;
    const Platform::WallTime now = Platform::WallClockNow();
    // The offset is added while the value is still signed. One second and 250 nanoseconds after
    // the start of 1970 gives 116444736010000002, the last 50 nanoseconds being dropped.
    return static_cast<uint64_t>(now.seconds + SECONDS_1601_TO_1970) * 10000000u +
           static_cast<uint64_t>(now.nanoseconds) / 100u;
}

char* get_string_copy(const char* text, size_t* size)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = std::strlen(text) + 1;
    char* copy = new char[length];
    std::memcpy(copy, text, length);
    if (size != nullptr)
        *size = length;
    return copy;
}

} // namespace zel_internal

namespace libv
{
inline namespace zel_internal
{

namespace
{

constexpr size_t kMaxModuleName = 260;

std::string cut(std::string name)
{
    // The limit keeps the front of the path, so an overlong one loses its file name first.
    if (name.size() > kMaxModuleName)
        name.resize(kMaxModuleName);
    return name;
}

} // namespace

std::string GetModuleFullName(void* module)
{
    return cut(module == nullptr ? Platform::ProgramPath() : Platform::ModulePathOfHandle(module));
}

uint32_t GetCurrentProcessId()
{
    return static_cast<uint32_t>(Platform::ProcessId());
}

void DebugBreak()
{
    Platform::BreakIntoDebugger();
}

void TerminateCurrentProcess()
{
    Platform::ExitAtOnce(-1);
}

} // namespace zel_internal
} // namespace libv
