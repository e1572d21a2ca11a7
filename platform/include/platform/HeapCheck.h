#pragma once
// A check of the process's heap by the allocator's own consistency checks. They are run on a copy of the
// heap in a short-lived child process, so that damage found there (at which the allocator ends the
// process it runs in) ends the child, never the caller, and the caller's heap is not touched.
//
// What the checks reach: the free lists of every arena (walked by malloc_info), the fast bins and the
// unsorted, small and large bins (gathered by malloc_trim), and each free block of the small sizes cached for
// the calling thread (taken again by allocating blocks of every small size). What they cannot reach: a block
// overrun into bytes of its own or of a neighbour that is in use, a write into a freed block that is
// allocated again before the check, the blocks other threads keep cached, blocks mapped on their own (large
// ones), and a heap kept by another allocator (a sanitizer's allocator checks every access itself instead).

namespace Platform
{
enum class HeapVerdict
{
    Healthy,    // the checks ran to their end
    Damaged,    // the checks ended the child: the allocator found damage, or a free list led astray
    NotChecked, // no check was made, or it was cut short from outside: no verdict on the heap
};

struct HeapCheckResult
{
    HeapVerdict verdict = HeapVerdict::NotChecked;
    // Damaged: the signal the checks ended the child with (SIGABRT for damage the allocator found, SIGSEGV
    // or SIGBUS for a free list leading astray). NotChecked: the signal another process sent that ended
    // the child (a stop sent to the whole process group, the kernel's out-of-memory killer), or 0.
    int signal = 0;
    // NotChecked without a signal: the errno of the fork or the wait that failed, or 0.
    int error = 0;
    // NotChecked without a signal or an error: the code the child ended with.
    int exitCode = 0;
};

// Checks the heap in a child process; what became of the check.
HeapCheckResult CheckHeap() noexcept;

// The system's description of a signal ("Terminated"); "Unknown signal" for a number it does not know.
const char* SignalDescription(int signal) noexcept;

// For tests: a step the checking child takes before its checks (null: none). Production code never sets
// it.
void SetHeapCheckChildStep(void (*step)()) noexcept;
} // namespace Platform
