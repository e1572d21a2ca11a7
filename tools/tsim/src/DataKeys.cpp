/*
 * Builds, at compile time, a table of messages sorted by id with the key fields of each from
 * tsim/DataKeys.def, and uses it to read text keys out of record images. Static asserts stop the
 * build when rows and fields do not fit together. OwnKey joins the texts of a record's own fields,
 * and KeyTracker::Next puts the key of the record above in front. The tracker remembers earlier
 * records, so it must see them in stream order.
 */
#include "tsim/DataKeys.h"

#include "zel/Catalog.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <type_traits>

namespace tsim::data
{
namespace
{
using zel::catalog::LayoutId;

// The layout of a message, from the catalogue's message table.
constexpr LayoutId LayoutOfMessage(uint32_t id)
{
    switch (id)
    {
#define ZEL_MESSAGE(i, name, L, level)                                                                       \
    case i:                                                                                                  \
        return LayoutId::L;
#define ZEL_MESSAGE_NONAME(i, L, level) ZEL_MESSAGE(i, , L, level)
#include "zel/Messages.def"
    // An unknown id gives COUNT, so a key field listed under it fails the layout assert below.
    default:
        return LayoutId::COUNT;
    }
}

constexpr const char* NameOfMessage(uint32_t id)
{
    switch (id)
    {
#define ZEL_MESSAGE(i, name, L, level)                                                                       \
    case i:                                                                                                  \
        return #name;
#define ZEL_MESSAGE_NONAME(i, L, level)                                                                      \
    case i:                                                                                                  \
        return "";
#include "zel/Messages.def"
    default:
        return "";
    }
}

// Width and kind come from the member's declared type: a char[16] at offset 8 becomes {8, 16,
// TEXT}, an int32_t at offset 24 {24, 4, SIGNED}.
template <typename T> constexpr KeyField FieldOf(size_t offset)
{
    if constexpr (std::is_array_v<T>)
    {
        static_assert(std::is_same_v<std::remove_extent_t<T>, char>, "a key text is a char array");
        return {static_cast<uint32_t>(offset), static_cast<uint32_t>(sizeof(T)), FieldType::TEXT};
    }
    else
    {
        static_assert(std::is_integral_v<T>, "a key field is a text or an integer");
        return {static_cast<uint32_t>(offset), static_cast<uint32_t>(sizeof(T)),
                std::is_signed_v<T> ? FieldType::SIGNED : FieldType::UNSIGNED};
    }
}

// The rows as the table gives them; the fields are added to their message's row below.
struct FieldRow
{
    uint16_t id;
    KeyField field;
};

constexpr MessageRow MESSAGE_ROWS[] = {
#define DATA_MESSAGE(id, ROLE, level) {id, Role::ROLE, level, 0, {}},
#include "tsim/DataKeys.def"
};

#define DATA_FIELD(id, L, field)                                                                             \
    static_assert(LayoutOfMessage(id) == LayoutId::L, "key field of " #id " names another layout");
#include "tsim/DataKeys.def"

constexpr FieldRow FIELD_ROWS[] = {
#define DATA_FIELD(id, L, field) {id, FieldOf<decltype(L::field)>(offsetof(L, field))},
#include "tsim/DataKeys.def"
};

// KeyTracker::Next uses the level as an index into m_context.
static_assert(std::all_of(std::begin(MESSAGE_ROWS), std::end(MESSAGE_ROWS),
                          [](const MessageRow& r) { return r.level < MAX_LEVELS; }),
              "a level beyond the tracked ones");

struct Table
{
    std::array<MessageRow, std::size(MESSAGE_ROWS)> rows{};
    size_t size = 0;
};

// Sorts for the binary search in Find, then adds the fields by id. Fields keep the order of their
// rows, which is the order of the parts in a key.
constexpr Table Build()
{
    Table t;
    for (const MessageRow& m : MESSAGE_ROWS)
        t.rows[t.size++] = m;
    std::sort(t.rows.begin(), t.rows.end(),
              [](const MessageRow& a, const MessageRow& b) { return a.id < b.id; });
    for (const FieldRow& f : FIELD_ROWS)
        for (MessageRow& m : t.rows)
            if (m.id == f.id && m.fieldCount < m.fields.size())
                m.fields[m.fieldCount++] = f.field;
    return t;
}

constexpr Table TABLE = Build();

// Checks the raw rows, because Build silently leaves out a field it cannot place. Asking for
// exactly one row also catches a message listed twice.
constexpr bool EveryFieldHasItsMessage()
{
    for (const FieldRow& f : FIELD_ROWS)
    {
        size_t rows = 0;
        for (const MessageRow& m : MESSAGE_ROWS)
            rows += m.id == f.id ? 1 : 0;
        if (rows != 1)
            return false;
    }
    size_t fields[std::size(MESSAGE_ROWS)] = {};
    for (const FieldRow& f : FIELD_ROWS)
        for (size_t i = 0; i < std::size(MESSAGE_ROWS); ++i)
            fields[i] += MESSAGE_ROWS[i].id == f.id ? 1 : 0;
    for (size_t n : fields)
        if (n > 4)
            return false;
    return true;
}
static_assert(EveryFieldHasItsMessage(), "a key field without its message row, or more than four fields");

constexpr bool EveryMessageOnce()
{
    for (size_t i = 1; i < TABLE.size; ++i)
        if (TABLE.rows[i - 1].id == TABLE.rows[i].id)
            return false;
    return true;
}
static_assert(EveryMessageOnce(), "a message with two rows");

template <typename T> std::string Decimal(const uint8_t* at)
{
    T value;
    // Copied out because a field may lie unaligned in the image. The longest result,
    // -9223372036854775808, takes 20 of the 24 characters.
    std::memcpy(&value, at, sizeof value);
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The image may be shorter than the layout. A text then ends with the image, while an integer not
// wholly there gives an empty text: in 10 bytes, a char[8] at offset 4 yields at most 6 characters
// and an int32_t at offset 8 yields nothing.
std::string FieldText(const KeyField& f, const uint8_t* image, size_t size)
{
    // Also catches a null image, which OwnKey passes with size 0.
    if (f.offset >= size)
        return {};
    const uint8_t* at = image + f.offset;
    const size_t room = size - f.offset;
    if (f.type == FieldType::TEXT)
    {
        const size_t n = std::min<size_t>(f.width, room);
        const auto* end = static_cast<const uint8_t*>(std::memchr(at, 0, n));
        return std::string(reinterpret_cast<const char*>(at),
                           end != nullptr ? static_cast<size_t>(end - at) : n);
    }
    if (room < f.width)
        return {};
    const bool s = f.type == FieldType::SIGNED;
    switch (f.width)
    {
    case 1:
        return s ? Decimal<int8_t>(at) : Decimal<uint8_t>(at);
    case 2:
        return s ? Decimal<int16_t>(at) : Decimal<uint16_t>(at);
    case 4:
        return s ? Decimal<int32_t>(at) : Decimal<uint32_t>(at);
    default:
        return s ? Decimal<int64_t>(at) : Decimal<uint64_t>(at);
    }
}
} // namespace

std::span<const MessageRow> Rows()
{
    return {TABLE.rows.data(), TABLE.size};
}

const MessageRow* Find(uint16_t id)
{
    const auto rows = Rows();
    const auto at = std::lower_bound(rows.begin(), rows.end(), id,
                                     [](const MessageRow& r, uint16_t wanted) { return r.id < wanted; });
    return at != rows.end() && at->id == id ? &*at : nullptr;
}

Role RoleOf(uint16_t id)
{
    const MessageRow* row = Find(id);
    return row != nullptr ? row->role : Role::OTHER;
}

std::string MessageName(uint16_t id)
{
    const char* name = NameOfMessage(id);
    return *name != '\0' ? std::string(name) : "message " + std::to_string(id);
}

std::string Describe(uint16_t id)
{
    const char* name = NameOfMessage(id);
    return *name != '\0' ? std::string(name) + " (" + std::to_string(id) + ")"
                         : "message " + std::to_string(id);
}

std::string OwnKey(const MessageRow& row, const void* image, size_t size)
{
    std::string key;
    for (uint8_t i = 0; i < row.fieldCount; ++i)
    {
        // An empty field keeps its separator, so the parts stay in place: "12" and an empty second
        // field give "12|".
        if (i > 0)
            key += '|';
        key += FieldText(row.fields[i], static_cast<const uint8_t*>(image), image != nullptr ? size : 0);
    }
    return key;
}

// OTHER means that the role has no parent.
Role ParentRole(Role role)
{
    switch (role)
    {
    case Role::CLASS_PARAM:
        return Role::CLASS;
    case Role::PARAM_NAME:
        return Role::CLASS_PARAM;
    case Role::SEC_NAME:
    case Role::SEC_LEG:
        return Role::SEC_DESC;
    default:
        return Role::OTHER;
    }
}

std::string KeyTracker::Next(uint16_t id, const void* image, size_t size)
{
    const MessageRow* row = Find(id);
    // A record without key fields leaves the context alone, so it may stand between a parent and
    // its children.
    if (row == nullptr || row->fieldCount == 0)
        return {};
    std::string key = OwnKey(*row, image, size);
    if (row->level > 0)
    {
        // The stored key already holds its own prefix, so on levels 0, 1 and 2 a CLASS "5", a
        // CLASS_PARAM "7" and a PARAM_NAME "2" give "5", "5|7" and "5|7|2". The test against OTHER
        // keeps a role without parent from taking the key of an OTHER record above it.
        const Context& above = m_context[row->level - 1];
        if (above.role == ParentRole(row->role) && above.role != Role::OTHER)
            key = above.key + "|" + key;
    }
    // A new record ends what hung below the previous one of its level. Without the clearing, a
    // PARAM_NAME directly after a new CLASS could still join a CLASS_PARAM of the old one.
    m_context[row->level] = {row->role, key};
    for (size_t deeper = row->level + 1U; deeper < MAX_LEVELS; ++deeper)
        m_context[deeper] = {};
    return key;
}
} // namespace tsim::data
