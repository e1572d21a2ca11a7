#pragma once
#include <string>

namespace Library::Utils
{
// "(<code>):<text>" for the calling thread's last system error (errno); never fails.
std::string GetLastErrorText();
// The same for a given error code.
std::string GetErrorText(int code);
// The calling thread's last system error code (errno).
int GetLastErrorCode();
// True when the calling thread's last system error is the code.
bool LastErrorEquals(int code);
} // namespace Library::Utils
