// The alert record's field accessors; they take the record the walk's callback received.

#include "AlertRecord.h"
#include "nyreader/NyReader.h"

#include <algorithm>

// The record must not be null. Returned pointers lead into the record, which the walk clears and
// reuses for the next alert, so a callback must copy what it wants to keep.
extern "C"
{
    uint8_t get_sAlertDesc_send_type(const sAlertDesc* record)
    {
        // Ranges from 0 to 7, as the walk turns every stored value above 6 into 7.
        return record->send_type;
    }
    const char* get_sAlertDesc_firm_id(const sAlertDesc* record)
    {
        return record->firm_id;
    }
    uint32_t get_sAlertDesc_type(const sAlertDesc* record)
    {
        return record->type;
    }
    uint32_t get_sAlertDesc_perms(const sAlertDesc* record)
    {
        return record->perms;
    }
    uint32_t get_sAlertDesc_perms_ex(const sAlertDesc* record)
    {
        return record->perms_ex;
    }
    uint32_t get_sAlertDesc_perms_ex2(const sAlertDesc* record)
    {
        return record->perms_ex2;
    }
    uint32_t get_sAlertDesc_flags(const sAlertDesc* record)
    {
        // Gives the low 32 bits of the 64-bit field.
        return static_cast<uint32_t>(record->flags);
    }
    const char* get_sAlertDesc_client_code(const sAlertDesc* record)
    {
        return record->client_code;
    }

    const uint8_t* get_sAlertDesc_data_id_ptr(const sAlertDesc* record)
    {
        return record->data_id.empty() ? nullptr : record->data_id.data();
    }
    uint64_t get_sAlertDesc_data_id_size(const sAlertDesc* record)
    {
        return record->data_id.size();
    }

    const uint8_t* get_sAlertDesc_body_ptr(const sAlertDesc* record)
    {
        // Unlike the other pointers, this one is never null: an empty body yields a static zero
        // byte, with size 0.
        static const uint8_t empty[1] = {0};
        return record->body_size == 0 || record->body.empty() ? empty : record->body.data();
    }
    // A stored size beyond the body's bytes would send a caller that parses that many bytes past them.
    uint64_t get_sAlertDesc_body_size(const sAlertDesc* record)
    {
        // A stored size of 100 over 40 bytes gives 40; a stored 10 gives 10.
        return std::min<uint64_t>(record->body_size, record->body.size());
    }

    const char* get_sAlertDesc_class_code(const sAlertDesc* record)
    {
        // Only the first code is offered; the walk has zeroed its last byte, so it ends as a C
        // string.
        return record->class_codes.empty() ? nullptr : record->class_codes.front().data();
    }
    const uint32_t* get_sAlertDesc_user_id_ptr(const sAlertDesc* record)
    {
        return record->user_ids.empty() ? nullptr : record->user_ids.data();
    }
    uint64_t get_sAlertDesc_user_id_size(const sAlertDesc* record)
    {
        // Counts ids, not bytes.
        return record->user_ids.size();
    }
}
