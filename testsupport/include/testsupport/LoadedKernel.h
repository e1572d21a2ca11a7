#pragma once
// The least kernel the portals, the scheduler and the kernel's own base need around them in tests and
// benchmarks: loaded at once, restarted at once, market 6 for every portal, and transactions taken
// without an answer unless a derived kernel overrides ProcessTransaction.

#include "Containers/KernelTS.h"

#include <cstdint>
#include <string>

namespace testsupport
{
class LoadedKernel : public TS::Kernel::CKernelTS
{
public:
    using CKernelTS::CKernelTS;
    uint8_t Load() override { return TS::Kernel::LoadStatus::Loaded; }
    bool IsLoaded() const override { return true; }
    bool Restart() override { return true; }
    void ProcessTransaction(TS::Vesk::CTransactionPortal*, TS::Kernel::CTransData&,
                            TS::Kernel::CTransReply&) override
    {
    }
    uint32_t GetMarketId(const std::string&) override { return 6; }
};
} // namespace testsupport
