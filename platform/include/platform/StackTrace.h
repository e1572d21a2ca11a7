#pragma once

// Call stacks of the running process: the frames of a thread (backtrace), where an address lies among
// the loaded modules, and the C++ demangler's names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{

// Where an address lies: the module's file, its loadable segment (1-based, in program-header order) and
// the offset within that segment. `found` is false (segment and offset 0, empty path) outside every
// module.
struct LogicalAddress
{
    bool found = false;
    unsigned segment = 0;
    uintptr_t offset = 0;
    std::string module;
};
LogicalAddress GetLogicalAddress(uintptr_t address);

// The demangled form of a C++ symbol name; the name itself when it is not a mangled name.
std::string Demangle(const std::string& symbol);
// A demangled name without its parameter list and qualifiers after it ("a::b(int) const" -> "a::b").
std::string NameWithoutParameters(const std::string& name);

// Return addresses of the calling thread, innermost first, leaving out `skip` frames of its own
// callers; at most `max`.
std::vector<uintptr_t> CaptureStack(std::size_t skip = 0, std::size_t max = 128);

// Return addresses of another thread of this process (its kernel thread id), innermost first, at most
// `max`: the thread is interrupted by a signal (SIGRTMIN + 4) whose handler takes its stack from the
// interrupted instruction on, while the caller waits. False when the thread does not answer within the
// limit (it has ended, or it blocks the signal); one capture at a time in the process.
bool CaptureThreadStack(long threadId, std::vector<uintptr_t>& frames, std::size_t max = 128,
                        unsigned limitMs = 5000);

} // namespace Platform
