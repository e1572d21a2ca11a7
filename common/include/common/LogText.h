#pragma once
// Outside text (a peer's request, a cell of a file, a setting) made safe for one log line: it can
// neither end the line nor add lines of its own.

#include <string>
#include <string_view>

namespace common
{
// Bytes below 0x20 and 0x7F as "\r", "\n", "\t" or "\xHH", and '\' as "\\"; every other byte (also the
// Windows-1251 letters above 0x7F) as it is.
std::string EscapeForLog(std::string_view text);
// True when the text holds a byte EscapeForLog writes as an escape other than "\\" (below 0x20, 0x7F).
bool HasControlBytes(std::string_view text) noexcept;
} // namespace common
