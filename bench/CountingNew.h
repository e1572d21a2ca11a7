#pragma once
// The program's operator new, counting its calls; the blocks are the C library's, so the default operator
// delete frees them. Include in one source file of a benchmark program only (it defines the program's
// operator new); a program that exports its symbols has a library it loads at run time count too.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench
{
// Calls of operator new since the program began.
inline std::atomic<int64_t> g_allocations{0};
} // namespace bench

void* operator new(std::size_t size)
{
    bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
