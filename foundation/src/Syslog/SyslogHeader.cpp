#include "foundation/Syslog/SyslogHeader.h"

#include <algorithm>
#include <charconv>

namespace SyslogHeader
{
namespace
{
// The value in decimal, zero-padded to at least Width digits; answers the end. A value that fits the
// width, the usual case, is written from its last digit back.
template <std::size_t Width> char* PutPadded(char* at, uint64_t value)
{
    constexpr uint64_t Limit = []
    {
        uint64_t limit = 1;
        for (std::size_t i = 0; i < Width; ++i)
            limit *= 10;
        return limit;
    }();
    if (value >= Limit)
        return std::to_chars(at, at + 24, value).ptr;
    for (std::size_t i = Width; i-- > 0; value /= 10)
        at[i] = static_cast<char>('0' + value % 10);
    return at + Width;
}
} // namespace

char* PutLineHeader(char* at, std::string_view secondText, uint32_t fraction, bool microseconds,
                    uint32_t threadId, char letter, std::size_t waiting)
{
    // Room for the longest second's text the writer makes and the widest numbers.
    char head[128];
    const std::size_t second = std::min(secondText.size(), std::size_t{64});
    char* end = std::copy_n(secondText.data(), second, head);
    end = microseconds ? PutPadded<6>(end, fraction) : PutPadded<3>(end, fraction);
    end = std::copy_n("<tid=", 5, end);
    end = PutPadded<5>(end, threadId);
    *end++ = '>';
    *end++ = '<';
    *end++ = letter;
    *end++ = '>';
    *end++ = '(';
    end = PutPadded<3>(end, waiting);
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
