// The bounded text formatting every part of the transport uses for its messages.

#include "Connection.h"

#include "shlib/Text.h"

#include <cstdio>

namespace xw_link
{
std::string FormatV(const char* format, va_list args)
{
    char text[shlib::FORMAT_SCRATCH_LENGTH + 1] = {};
    if (format != nullptr)
        std::vsnprintf(text, sizeof text, format, args);
    return text;
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}
} // namespace xw_link
