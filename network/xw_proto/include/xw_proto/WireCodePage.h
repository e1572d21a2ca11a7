#pragma once
// Code page of texts on the wire: Windows-1251 in memory, CP866 in packed frames. The shared runtime's
// pair of tables, used by the network library's marshaller and the client library's codec, so both ends
// agree byte for byte. Characters CP866 lacks travel as '~'.
#include <array>
#include <cstdint>

#include "shlib/CodePage.h"

namespace xw_proto
{
inline constexpr const std::array<uint8_t, 256>& Cp1251ToWire = shlib::CP1251_TO_CP866;
inline constexpr const std::array<uint8_t, 256>& WireToCp1251 = shlib::CP866_TO_CP1251;
} // namespace xw_proto
