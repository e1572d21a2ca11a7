#pragma once

// Names of threads as debuggers and the process listing show them.

namespace Platform
{

// Longest name the system keeps; a longer one is cut to this many bytes.
inline constexpr unsigned ThreadNameLimit = 15;

// Names the calling thread.
void SetCurrentThreadName(const char* name);

// Names the thread with the native handle (what std::thread::native_handle answers), so that a new
// thread does not show its creator's name, which it inherits, even for a moment.
void SetThreadName(unsigned long nativeHandle, const char* name);

} // namespace Platform
