// Record functions with a rule of their own: reason lists, per-language descriptions, one-character
// and converted fields, and the tests of text fields.

#include <cstring>

#include "RecordApi/Text.h"
#include "zel/RecordApi.h"

namespace
{

constexpr uint16_t LANG_ENGLISH = 9;
constexpr uint16_t LANG_RUSSIAN = 25;

// Appends one reason to a counted list of N: the count before, and nothing stored when the list is
// full (or its count is not a valid one).
template <typename Entry, size_t N, typename Text>
uint32_t PushReason(int16_t& count, Entry (&entries)[N], Text Entry::*text, uint16_t lang_id,
                    const char* reason)
{
    // The count doubles as the index of the next free entry, and its value on entry is also the
    // result.
    const int16_t before = count;
    // A result equal to the capacity means the list was full: with N = 4 and a count of 4 nothing
    // is written and 4 comes back. The step through uint16_t keeps a negative count from spreading
    // its sign, so -1 answers 65535 rather than 4294967295.
    if (before < 0 || before >= static_cast<int16_t>(N))
        return static_cast<uint32_t>(static_cast<uint16_t>(before));
    Entry& entry = entries[before];
    // Stored as given, for languages other than the two constants above as well; PushDescription,
    // by contrast, picks its field by the language.
    entry.lang_id = static_cast<int16_t>(lang_id);
    ::zel::recordapi::CopyText(entry.*text, reason);
    // Raised only after the entry is filled, so the count covers filled entries.
    count = static_cast<int16_t>(before + 1);
    return static_cast<uint32_t>(before);
}

// A language other than these two leaves both fields as they were, and the caller gets no sign of
// it. A second text for the same language replaces the first.
template <size_t N> void PushDescription(char (&ru)[N], char (&en)[N], const char* text, uint16_t lang_id)
{
    if (lang_id == LANG_ENGLISH)
        ::zel::recordapi::CopyText(en, text);
    else if (lang_id == LANG_RUSSIAN)
        ::zel::recordapi::CopyText(ru, text);
}
} // namespace

extern "C"
{

    ZEL_API uint32_t set_sNegDealEx13_reject_reason(sNegDealEx13* record, uint16_t lang_id, const char* text)
    {
        // The member pointer tells the shared template which text to fill, because the two kinds
        // of reason entry name that field differently.
        return PushReason(record->reject_reason_count, record->reject_reason,
                          &ZELF_ORDER_REJECT_REASON::reject_reason, lang_id, text);
    }

    ZEL_API uint32_t set_sOrderEx14_push_reject_reason(sOrderEx14* record, uint16_t lang_id, const char* text)
    {
        return PushReason(record->reject_reason_count, record->reject_reason,
                          &ZELF_ORDER_REJECT_REASON::reject_reason, lang_id, text);
    }

    ZEL_API uint32_t set_sUsTradeEx11_cancel_reason(sUsTradeEx11* record, uint16_t lang_id, const char* text)
    {
        return PushReason(record->cancel_reason_count, record->cancel_reason,
                          &ZELF_CANCEL_REASON::cancel_reason, lang_id, text);
    }

    ZEL_API void set_sUsTradeEx11_benchmark_value(sUsTradeEx11* record, int64_t mantissa, int16_t scale)
    {
        // Mantissa and scale are stored as passed, without normalizing one against the other.
        record->benchmark_value.scaled_value = mantissa;
        record->benchmark_value.scale = scale;
    }

    ZEL_API void set_sPositionEx5_push_description(sPositionEx5* record, const char* text, uint16_t lang_id)
    {
        PushDescription(record->description_ru, record->description_en, text, lang_id);
    }

    ZEL_API void set_sTrdAccEx4_push_description(sTrdAccEx4* record, const char* text, uint16_t lang_id)
    {
        PushDescription(record->description_ru, record->description_en, text, lang_id);
    }

    ZEL_API char set_sAccountBalanceEx4_firmuse(sAccountBalanceEx4* record, const char* text)
    {
        // Only the first character is kept. An empty text stores 0 and returns '\0'; the text
        // itself must not be null.
        record->firmuse = static_cast<uint8_t>(text[0]);
        return text[0];
    }

    ZEL_API bool is_sFClientLimitEx5_firmid_set(const sFClientLimitEx5* record)
    {
        // A null record counts as not set.
        return record != nullptr && record->firmid[0] != '\0';
    }

    ZEL_API bool is_sFClientLimitEx5_trdaccid_set(const sFClientLimitEx5* record)
    {
        return record->trdaccid[0] != '\0';
    }

    ZEL_API void set_sQuoteEx5_quotenum(sQuoteEx5* record, uint64_t number)
    {
        // A double holds whole numbers exactly up to 2^53; above that the nearest one it can hold
        // is stored, so 9007199254740993 becomes 9007199254740992.
        record->quotenum = static_cast<double>(number);
    }

} // extern "C"
