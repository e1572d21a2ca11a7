#pragma once
// The metrics every portal manager answers for its own portal: connected data connections (8, 12),
// transaction connections (10, always 0), seconds since all data portals were found connected (13) and
// its transaction twin (14, 0), the server's address (15), the data portals' destinations (16), and the
// classes that pass the portal's filter (18) or also hold transaction descriptions (17).

#include "Vesk/Metrics.h"

#include <cstdint>

namespace TS::Vesk
{
using CPortalMetricProvider = Zabbix::CZbxMetricProvider<8, 10, 12, 13, 14, 15, 16, 18, 17>;

// Whole seconds from `since` to `now` on a wrapping millisecond counter; 0 while `since` is 0.
inline int32_t SecondsSinceTick(uint32_t since, uint32_t now)
{
    return since == 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(now - since) / 1000u);
}
} // namespace TS::Vesk
