#pragma once
// Marshalling of protocol messages by the caller's layout table.
//
// A connection keeps a prepared copy of the application's layout table (MarshalTable): the entries
// sorted by message id over their compiled layouts, the protocol's per-level layout digests, and each
// message's native size. Compiling, walking and hashing are the shared layout walk (LayoutProgram.h,
// LayoutWalk.h, LayoutDigest.h), which the client library's codec runs on as well; this table adds the
// connection's rules: the text mode, and counts outside a list's room refused.
// Pack turns a native record (fields at natural alignment, little-endian, windows-1251 text) into the
// packed body of a frame (no padding, big-endian, texts up to their NUL, counted lists as count and
// elements); Unpack rebuilds the native record from a received body.
//
// Both directions are bounded by the buffers they are given: a body that ends before its layout, a
// count outside a list's room, or a record or body that would not fit its buffer is refused with a
// negative result; nothing is read or written outside the buffers.
//
// Text characters (code 7) are converted between windows-1251 and the wire's code page 866 here and
// nowhere else on the connection's traffic path, once on the way out and once on the way in, when the
// connection's text mode is CONVERT. The client library hands native windows-1251 records to the send
// functions and receives native records from this unpacker; it never converts texts of its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "xw_proto/LayoutDigest.h"
#include "xw_proto/LayoutProgram.h"
#include "xw_proto/MessageTable.h"

namespace xw_proto
{

// A frame is built and decoded in buffers of this size; the body leaves room for the id and the guard.
inline constexpr size_t FRAME_BUFFER_SIZE = 32768;
inline constexpr size_t MAX_BODY_SIZE = FRAME_BUFFER_SIZE - 4;
// Size of the zero-filled record a received body is unpacked into.
inline constexpr size_t RECORD_BUFFER_SIZE = 32768;
// Protocol levels 0 to LEVEL_COUNT - 1 have a digest; a table with a higher level is refused.
inline constexpr int LEVEL_COUNT = 150;

// How text characters cross the wire.
enum class TextMode : uint8_t
{
    AS_IS,   // windows-1251 bytes as they are
    CONVERT, // windows-1251 in memory, code page 866 on the wire
};

// Connection parameter 7 selects the text mode: 1 (the value a connection starts with, and the one the
// client library sets on every connection) converts, 0 leaves the characters as they are.
inline constexpr int32_t PARAM_TEXT_CONVERSION = 7;

// Text mode of a value of parameter 7; false (mode unchanged) for a value other than 0 and 1.
constexpr bool TextModeFromParam(int64_t value, TextMode& mode)
{
    if (value != 0 && value != 1)
        return false;
    mode = value == 1 ? TextMode::CONVERT : TextMode::AS_IS;
    return true;
}
constexpr int64_t ParamFromTextMode(TextMode mode)
{
    return mode == TextMode::CONVERT ? 1 : 0;
}

// One text character windows-1251 -> code page 866 and back. Characters without a counterpart
// become '~'; 0 stays 0 in both directions.
uint8_t TextCharToWire(uint8_t c);
uint8_t TextCharFromWire(uint8_t c);

// Results of Pack and Unpack below zero.
enum : int
{
    MARSHAL_UNKNOWN_ID = -1, // the id has no layout in the table
    MARSHAL_SHORT_BODY = -2, // Unpack: the body ended before its layout
    MARSHAL_BAD_COUNT = -3,  // a counted list's count lies outside 0 to its room
    MARSHAL_NO_ROOM = -4,    // the output (body or record) or the given native record is too small
};

// Pack's native size for a record whose size the caller does not know: the layout's whole image.
inline constexpr size_t LAYOUT_IMAGE = static_cast<size_t>(-1);

// 16-bit layout hash of one message (the walk the level digests combine).
using layout::LayoutHash;

// A connection's prepared copy of a layout table. Written once by Prepare, read-only afterwards:
// any number of threads may pack and unpack through one table at the same time.
class MarshalTable
{
public:
    struct Entry
    {
        uint32_t id;
        uint32_t nativeSize; // native image of the layout: end of its last field (unpadded)
        const int64_t* layout;
        int16_t level;
        uint32_t packedMax; // the program's packedMax: an output this large takes the roomy path
        const layout::Program* program;
    };

    // Copies the table up to its ending entry (id 0), compiles its layouts, sorts the copy by id, writes
    // the alignment of every layout and nested layout into its word 0 (0 for a layout without fields) and
    // computes the level digests. Null for a null
    // table or when memory runs out. The table is part of the program, not input: a highest level of
    // LEVEL_COUNT or more, a malformed layout (a code that is neither a type code nor a layout, an array
    // without element, an array of arrays, nesting deeper than 16; code 9 is not accepted here) or a layout
    // larger than 16 MiB ends the process.
    static std::unique_ptr<MarshalTable> Prepare(const X_MTABLE_TYPE* table);

    // The entry of id, or null. When the table lists an id twice the first entry counts.
    const Entry* Find(uint32_t id) const;
    std::span<const Entry> Entries() const { return entries_; }

    // Highest protocol level of the table (0 when every level is below 0).
    int HighestLevel() const { return highest_; }
    // XOR of the layout hashes of the messages whose level is at most level; 0 outside 0..149 and
    // above the highest level.
    uint16_t LevelHash(int level) const;
    // The 32-bit value announced to the peer for a level: its hash with the digest marker.
    uint32_t LevelDigest(int level) const;
    // The digest of the highest level, as NET_NEGOT carries it.
    uint32_t NegotiationDigest() const { return LevelDigest(highest_); }

    // Packs the native record of message id (nativeSize readable bytes, or LAYOUT_IMAGE) into out
    // (outSize bytes, at most MAX_BODY_SIZE are ever needed by a frame). Answers the number of bytes
    // written (0 for a message without fields) or a MARSHAL_ result: MARSHAL_BAD_COUNT for a list whose
    // native count is below 0 or above its room, MARSHAL_NO_ROOM when the body does not fit out or
    // nativeSize is below the layout's image. Bytes of out after the answered length may be written too
    // (never past outSize): they are scratch.
    int Pack(uint32_t id, const void* native, size_t nativeSize, void* out, size_t outSize,
             TextMode mode) const;

    // Unpacks bodySize bytes of message id into record (recordSize writable bytes, normally
    // RECORD_BUFFER_SIZE). The record's first bytes up to the result are written whole: gaps, text tails
    // and unused list room are zeros, and a text of 4 or more characters always ends with 0 in its last
    // byte. Answers the native size rounded up to a multiple of 8, or a MARSHAL_ result:
    // MARSHAL_SHORT_BODY when an element would cross the end of the body, MARSHAL_BAD_COUNT for a
    // received count above a list's room, MARSHAL_NO_ROOM when the record does not fit recordSize.
    // consumed (when given) receives the body bytes read; bytes after the layout are ignored.
    int Unpack(uint32_t id, const void* body, size_t bodySize, void* record, size_t recordSize, TextMode mode,
               size_t* consumed = nullptr) const;

private:
    MarshalTable() : compiler_(false) {}

    // Pack of any id (Pack's own path takes the low ids found in low_ on the roomy path). Kept out of line
    // so that Pack's usual path stays short.
    [[gnu::noinline]] int packById(uint32_t id, const void* native, size_t nativeSize, void* out,
                                   size_t outSize, TextMode mode) const;
    // Pack of an entry by the checked walk: a native record or an output that the roomy path does not
    // take (too small, or absent). Kept out of line so that Pack's usual path stays short.
    [[gnu::noinline]] static int packChecked(const Entry& e, const void* native, size_t nativeSize, void* out,
                                             size_t outSize, TextMode mode);
    // Fills index_ from the sorted entries.
    void buildIndex();
    // Find's lookup, inlined into packing and unpacking.
    const Entry* lookup(uint32_t id) const;

    layout::Compiler compiler_; // owns the programs of the entries
    std::vector<Entry> entries_;
    // Open-addressed hash of ids to the position of their first entry (NO_ENTRY where free); at most a
    // quarter full, so a lookup mostly reads one slot.
    static constexpr uint16_t NO_ENTRY = 0xFFFF;
    // Ids below this are found by their position in low_ (NO_ENTRY where the table has none).
    static constexpr uint32_t LOW_IDS = 256;
    std::vector<uint16_t> index_;
    std::array<uint16_t, LOW_IDS> low_;
    uint32_t indexShift_ = 32;
    uint16_t levelHashes_[LEVEL_COUNT] = {};
    int highest_ = 0;
};

} // namespace xw_proto
