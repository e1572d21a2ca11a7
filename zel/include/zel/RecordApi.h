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
// and RecordApiExtras.def.

#include <stdint.h>

#include <cstring>
#include <type_traits>

#include "zel/Connection.h"
#include "zel/MessageRecords.h"
#include "zel/WireRecords.h"

// The books are objects of the library, reached only through their functions.
struct sOrderBookEx4;
struct sQuoteBookEx3;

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

} // extern "C"

// The generic clearing of a plain record: every byte 0, defaults included (zero_<record> applies them).
template <typename R> inline void zero_s(R* record)
{
    static_assert(std::is_trivially_copyable_v<R>, "zero_s clears plain records only");
    std::memset(static_cast<void*>(record), 0, sizeof(R));
}
