#pragma once
// A thread's processor context (the ucontext_t a signal handler is given, or one taken of the calling
// thread): its registers read out, and the calling thread's own taken for a report.

#include <cstdint>
#include <functional>

namespace Platform
{
// The program counter, stack pointer and frame pointer of a processor context, and the fault's error
// code where the processor gives one; all 0 for a null context or a processor this layer does not know.
struct ContextRegisters
{
    std::uintptr_t pc = 0;
    std::uintptr_t sp = 0;
    std::uintptr_t fp = 0;
    std::uintptr_t error = 0;
};

// The registers of the context (a ucontext_t, or null). Safe in a signal handler.
ContextRegisters RegistersOf(const void* context) noexcept;

// Takes the calling thread's processor context and calls `use` with it (null when it cannot be taken),
// while the frame it was taken in is still live.
void CallWithOwnContext(const std::function<void(const void* context)>& use);
} // namespace Platform
