#pragma once
// The allocator's own account of one block of the heap.

#include <cstddef>

namespace Platform
{
// The bytes usable in a block that malloc, calloc or realloc handed out (at least those asked for);
// 0 for a null block.
std::size_t UsableSize(void* block) noexcept;
} // namespace Platform
