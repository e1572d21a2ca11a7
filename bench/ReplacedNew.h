#pragma once
// The program's operator new and delete in their plain forms (single and array, sized, nothrow), over
// two functions the including source file defines: bench::TakeBlock, a block of at least `size` bytes
// or null, and bench::GiveBlock, which frees a block of TakeBlock (nothing for null). Include in one
// source file of a benchmark program only: it defines the program's operators.

#include <cstddef>
#include <new>

namespace bench
{
// A block of at least `size` bytes (one for 0), or null when none can be had.
void* TakeBlock(std::size_t size) noexcept;
// Frees a block of TakeBlock; null is allowed.
void GiveBlock(void* block) noexcept;
} // namespace bench

void* operator new(std::size_t size)
{
    if (void* block = bench::TakeBlock(size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return bench::TakeBlock(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return bench::TakeBlock(size);
}

void operator delete(void* block) noexcept
{
    bench::GiveBlock(block);
}

void operator delete[](void* block) noexcept
{
    bench::GiveBlock(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    bench::GiveBlock(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    bench::GiveBlock(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    bench::GiveBlock(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    bench::GiveBlock(block);
}
