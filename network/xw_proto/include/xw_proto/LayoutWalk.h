#pragma once
// Packing and unpacking of one record by its compiled layout's flat program: the one walk the network
// library's marshaller and the client library's codec share. Packed form: no alignment, integers big-endian
// (a 64-bit value most significant byte first), text through a character table, a character array up
// to and including its first NUL, a counted list as its 16-bit count and exactly that many elements.
//
// The callers check the native side (the record holds the program's image) and own the lookups; the
// walk checks every packed byte it reads or writes against the buffer it was given.

#include <array>
#include <cstddef>
#include <cstdint>

#include "xw_proto/LayoutProgram.h"
#include "xw_proto/WireCodePage.h"

namespace xw_proto::layout
{

// What a counted list does with a count outside 0 to its room.
enum class CountRule : uint8_t
{
    REFUSE, // refused in both directions (BAD_COUNT)
    CLAMP,  // sent clamped to 0..room; received, a negative count is 0 and elements above the room are
            // read and dropped, so the fields after the list stay in step
};

// What each text character (code 7) becomes on the way through, with what the walk may rely on.
struct CharTable
{
    std::array<uint8_t, 256> map;
    bool same;           // every character stays as it is
    bool asciiSame;      // the characters below 128 stay as they are
    bool onlyZeroIsZero; // no character but 0 becomes 0
};

// A character table over map, with its properties.
constexpr CharTable MakeCharTable(const std::array<uint8_t, 256>& map)
{
    CharTable t{map, true, true, map[0] == 0};
    for (size_t c = 0; c < map.size(); ++c)
    {
        t.same = t.same && map[c] == c;
        t.asciiSame = t.asciiSame && (c >= 128 || map[c] == c);
        t.onlyZeroIsZero = t.onlyZeroIsZero && (c == 0 || map[c] != 0);
    }
    return t;
}

struct Rules
{
    const CharTable* chars;
    CountRule counts;
    // Packing: the output after the packed bytes is the caller's scratch space, so a text may be written
    // a word at a time past its NUL (never past the output). Otherwise packing writes its bytes alone.
    bool scratchTail = false;
};

enum class Fault : uint8_t
{
    NONE,
    SHORT_INPUT, // the packed bytes ended before the layout did
    NO_ROOM,     // the packed output is full
    BAD_COUNT,   // a list count outside 0..room under CountRule::REFUSE
    BAD_LAYOUT,  // the program is invalid, or holds code 9 and is being packed
};

namespace detail
{
constexpr std::array<uint8_t, 256> Identity()
{
    std::array<uint8_t, 256> t{};
    for (size_t c = 0; c < t.size(); ++c)
        t[c] = static_cast<uint8_t>(c);
    return t;
}
} // namespace detail

// The table that leaves every character as it is.
inline constexpr CharTable SAME_CHARS = MakeCharTable(detail::Identity());
// The tables of the wire's code page: windows-1251 to the wire, and back.
inline constexpr CharTable TO_WIRE_CHARS = MakeCharTable(Cp1251ToWire);
inline constexpr CharTable FROM_WIRE_CHARS = MakeCharTable(WireToCp1251);

// Packs the record at native (program.end readable bytes) into out (outSize bytes); written receives
// the packed size.
Fault Encode(const Program& program, const uint8_t* native, uint8_t* out, size_t outSize, const Rules& rules,
             size_t& written);

// Whether packing program into outSize bytes under rules may take the roomy path: the output has room
// for the program's largest packing, the bytes after the packed ones are scratch, and the character
// table keeps the characters below 128.
constexpr bool IsRoomy(const Program& program, size_t outSize, const Rules& rules)
{
    return outSize >= program.packedMax && rules.scratchTail && (rules.chars->same || rules.chars->asciiSame);
}

// What packing on the roomy path answers: the end of the packed bytes, or null and the fault.
struct Packed
{
    uint8_t* end;
    Fault fault;
};

// EncodeRoomy answering the end of the packed bytes; out has room for the program's largest packing.
Packed PackRoomy(const Program& program, const uint8_t* native, uint8_t* out, const Rules& rules);

// Encode of a valid, encodable program on the roomy path (IsRoomy holds): the same bytes, without the
// checks that this path does not need.
Fault EncodeRoomy(const Program& program, const uint8_t* native, uint8_t* out, size_t outSize,
                  const Rules& rules, size_t& written);

// Unpacks packed bytes into the record at native (program.end writable bytes). Only the fields are
// written (the caller zero-fills the image first, so gaps, text tails and unused list room stay zero);
// a received text of 4 or more characters always ends with NUL in its last byte. consumed receives the
// packed bytes read.
Fault Decode(const Program& program, const uint8_t* packed, size_t packedSize, uint8_t* native,
             const Rules& rules, size_t& consumed);

} // namespace xw_proto::layout
