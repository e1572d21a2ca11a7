#pragma once
// The message catalogue at run time: the layout table handed to the network library, one code array
// per layout, and a description of every layout, message and fixed-image record for the codec, the
// record API and the printouts. All of it comes from Layouts.def, Messages.def and Records.def.

#include <cstdint>
#include <span>
#include <string_view>

#include "xw_proto/MessageTable.h"
#include "zel/WireRecords.h"

// Message ids by their protocol names (messages 11 and 0xF003 have none in the table).
enum : uint32_t
{
#define ZEL_MESSAGE(id, name, L, level) name = id,
#define ZEL_MESSAGE_NONAME(id, L, level)
#include "zel/Messages.def"
};

extern "C"
{
    // The layout table: every message in stored order, then the ending entry {0, null, 0}.
    extern X_MTABLE_TYPE _x_mtable[];
    // The handler table given to the network library beside _x_mtable: empty (its one entry is the end).
    extern X_WTABLE_TYPE _x_wtable[];
// One type-code array per named layout, _XX__<layout>. Word 0 (alignment) is stored as 0 and filled
// in when the table is prepared. The shared empty layout of the messages without body is not exported.
#define ZEL_LAYOUT_BEGIN(L) extern int64_t _XX__##L[];
#include "zel/Layouts.def"
}

namespace zel::catalog
{

// Kinds of field. The scalar kinds carry the names Layouts.def uses.
enum class FieldKind : uint8_t
{
    BYTE,
    UINT16,
    INT16,
    UINT32,
    INT32,
    UINT64,
    INT64,
    DOUBLE,
    TEXT,
    NESTED,
    LIST
};

// Every layout by name; NO_BODY is the shared empty layout. Values index Layouts().
enum class LayoutId : uint16_t
{
    NO_BODY,
#define ZEL_LAYOUT_BEGIN(L) L,
#include "zel/Layouts.def"
    COUNT
};

inline constexpr std::size_t NAMED_LAYOUT_COUNT = static_cast<std::size_t>(LayoutId::COUNT) - 1;

struct FieldDesc
{
    const char* name;       // the protocol's field name ("unnamedN" when nobody names it)
    FieldKind kind;         // scalar kind, TEXT, NESTED or LIST
    FieldKind element;      // LIST: kind of one element (a scalar kind or NESTED); otherwise equal to kind
    LayoutId nested;        // NESTED, or LIST of NESTED: the element's layout; otherwise NO_BODY
    bool named;             // false for fields that no component names
    uint16_t capacity;      // TEXT: characters including the NUL; LIST: room in elements; otherwise 1
    uint32_t offset;        // byte offset in the record; for a LIST the offset of its 16-bit count
    uint32_t elementOffset; // LIST: offset of the first element; otherwise equal to offset
    uint32_t width;         // bytes of one element: the scalar's size, 1 for TEXT, the nested size
};

struct LayoutDesc
{
    const char* name; // the layout's name; "no body" for the empty layout
    LayoutId id;
    uint32_t size;      // sizeof the record image
    uint32_t alignment; // alignof the record image (1 for the empty layout)
    const FieldDesc* fields;
    uint32_t fieldCount;
    int64_t* codes; // the type-code array handed to the network library
    bool exported;  // exported as _XX__<name> (every layout but the empty one)

    std::span<const FieldDesc> Fields() const { return {fields, fieldCount}; }
};

struct MessageDesc
{
    uint32_t id;
    const char* name; // the protocol name, empty when the table gives none
    LayoutId layout;
    int16_t level; // lowest protocol level that has the message
};

enum class RecordShape : uint8_t
{
    PLAIN,
    NAMES,
    NAMES_LEGS
};

struct RecordDesc
{
    const char* name; // record type name, e.g. "sOrderEx14"
    LayoutId layout;  // the layout whose image the record starts with
    RecordShape shape;
    uint32_t size; // sizeof the record
    uint32_t alignment;
    uint32_t namesOffset; // NAMES, NAMES_LEGS: offset of names_count; otherwise 0
    uint32_t legsOffset;  // NAMES_LEGS: offset of legs_count; otherwise 0
};

// All layouts, indexed by LayoutId (the empty layout first).
std::span<const LayoutDesc> Layouts();
const LayoutDesc& GetLayout(LayoutId id);
// Named layout by name, or null.
const LayoutDesc* FindLayout(std::string_view name);

// All messages in the table's stored order (the ending entry is not included).
std::span<const MessageDesc> Messages();
// Message by id, or null.
const MessageDesc* FindMessage(uint32_t id);

// Fixed-image records of the record API.
std::span<const RecordDesc> Records();
const RecordDesc* FindRecord(std::string_view name);

} // namespace zel::catalog
