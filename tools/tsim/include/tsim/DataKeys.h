#pragma once
// The simulator's knowledge of the data messages, interpreted from DataKeys.def: the role of a message
// in a data stream, its message name from the catalogue, and the key of a decoded record (the fields
// that identify it, prefixed by the key of the record it belongs to).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tsim::data
{
enum class Role : uint8_t
{
    OTHER, // not in the table: one key for all records of the message
    KEEP_ALIVE,
    MAIN_PROTOCOL,
    SLAVE_PROTOCOL,
    TRANS_PROTOCOL,
    MARKET,
    END_OF_INITIAL,
    CLASS,
    CLASS_PARAM,
    PARAM_NAME,
    CLASS_END,
    CLASS_CODE,
    LIST_BEGIN,
    LIST_END,
    SEC_DESC,
    SEC_NAME,
    SEC_LEG,
    SEC_PARAMS,
    FIRM,
    DATA,
};

enum class FieldType : uint8_t
{
    TEXT,
    SIGNED,
    UNSIGNED
};

struct KeyField
{
    uint32_t offset; // in the record image
    uint32_t width;  // bytes: the text's capacity or the integer's size
    FieldType type;
};

struct MessageRow
{
    uint16_t id;
    Role role;
    uint8_t level;
    uint8_t fieldCount;
    std::array<KeyField, 4> fields;
};

inline constexpr size_t MAX_LEVELS = 3;

// Every row of the table, by ascending id.
std::span<const MessageRow> Rows();
// The row of a message, or null.
const MessageRow* Find(uint16_t id);
Role RoleOf(uint16_t id);
// The catalogue's name of a message followed by its id, e.g. "N_ZELF_EALL_MAGIC (10)".
std::string Describe(uint16_t id);
// The catalogue's name of a message; "message <id>" when the catalogue gives it none.
std::string MessageName(uint16_t id);
// The record's own key fields joined by "|" (texts up to their NUL, integers in decimal); a field the
// image does not reach is empty.
std::string OwnKey(const MessageRow& row, const void* image, size_t size);

// The role a record of this role belongs to (a parameter to its class, a name to its description);
// OTHER for the roles that belong to none.
Role ParentRole(Role role);

// Keys of the records of one stream, in order: it remembers the key of the last record of each level,
// and a record takes the key above it only from a record of its parent role.
class KeyTracker
{
public:
    // The key of the next record of the stream.
    std::string Next(uint16_t id, const void* image, size_t size);

private:
    struct Context
    {
        Role role = Role::OTHER;
        std::string key;
    };
    std::array<Context, MAX_LEVELS> m_context;
};
} // namespace tsim::data
