#include "platform/ThreadName.h"

#include <pthread.h>

#include <cstring>

namespace Platform
{

void SetCurrentThreadName(const char* name)
{
    SetThreadName(static_cast<unsigned long>(::pthread_self()), name);
}

void SetThreadName(unsigned long nativeHandle, const char* name)
{
    if (name == nullptr)
        return;
    char cut[ThreadNameLimit + 1] = {};
    std::memcpy(cut, name, ::strnlen(name, ThreadNameLimit));
    // A refused name changes nothing but what a debugger shows.
    [[maybe_unused]] const int result = ::pthread_setname_np(static_cast<pthread_t>(nativeHandle), cut);
}

} // namespace Platform
