#include "platform/OwnMemory.h"

#include <sys/uio.h>
#include <unistd.h>

namespace Platform
{
bool CopyFromOwnMemory(std::uintptr_t address, void* to, std::size_t size) noexcept
{
    iovec local{to, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

std::uintptr_t MemoryPageSize() noexcept
{
    return static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
}
} // namespace Platform
