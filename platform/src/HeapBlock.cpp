/*
 * Asks the allocator how many bytes a heap block can hold.
 */
#include "platform/HeapBlock.h"

#include <malloc.h>

namespace Platform
{
std::size_t UsableSize(void* block) noexcept
{
    return ::malloc_usable_size(block);
}
} // namespace Platform
