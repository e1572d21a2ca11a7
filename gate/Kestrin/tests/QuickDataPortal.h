#pragma once
// The kernel's data portal as the gate's end-to-end tests connect it to the simulator: the main portal's
// settings with the containers it sends, and a short initial wait.

#include "Vesk/DataPortal.h"
#include "Vesk/PortalSettings.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gate_test
{
// The settings of the first data portal of the portal "MAIN", sending the given containers.
inline TS::Vesk::CPortalSettings MainPortalSettings(std::vector<std::string> containerNames)
{
    TS::Vesk::CPortalSettings settings;
    settings.name = "MAIN";
    settings.portalKind = 1;
    settings.portalId = 1;
    settings.containerNames = std::move(containerNames);
    settings.UpdateDisplayName();
    return settings;
}

// The kernel's data portal with a short initial wait; stops when destroyed.
class CQuickDataPortal : public TS::Vesk::CDataPortal
{
public:
    CQuickDataPortal(TS::CGlobalData* registry, const TS::Vesk::CPortalSettings& settings, uint32_t marketId)
        : CDataPortal(registry, settings, marketId, 20261217)
    {
        SetInitialWaitStep(10);
    }
    ~CQuickDataPortal() override { Stop(); }
};
} // namespace gate_test
