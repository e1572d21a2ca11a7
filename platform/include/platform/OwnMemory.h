#pragma once
// Looking at the process's own memory without faulting: copies through the kernel, which answers an
// unreadable address with an error instead of a crash, the size of the pages memory is mapped in, and
// whether the process's memory map lets an address be executed.

#include <cstddef>
#include <cstdint>

namespace Platform
{
// Copies `size` bytes at `address` of the process's own memory to `to`; false when any of them cannot
// be read (an unmapped or unreadable address).
bool CopyFromOwnMemory(std::uintptr_t address, void* to, std::size_t size) noexcept;

// The system's page size: the unit in which memory is mapped and its rights are given.
std::uintptr_t MemoryPageSize() noexcept;

// What the process's memory map says of an address.
enum class AddressRights
{
    Executable,    // a mapping that may be executed holds it
    NotExecutable, // no mapping holds it, or one that may not be executed
    Unknown,       // the map could not be read
};

// The rights of the mapping that holds the address, from the process's memory map.
AddressRights RightsOfAddress(std::uintptr_t address) noexcept;
} // namespace Platform
