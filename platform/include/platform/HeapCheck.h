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
// 0 when the heap passed the allocator's checks, or when it could not be checked (no child process could
// be made or waited for); otherwise the signal number that ended the checking child (SIGABRT for damage
// the allocator found, SIGSEGV or SIGBUS for a free list leading astray), or its exit code.
int CheckHeap() noexcept;
} // namespace Platform
