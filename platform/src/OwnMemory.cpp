/*
 * Asks the kernel about the process's own memory, so that a bad address comes back as a result and
 * not as a fault. One call copies bytes out, another looks an address up in the list of mappings,
 * and the third gives the page size. They share no state and need no order.
 */
#include "platform/OwnMemory.h"

#include <cstdio>
#include <cstring>

#include <sys/uio.h>
#include <unistd.h>

namespace Platform
{
bool CopyFromOwnMemory(std::uintptr_t address, void* to, std::size_t size) noexcept
{
    iovec local{to, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    // A short copy counts as a failure too, and `to` may then already hold some of the bytes.
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

std::uintptr_t MemoryPageSize() noexcept
{
    return static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
}

AddressRights RightsOfAddress(std::uintptr_t address) noexcept
{
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return AddressRights::Unknown;
    // An address in no mapping keeps this value; Unknown means only that the list could not be
    // opened.
    AddressRights rights = AddressRights::NotExecutable;
    char line[4096];
    bool lineStart = true;
    while (std::fgets(line, sizeof line, maps) != nullptr)
    {
        // Only the start of a line holds the range; the rest of an overlong line is skipped.
        const bool isStart = lineStart;
        lineStart = std::strchr(line, '\n') != nullptr;
        if (!isStart)
            continue;
        unsigned long long start = 0;
        unsigned long long end = 0;
        char permissions[5] = {};
        // The end is exclusive: 1000-2000 holds 1fff but not 2000.
        if (std::sscanf(line, "%llx-%llx %4s", &start, &end, permissions) == 3 && address >= start &&
            address < end)
        {
            rights = permissions[2] == 'x' ? AddressRights::Executable : AddressRights::NotExecutable;
            break;
        }
    }
    std::fclose(maps);
    return rights;
}
} // namespace Platform
