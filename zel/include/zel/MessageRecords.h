#pragma once
// Records and caller blocks of alerts, news, class access restrictions and transaction descriptions.
// The composite records (sAlertEx6, sNewsEx, sClassUsersRestrictionEx, sTransDesc) are objects of the
// library, reached only through their functions; the blocks are laid out by the caller.

#include <stdint.h>

// Composite records: a header image with lists beside it.
struct sAlertEx6;
struct sNewsEx;
struct sClassUsersRestrictionEx;
struct sTransDesc;

// One permitted tag as the caller describes it: its id and `count` values behind `values`.
struct sPermittedTag
{
    uint32_t tag_id;
    uint16_t count;
    const uint32_t* values;
};

// Caller block of send_alert: the previous-generation alert header and the body bytes.
struct sAlert
{
    uint32_t send_type;
    uint16_t user_id;
    char firm_id[13];
    char class_code[13];
    uint32_t type;
    uint32_t body_size;
    const uint8_t* body;
};

// Caller block of send_news: the older news header's fields and the body bytes.
struct sNewsBlock
{
    char news_agency_code[13];
    int32_t news_flags;
    int32_t news_time;
    int32_t news_date;
    uint32_t news_number;
    char news_title[129];
    uint32_t body_length;
    const uint8_t* body;
};

// Caller block of send_user_resrict: one restriction value of a class.
struct sUserRestrictBlock
{
    char class_code[13];
    int16_t restrict_value;
};

// Caller block of send_user_resriction_for_class: the class and `count` user ids behind `user_ids`.
struct sUserIdsRestrictBlock
{
    char class_code[13];
    uint32_t count;
    const uint32_t* user_ids;
};

// Caller block of send_trans_field: the oldest field description, in the caller's own order.
struct sTransFieldBlock
{
    char name[33];
    char desc[129];
    char def_value[33];
    uint32_t flags;
    uint16_t size;
    uint16_t type;
    uint16_t enum_count;
    char enum_value[257];
};
