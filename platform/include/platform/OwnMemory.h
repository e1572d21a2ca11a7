#pragma once
// Looking at the process's own memory without faulting: copies through the kernel, which answers an
// unreadable address with an error instead of a crash, and the size of the pages memory is mapped in.

#include <cstddef>
#include <cstdint>

namespace Platform
{
// Copies `size` bytes at `address` of the process's own memory to `to`; false when any of them cannot
// be read (an unmapped or unreadable address).
bool CopyFromOwnMemory(std::uintptr_t address, void* to, std::size_t size) noexcept;

// The system's page size: the unit in which memory is mapped and its rights are given.
std::uintptr_t MemoryPageSize() noexcept;
} // namespace Platform
