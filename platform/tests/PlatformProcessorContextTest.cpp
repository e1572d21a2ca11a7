// The registers read out of a processor context: those a context holds, and the calling thread's own
// context taken while its frame is live (its stack pointer below the caller's locals).

#include "platform/ProcessorContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ucontext.h>

namespace
{
TEST(PlatformProcessorContext, ReadsTheRegistersOfAContextAndNoneOfANullOne)
{
    const Platform::ContextRegisters none = Platform::RegistersOf(nullptr);
    EXPECT_EQ(none.pc, 0u);
    EXPECT_EQ(none.sp, 0u);
    EXPECT_EQ(none.fp, 0u);
    EXPECT_EQ(none.error, 0u);
#if defined(__x86_64__)
    ucontext_t context{};
    context.uc_mcontext.gregs[REG_RIP] = 0x401000;
    context.uc_mcontext.gregs[REG_RSP] = 0x7ffd0000;
    context.uc_mcontext.gregs[REG_RBP] = 0x7ffd0040;
    context.uc_mcontext.gregs[REG_ERR] = 6;
    const Platform::ContextRegisters regs = Platform::RegistersOf(&context);
    EXPECT_EQ(regs.pc, 0x401000u);
    EXPECT_EQ(regs.sp, 0x7ffd0000u);
    EXPECT_EQ(regs.fp, 0x7ffd0040u);
    EXPECT_EQ(regs.error, 6u);
#endif
}

TEST(PlatformProcessorContext, TheOwnContextIsTakenBelowTheCallersFrame)
{
    volatile int local = 0;
    const auto localAddress = reinterpret_cast<std::uintptr_t>(&local);
    int calls = 0;
    Platform::ContextRegisters regs;
    Platform::CallWithOwnContext(
        [&](const void* context)
        {
            ++calls;
            ASSERT_NE(context, nullptr);
            regs = Platform::RegistersOf(context);
        });
    EXPECT_EQ(calls, 1);
    EXPECT_NE(regs.pc, 0u);
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_NE(regs.sp, 0u);
    EXPECT_LT(regs.sp, localAddress) << "the stack grows down from the caller's locals";
#endif
}
} // namespace
