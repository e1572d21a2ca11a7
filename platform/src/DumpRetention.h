#pragma once
// The dumps a folder keeps: after a dump was written, the oldest dumps of the same program beyond the
// number kept are deleted. Safe inside a signal handler: raw directory reads, no allocation.

#include <cstddef>
#include <cstdint>

namespace Platform::Detail
{
// Receives the path of every dump deleted.
using DeletedDumpSink = void (*)(const char* path, void* context);

// Deletes the oldest files "<base>.<14 digits>.dmp" in the folder of `prefix` ("<folder>/<base>") while
// more than `keep` are there; 0 keeps them all. Other files are never touched. `buffer` is room for
// the directory reads. Answers how many were deleted.
int PruneDumps(const char* prefix, uint32_t keep, char* buffer, std::size_t bufferSize, DeletedDumpSink sink,
               void* sinkContext);
} // namespace Platform::Detail
