/*
 * Gives a status to a transaction reply that has none, and empties a reply. CompleteUnanswered
 * picks a row of a constant table by the reason and takes the status from it, then fills the
 * texts, the time and the error source, each only where it is still zero, so details that were set
 * before survive. ClearReply frees the orders and zeroes the whole structure, which brings back
 * the unset state that CompleteUnanswered tests for.
 */
#include "Connection/UnansweredReply.h"

#include <cstdio>
#include <cstring>

#include "System/ProcessUtils.h"

namespace
{
constexpr uint16_t LANG_ENGLISH = 9;
constexpr uint16_t LANG_RUSSIAN = 25;
constexpr uint16_t SOURCE_GATE = 4;

struct OwnReply
{
    Unanswered why;
    char status;
    const char* english;
    const char* russian; // windows-1251
};

// "Транзакция не поддерживается.", "Неверный формат транзакции.",
// "Ошибка при отправке транзакции в торговую систему."
constexpr OwnReply OWN_REPLIES[] = {
    {Unanswered::UNSUPPORTED_HEADER, 'u', "Transaction isn't supported.",
     "\xD2\xF0\xE0\xED\xE7\xE0\xEA\xF6\xE8\xFF \xED\xE5 "
     "\xEF\xEE\xE4\xE4\xE5\xF0\xE6\xE8\xE2\xE0\xE5\xF2\xF1\xFF."},
    {Unanswered::INVALID_FORMAT, 'f', "Transaction format is invalid.",
     "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xF4\xEE\xF0\xEC\xE0\xF2 \xF2\xF0\xE0\xED\xE7\xE0\xEA\xF6\xE8\xE8."},
    {Unanswered::NOT_PROCESSED, 'f', "Error when sending transactions to the trading system.",
     "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xE8 \xEE\xF2\xEF\xF0\xE0\xE2\xEA\xE5 "
     "\xF2\xF0\xE0\xED\xE7\xE0\xEA\xF6\xE8\xE8 "
     "\xE2 \xF2\xEE\xF0\xE3\xEE\xE2\xF3\xFE \xF1\xE8\xF1\xF2\xE5\xEC\xF3."},
};

const OwnReply& ReplyFor(Unanswered why)
{
    for (const OwnReply& r : OWN_REPLIES)
        if (r.why == why)
            return r;
    // A reason without a row of its own gets the last row, so the general NOT_PROCESSED entry has
    // to stay at the end of the table.
    return OWN_REPLIES[sizeof OWN_REPLIES / sizeof OWN_REPLIES[0] - 1];
}

void SetText(sUnifiedTransReply::Text& slot, uint16_t lang, const char* text)
{
    slot.lang_id = lang;
    std::snprintf(slot.text, sizeof slot.text, "%s", text);
}
} // namespace

void CompleteUnanswered(sUnifiedTransReply& reply, Unanswered why)
{
    if (reply.status != 0)
        return;
    const OwnReply& own = ReplyFor(why);
    reply.status = static_cast<int8_t>(own.status);
    if (reply.reply_count == 0)
    {
        SetText(reply.replies[0], LANG_ENGLISH, own.english);
        SetText(reply.replies[1], LANG_RUSSIAN, own.russian);
        reply.reply_count = 2;
    }
    if (reply.gate_reply_time_low == 0 && reply.gate_reply_time_high == 0)
    {
        // The 64-bit time is split over two 32-bit fields: 0x01DA000000000010 gives low 0x00000010
        // and high 0x01DA0000.
        const uint64_t ticks = file_time_now();
        reply.gate_reply_time_low = static_cast<uint32_t>(ticks & 0xFFFFFFFFu);
        reply.gate_reply_time_high = static_cast<uint32_t>(ticks >> 32);
    }
    if (reply.error_source == 0)
        reply.error_source = SOURCE_GATE;
}

void ClearReply(sUnifiedTransReply& reply)
{
    // The orders go first, because the memset wipes the member that leads to them.
    delete_unified_transaction_order(reply.orders);
    std::memset(&reply, 0, sizeof reply);
}
