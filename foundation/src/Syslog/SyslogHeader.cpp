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
    // The usual case, a value that fits the width, is written from its last digit back.
    uint64_t limit = 1;
    for (std::size_t i = 0; i < width; ++i)
        limit *= 10;
    if (value < limit)
    {
        char* end = at + width;
        for (char* digit = end; digit != at; value /= 10)
            *--digit = static_cast<char>('0' + value % 10);
        return end;
    }
    return std::to_chars(at, at + 24, value).ptr;
}
} // namespace

char* PutLineHeader(char* at, std::string_view secondText, uint32_t fraction, bool microseconds,
                    uint32_t threadId, char letter, std::size_t waiting)
{
    // Room for the longest second's text the writer makes and the widest numbers.
    char head[128];
    const std::size_t second = std::min(secondText.size(), std::size_t{64});
    char* end = std::copy_n(secondText.data(), second, head);
    end = PutPadded(end, fraction, microseconds ? 6 : 3);
    end = std::copy_n("<tid=", 5, end);
    end = PutPadded(end, threadId, 5);
    *end++ = '>';
    *end++ = '<';
    *end++ = letter;
    *end++ = '>';
    *end++ = '(';
    end = PutPadded(end, waiting, 3);
    *end++ = ')';
    *end++ = ':';
    *end++ = ' ';
    return std::copy_n(head, std::min(static_cast<std::size_t>(end - head), MaxLength), at);
}

void AppendLineHeader(std::string& out, std::string_view secondText, uint32_t fraction, bool microseconds,
                      uint32_t threadId, char letter, std::size_t waiting)
{
    char head[MaxLength];
    out.append(head, PutLineHeader(head, secondText, fraction, microseconds, threadId, letter, waiting));
}
} // namespace SyslogHeader
