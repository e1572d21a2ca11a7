#pragma once
// Layout hashes and the per-level digests built from them: the one routine the client library's codec,
// the network library's negotiation and the simulator all take their level digests from, so both ends
// of a connection built from this tree compute the same values.

#include <cstdint>
#include <span>

#include "xw_proto/MessageTable.h"

namespace xw_proto::layout
{

// The 16-bit hash of one layout's codes: a running value, rotated left by two bits before each step,
// XORed with the start constant, every code (an array or list code, then its element), the nested-record
// constants around every nested layout's own walk, and the end constant. Defined for any layout (null,
// malformed or cyclic ones included, nesting cut at 16 levels), so that it never fails.
uint16_t LayoutHash(const int64_t* layout);

// Fills hashes[L] with the XOR of the layout hashes of the table's messages whose level is at most L,
// for every level up to the table's highest (a message below level 0 counts from level 0; levels above
// the highest are 0). highest receives the table's highest level (0 when every level is below 0).
// false, hashes unchanged, when the highest level has no place in hashes (highest is still set).
bool LevelHashes(const X_MTABLE_TYPE* table, std::span<uint16_t> hashes, int& highest);

} // namespace xw_proto::layout
