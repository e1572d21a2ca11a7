#pragma once
// Questions on a terminal: the prompt is written to it and one line is read back, without echo for
// secrets. Used only where a setting names the terminal; without one nothing ever waits for a user.

#include <string>

namespace Platform
{
// True when the process's standard output is a terminal.
bool StandardOutputIsTerminal() noexcept;

// Writes the prompt to the terminal (a device path such as "/dev/tty") and reads one line into answer
// (its end removed); with hidden the typed characters are not echoed, and when echo cannot be turned off
// nothing is shown or read. 0, ENOTTY when the path is no terminal, ENODATA when the terminal closed
// before a line came, or the errno value of a failure.
int AskOnTerminal(const std::string& terminal, const std::string& prompt, bool hidden, std::string& answer);
} // namespace Platform
