// The plain records of the record API, generated from the tables: lifecycle, field setters and the
// standard sender of each record (PlainRecords.def, RecordSetters.def).

#include <cstring>
#include <new>
#include <type_traits>

#include "RecordApi/ClearBytes.h"
#include "RecordApi/RecordDump.h"
#include "RecordApi/RecordSend.h"
#include "RecordApi/Text.h"
#include "zel/RecordApi.h"

namespace zel::recordapi
{
namespace
{
// The dump a DUMP sender writes, per record.
template <typename R> std::string (*const DumpOf)(const void*) = nullptr;
// Records without a specialisation keep the null pointer of the primary template, and that null is
// what their sender passes on. The functions take const void* and cast it back, so the compiler
// does not notice a record paired with the wrong dump. A specialisation has to stand before the
// first use of DumpOf for its record, which is in the senders at the end.
template <> std::string (*const DumpOf<sOrderEx14>)(const void*) = DumpOrder;
template <> std::string (*const DumpOf<sPositionEx5>)(const void*) = DumpPosition;
template <> std::string (*const DumpOf<sTrdAccEx4>)(const void*) = DumpTradeAccount;
template <> std::string (*const DumpOf<sTransHeaderEx2>)(const void*) = DumpTransHeaderEx2;
template <> std::string (*const DumpOf<sTransHeaderEx3>)(const void*) = DumpTransHeaderEx3;

// Terminates the texts that the record's sender cuts in the caller's record (none for most records).
template <typename R> void PrepareForSend(const R*) {}
// Overload resolution picks between the two versions: a pointer to const takes the empty one
// above, a pointer to a mutable record takes this one and has its texts changed in place.
template <typename R> void PrepareForSend(R* record)
{
// Each table row turns into an if constexpr. Rows of other records are discarded without being
// instantiated, so they may name fields that R does not have.
#define ZEL_RECORD_SEND_CHOP(RD, field)                                                                      \
    if constexpr (std::is_same_v<R, RD>)                                                                     \
        Chop(record->field);
#include "zel/PlainRecords.def"
    (void)record;
}

// Stores the record's defaults after a clear (all of them) or an allocation (those marked ON_NEW).
template <typename R> void ApplyDefaults(R& record, bool allocation)
{
// A row not marked ON_NEW takes effect on a clear alone: after new_ its field still holds whatever
// the memory held, after zero_ it holds the default.
#define ZEL_RECORD_DEFAULT(RD, field, value, ON_NEW)                                                         \
    if constexpr (std::is_same_v<R, RD>)                                                                     \
    {                                                                                                        \
        if (!allocation || (ON_NEW))                                                                         \
            record.field = (value);                                                                          \
    }
#include "zel/PlainRecords.def"
    (void)record;
    (void)allocation;
}

// The bytes are left as allocated: callers clear the record before filling it.
template <typename R, typename Alloc> R* NewRecord()
{
    // Alloc sets the size of the block and may be larger than R, never smaller. No constructor
    // runs, so this suits plain data records and not ones that own memory.
    static_assert(sizeof(Alloc) >= sizeof(R) && alignof(Alloc) >= alignof(R));
    R* record = static_cast<R*>(::operator new(sizeof(Alloc)));
    ApplyDefaults(*record, true);
    return record;
}

template <typename R> void ZeroRecord(R* record)
{
    // The clear has to come first, or it would wipe the defaults. Its length is sizeof(R), so when
    // Alloc is larger the bytes behind R are not covered.
    ClearBytes(record, sizeof(R));
    ApplyDefaults(*record, false);
}

// Pairs with the raw ::operator new of NewRecord and runs no destructor.
template <typename R> void DeleteRecord(R* record)
{
    ::operator delete(static_cast<void*>(record));
}

// The setter kind of a row against the member it stores: a table that disagrees with the catalogue
// does not build.
template <typename F, int KIND, size_t N> constexpr bool KindMatches()
{
    // Integers are matched by size and not by sign, so an int16_t and a uint16_t member both pass
    // as kind 2. Texts must have exactly N characters; N plays no part in the other kinds.
    if constexpr (KIND == 1)
        return std::is_integral_v<F> && sizeof(F) == 1;
    else if constexpr (KIND == 2)
        return std::is_integral_v<F> && sizeof(F) == 2;
    else if constexpr (KIND == 4)
        return std::is_integral_v<F> && sizeof(F) == 4;
    else if constexpr (KIND == 8)
        return std::is_integral_v<F> && sizeof(F) == 8;
    else if constexpr (KIND == 'd')
        return std::is_same_v<F, double>;
    else if constexpr (KIND == 't')
        return std::is_same_v<F, char[N]>;
    else
        return std::is_same_v<F, ZELF_FILETIME>;
}
// The table's KIND word is pasted onto ZEL_KIND_CODE_ to reach these values. PAIR and PAIR_WORDS
// share a code because both store a ZELF_FILETIME and differ just in the arguments their setters
// take.
#define ZEL_KIND_CODE_I8 1
#define ZEL_KIND_CODE_I16 2
#define ZEL_KIND_CODE_I32 4
#define ZEL_KIND_CODE_I64 8
#define ZEL_KIND_CODE_DOUBLE 'd'
#define ZEL_KIND_CODE_TEXT 't'
#define ZEL_KIND_CODE_PAIR 'p'
#define ZEL_KIND_CODE_PAIR_WORDS 'p'
// First pass over the setter table: it produces checks and no functions. The message is put
// together from the row, so a failed build names the setter.
#define ZEL_SETTER(R, name, field, KIND, N)                                                                  \
    static_assert(KindMatches<decltype(R::field), ZEL_KIND_CODE_##KIND, N>(), "setter kind of " #R "_" #name);
#include "zel/RecordSetters.def"
} // namespace
} // namespace zel::recordapi

using namespace zel::recordapi;

extern "C"
{

// One row yields four exported functions: new_, zero_, delete_ and the sender, whose full name
// comes from the row. SenderArg chooses the pointer type and with it the PrepareForSend overload.
// That call has to precede SendRecord, which is handed the same record.
#define ZEL_PLAIN_RECORD(R, ALLOC, message, sender, logName, LOG)                                            \
    ZEL_API R* new_##R()                                                                                     \
    {                                                                                                        \
        return NewRecord<R, ALLOC>();                                                                        \
    }                                                                                                        \
    ZEL_API void zero_##R(R* record)                                                                         \
    {                                                                                                        \
        ZeroRecord(record);                                                                                  \
    }                                                                                                        \
    ZEL_API void delete_##R(R* record)                                                                       \
    {                                                                                                        \
        DeleteRecord(record);                                                                                \
    }                                                                                                        \
    ZEL_API uint32_t sender(uint32_t handle, ::zel::SenderArg<R> record)                                     \
    {                                                                                                        \
        PrepareForSend(record);                                                                              \
        return SendRecord(handle, message, record, logName, LogMode::LOG, DumpOf<R>);                        \
    }
#include "zel/PlainRecords.def"

// The parameter takes the member's declared type, sign and width included, so the store itself
// converts nothing.
#define ZEL_SETTER_DEF_SCALAR(R, name, field)                                                                \
    ZEL_API void set_##R##_##name(R* record, decltype(R::field) value)                                       \
    {                                                                                                        \
        record->field = value;                                                                               \
    }
// The scalar kinds share one body. After pasting, the preprocessor scans the result again,
// replaces the kind's name with ZEL_SETTER_DEF_SCALAR and then expands that with the row's
// arguments.
#define ZEL_SETTER_DEF_I8 ZEL_SETTER_DEF_SCALAR
#define ZEL_SETTER_DEF_I16 ZEL_SETTER_DEF_SCALAR
#define ZEL_SETTER_DEF_I32 ZEL_SETTER_DEF_SCALAR
#define ZEL_SETTER_DEF_I64 ZEL_SETTER_DEF_SCALAR
#define ZEL_SETTER_DEF_DOUBLE ZEL_SETTER_DEF_SCALAR
#define ZEL_SETTER_DEF_TEXT(R, name, field)                                                                  \
    ZEL_API void set_##R##_##name(R* record, const char* text)                                               \
    {                                                                                                        \
        ::zel::recordapi::CopyText(record->field, text);                                                     \
    }
// Copies both halves in one assignment; the pointer is dereferenced unchecked and must not be
// null.
#define ZEL_SETTER_DEF_PAIR(R, name, field)                                                                  \
    ZEL_API void set_##R##_##name(R* record, const ZELF_FILETIME* pair)                                      \
    {                                                                                                        \
        record->field = *pair;                                                                               \
    }
// For callers that hold the two halves apart. The casts keep the bits and change just the sign: a
// high word of 0xFFFFFFFF is stored as -1.
#define ZEL_SETTER_DEF_PAIR_WORDS(R, name, field)                                                            \
    ZEL_API void set_##R##_##name(R* record, uint32_t low, uint32_t high)                                    \
    {                                                                                                        \
        record->field.dwLowDateTime = static_cast<int32_t>(low);                                             \
        record->field.dwHighDateTime = static_cast<int32_t>(high);                                           \
    }
// Second pass over the same table, now defining the setters. N is dropped here because the checks
// above have already compared it with the field.
#define ZEL_SETTER(R, name, field, KIND, N) ZEL_SETTER_DEF_##KIND(R, name, field)
#include "zel/RecordSetters.def"

} // extern "C"
