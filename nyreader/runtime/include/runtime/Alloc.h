#pragma once

// The runtime's checked allocation: never null (an exhausted heap raises COSError), big requests are
// written to the event log, the caller's place travels to the memory tracer.

#include <cstddef>
#include <cstdint>

extern "C"
{
    // A block of at least size bytes (zero-filled when asked); raises COSError when there is no memory.
    void* jdalloc(std::size_t size, const char* sourcePath, int line, bool zeroFill);
    // Frees the block the variable holds and nulls the variable; null does nothing.
    void jdfree(void** block);

    // The memory tracer's allocation: a C heap block, recorded under the caller's place when tracing is on.
    void* memTraceMalloc(std::size_t size, const char* sourcePath, int line);
}

namespace libv
{
// A request above this many bytes is written to the event log.
inline constexpr std::size_t BigAllocation = 3000000;
// Releases the memory tracer counted (jdfree, memTraceFree) since the process started.
int32_t FreedBlockCount() noexcept;
} // namespace libv
