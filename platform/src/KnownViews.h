#pragma once

// The shared views of files the process has mapped, as the guard of view reads knows them: a bus error
// inside a guarded read is the read's own only where it lies inside one of them.

#include <cstddef>

namespace Platform::Detail
{
// Makes the view known to the guard; 0, or ENOMEM when there is no memory to keep it in.
int KnowSharedView(const void* view, std::size_t length) noexcept;
// Forgets the view that starts at `view` (before it is unmapped).
void ForgetSharedView(const void* view) noexcept;
} // namespace Platform::Detail
