#include "platform/HeapCheck.h"

#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <initializer_list>

namespace Platform
{
namespace
{
// The small sizes the allocator keeps cached free blocks of, in its steps of 16 bytes, and how many
// blocks of each size are taken: more than its cache holds by default, so that every cached block and
// the first block behind them are taken again.
constexpr std::size_t SMALL_STEP = 16;
constexpr std::size_t SMALL_SIZES = 64;
constexpr std::size_t BLOCKS_PER_SIZE = 8;
// A request that the allocator serves from its bins (below the size it maps on its own), which makes it
// sort the unsorted bin.
constexpr std::size_t BINNED_REQUEST = 96 * 1024;

// The checks, in the child: the allocator ends the process at the first damage it finds.
[[noreturn]] void CheckInChild() noexcept
{
    for (const int number : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        ::signal(number, SIG_DFL);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore); // a damaged heap is reported, not dumped
    if (FILE* sink = ::fopen("/dev/null", "w"))
    {
        ::malloc_info(0, sink);
        ::fclose(sink);
    }
    ::malloc_trim(0);
    static void* blocks[SMALL_SIZES][BLOCKS_PER_SIZE];
    for (std::size_t size = 0; size < SMALL_SIZES; ++size)
        for (void*& block : blocks[size])
            block = ::malloc(SMALL_STEP * size + 8);
    ::free(::malloc(BINNED_REQUEST));
    for (auto& row : blocks)
        for (void* block : row)
            ::free(block);
    ::_exit(0);
}
} // namespace

int CheckHeap() noexcept
{
    const pid_t child = ::fork();
    if (child < 0)
        return 0;
    if (child == 0)
        CheckInChild();
    int status = 0;
    pid_t got = -1;
    do
        got = ::waitpid(child, &status, 0);
    while (got < 0 && errno == EINTR);
    if (got != child)
        return 0;
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}
} // namespace Platform
