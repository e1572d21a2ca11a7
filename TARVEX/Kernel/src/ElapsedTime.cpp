#include "Kernel/ElapsedTime.h"

#include <chrono>

namespace TS
{
namespace
{
// Taken during static initialisation, before main.
const std::chrono::steady_clock::time_point g_programStart = std::chrono::steady_clock::now();
} // namespace

double ElapsedMicroseconds()
{
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - g_programStart)
                                 .count();
    return static_cast<double>(nanoseconds / 1000);
}
} // namespace TS
