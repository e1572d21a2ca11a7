#include "platform/ThreadName.h"

#include <pthread.h>

#include <cstring>

namespace Platform
{

void SetCurrentThreadName(const char* name)
{
    if (name == nullptr)
        return;
    char cut[ThreadNameLimit + 1] = {};
    std::memcpy(cut, name, ::strnlen(name, ThreadNameLimit));
    // A refused name changes nothing but what a debugger shows.
    [[maybe_unused]] const int result = ::pthread_setname_np(::pthread_self(), cut);
}

} // namespace Platform
