#pragma once

// Names of threads as debuggers and the process listing show them.

namespace Platform
{

// Longest name the system keeps; a longer one is cut to its first this many bytes, so that the full
// name stays in the code and the log lines while top -H, a debugger, /proc/<pid>/task/<tid>/comm and
// the dumps show the cut one ("net_connect_thread" is "net_connect_thr", "Data Portal 'vesk'" is
// "Data Portal 've").
inline constexpr unsigned ThreadNameLimit = 15;

// Names the calling thread (pthread_setname_np); every thread that has a name of its own names itself
// through this when its body begins.
void SetCurrentThreadName(const char* name);

// Names the thread with the native handle (what std::thread::native_handle answers), so that a new
// thread does not show its creator's name, which it inherits, even for a moment.
void SetThreadName(unsigned long nativeHandle, const char* name);

} // namespace Platform
