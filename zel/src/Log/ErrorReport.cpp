/*
 * Fetches system error texts into caller buffers and prints failure reports to the standard error
 * stream. These helpers run while something else has already failed, so exceptions raised on the
 * way are caught here: a text lookup then yields an empty text, and the exception report falls
 * back to ReportAssertFail, which builds no strings.
 */
#include "Log/ErrorReport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>

inline namespace zel_internal
{

void get_error_text(int32_t code, char* buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    std::string text;
    try
    {
        text = std::system_category().message(code);
    }
    catch (const std::exception&)
    {
        text.clear(); // no text rather than a raise from a reporting helper
    }
    // Size counts the NUL, so a buffer of 8 takes up to 7 characters; a longer text is dropped
    // whole, not cut. The check for size 0 above keeps size - 1 from wrapping.
    if (text.size() <= size - 1)
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    else
        buffer[0] = '\0';
}

void get_error_text(char* buffer, uint32_t size)
{
    get_error_text(errno, buffer, size);
}

} // namespace zel_internal

namespace Zel::Lib::Detail
{
inline namespace zel_internal
{

void ReportAssertFail(const char* expression, const char* file, int32_t line) noexcept
{
    std::fprintf(stderr, "Assertion Failed (predefined): \"%s\" in file %s, line %d.\n",
                 expression != nullptr ? expression : "", file != nullptr ? file : "",
                 static_cast<int>(line));
}

void AssertFailNoExceptionImpl(const char* function, const char* file, int32_t line) noexcept
{
    try
    {
        const char* kind = "UNKNOWN";
        std::string text = "Unresolved Exception";
        try
        {
            // Raises the current exception again to learn its type. Outside a catch handler there
            // is none, and this ends the process through std::terminate.
            throw;
        }
        catch (const std::exception& e)
        {
            kind = "STANDART";
            text = e.what();
        }
        catch (...)
        {
        }
        std::fprintf(stderr, "Unhandled %s exception caught in function %s, file %s, line %d: \"%s\".\n",
                     kind, function != nullptr ? function : "", file != nullptr ? file : "",
                     static_cast<int>(line), text.c_str());
    }
    catch (...)
    {
        ReportAssertFail("Unhandled exception caught", __FILE__, __LINE__);
    }
}

} // namespace zel_internal
} // namespace Zel::Lib::Detail
