// Transaction descriptions: the composite description with its fields and permitted tags, the texts
// per language of the separate headers and fields, and the senders of the oldest messages from
// caller data.

#include <deque>

#include "RecordApi/PermittedTagList.h"
#include "RecordApi/RecordDump.h"
#include "RecordApi/RecordSend.h"
#include "RecordApi/Text.h"
#include "zel/Catalog.h"
#include "zel/RecordApi.h"

// Field entries keep their addresses while the description lives: callers hold them to add texts.
struct sTransDesc
{
    // Starts zeroed, so a language that is never pushed goes out as an empty text and fields_count
    // is 0 until the first field is added.
    ZELF_TRANS_DESC_HEADER_EX4 header{};
    // A deque, because push_back leaves the elements already in it where they are. A vector would
    // move them when it grows and break the pointers callers got from push_sTransDesc_field_desc.
    // The order of pushing is the order of sending.
    std::deque<sTransFieldEx3> fields;
    zel::recordapi::PermittedTagList tags{N_ZELF_TRANS_PERMITTED_TAG_LIST};
};

namespace
{
using namespace zel::recordapi;

constexpr uint16_t LANG_ENGLISH = 9;
constexpr uint16_t LANG_RUSSIAN = 25;
// SendBuilt compares this with the end point's get_connection_type() and sends only on a match.
constexpr uint32_t CONNECTION_TYPE = 2;

// Texts longer than the field are cut to N-1 characters. A language other than the two above
// changes nothing, and a repeated language overwrites its earlier text.
template <size_t N> void PushText(char (&ru)[N], char (&en)[N], const char* text, uint16_t lang_id)
{
    if (lang_id == LANG_ENGLISH)
        CopyText(en, text);
    else if (lang_id == LANG_RUSSIAN)
        CopyText(ru, text);
}

// Tags and fields under the held locks; each field takes the locks again and logs itself.
uint32_t SendTagsAndFields(uint32_t handle, cTCPEntryPoint& entry, const sTransDesc& desc)
{
    // Tags go out before the fields, and a result other than ZEL_OK ends the whole send there, so
    // no field follows a failed tag list.
    if (const uint32_t result = desc.tags.send(entry, true); result != ZEL_OK)
        return result;
    // SendRecord enters WithOpenSlot again while the caller still holds both locks, so this needs
    // locks that one thread can take twice. The outer hold spans the loop, which keeps the tags
    // and fields together on the connection. The null dump is never called, since SHORT logs the
    // name alone. The first failing field stops the loop, and those before it have already been
    // sent.
    for (const sTransFieldEx3& field : desc.fields)
        if (const uint32_t result = SendRecord(handle, N_ZELF_TRANS_FIELD_DESC_EX3, &field, "trans_field_ex3",
                                               LogMode::SHORT, nullptr);
            result != ZEL_OK)
            return result;
    return ZEL_OK;
}

// The oldest senders: slot first, nothing sent on an end point of another type.
template <typename Build> uint32_t SendBuilt(uint32_t handle, uint16_t message, Build build)
{
    // The build callback runs only once the slot is known to be open and the type matches; until
    // then the caller's data is not read. It may capture by reference because it is finished with
    // before this call returns.
    return WithOpenSlot(handle,
                        [&](cTCPEntryPoint& entry)
                        {
                            // Another connection type is not an error: the caller gets ZEL_OK
                            // although nothing was sent.
                            if (entry.get_connection_type() != CONNECTION_TYPE)
                                return uint32_t{ZEL_OK};
                            // A local copy that lives until sendmsg has returned.
                            const auto record = build();
                            return entry.sendmsg(message, &record, true);
                        });
}
} // namespace

extern "C"
{

    ZEL_API sTransDesc* new_sTransDesc(uint32_t trans_id, uint32_t trans_flag, uint64_t trans_flag_ex,
                                       uint32_t trans_info, int32_t trans_info_ex)
    {
        // The caller owns the result and hands it back through delete_sTransDesc. Header members
        // not assigned below keep the zeros of their initializer.
        auto* desc = new sTransDesc;
        desc->header.trans_id = trans_id;
        desc->header.trans_flag = trans_flag;
        desc->header.trans_flag_ex = trans_flag_ex;
        desc->header.trans_info = trans_info;
        desc->header.trans_info_ex = trans_info_ex;
        return desc;
    }

    ZEL_API void delete_sTransDesc(sTransDesc* desc)
    {
        // Ends the life of the field pointers handed out for this description too. A null pointer
        // is accepted, as delete ignores it.
        delete desc;
    }

    ZEL_API void set_sTransDesc_push_description(sTransDesc* desc, const char* text, uint16_t lang_id)
    {
        PushText(desc->header.trans_desc.text_ru, desc->header.trans_desc.text_en, text, lang_id);
    }

    ZEL_API sTransFieldEx3* push_sTransDesc_field_desc(sTransDesc* desc, const char* name,
                                                       const char* def_value, uint16_t size, uint16_t type,
                                                       uint16_t enum_count, uint32_t flags, uint64_t flags_ex,
                                                       uint32_t field_info, int32_t field_info_ex)
    {
        // Zeroed first, so the description and enum texts, which are pushed later through the
        // returned pointer, are empty if they are never set.
        sTransFieldEx3 field{};
        CopyText(field.name, name);
        CopyText(field.def_value, def_value);
        field.size = size;
        field.type = type;
        field.enum_count = enum_count;
        field.flags = flags;
        field.flags_ex = flags_ex;
        field.field_info = field_info;
        field.field_info_ex = field_info_ex;
        desc->fields.push_back(field);
        // Taken from the container after each push, so the header, which is sent first, announces
        // the number of fields that follow it.
        desc->header.fields_count = static_cast<uint16_t>(desc->fields.size());
        // Points to the stored copy, not to the local above, so texts pushed through it reach the
        // record that is sent. It stays valid until the description is deleted.
        return &desc->fields.back();
    }

    ZEL_API void set_sTransFieldEx3_push_description(sTransFieldEx3* field, const char* text,
                                                     uint16_t lang_id)
    {
        // Writes straight into the field, so for one held by a description the call has to come
        // before send_sTransDesc to have an effect on that send.
        PushText(field->desc.description_ru, field->desc.description_en, text, lang_id);
    }

    ZEL_API void set_sTransFieldEx3_push_enum_value(sTransFieldEx3* field, const char* text, uint16_t lang_id)
    {
        // There is one enum text per language in a field: a second call with the same language
        // replaces the text instead of adding another value.
        PushText(field->enum_value_ru, field->enum_value_en, text, lang_id);
    }

    ZEL_API void set_sTransDesc_permitted_tags(sTransDesc* desc, const sPermittedTag* tags, uint16_t count)
    {
        desc->tags.setTags(tags, count);
    }

    ZEL_API void set_sTransDesc_push_permitted_tag_values(sTransDesc* desc, uint32_t tag_id,
                                                          const uint32_t* values, uint16_t count)
    {
        desc->tags.pushTagValues(tag_id, values, count);
    }

    ZEL_API void set_sTransDesc_clear_permitted_tag_list(sTransDesc* desc)
    {
        desc->tags.clear();
    }

    ZEL_API uint32_t send_sTransDesc(uint32_t handle, const sTransDesc* desc)
    {
        // The header goes first and alone. If it fails, neither tags nor fields are tried and its
        // result is the answer.
        if (const uint32_t result = SendRecord(handle, N_ZELF_TRANS_DESC_HEADER_EX4, &desc->header,
                                               "trans_header_ex4", LogMode::DUMP, DumpTransHeaderEx4);
            result != ZEL_OK)
            return result;
        // The header's locks were released when SendRecord returned, so the slot is checked anew
        // here. A connection closed in between gives ZEL_NOT_OPEN even though the header was sent.
        return WithOpenSlot(handle,
                            [&](cTCPEntryPoint& entry) { return SendTagsAndFields(handle, entry, *desc); });
    }

    ZEL_API void set_sTransHeaderEx3_push_description(sTransHeaderEx3* header, const char* text,
                                                      uint16_t lang_id)
    {
        PushText(header->trans_desc.text_ru, header->trans_desc.text_en, text, lang_id);
    }

    ZEL_API void set_sTransFieldEx2_push_description(sTransFieldEx2* field, const char* text,
                                                     uint16_t lang_id)
    {
        PushText(field->desc.description_ru, field->desc.description_en, text, lang_id);
    }

    ZEL_API void set_sTransFieldEx2_push_enum_value(sTransFieldEx2* field, const char* text, uint16_t lang_id)
    {
        // In the Ex2 layout the two enum texts sit in a nested member, while the Ex3 field holds
        // them directly; the language rule is the same.
        PushText(field->enum_value.enum_value_ru, field->enum_value.enum_value_en, text, lang_id);
    }

    ZEL_API uint32_t send_trans_header(uint32_t handle, const ZELF_TRANS_DESC_HEADER* header)
    {
        return SendBuilt(handle, N_ZELF_TRANS_DESC_HEADER,
                         [&]
                         {
                             // The caller's header is rebuilt in a zeroed record instead of being
                             // sent as it is. CopyText stops at the NUL, so whatever the caller's
                             // buffer holds behind its text does not go out.
                             ZELF_TRANS_DESC_HEADER record{};
                             record.trans_id = header->trans_id;
                             record.fields_count = header->fields_count;
                             CopyText(record.trans_desc, header->trans_desc);
                             record.trans_flag = header->trans_flag;
                             return record;
                         });
    }

    ZEL_API uint32_t send_trans_field(uint32_t handle, const sTransFieldBlock* field)
    {
        return SendBuilt(handle, N_ZELF_TRANS_FIELD_DESC,
                         [&]
                         {
                             // The caller's block is a type of its own, so the wire record is
                             // filled member by member; a member added to one has to be copied
                             // here as well.
                             ZELF_TRANS_FIELD record{};
                             CopyText(record.name, field->name);
                             CopyText(record.desc, field->desc);
                             CopyText(record.def_value, field->def_value);
                             record.size = field->size;
                             record.type = field->type;
                             record.enum_count = field->enum_count;
                             record.flags = field->flags;
                             CopyText(record.enum_value, field->enum_value);
                             return record;
                         });
    }

    ZEL_API uint32_t send_trans_class(uint32_t handle, const char* class_code)
    {
        return SendBuilt(handle, N_ZELF_TRANS_CLASS_CODE,
                         [&]
                         {
                             ZELF_CLASS_CODE record{};
                             // A code longer than the field is cut to fit and still ends in NUL.
                             CopyText(record.class_code, class_code);
                             return record;
                         });
    }

} // extern "C"
