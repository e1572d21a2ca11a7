// The security descriptions of the record API, generated from DescriptionRecords.def: lifecycle, byte
// copies, per-language names, legs and the senders with and without the list brackets. Their field
// setters come with the plain records' (DescriptionSetters.def).

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "RecordApi/ClearBytes.h"
#include "RecordApi/RecordSend.h"
#include "RecordApi/Text.h"
#include "zel/Catalog.h"
#include "zel/RecordApi.h"

namespace
{
using zel::recordapi::ClearBytes;
using zel::recordapi::CopyText;
using zel::recordapi::LogMode;
using zel::recordapi::SendControlHeld;
using zel::recordapi::SendRecordHeld;
using zel::recordapi::WithOpenSlot;

// The control codes by their functions' names (CODE_BEGIN_LIST_MAGIC, CODE_END_LIST_MAGIC, ...).
#define ZEL_CONTROL(function, code) constexpr uint16_t CODE_##function = code;
#include "zel/ControlCodes.def"

// The bytes are left as allocated: callers clear the description before filling it.
template <typename R> R* NewDescription()
{
    return static_cast<R*>(::operator new(sizeof(R)));
}

template <typename R> R* CopyDescription(const R* record)
{
    R* copy = NewDescription<R>();
    std::memcpy(static_cast<void*>(copy), record, sizeof(R));
    return copy;
}

// The entries a fixed list holds: its count, read as 0 when negative and as the room when beyond it.
template <size_t N> int16_t HeldEntries(int16_t count)
{
    return std::clamp<int16_t>(count, 0, static_cast<int16_t>(N));
}

// Claims the next entry of a fixed list of N: the entry, or null (the count is left) when the list is
// full or its count is not a valid one.
template <typename Entry, size_t N> Entry* NextEntry(int16_t& count, Entry (&entries)[N])
{
    if (count < 0 || count >= static_cast<int16_t>(N))
        return nullptr;
    return &entries[count++];
}

// The answer of a push: 0 when stored, else the count the list kept.
uint32_t PushAnswer(bool stored, int16_t count)
{
    return stored ? 0u : static_cast<uint32_t>(static_cast<uint16_t>(count));
}

template <typename R>
uint32_t PushName(R* record, uint16_t lang_id, const char* short_name, const char* full_name)
{
    ZELF_SECURITY_I18N_NAME* entry = NextEntry(record->names_count, record->names);
    if (entry != nullptr)
    {
        entry->lang_id = static_cast<int16_t>(lang_id);
        CopyText(entry->short_name, short_name);
        CopyText(entry->full_name, full_name);
    }
    return PushAnswer(entry != nullptr, record->names_count);
}

template <typename R>
uint32_t PushLeg(R* record, const char* class_code, const char* sec_code, const char* cfi, int64_t ratio,
                 uint16_t side, uint32_t settle_date)
{
    ZELF_MULTILEG_SEC_DESC_LEG_DESC* leg = NextEntry(record->legs_count, record->legs);
    if (leg != nullptr)
    {
        CopyText(leg->class_code, class_code);
        CopyText(leg->sec_code, sec_code);
        CopyText(leg->CFI, cfi);
        leg->ratio_qty = ratio;
        leg->leg_side = side;
        leg->settle_date = settle_date;
    }
    return PushAnswer(leg != nullptr, record->legs_count);
}

template <typename R> constexpr bool HAS_LEGS = requires(R r)
{
    r.legs_count;
};

// The description, then each held name (message 145) and leg (message 146), each a standard send of
// its own; the first failure ends the sequence. The caller holds the slot and entry locks.
template <typename R>
uint32_t SendNoListHeld(cTCPEntryPoint& entry, const R* record, uint16_t message, const char* logName)
{
    uint32_t result = SendRecordHeld(entry, message, record, logName, LogMode::SHORT, nullptr);
    const int16_t names = HeldEntries<ZEL_RECORD_NAMES_CAPACITY>(record->names_count);
    for (int16_t i = 0; result == ZEL_OK && i < names; ++i)
        result = SendRecordHeld(entry, N_ZELF_SECURITY_I18N_NAME, &record->names[i], "sec_i18n_name",
                                LogMode::SHORT, nullptr);
    if constexpr (HAS_LEGS<R>)
    {
        const int16_t legs = HeldEntries<ZEL_RECORD_LEGS_CAPACITY>(record->legs_count);
        for (int16_t i = 0; result == ZEL_OK && i < legs; ++i)
            result = SendRecordHeld(entry, N_ZELF_MULTILEG_SEC_DESC_LEG_DESC, &record->legs[i],
                                    "sec_multileg_sec_desc_leg_desc", LogMode::SHORT, nullptr);
    }
    return result;
}

// The description without the list brackets, under one hold of the slot.
template <typename R>
uint32_t SendNoList(uint32_t handle, const R* record, uint16_t message, const char* logName)
{
    return WithOpenSlot(handle, [&](cTCPEntryPoint& entry)
                        { return SendNoListHeld(entry, record, message, logName); });
}

// The messages of a description inside the list brackets, in the order SendInList sends them: the
// begin-list message, the description, its held names and legs, the end-list message.
inline constexpr size_t IN_LIST_MESSAGES = 3 + ZEL_RECORD_NAMES_CAPACITY + ZEL_RECORD_LEGS_CAPACITY;
template <typename R>
[[gnu::always_inline]] inline uint32_t InListMessages(const R* record, uint16_t message,
                                                      xw_message (&messages)[IN_LIST_MESSAGES])
{
    uint32_t n = 0;
    messages[n++] = {zel::recordapi::ControlMessageOf(CODE_BEGIN_LIST_MAGIC), nullptr};
    messages[n++] = {message, record};
    const int16_t names = HeldEntries<ZEL_RECORD_NAMES_CAPACITY>(record->names_count);
    for (int16_t i = 0; i < names; ++i)
        messages[n++] = {N_ZELF_SECURITY_I18N_NAME, &record->names[i]};
    if constexpr (HAS_LEGS<R>)
    {
        const int16_t legs = HeldEntries<ZEL_RECORD_LEGS_CAPACITY>(record->legs_count);
        for (int16_t i = 0; i < legs; ++i)
            messages[n++] = {N_ZELF_MULTILEG_SEC_DESC_LEG_DESC, &record->legs[i]};
    }
    messages[n++] = {zel::recordapi::ControlMessageOf(CODE_END_LIST_MAGIC), nullptr};
    return n;
}

// SendInList's messages one by one, each with its log line and flush: the caller holds the slot and
// entry locks. Out of line: the flattened sender keeps only its one call of the network library.
template <typename R>
[[gnu::noinline]] uint32_t SendInListOneByOne(cTCPEntryPoint& entry, const R* record, uint16_t message,
                                              const char* logName)
{
    uint32_t result = SendControlHeld(entry, CODE_BEGIN_LIST_MAGIC);
    if (result == ZEL_OK)
        result = SendNoListHeld(entry, record, message, logName);
    if (result == ZEL_OK)
        result = SendControlHeld(entry, CODE_END_LIST_MAGIC);
    return result;
}

// Inside the begin-list and end-list control messages (sent as send_BEGIN_LIST_MAGIC and
// send_END_LIST_MAGIC send them), under one hold of the slot; the first failure ends it. When nothing
// is logged or flushed between them, they go to the network library in one call.
template <typename R>
[[gnu::flatten]] uint32_t SendInList(uint32_t handle, const R* record, uint16_t message, const char* logName)
{
    return WithOpenSlot(handle,
                        [&](cTCPEntryPoint& entry)
                        {
                            xw_message messages[IN_LIST_MESSAGES];
                            const uint32_t count = InListMessages(record, message, messages);
                            uint32_t result = ZEL_OK;
                            if (entry.send_held_at_once(messages, count, result))
                                return result;
                            return SendInListOneByOne(entry, record, message, logName);
                        });
}
} // namespace

extern "C"
{

#define ZEL_DESCRIPTION_LEGS_0(R)
#define ZEL_DESCRIPTION_LEGS_1(R)                                                                            \
    ZEL_API uint32_t push_back_##R##_leg(R* record, const char* class_code, const char* sec_code,            \
                                         const char* cfi, int64_t ratio, uint16_t side,                      \
                                         uint32_t settle_date)                                               \
    {                                                                                                        \
        return PushLeg(record, class_code, sec_code, cfi, ratio, side, settle_date);                         \
    }
#define ZEL_DESCRIPTION(R, message, logName, LEGS)                                                           \
    ZEL_API R* new_##R()                                                                                     \
    {                                                                                                        \
        return NewDescription<R>();                                                                          \
    }                                                                                                        \
    ZEL_API void zero_##R(R* record)                                                                         \
    {                                                                                                        \
        static_assert(std::is_trivially_copyable_v<R>);                                                      \
        ClearBytes(record, sizeof(R));                                                                       \
    }                                                                                                        \
    ZEL_API void delete_##R(R* record)                                                                       \
    {                                                                                                        \
        ::operator delete(static_cast<void*>(record));                                                       \
    }                                                                                                        \
    ZEL_API R* copy_##R(const R* record)                                                                     \
    {                                                                                                        \
        return CopyDescription(record);                                                                      \
    }                                                                                                        \
    ZEL_API uint32_t push_##R##_name(R* record, uint16_t lang_id, const char* short_name,                    \
                                     const char* full_name)                                                  \
    {                                                                                                        \
        return PushName(record, lang_id, short_name, full_name);                                             \
    }                                                                                                        \
    ZEL_API uint32_t send_##R##_no_list(uint32_t handle, const R* record)                                    \
    {                                                                                                        \
        return SendNoList(handle, record, message, logName);                                                 \
    }                                                                                                        \
    ZEL_API uint32_t send_##R(uint32_t handle, const R* record)                                              \
    {                                                                                                        \
        return SendInList(handle, record, message, logName);                                                 \
    }                                                                                                        \
    ZEL_DESCRIPTION_LEGS_##LEGS(R)
#include "zel/DescriptionRecords.def"

    ZEL_API void set_sBondSecDescEx4_accruedint(sBondSecDescEx4* record, int64_t mantissa, int16_t scale)
    {
        record->desc.accruedint.scaled_value = mantissa;
        record->desc.accruedint.scale = scale;
    }

} // extern "C"
