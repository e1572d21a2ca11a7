// Outside text made safe for one log line.

#include "common/LogText.h"

namespace common
{
// A backslash does not count, although EscapeForLog doubles it.
bool HasControlBytes(std::string_view text) noexcept
{
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

std::string EscapeForLog(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
    {
        // Where char is signed, a letter above 0x7F would be negative: it would pass for a control
        // byte and index HEX out of bounds.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F && c != '\\')
        {
            out.push_back(c);
            continue;
        }
        // Opens every escape. Doubling a real backslash keeps a written "\n" apart from a line
        // feed; byte 0x1B becomes "\x1B".
        out.push_back('\\');
        switch (c)
        {
        case '\\':
            out.push_back('\\');
            break;
        case '\r':
            out.push_back('r');
            break;
        case '\n':
            out.push_back('n');
            break;
        case '\t':
            out.push_back('t');
            break;
        default:
            out.push_back('x');
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 0x0F]);
        }
    }
    return out;
}
} // namespace common
