#pragma once

// Names of threads as debuggers and the process listing show them.

namespace Platform
{

// Longest name the system keeps; a longer one is cut to this many bytes.
inline constexpr unsigned ThreadNameLimit = 15;

// Names the calling thread.
void SetCurrentThreadName(const char* name);

} // namespace Platform
