#pragma once
// The reason of the exception being handled, for the report a C interface makes of it.

#include <cstdio>
#include <exception>
#include <new>

namespace shlib
{
inline constexpr const char* UNKNOWN_EXCEPTION_TEXT =
    "Unknown exception caught (not derived from std::exception)";

// Called only inside a catch handler: `outOfMemory` for a std::bad_alloc, the what() of any other
// std::exception, a text saying that an unknown exception was caught otherwise. Allocates nothing; the
// text lives as long as the handler that asked for it.
inline const char* CaughtText(const char* outOfMemory = "Memory allocation error") noexcept
{
    try
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        return outOfMemory;
    }
    catch (const std::exception& e)
    {
        const char* text = e.what();
        return text != nullptr && text[0] != '\0' ? text : "Exception caught without a text";
    }
    catch (...)
    {
        return UNKNOWN_EXCEPTION_TEXT;
    }
}

// Called only inside a catch handler of a function that has no error buffer and no connection to keep a
// last error in: writes "<library>: <function>: <CaughtText()>" as one line to the standard error stream,
// the one place left where the fault is seen.
inline void ReportCaught(const char* library, const char* function) noexcept
{
    std::fprintf(stderr, "%s: %s: %s\n", library, function, CaughtText());
    std::fflush(stderr);
}
} // namespace shlib
