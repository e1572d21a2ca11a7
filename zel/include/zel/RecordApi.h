#pragma once
// The record API of libzel.so for the plain records, the books and the control codes.
//
// A caller creates a record with new_<record> (its bytes are not cleared: call zero_<record> first),
// fills it with set_<record>_<field>, sends it on a connection handle any number of times with its
// sender and frees it with delete_<record> (null accepted). Texts are cut silently at their capacity;
// a full list ignores further entries. Senders answer 0 sent, 2 the handle names no open slot (also a
// handle of 1024 or more), 3 the network send failed (the error handler was called), 8 no transport.
// Allocation failure raises std::bad_alloc to the caller (the library is C++ and so is its caller).
//
// Every function here comes from the tables PlainRecords.def, RecordSetters.def, ControlCodes.def
// and RecordApiExtras.def; the descriptions' from DescriptionRecords.def, DescriptionSetters.def and
// DescriptionExtras.def.

#include <stdint.h>

#include <cstring>
#include <type_traits>

#include "zel/Connection.h"
#include "zel/MessageRecords.h"
#include "zel/WireRecords.h"

// The books are objects of the library, reached only through their functions.
struct sOrderBookEx4;
struct sQuoteBookEx3;

// Parameter descriptions, class descriptions and the description pack are objects of the library too.
struct sParDescEx;
struct sClassParUnitedDescEx;
struct sSecDescPack;

// The presence mask of current parameter values as two 64-bit halves.
struct sMaskParts
{
    uint64_t lo; // mask bytes 0 to 7
    uint64_t hi; // mask bytes 8 to 15
};

// Caller blocks of the older derivatives senders: texts of 13 characters, NUL-terminated.
struct sFClientLimitDelBlock
{
    char firm[13];
    char account[13];
    uint16_t limit_type;
};
struct sFClientKgoBlock
{
    char firm[13];
    char account[13];
    uint16_t limit_type;
    double value;
};
struct sFClientValueBlock
{
    char firm[13];
    char account[13];
    char security[13];
    double value;
};

namespace zel
{
// True for a record whose sender terminates texts of the caller's record before sending.
template <typename R> constexpr bool SenderCutsTexts()
{
#define ZEL_RECORD_SEND_CHOP(RD, field)                                                                      \
    if constexpr (std::is_same_v<R, RD>)                                                                     \
        return true;
#include "zel/PlainRecords.def"
    return false;
}
// The record argument of a record's sender: changeable only where the sender cuts its texts.
template <typename R> using SenderArg = std::conditional_t<SenderCutsTexts<R>(), R*, const R*>;
} // namespace zel

extern "C"
{

// new_ (not cleared), zero_ (all bytes 0 and the record's defaults), delete_ and the sender of each record.
#define ZEL_PLAIN_RECORD(R, ALLOC, message, sender, logName, LOG)                                            \
    ZEL_API R* new_##R();                                                                                    \
    ZEL_API void zero_##R(R* record);                                                                        \
    ZEL_API void delete_##R(R* record);                                                                      \
    ZEL_API uint32_t sender(uint32_t handle, ::zel::SenderArg<R> record);
#include "zel/PlainRecords.def"

// One setter per row: the value as given, a text cut at its capacity, a date-and-time pair.
#define ZEL_SETTER_DECL_SCALAR(R, name, field)                                                               \
    ZEL_API void set_##R##_##name(R* record, decltype(R::field) value);
#define ZEL_SETTER_DECL_I8 ZEL_SETTER_DECL_SCALAR
#define ZEL_SETTER_DECL_I16 ZEL_SETTER_DECL_SCALAR
#define ZEL_SETTER_DECL_I32 ZEL_SETTER_DECL_SCALAR
#define ZEL_SETTER_DECL_I64 ZEL_SETTER_DECL_SCALAR
#define ZEL_SETTER_DECL_DOUBLE ZEL_SETTER_DECL_SCALAR
#define ZEL_SETTER_DECL_TEXT(R, name, field) ZEL_API void set_##R##_##name(R* record, const char* text);
#define ZEL_SETTER_DECL_PAIR(R, name, field)                                                                 \
    ZEL_API void set_##R##_##name(R* record, const ZELF_FILETIME* pair);
#define ZEL_SETTER_DECL_PAIR_WORDS(R, name, field)                                                           \
    ZEL_API void set_##R##_##name(R* record, uint32_t low, uint32_t high);
#define ZEL_SETTER(R, name, field, KIND, N) ZEL_SETTER_DECL_##KIND(R, name, field)
#include "zel/RecordSetters.def"

// send_<NAME>(handle): vsend_magic with the function's fixed control code.
#define ZEL_CONTROL(function, code) ZEL_API uint32_t send_##function(uint32_t handle);
#include "zel/ControlCodes.def"

#define ZEL_EXTRA(result, name, arguments) ZEL_API result name arguments;
#include "zel/RecordApiExtras.def"

// Security descriptions: lifecycle, copy, names, legs, the senders with and without the list brackets
// and the pack's push. push_R_name answers 0 when stored, the count (3) when the list was full; so does
// push_back_R_leg with its 10 legs.
#define ZEL_DESCRIPTION_LEGS_0(R)
#define ZEL_DESCRIPTION_LEGS_1(R)                                                                            \
    ZEL_API uint32_t push_back_##R##_leg(R* record, const char* class_code, const char* sec_code,            \
                                         const char* cfi, int64_t ratio, uint16_t side,                      \
                                         uint32_t settle_date);
#define ZEL_DESCRIPTION(R, message, logName, LEGS)                                                           \
    ZEL_API R* new_##R();                                                                                    \
    ZEL_API void zero_##R(R* record);                                                                        \
    ZEL_API void delete_##R(R* record);                                                                      \
    ZEL_API R* copy_##R(const R* record);                                                                    \
    ZEL_API uint32_t push_##R##_name(R* record, uint16_t lang_id, const char* short_name,                    \
                                     const char* full_name);                                                 \
    ZEL_API uint32_t send_##R##_no_list(uint32_t handle, const R* record);                                   \
    ZEL_API uint32_t send_##R(uint32_t handle, const R* record);                                             \
    ZEL_API void push_back_##R(sSecDescPack* pack, const R* record);                                         \
    ZEL_DESCRIPTION_LEGS_##LEGS(R)
#include "zel/DescriptionRecords.def"
#undef ZEL_DESCRIPTION_LEGS_0
#undef ZEL_DESCRIPTION_LEGS_1

#define ZEL_EXTRA(result, name, arguments) ZEL_API result name arguments;
#include "zel/DescriptionExtras.def"

} // extern "C"

// The generic clearing of a plain record: every byte 0, defaults included (zero_<record> applies them).
template <typename R> inline void zero_s(R* record)
{
    static_assert(std::is_trivially_copyable_v<R>, "zero_s clears plain records only");
    std::memset(static_cast<void*>(record), 0, sizeof(R));
}
