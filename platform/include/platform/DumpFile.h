#pragma once

// The process dump file of this system, one format for the program's crash handler and for the server
// runtime's dumps. A text file, created anew with owner-only rights (it may show memory contents):
//
//   KESTRIN-DUMP 1
//   signal 11 code 1 address 0x0000000000000000
//   exception C0000005 at 0x00005555555551A9
//   process 1234 thread 1240
//   type 0
//   register rip 0x... (one line per register, when a processor context is known)
//   thread 1234 kestrin          (one line per thread of the process: id and name)
//   frame 0x...                  (the thread's return addresses, innermost first)
//   maps                         (then the process's memory map as /proc/self/maps shows it)
//   stack 0x... 4096             (with a stack copy: its start and size, then the raw bytes)
//
// Writing it allocates nothing and takes no lock, so the fatal-signal handler may call it.

#include "platform/CrashHandler.h"

#include <cstddef>
#include <cstdint>

namespace Platform
{

// Room the writer works in: the memory map is copied through the buffer, the backtrace is taken into
// the frames. A signal handler keeps it in static storage.
struct DumpScratch
{
    static constexpr std::size_t MaxFrames = 4096;
    char buffer[8192];
    void* frames[MaxFrames];
};

struct DumpContents
{
    int signal = 0; // 0 when no signal was caught
    const siginfo_t* info = nullptr;
    CrashRecord record;
    const void* context = nullptr; // a ucontext_t, or null
    long threadId = 0;             // the thread the dump is about; the writing thread when 0
    int type = 0;                  // the dump type written into the head
    bool copyStack = false;        // copy the stack (up to 64 KiB) from the context's stack pointer
    // The frames of the thread the dump is about, taken by the caller; null: the writing thread's own.
    const uintptr_t* frames = nullptr;
    std::size_t frameCount = 0;
};

enum class DumpFileResult
{
    Written,
    NotCreated, // the file could not be created (errno tells why)
    NotWritten, // a write failed (errno tells why)
};

// Writes the dump file at the path (an existing file is replaced); `size` receives its size in bytes.
DumpFileResult WriteProcessDumpFile(const char* path, const DumpContents& contents, DumpScratch& scratch,
                                    int64_t& size);

} // namespace Platform
