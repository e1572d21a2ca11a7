// Parameter descriptions: message 133 with the parameter's identity, then its names per language as
// messages 144; a description sent whole registers its kind with the connection's current class.

#include <cstring>
#include <new>

#include "Connection/ConnectionTable.h"
#include "RecordApi/ParameterDescription.h"
#include "RecordApi/Text.h"
#include "zel/Catalog.h"
#include "zel/RecordApi.h"

namespace
{
using zel::recordapi::CopyText;

// Messages go out just on a connection of this type. On another type both senders skip them,
// register the parameter's kind and return ZEL_OK; on this type the kind is registered once the
// sends have succeeded. An sParDescEx is filled through its setters and keeps its names per
// language until send_sParDescEx walks them, while send_par_desc takes one flat block and needs no
// object.
constexpr uint32_t CONNECTION_TYPE = 2;
constexpr uint8_t NAME_TYPES[] = {1, 2, 3}; // short name, long name, enumeration description

// Returns a reference into the map entry, so no text is copied. A type other than 1 or 2 falls
// through to the enumeration text.
const std::string& NameText(const ParameterNames& names, uint8_t type)
{
    return type == 1 ? names.short_name : type == 2 ? names.long_name : names.enum_desc;
}

// Messages 133 and 144 of one description under the held slot lock; 0 or the first failure.
uint32_t SendMessages(cTCPEntryPoint& entry, const sParDescEx& record)
{
    // Value-initialised, so a field not set below goes out as zero.
    ZELF_PAR_DESC_EX body{};
    body.par_id = record.par_id;
    body.flags = record.flags;
    body.scale = record.scale;
    CopyText(body.db_name, record.db_name.c_str());
    body.par_info = record.par_info;
    body.par_info_ex = record.par_info_ex;
    uint32_t result = entry.sendmsg(N_ZELF_WPAR_MAGIC_EX, &body, true);
    // Three messages follow per language, in ascending language id, empty texts included: names in
    // two languages make 1 + 2 * 3 = 7 messages.
    for (auto it = record.names.begin(); result == ZEL_OK && it != record.names.end(); ++it)
        for (uint8_t type : NAME_TYPES)
        {
            ZELF_PAR_DESC_EX_LANG_FIELD field{};
            field.type = type;
            field.lang_id = it->first;
            CopyText(field.text, NameText(it->second, type).c_str());
            entry.log("par desc: type %d lang %d description \"%s\"", type, static_cast<int>(it->first),
                      field.text);
            result = entry.sendmsg(N_ZELF_PAR_DESC_EX_LANG_FIELD, &field, true);
            // This leaves the inner loop alone; the outer condition then sees the failed result
            // and stops before another language is sent.
            if (result != ZEL_OK)
                break;
        }
    return result;
}

// A text of a caller's block as far as its field reaches.
template <size_t N> int Width(const char (&)[N])
{
    // The size comes from the array type, so a plain pointer does not compile here. It is cast to
    // int because the "*" precision of a printf format takes an int argument.
    return static_cast<int>(N);
}
} // namespace

extern "C"
{

    ZEL_API sParDescEx* new_sParDescEx()
    {
        // The numbers are left as allocated; the text and the names start empty.
        void* memory = ::operator new(sizeof(sParDescEx));
        // Default initialisation runs the string and map constructors but not a clear of the
        // numbers. Call zero_sParDescEx, or set each number, before the record is sent.
        return new (memory) sParDescEx;
    }

    // Cleared member by member: the string and the map own memory, so overwriting the object's
    // bytes would corrupt them.
    ZEL_API void zero_sParDescEx(sParDescEx* record)
    {
        record->par_id = 0;
        record->flags = 0;
        record->scale = 0;
        record->par_info = 0;
        record->par_info_ex = 0;
        record->db_name.clear();
        record->names.clear();
    }

    ZEL_API void delete_sParDescEx(sParDescEx* record)
    {
        delete record;
    }

    ZEL_API void set_sParDescEx_par_id(sParDescEx* record, uint8_t value)
    {
        record->par_id = value;
    }

    ZEL_API void set_sParDescEx_flags(sParDescEx* record, uint16_t value)
    {
        record->flags = value;
    }

    ZEL_API void set_sParDescEx_scale(sParDescEx* record, uint16_t value)
    {
        record->scale = value;
    }

    ZEL_API void set_sParDescEx_par_info(sParDescEx* record, uint32_t value)
    {
        record->par_info = value;
    }

    ZEL_API void set_sParDescEx_par_info_ex(sParDescEx* record, uint32_t value)
    {
        record->par_info_ex = value;
    }

    ZEL_API void set_sParDescEx_db_name(sParDescEx* record, const char* text)
    {
        // The text is copied into the string and must not be null, since std::string cannot be
        // assigned from a null pointer.
        record->db_name = text;
    }

    ZEL_API void push_sParDescEx_name_desc(sParDescEx* record, uint16_t lang_id, const char* short_name,
                                           const char* long_name, const char* enum_desc)
    {
        // A second call for the same language replaces its three texts together. None of the
        // pointers may be null; pass "" for a missing text.
        record->names[lang_id] = ParameterNames{short_name, long_name, enum_desc};
    }

    ZEL_API void clear_sParDescEx_name_desc(sParDescEx* record)
    {
        record->names.clear();
    }

    // The slot lock is held for the whole description; each sendmsg and the registration take the
    // end point's own lock.
    ZEL_API uint32_t send_sParDescEx(uint32_t handle, const sParDescEx* record)
    {
        const OpenSlot slot(handle);
        if (!slot)
            return ZEL_NOT_OPEN;
        cTCPEntryPoint& entry = *slot.entry();
        uint32_t result = ZEL_OK;
        if (entry.get_connection_type() == CONNECTION_TYPE)
            result = SendMessages(entry, *record);
        // A failed send leaves the kind unregistered. Bit 0 decides it: flags 0x5 register kind 0,
        // flags 0x4 register kind 1.
        if (result == ZEL_OK)
            entry.add_param_type(zel::recordapi::ParameterKind(record->flags));
        // Logged after a failure too. The id is shown as a signed byte, so 200 appears as -56.
        entry.log("par desc: %s, 0x%0X, %d, %d", record->db_name.c_str(), record->flags,
                  static_cast<int>(static_cast<int8_t>(record->par_id)), record->scale);
        return result;
    }

    ZEL_API uint32_t send_par_desc(uint32_t handle, const ZELF_PAR_DESC* block)
    {
        const OpenSlot slot(handle);
        if (!slot)
            return ZEL_NOT_OPEN;
        cTCPEntryPoint& entry = *slot.entry();
        int8_t parId = 0;
        // The id is taken from the first byte of the caller's block alone and read as signed.
        std::memcpy(&parId, block, 1);
        uint32_t result = ZEL_OK;
        if (entry.get_connection_type() != CONNECTION_TYPE)
            entry.add_param_type(zel::recordapi::ParameterKind(block->flags));
        else
        {
            ZELF_PAR_DESC body{};
            // The signed byte is widened with its sign: 0xC8 is -56 and goes out as 0xFFC8, while
            // 0x05 stays 0x0005.
            body.par_id = static_cast<uint16_t>(static_cast<int16_t>(parId));
            body.flags = block->flags;
            body.scale = block->scale;
            CopyText(body.db_name, block->db_name);
            CopyText(body.short_name, block->short_name);
            CopyText(body.long_name, block->long_name);
            CopyText(body.enum_desc, block->enum_desc);
            result = entry.sendmsg(N_ZELF_WPAR_MAGIC, &body, true);
            if (result == ZEL_OK)
                entry.add_param_type(zel::recordapi::ParameterKind(block->flags));
        }
        // The caller's texts, never read beyond their fields.
        entry.log("par desc: %.*s, %.*s, 0x%0X, %.*s, %d, %d, %.*s", Width(block->db_name), block->db_name,
                  Width(block->enum_desc), block->enum_desc, block->flags, Width(block->long_name),
                  block->long_name, static_cast<int>(parId), block->scale, Width(block->short_name),
                  block->short_name);
        return result;
    }

} // extern "C"
