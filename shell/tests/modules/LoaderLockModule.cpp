// A module whose initialisation never ends: while a thread loads it the loader holds its lock, which
// the crash tests need held. It tells that it has started by a byte on the descriptor that
// $LOADER_LOCK_READY_FD names; without that variable it does nothing.

#include <unistd.h>

#include <cstdlib>

__attribute__((constructor)) static void HoldTheLoader()
{
    const char* ready = std::getenv("LOADER_LOCK_READY_FD");
    if (ready == nullptr)
        return;
    const char byte = 1;
    if (::write(std::atoi(ready), &byte, 1) != 1)
        return;
    for (;;)
        ::pause();
}
