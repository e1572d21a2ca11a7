/*
 * Picks the program counter, stack pointer and frame pointer out of a ucontext_t, which may come
 * from a signal handler or be captured here. A null context, or another processor, leaves the
 * registers at their defaults.
 */
#include "platform/ProcessorContext.h"

#include <ucontext.h>

namespace Platform
{
ContextRegisters RegistersOf(const void* context) noexcept
{
    ContextRegisters regs;
    if (context == nullptr)
        return regs;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    regs.pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    regs.sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    regs.fp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
    regs.error = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_ERR]);
#elif defined(__aarch64__)
    regs.pc = uc->uc_mcontext.pc;
    regs.sp = uc->uc_mcontext.sp;
    regs.fp = uc->uc_mcontext.regs[29];
#else
    (void)uc;
#endif
    return regs;
}

// The context lives on this call's stack, so `use` must not keep the pointer; it gets null when
// the capture fails.
void CallWithOwnContext(const std::function<void(const void* context)>& use)
{
    ucontext_t context{};
    const bool known = ::getcontext(&context) == 0;
    use(known ? &context : nullptr);
}
} // namespace Platform
