#pragma once
// The factory of data portals that a portal manager uses; the program's own makes the real data portal,
// tests hand the manager one that makes scripted data portals.

#include "Vesk/DataPortalControl.h"
#include "Vesk/PortalSettings.h"

#include <cstdint>
#include <memory>

namespace TS
{
class CGlobalData;
}

namespace TS::Vesk
{
class CTransactionPortal;

class CPortalCreator
{
public:
    virtual ~CPortalCreator() = default;
    // A data portal from the global data, its settings, the market id and the trade-session date
    // (yyyymmdd); null when it could not be made.
    virtual std::unique_ptr<IDataPortal> CreateDataPortal(CGlobalData* globalData,
                                                          const CPortalSettings& settings, uint32_t marketId,
                                                          uint32_t tradeSessionDate);
    // A transaction portal from the global data and its settings, not connected; nothing in the system
    // calls it (no portal manager runs transaction portals).
    virtual std::unique_ptr<CTransactionPortal> CreateTransactionPortal(CGlobalData* globalData,
                                                                        const CPortalSettings& settings);
};
} // namespace TS::Vesk
