#pragma once
// Names under which the kernel registers its five standard containers in the global data; the portals,
// the scheme creator and the gate find them by these names.

namespace TS::ContainerNames
{
inline constexpr char Classes[] = "Classes";
inline constexpr char Securities[] = "Securities";
inline constexpr char Positions[] = "Positions";
inline constexpr char Firms[] = "Firms";
inline constexpr char TrdAccs[] = "TrdAccs";
} // namespace TS::ContainerNames
