#pragma once
// The description of one data portal of a portal: which portal it belongs to, whether it is the main or
// a slave data portal, what it sends and the name it reports itself under. The portal manager builds one
// per data portal; the data portal copies it.

#include "foundation/Utils/Filter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TS::Vesk
{
struct CPortalSettings
{
    // Kinds of data portal.
    static constexpr uint32_t MainPortal = 1;
    static constexpr uint32_t SlavePortal = 2;

    std::string name;           // the portal name, the same for all data portals of one portal
    uint32_t portalId = 0;      // 1 for the main data portal; n + 1 for slave data portal n
    uint32_t portalKind = MainPortal;
    uint32_t initWaitSeconds = 0; // wait after connecting before the first round
    Library::Utils::CFilter<std::string> classFilter; // include mode, no values: every class passes
    std::vector<std::string> containerNames;          // containers the data portal sends
    std::vector<std::string> queueNames;              // message queues the data portal sends
    std::string displayName;                          // the name the data portal reports itself under

    // The display name of a data portal: the portal name for the main kind, else the name followed by
    // "_sl" and, from portal id 3 on, the id less one (P_sl, P_sl2, P_sl3, ...).
    static std::string MakeDisplayName(const std::string& name, uint32_t portalKind, uint32_t portalId);
    // Sets displayName from name, portalKind and portalId.
    void UpdateDisplayName() { displayName = MakeDisplayName(name, portalKind, portalId); }
};
} // namespace TS::Vesk
