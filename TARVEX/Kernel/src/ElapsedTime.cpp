#include "Kernel/ElapsedTime.h"

#include "platform/Clock.h"

#include <cstdint>

namespace TS
{
namespace
{
// Taken during static initialisation, before main.
const std::uint64_t g_programStart = Platform::MonotonicNanoseconds();
} // namespace

double ElapsedMicroseconds()
{
    const auto nanoseconds = static_cast<std::int64_t>(Platform::MonotonicNanoseconds() - g_programStart);
    return static_cast<double>(nanoseconds / 1000);
}
} // namespace TS
