#include "foundation/Syslog/SyslogHeader.h"

#include <algorithm>
#include <charconv>

namespace SyslogHeader
{
namespace
{
// The value in decimal, zero-padded to at least `width` digits; answers the end.
char* PutPadded(char* at, uint64_t value, std::size_t width)
{
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto count = static_cast<std::size_t>(end - digits);
    for (std::size_t i = count; i < width; ++i)
        *at++ = '0';
    return std::copy(static_cast<const char*>(digits), end, at);
}
} // namespace

void AppendLineHeader(std::string& out, std::string_view secondText, uint32_t fraction, bool microseconds,
                      uint32_t threadId, char letter, std::size_t waiting)
{
    // Room for the longest second's text the writer makes and the widest numbers.
    char head[128];
    const std::size_t second = std::min(secondText.size(), std::size_t{64});
    char* at = std::copy_n(secondText.data(), second, head);
    at = PutPadded(at, fraction, microseconds ? 6 : 3);
    at = std::copy_n("<tid=", 5, at);
    at = PutPadded(at, threadId, 5);
    *at++ = '>';
    *at++ = '<';
    *at++ = letter;
    *at++ = '>';
    *at++ = '(';
    at = PutPadded(at, waiting, 3);
    *at++ = ')';
    *at++ = ':';
    *at++ = ' ';
    out.append(head, std::min(static_cast<std::size_t>(at - head), MaxLength));
}
} // namespace SyslogHeader
