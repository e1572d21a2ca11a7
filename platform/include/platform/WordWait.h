#pragma once
// Sleeping on a 32-bit word until another thread changes it: one system call for the sleeper and one for
// the thread that wakes it, and no spinning, where std::atomic's wait yields the processor a few times
// before it sleeps. The waker calls WakeOne only when it knows that a thread may sleep on the word.

#include <atomic>
#include <cstdint>

namespace Platform
{
// Sleeps while the word holds `expected`; returns at once when it does not. It may also return without a
// change (a signal, another waker): the caller looks at the word again.
void WaitWhileEquals(const std::atomic<uint32_t>& word, uint32_t expected);
// Wakes one thread sleeping on the word, if any.
void WakeOne(const std::atomic<uint32_t>& word);
} // namespace Platform
