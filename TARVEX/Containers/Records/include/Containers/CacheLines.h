#pragma once
// Starting the loads of the first cache lines of an object: one jump to the count's case, then one
// prefetch instruction a line, without a loop around them.

#include <cstddef>

namespace TS::CacheLines
{
inline constexpr std::size_t LineBytes = 64;
// The most lines one call starts.
inline constexpr unsigned MaxLines = 16;

// Starts loading the first `lines` lines at `at` (1 when below 1, MaxLines when above), for writing when
// ForWrite is set.
template <bool ForWrite> [[gnu::always_inline]] inline void Prefetch(const void* at, std::size_t lines)
{
    constexpr int rw = ForWrite ? 1 : 0;
    const auto* line = static_cast<const std::byte*>(at);
    switch (lines)
    {
    default:
    case 16:
        __builtin_prefetch(line + 15 * LineBytes, rw);
        [[fallthrough]];
    case 15:
        __builtin_prefetch(line + 14 * LineBytes, rw);
        [[fallthrough]];
    case 14:
        __builtin_prefetch(line + 13 * LineBytes, rw);
        [[fallthrough]];
    case 13:
        __builtin_prefetch(line + 12 * LineBytes, rw);
        [[fallthrough]];
    case 12:
        __builtin_prefetch(line + 11 * LineBytes, rw);
        [[fallthrough]];
    case 11:
        __builtin_prefetch(line + 10 * LineBytes, rw);
        [[fallthrough]];
    case 10:
        __builtin_prefetch(line + 9 * LineBytes, rw);
        [[fallthrough]];
    case 9:
        __builtin_prefetch(line + 8 * LineBytes, rw);
        [[fallthrough]];
    case 8:
        __builtin_prefetch(line + 7 * LineBytes, rw);
        [[fallthrough]];
    case 7:
        __builtin_prefetch(line + 6 * LineBytes, rw);
        [[fallthrough]];
    case 6:
        __builtin_prefetch(line + 5 * LineBytes, rw);
        [[fallthrough]];
    case 5:
        __builtin_prefetch(line + 4 * LineBytes, rw);
        [[fallthrough]];
    case 4:
        __builtin_prefetch(line + 3 * LineBytes, rw);
        [[fallthrough]];
    case 3:
        __builtin_prefetch(line + 2 * LineBytes, rw);
        [[fallthrough]];
    case 2:
        __builtin_prefetch(line + 1 * LineBytes, rw);
        [[fallthrough]];
    case 1:
    case 0:
        __builtin_prefetch(line, rw);
    }
}
} // namespace TS::CacheLines
