#pragma once
// The system's identifier of the calling thread, as process listings and log lines show it.

#include <cstdint>

namespace Platform
{
// The calling thread's system id (gettid).
uint32_t CurrentThreadId() noexcept;
} // namespace Platform
