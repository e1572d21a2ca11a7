#pragma once
// The message layout table that the client library hands to the network library, and the type codes
// its layouts are written in. Shared by zel (which owns the table), xw_proto (which marshals by it)
// and the simulator; plain C types, so the table can cross the C interface of both libraries.

#include <cstdint>

extern "C"
{

    // One entry of the layout table: message id, layout (type-code array, see below), protocol level.
    // An entry whose id is 0 ends the table.
    struct X_MTABLE_TYPE
    {
        uint32_t id;
        int64_t* layout;
        int16_t level;
    };

    // One entry of the message handler table: message id and the handler called with the id and the
    // decoded record (its result is ignored). An entry whose id is 0 ends the table.
    typedef int (*X_MESSAGE_HANDLER)(uint16_t id, void* record);
    struct X_WTABLE_TYPE
    {
        uint32_t id;
        X_MESSAGE_HANDLER handler;
    };

} // extern "C"

// A layout is an array of signed 64-bit words: word 0 holds the layout's alignment (written when the
// table is prepared), the type codes follow, and a 0 word ends it. A word that is none of the codes
// below is the address of another layout array: a nested record.
namespace xw_proto
{

inline constexpr int64_t CODE_END = 0;
inline constexpr int64_t CODE_BYTE = 1;  // one byte
inline constexpr int64_t CODE_INT16 = 2; // 16-bit integer, native at an even offset
inline constexpr int64_t CODE_INT32 = 4; // 32-bit integer, native at a multiple of 4
inline constexpr int64_t CODE_CHAR = 7;  // one text character (code-page converted on the wire)
inline constexpr int64_t CODE_INT64 = 8; // 64-bit integer or double, native at a multiple of 8
inline constexpr int64_t CODE_RECORD_LIST =
    9; // counted list of nested records (count, capacity, layout); unused

inline constexpr int64_t MAX_ARRAY_LENGTH = 999;

// -N, element code: N consecutive elements (N from 1 to 999).
constexpr int64_t FixedArrayCode(int64_t n)
{
    return -n;
}
// -(1000+N), element code: 16-bit count, then room for N elements (N from 1 to 999).
constexpr int64_t CountedListCode(int64_t n)
{
    return -(1000 + n);
}

constexpr bool IsFixedArrayCode(int64_t code)
{
    return code <= -1 && code >= -MAX_ARRAY_LENGTH;
}
constexpr bool IsCountedListCode(int64_t code)
{
    return code <= -1001 && code >= -(1000 + MAX_ARRAY_LENGTH);
}
// Element count of an array or list code.
constexpr int64_t ArrayLength(int64_t code)
{
    return IsCountedListCode(code) ? -code - 1000 : -code;
}
// True for the scalar codes 1, 2, 4, 7, 8.
constexpr bool IsScalarCode(int64_t code)
{
    return code == CODE_BYTE || code == CODE_INT16 || code == CODE_INT32 || code == CODE_CHAR ||
           code == CODE_INT64;
}

} // namespace xw_proto
