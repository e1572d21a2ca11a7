#pragma once
// Transactions that arrive on a connection of libzel.so, and the reply the caller returns for each.
//
// The trading server sends a transaction as a header, optionally lists of permitted tags, and its data in
// pieces. When the last piece has arrived the library builds the transaction record and calls the
// connection's transaction callback (on the network library's receive thread) with it and a cleared
// reply record; the callback fills the reply, which the library then sends back: one reply header and
// one message per order.
//
// The pointers inside a transaction record are valid until the callback returns: the callback copies
// what it keeps. The reply's order array (made by new_unified_transaction_order) belongs to the library
// once the callback has returned: it is freed after the reply has been sent, and the caller must not
// free it.

#include <stddef.h>
#include <stdint.h>

#ifndef ZEL_API
#define ZEL_API __attribute__((visibility("default")))
#endif

extern "C"
{

    enum
    {
        ZEL_TRANS_PERMS_SIZE = 10,  // permissions of a transaction header
        ZEL_REPLY_TEXT_COUNT = 2,   // reply texts of a reply
        ZEL_REPLY_TEXT_SIZE = 1026, // room of one reply text (at most 900 characters travel)
        ZEL_REPLY_EXCHANGE_CODE_SIZE = 65,
    };

    // One permitted tag of a transaction.
    struct sPermsTag
    {
        uint32_t tag_id;
        uint32_t tag_value;
    };

    // The permitted tags collected for one transaction.
    struct sPermsTagList
    {
        const sPermsTag* tags; // null when there are none
        uint32_t count;
    };

    // One transaction as the callback receives it.
    struct sUnifiedTransStruct
    {
        uint32_t trans_id;
        uint8_t mid; // low byte of the header's mid
        char firm_id[13];
        uint32_t user;
        uint32_t trans_size;       // bytes of trans_data
        const uint8_t* trans_data; // null when no data arrived
        uint16_t kill_before;
        uint16_t perms_array_size;
        uint32_t perms_array[ZEL_TRANS_PERMS_SIZE];
        uint16_t user_name_len;
        const char* user_name; // NUL-terminated
        uint16_t user_phone_len;
        const char* user_phone; // NUL-terminated
        uint32_t on_behalf_of_uid;
    };

    // The same with the transaction's permitted tags.
    struct sUnifiedTransStructEx : sUnifiedTransStruct
    {
        const sPermsTagList* permitted_tags;
    };

    struct sUnifiedTransReply
    {
        struct Order
        {
            uint64_t id;
            int64_t balance;
            char exchange_code[ZEL_REPLY_EXCHANGE_CODE_SIZE];
        };
        struct Text
        {
            uint16_t lang_id; // 9 English, 25 Russian
            char text[ZEL_REPLY_TEXT_SIZE];
        };

        int8_t status;
        uint16_t reply_count; // texts used, 0 to 2 (more are taken as 2)
        Text replies[ZEL_REPLY_TEXT_COUNT];
        uint16_t order_count;
        Order* orders; // from new_unified_transaction_order; freed by the library after the send
        uint32_t gate_reply_time_low;
        uint32_t gate_reply_time_high;
        uint32_t error_code;
        uint16_t error_source;
    };

    typedef uint32_t (*ZEL_TRANS_CALLBACK)(sUnifiedTransStruct* transaction, sUnifiedTransReply* reply,
                                           void* tag);
    typedef uint32_t (*ZEL_TRANS_CALLBACK_EX)(sUnifiedTransStructEx* transaction, sUnifiedTransReply* reply,
                                              void* tag);

    // Readers of a transaction record.
    ZEL_API uint32_t get_sUnifiedTransStructEx_trans_id(const sUnifiedTransStructEx* t);
    ZEL_API uint8_t get_sUnifiedTransStructEx_mid(const sUnifiedTransStructEx* t);
    ZEL_API const char* get_sUnifiedTransStructEx_firm_id(const sUnifiedTransStructEx* t);
    ZEL_API uint32_t get_sUnifiedTransStructEx_user(const sUnifiedTransStructEx* t);
    ZEL_API uint32_t get_sUnifiedTransStructEx_trans_size(const sUnifiedTransStructEx* t);
    ZEL_API const uint8_t* get_sUnifiedTransStructEx_trans_data(const sUnifiedTransStructEx* t);
    ZEL_API uint16_t get_sUnifiedTransStructEx_kill_before(const sUnifiedTransStructEx* t);
    ZEL_API uint16_t get_sUnifiedTransStructEx_perms_array_size(const sUnifiedTransStructEx* t);
    ZEL_API const uint32_t* get_sUnifiedTransStructEx_perms_array(const sUnifiedTransStructEx* t);
    ZEL_API const char* get_sUnifiedTransStructEx_user_name(const sUnifiedTransStructEx* t);
    ZEL_API uint16_t get_sUnifiedTransStructEx_user_name_len(const sUnifiedTransStructEx* t);
    ZEL_API const char* get_sUnifiedTransStructEx_user_phone(const sUnifiedTransStructEx* t);
    ZEL_API uint16_t get_sUnifiedTransStructEx_user_phone_len(const sUnifiedTransStructEx* t);
    ZEL_API uint32_t get_sUnifiedTransStructEx_on_behalf_of_uid(const sUnifiedTransStructEx* t);
    // Number of permitted tags (16-bit), and the tag at an index below it (else null).
    ZEL_API uint16_t get_sUnifiedTransStructEx_permitted_tags_count(const sUnifiedTransStructEx* t);
    ZEL_API const sPermsTag* get_sUnifiedTransStructEx_permitted_tag(const sUnifiedTransStructEx* t,
                                                                     uint16_t index);
    // The first 32-bit field of an alert record, read by the same body as the transaction id.
    ZEL_API uint32_t get_sAlertEx6_send_type(const void* alert);

    // An array of `count` zeroed reply orders; the standard allocation failure reaches the caller when it
    // cannot be made. The library frees the array it finds in a reply once the reply has been sent.
    ZEL_API sUnifiedTransReply::Order* new_unified_transaction_order(uint64_t count);
    ZEL_API void delete_unified_transaction_order(sUnifiedTransReply::Order* orders);

} // extern "C"
