#pragma once
// Small process utilities of the client library: local date and time as two numbers, module paths,
// heap copies of C strings and wrappers of process functions.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#pragma GCC visibility push(hidden)

inline namespace zel_internal
{

// The current local date as yyyymmdd and time as hhmmssmmm (hour * 10000000 + minute * 100000 +
// second * 1000 + milliseconds).
void get_formated_date_time(uint32_t& date, uint32_t& time);
// The same for a given instant (seconds and nanoseconds since 1970, UTC), in the process's time zone.
void format_date_time(const timespec& instant, uint32_t& date, uint32_t& time);
// The current time in 100-nanosecond units since 1601-01-01 (the wire's time stamps).
uint64_t file_time_now();

// A heap copy of text with its terminating zero, freed with delete[]; null for a null text. When size
// is given it receives the string's length plus 1.
char* get_string_copy(const char* text, size_t* size = nullptr);

} // namespace zel_internal

namespace libv
{
inline namespace zel_internal
{

// The full file name of a module opened with dlopen, or of the program itself for null; at most 260
// characters, empty when it cannot be found.
std::string GetModuleFullName(void* module);
uint32_t GetCurrentProcessId();
// Raises the breakpoint trap (SIGTRAP) in the calling thread.
void DebugBreak();
// Ends the process at once, running no clean-up; the exit status is 255 (-1 cut to Linux's 8 bits).
[[noreturn]] void TerminateCurrentProcess();

} // namespace zel_internal
} // namespace libv

#pragma GCC visibility pop
