#pragma once
// The kernel's data portal as the publishing benchmarks connect it: without the fixed step of its initial
// wait, so that a timed send does not include the portal's first one-second sleep.

#include "Vesk/DataPortal.h"
#include "Vesk/PortalSettings.h"

#include <cstdint>

namespace publish_run
{
class CBenchPortal : public TS::Vesk::CDataPortal
{
public:
    CBenchPortal(TS::CGlobalData* registry, const TS::Vesk::CPortalSettings& settings, uint32_t marketId = 6,
                 uint32_t tradeDate = 20250307)
        : CDataPortal(registry, settings, marketId, tradeDate)
    {
        SetInitialWaitStep(0);
    }
    ~CBenchPortal() override { Stop(); }
};
} // namespace publish_run
