#pragma once
// What the library reports to the program that loaded it (zel_set_warning_handler): warnings about a
// connection's settings, which reach the host whether or not the connection keeps a log of its own.

#include <string>

#pragma GCC visibility push(hidden)

// Hands one line to the host's warning handler; nothing when none is set.
void ReportWarningToHost(const std::string& text);

#pragma GCC visibility pop
