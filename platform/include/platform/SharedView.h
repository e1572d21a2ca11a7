#pragma once

// Views of a range of an open file shared with the other processes that have it open: what one writes
// into a writable view the others see. Calls that can fail answer 0 or the errno value of the failure.

#include <cstddef>
#include <cstdint>

namespace Platform
{

// The alignment a view's offset must keep (the system's page size, read once).
std::uint64_t ViewGranularity();

// Maps `length` bytes of the descriptor's file from `offset` (a multiple of ViewGranularity) shared,
// writable or read-only, into `view`. The guard of view reads (ViewReadGuard.h) knows the view until it
// is released: a bus error of a guarded read inside it ends that read.
int MapSharedView(int descriptor, std::uint64_t offset, std::size_t length, bool writable, void*& view);
// Maps `length` bytes of the file from `offset` (a multiple of ViewGranularity) private and writable into
// `view`: a write makes the process a copy of its own of the page, which the system discards when the file
// is cut below the page (even when it is written back since). The guard of view reads knows the view as it
// knows a shared one. Released with UnmapSharedView.
int MapPrivateView(int descriptor, std::uint64_t offset, std::size_t length, void*& view);
// Releases a view MapSharedView or MapPrivateView made.
int UnmapSharedView(void* view, std::size_t length);

// Creates an anonymous file of `size` bytes in memory, closed on exec, for shared views of it; its
// descriptor into `descriptor`. The name only tells it apart among the process's descriptors.
int CreateMemoryFile(const char* name, std::uint64_t size, int& descriptor);
// Closes a memory file.
void CloseMemoryFile(int descriptor) noexcept;

// Reads up to `count` bytes at `offset` without moving the file position, resuming after interruptions;
// the bytes read into `done`.
int ReadAt(int descriptor, void* destination, std::size_t count, std::uint64_t offset, std::size_t& done);

} // namespace Platform
