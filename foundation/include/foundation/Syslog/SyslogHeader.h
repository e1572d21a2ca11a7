#pragma once
// The head of a diagnostics log line: the text of its second ("\nDD Mon YY HH:MM:SS.", kept by the
// writer for the lines of one second), then the fraction, the thread, the level letter and the count of
// lines still waiting, as "%0*u<tid=%05u><%c>(%03zu): " writes them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace SyslogHeader
{
// The longest head a line gets; a longer one is cut there.
constexpr std::size_t MaxLength = 63;

// Appends the second's text and the rest of the head: the fraction in 3 digits (milliseconds) or 6
// (microseconds), the thread id in at least 5, the letter, the waiting count in at least 3.
void AppendLineHeader(std::string& out, std::string_view secondText, uint32_t fraction, bool microseconds,
                      uint32_t threadId, char letter, std::size_t waiting);
// The same head written at `at` (room for MaxLength characters); answers its end.
char* PutLineHeader(char* at, std::string_view secondText, uint32_t fraction, bool microseconds,
                    uint32_t threadId, char letter, std::size_t waiting);
} // namespace SyslogHeader
