#pragma once

// Texts of system error codes and the calling thread's last system error, in place of FormatMessage
// and GetLastError: the code is an errno value.

#include <string>

namespace Platform
{

// The system's message text for the error code (strerror_r's text); "unknown error" for a code the
// system has no text for.
std::string SystemErrorText(int code);

// The calling thread's last system error (errno).
int LastSystemError() noexcept;

// Sets the calling thread's last system error (errno), as a failed call would.
void SetLastSystemError(int code) noexcept;

// The process's identifier.
unsigned ProcessId() noexcept;

} // namespace Platform
