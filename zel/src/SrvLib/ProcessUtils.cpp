/*
 * Packs local wall-clock time into two decimal numbers, copies C strings to the heap and asks
 * Linux and glibc directly about modules and the process. Reading the clock and packing an instant
 * are separate steps, so a given instant can be packed too. Module paths come from the dynamic
 * linker or, for the program itself, from /proc/self/exe. No state is kept between calls.
 */
#include "SrvLib/ProcessUtils.h"

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

inline namespace zel_internal
{

void format_date_time(const timespec& instant, uint32_t& date, uint32_t& time)
{
    const time_t seconds = instant.tv_sec;
    tm local{};
    if (::localtime_r(&seconds, &local) == nullptr)
    {
        date = 0;
        time = 0;
        return;
    }
    const auto milliseconds = static_cast<uint32_t>(instant.tv_nsec / 1000000);
    date = static_cast<uint32_t>(local.tm_year + 1900) * 10000u + static_cast<uint32_t>(local.tm_mon + 1) * 100u +
           static_cast<uint32_t>(local.tm_mday);
    // The largest ordinary time, 23:59:59.999, packs to 235959999 and so fits in 32 bits.
    time = static_cast<uint32_t>(local.tm_hour) * 10000000u + static_cast<uint32_t>(local.tm_min) * 100000u +
           static_cast<uint32_t>(local.tm_sec) * 1000u + milliseconds;
}

void get_formated_date_time(uint32_t& date, uint32_t& time)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    format_date_time(now, date, time);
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
    if (name.size() > kMaxModuleName)
        name.resize(kMaxModuleName);
    return name;
}

std::string programPath()
{
    char buffer[kMaxModuleName + 1] = {};
    // readlink adds no terminating zero, so the string is built from the returned count; a failure
    // (-1) gives an empty string. A longer path is cut at 260 bytes here, without cut().
    const ssize_t got = ::readlink("/proc/self/exe", buffer, kMaxModuleName);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

} // namespace

std::string GetModuleFullName(void* module)
{
    if (module == nullptr)
        return programPath();
    link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return std::string();
    // The program's own entry has an empty name.
    if (map->l_name[0] == '\0')
        return programPath();
    return cut(map->l_name);
}

uint32_t GetCurrentProcessId()
{
    return static_cast<uint32_t>(::getpid());
}

void DebugBreak()
{
    ::raise(SIGTRAP);
}

void TerminateCurrentProcess()
{
    ::_exit(-1);
}

} // namespace zel_internal
} // namespace libv
