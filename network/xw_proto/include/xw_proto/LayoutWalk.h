#pragma once
// Packing and unpacking of one record by its compiled layout: the one walk the network library's
// marshaller and the client library's codec share. Packed form: no alignment, integers big-endian
// (a 64-bit value most significant byte first), text through a character table, a character array up
// to and including its first NUL, a counted list as its 16-bit count and exactly that many elements.
//
// The callers check the native side (the record holds the program's image) and own the lookups; the
// walk checks every packed byte it reads or writes against the buffer it was given.

#include <cstddef>
#include <cstdint>

#include "xw_proto/LayoutProgram.h"

namespace xw_proto::layout
{

// What a counted list does with a count outside 0 to its room.
enum class CountRule : uint8_t
{
    REFUSE, // refused in both directions (BAD_COUNT)
    CLAMP,  // sent clamped to 0..room; received, a negative count is 0 and elements above the room are
            // read and dropped, so the fields after the list stay in step
};

struct Rules
{
    const uint8_t* chars; // 256 entries: what each text character (code 7) becomes on the way through
    CountRule counts;
};

enum class Fault : uint8_t
{
    NONE,
    SHORT_INPUT, // the packed bytes ended before the layout did
    NO_ROOM,     // the packed output is full
    BAD_COUNT,   // a list count outside 0..room under CountRule::REFUSE
    BAD_LAYOUT,  // the program is invalid, or holds code 9 and is being packed
};

// The 256-entry table that leaves every character as it is.
const uint8_t* SameChars();

// Packs the record at native (program.end readable bytes) into out (outSize bytes); written receives
// the packed size.
Fault Encode(const Program& program, const uint8_t* native, uint8_t* out, size_t outSize, const Rules& rules,
             size_t& written);

// Unpacks packed bytes into the record at native (program.end writable bytes). Only the fields are
// written (the caller zero-fills the image first, so gaps, text tails and unused list room stay zero);
// a received text of 4 or more characters always ends with NUL in its last byte. consumed receives the
// packed bytes read.
Fault Decode(const Program& program, const uint8_t* packed, size_t packedSize, uint8_t* native,
             const Rules& rules, size_t& consumed);

} // namespace xw_proto::layout
