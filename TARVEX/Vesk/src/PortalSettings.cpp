// Display names of data portals.

#include "Vesk/PortalSettings.h"

namespace TS::Vesk
{
// The main portal keeps the bare name. For the others, ids below 3 give name_sl, id 3 gives
// name_sl2 and id 4 name_sl3.
std::string CPortalSettings::MakeDisplayName(const std::string& name, uint32_t portalKind, uint32_t portalId)
{
    if (portalKind == MainPortal)
        return name;
    std::string display = name + "_sl";
    if (portalId >= 3)
        display += std::to_string(portalId - 1);
    return display;
}
} // namespace TS::Vesk
