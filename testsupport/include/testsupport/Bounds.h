#pragma once
// How long a test waits for what must happen: a guard against a hang, never a measure of speed.

#include <chrono>

namespace testsupport
{
// The longest wait for an event that must come (a connection, a record, a log line, a thread's end).
// Generous, so that a slow or busy machine still passes; a working program never makes a test wait this
// long, since every wait returns as soon as its event comes.
inline constexpr std::chrono::seconds EventBound{60};
} // namespace testsupport
