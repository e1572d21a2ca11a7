// Transactions arriving on a connection: the header, tags and data pieces collected by the end point,
// the caller's callback, and the reply sent back as one reply header and one message per order.

#include <algorithm>
#include <cstring>
#include <exception>

#include "Connection/EntryPoint.h"
#include "Connection/UnansweredReply.h"

namespace
{
constexpr size_t WIRE_REPLY_TEXT = sizeof(ZELF_REPLY_DATA::reply);
// One less than the field's size, so that a copied code leaves the last byte of a zeroed field as
// its terminator.
constexpr int EXCHANGE_CODE_CHARACTERS = ZEL_REPLY_EXCHANGE_CODE_SIZE - 1;

// The record is taken by value as its base type, which cuts off the permitted tags of an extended
// record. They therefore come as a separate argument and are put back into a fresh extended record
// before the call.
uint32_t process_unified_trans_ex(ZEL_TRANS_CALLBACK_EX callback, sUnifiedTransStruct record,
                                  const sPermsTagList* tags, sUnifiedTransReply* reply, void* tag)
{
    sUnifiedTransStructEx ex{};
    static_cast<sUnifiedTransStruct&>(ex) = record;
    ex.permitted_tags = tags;
    return callback(&ex, reply, tag);
}
} // namespace

// The header is copied during the call, so the received buffer need not outlive it. The pointer is
// dereferenced unchecked: the dispatcher has already turned away null and short records.
int cTCPEntryPoint::set_trans_header(const ZELF_TRANS_HEADER_EX* header)
{
    assembly_.SetHeader(*header);
    return 1;
}

int cTCPEntryPoint::set_gpb_trans_header(const ZELF_GPB_TRANS_HEADER_EX* header)
{
    assembly_.SetHeader(*header);
    return 1;
}

int cTCPEntryPoint::set_unified_trans_header(const ZELF_TRANS_HEADER_EX2* header)
{
    assembly_.SetHeader(*header);
    return 1;
}

int cTCPEntryPoint::add_trans_data(const ZELF_VBUFFER* piece)
{
    // Only the piece that passes the limit is reported. Later pieces of the same transaction get
    // DROPPED and stay silent, so the caller hears of the drop once; the return value is 0 in
    // either case.
    if (assembly_.AddData(*piece) == TransactionAssembly::Added::OVER_LIMIT)
    {
        log("transaction data beyond %zu bytes: transaction dropped", TransactionAssembly::MAX_DATA);
        notify_error(0, "Transaction data beyond %zu bytes: transaction dropped",
                     TransactionAssembly::MAX_DATA);
    }
    return 0;
}

int cTCPEntryPoint::add_trans_perms_tags(const ZELF_PERMS_TAG_LIST* list)
{
    if (assembly_.AddTags(*list) == TransactionAssembly::Added::OVER_LIMIT)
    {
        log("permitted tags beyond %zu: transaction dropped", TransactionAssembly::MAX_TAGS);
        notify_error(0, "Permitted tags beyond %zu: transaction dropped", TransactionAssembly::MAX_TAGS);
    }
    return 0;
}

uint32_t cTCPEntryPoint::process_transaction(sUnifiedTransReply* reply)
{
    // The pass lives until this function returns and so spans the callback. When it is refused,
    // the callback counts as null and the transaction takes the same path as one without a
    // callback.
    const CallbackGate::Pass pass(gate_);
    const ZEL_TRANS_CALLBACK callback = pass ? trans_callback_.load() : nullptr;
    return deliver_transaction(*reply, callback != nullptr, "transaction callback is null",
                               [&]
                               {
                                   // Runs only after deliver_transaction has made its checks, so
                                   // the callback is set and the header is of the one kind Build
                                   // reads.
                                   sUnifiedTransStruct record{};
                                   assembly_.Build(record);
                                   return callback(&record, reply, transaction_tag_.load());
                               });
}

uint32_t cTCPEntryPoint::process_transaction_ex(sUnifiedTransReply* reply)
{
    const CallbackGate::Pass pass(gate_);
    const ZEL_TRANS_CALLBACK_EX callback = pass ? trans_callback_ex_.load() : nullptr;
    return deliver_transaction(*reply, callback != nullptr, "transaction callback ex is null",
                               [&]
                               {
                                   sUnifiedTransStructEx record{};
                                   assembly_.Build(record);
                                   return process_unified_trans_ex(callback, record, record.permitted_tags,
                                                                   reply, transaction_tag_.load());
                               });
}

// Checks in order that a callback is installed, that the transaction was not dropped and that its
// header is of kind 2, and only then runs the call. The result is the callback's own, or 0 when it
// was not run or threw.
template <typename Call>
uint32_t cTCPEntryPoint::deliver_transaction(sUnifiedTransReply& reply, bool installed, const char* missing,
                                             const Call& call)
{
    // Nothing of this transaction reaches the next one, on every path.
    struct Discard
    {
        TransactionAssembly& assembly;
        // Runs after the return value is set, so the data and tags the record points to stay in
        // place throughout the callback.
        ~Discard() { assembly.Finish(); }
    } const discard{assembly_};

    uint32_t result = 0;
    // This reason stands for a missing callback, for one that threw and for one that returned; the
    // two branches on dropped data and header kind replace it.
    Unanswered why = Unanswered::NOT_PROCESSED;
    if (!installed)
    {
        log("%s", missing);
    }
    else if (assembly_.Dropped())
    {
        log("dropped transaction not delivered");
        why = Unanswered::INVALID_FORMAT;
    }
    else if (assembly_.HeaderKind() != TransactionAssembly::HEADER_EX2)
    {
        log("unknown transaction type");
        // No header at all counts as a malformed transaction; a header of kind 0 or 1 was received
        // properly but cannot be delivered.
        why = assembly_.HeaderKind() == TransactionAssembly::NONE ? Unanswered::INVALID_FORMAT
                                                                  : Unanswered::UNSUPPORTED_HEADER;
    }
    else
    {
        try
        {
            result = call();
        }
        catch (const std::exception& e)
        {
            // A callback that threw may have left the reply half filled, so it is cleared before
            // the reason is applied below.
            ClearReply(reply);
            log("transaction callback failed: %s", e.what());
            notify_error(0, "Transaction callback failed: %s", e.what());
        }
        catch (...)
        {
            ClearReply(reply);
            log("transaction callback failed: unknown exception");
            notify_error(0, "Transaction callback failed: unknown exception");
        }
    }
    CompleteUnanswered(reply, why);
    return result;
}

void cTCPEntryPoint::send_transaction_reply(sUnifiedTransReply& reply)
{
    // A count without its array announces no orders.
    const uint16_t orders = reply.orders != nullptr ? reply.order_count : 0;
    // Zeroed at the start, so reply slots beyond the texts in use go out empty.
    ZELF_TRANS_REPLY_HEADER_EX2 header{};
    header.trans_status = reply.status;
    header.orders_count = orders;
    // The count was filled in by the callback, so it is capped before it serves as an index into
    // the reply texts.
    const int texts = std::min<int>(reply.reply_count, ZEL_REPLY_TEXT_COUNT);
    header.replies_count = static_cast<int16_t>(texts);
    for (int i = 0; i < texts; ++i)
    {
        ZELF_REPLY_DATA& d = header.replies[i];
        d.lang_id = static_cast<int16_t>(reply.replies[i].lang_id);
        // Bounded by the smaller of the two arrays, so neither the read nor the copy runs over. A
        // text that fills the wire field goes without a terminator, and reply_count tells its
        // length.
        const size_t n =
            strnlen(reply.replies[i].text, std::min(WIRE_REPLY_TEXT, sizeof reply.replies[i].text));
        d.reply_count = static_cast<int16_t>(n);
        std::memcpy(d.reply, reply.replies[i].text, n);
    }
    header.gate_reply_time.dwLowDateTime = static_cast<int32_t>(reply.gate_reply_time_low);
    header.gate_reply_time.dwHighDateTime = static_cast<int32_t>(reply.gate_reply_time_high);
    header.error_code = static_cast<int32_t>(reply.error_code);
    header.error_source = static_cast<int16_t>(reply.error_source);
    // Flushed here only when no order follows; otherwise the last order carries the flush.
    sendmsg(N_ZELF_TRANS_REPLY_HEADER_EX2, &header, orders == 0);
    log("sent N_ZELF_TRANS_REPLY_HEADER_EX2");

    for (uint16_t i = 0; i < orders; ++i)
    {
        const sUnifiedTransReply::Order& o = reply.orders[i];
        ZELF_TRANS_REPLY_ORDER_EX2 order{};
        order.id = o.id;
        order.balance = o.balance;
        std::memcpy(order.exchange_code, o.exchange_code, strnlen(o.exchange_code, EXCHANGE_CODE_CHARACTERS));
        // With 3 orders, i = 0 and 1 go unflushed and i = 2 gives 2 + 1 == 3, so the flush comes
        // once, after the whole reply.
        sendmsg(N_ZELF_TRANS_REPLY_ORDER_EX2, &order, i + 1 == orders);
        log("sent N_ZELF_TRANS_REPLY_ORDER_EX2");
    }
    // The library owns the array once the callback has returned.
    delete_unified_transaction_order(reply.orders);
    // Cleared after the release, so that the caller's reply keeps no pointer to freed memory and a
    // repeated send would announce no orders. An array given with a count of 0 is released too.
    reply.orders = nullptr;
    reply.order_count = 0;
}

extern "C"
{

    ZEL_API uint32_t get_sUnifiedTransStructEx_trans_id(const sUnifiedTransStructEx* t)
    {
        return t->trans_id;
    }
    ZEL_API uint32_t get_sAlertEx6_send_type(const void* alert)
    {
        // Copies the first four bytes, so the pointer needs no particular alignment, but it must
        // not be null.
        uint32_t value = 0;
        std::memcpy(&value, alert, sizeof value);
        return value;
    }
    // The plain field readers: one row per field (name, type).
#define ZEL_TRANS_READERS(X)                                                                                 \
    X(mid, uint8_t)                                                                                          \
    X(firm_id, const char*)                                                                                  \
    X(user, uint32_t)                                                                                        \
    X(trans_size, uint32_t)                                                                                  \
    X(trans_data, const uint8_t*)                                                                            \
    X(kill_before, uint16_t)                                                                                 \
    X(perms_array_size, uint16_t)                                                                            \
    X(perms_array, const uint32_t*)                                                                          \
    X(user_name, const char*)                                                                                \
    X(user_name_len, uint16_t)                                                                               \
    X(user_phone, const char*)                                                                               \
    X(user_phone_len, uint16_t)                                                                              \
    X(on_behalf_of_uid, uint32_t)
// The row X(mid, uint8_t) becomes get_sUnifiedTransStructEx_mid, returning t->mid. Pointers read
// this way are good only while the callback runs: they lead into its record or into the collected
// transaction.
#define ZEL_TRANS_READER(field, type)                                                                        \
    ZEL_API type get_sUnifiedTransStructEx_##field(const sUnifiedTransStructEx* t)                           \
    {                                                                                                        \
        return t->field;                                                                                     \
    }
    ZEL_TRANS_READERS(ZEL_TRANS_READER)
#undef ZEL_TRANS_READER
#undef ZEL_TRANS_READERS
    ZEL_API uint16_t get_sUnifiedTransStructEx_permitted_tags_count(const sUnifiedTransStructEx* t)
    {
        // The cast loses nothing for a delivered transaction, whose tags are limited to 65535.
        return t->permitted_tags != nullptr ? static_cast<uint16_t>(t->permitted_tags->count) : 0;
    }
    ZEL_API const sPermsTag* get_sUnifiedTransStructEx_permitted_tag(const sUnifiedTransStructEx* t,
                                                                     uint16_t index)
    {
        // With 3 tags, indexes 0 to 2 give a tag and 3 gives null.
        if (t->permitted_tags == nullptr || index >= t->permitted_tags->count)
            return nullptr;
        return &t->permitted_tags->tags[index];
    }

    ZEL_API sUnifiedTransReply::Order* new_unified_transaction_order(uint64_t count)
    {
        // The parentheses value-initialise the orders, so fields the callback leaves alone hold no
        // garbage.
        return new sUnifiedTransReply::Order[count]();
    }
    ZEL_API void delete_unified_transaction_order(sUnifiedTransReply::Order* orders)
    {
        // Takes only arrays from new_unified_transaction_order, since delete[] must match its
        // new[]; null does nothing. An array left in a reply is released after sending, so the
        // callback must not release it as well.
        delete[] orders;
    }

} // extern "C"
