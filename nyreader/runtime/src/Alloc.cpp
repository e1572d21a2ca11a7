/*
 * Allocates and frees memory through the tracing allocator, handing on the caller's source
 * position so that a failure or a very large block is reported against the caller. Blocks from
 * jdalloc go back through jdfree, which also clears the caller's pointer.
 */
#include "runtime/Alloc.h"

#include "runtime/Errors.h"
#include "runtime/Log.h"
#include "runtime/MemTrace.h"

#include "platform/SystemText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace
{
// The part of the caller's path after its last backslash or slash; the whole text when it has none.
const char* CallerFileName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}
} // namespace

extern "C"
{
    void* jdalloc(std::size_t size, const char* sourcePath, int line, bool zeroFill)
    {
        void* block = memTraceMalloc(size, sourcePath, line);
        if (block == nullptr)
        {
            // Fills in ENOMEM when the allocator left no error number; one that is already set is
            // kept.
            if (Platform::LastSystemError() == 0)
                Platform::SetLastSystemError(ENOMEM);
            jdraiseos_ex(__FILE__, __LINE__, "Can't allocate memory at %s:%d. Required size %zu.",
                         CallerFileName(sourcePath), line, size);
        }
        if (size > libv::BigAllocation)
            event("Allocating big chunk of memory(%zu) at %s:%d", size, CallerFileName(sourcePath), line);
        if (zeroFill)
            std::memset(block, 0, size);
        return block;
    }

    void jdfree(void** block)
    {
        // Since the pointer is nulled after the release, a second call on the same variable ends
        // here.
        if (block == nullptr || *block == nullptr)
            return;
        memTraceFree(*block, __FILE__, __LINE__);
        *block = nullptr;
    }
}

namespace libv
{
int32_t FreedBlockCount() noexcept
{
    return MemTraceCount().releases;
}
} // namespace libv
