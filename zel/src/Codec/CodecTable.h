#pragma once
// Lookups of the codec for the library's own code, tests and tools: the compiled layout of a message
// in the table in use, decoding that also tells how many packed bytes were read, and the level hashes.
// Layouts are compiled, walked and hashed by the network library's layout walk (xw_proto/Layout*.h),
// the same one the connections' marshaller uses.

#include <cstddef>
#include <cstdint>

#include "xw_proto/LayoutProgram.h"
#include "xw_proto/MessageTable.h"

#pragma GCC visibility push(hidden)

namespace zel::codec
{

using Program = xw_proto::layout::Program;

// The compiled layout of message id in the table in use, or null.
const Program* FindProgram(uint16_t id);

// xc_Decode with *consumed receiving the packed bytes read.
int Decode(uint16_t id, const void* packed, size_t packedSize, void* native, size_t nativeSize,
           size_t* consumed);

// Levels 0 to 400 have a layout hash.
inline constexpr int kLevelCount = 401;

// The hash of every level of the table: the XOR of the layout hashes of its messages up to that
// level. highest receives the table's highest level; false (hashes unchanged) when it is above 400.
bool ComputeLevelHashes(const X_MTABLE_TYPE* table, uint16_t (&hashes)[kLevelCount], int& highest);

// The 16-bit layout hash of one layout, as the level hashes combine it.
uint16_t MessageHash(const int64_t* layout);

} // namespace zel::codec

#pragma GCC visibility pop
