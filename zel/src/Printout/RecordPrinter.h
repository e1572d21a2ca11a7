#pragma once
// The one interpreter that prints a wire record from its description, the counted-array forms and the
// record printer of every wire record (operator<< over the record's type).

#include <cstdint>

#include "Printout/OutputStream.h"
#include "Printout/PrintDescription.h"
#include "zel/WireRecords.h"

#pragma GCC visibility push(hidden)

inline namespace zel_internal
{
namespace printout
{

// Writes the record's fields by its description. Texts are read up to their NUL but never beyond
// their field, and arrays print their stored count but never more elements than their room.
void PrintRecordFields(memutil::OutputStream& stream, const PrintRecord& description, const void* record);

// The layout of each wire record type.
template <typename R> struct LayoutOf;
#define ZEL_LAYOUT_BEGIN(L)                                                                                  \
    template <> struct LayoutOf<L>                                                                           \
    {                                                                                                        \
        static constexpr zel::catalog::LayoutId id = zel::catalog::LayoutId::L;                              \
    };
#include "zel/Layouts.def"

} // namespace printout
} // namespace zel_internal

namespace memutil
{
inline namespace zel_internal
{

// Counted arrays: name, "=<", the count unless 0, then the first count items each in "<" and ">" (at
// most `room` of them), then ">".
void TplDataPrintout(OutputStream& stream, const char* name, const int* items, int count,
                     int room = 0x7FFFFFFF);
void TplDataPrintout(OutputStream& stream, const char* name, const unsigned int* items, int count,
                     int room = 0x7FFFFFFF);
void TplDataPrintout(OutputStream& stream, const char* name, const double* items, int count,
                     int room = 0x7FFFFFFF);
// Character buffers: name, "=<", the count and a blank unless 0, the first count bytes with "\\" doubled and
// bytes below 0x20 and 0x7F as "\XX", then ">".
void TplDataPrintout(OutputStream& stream, const char* name, const char* bytes, int count,
                     int room = 0x7FFFFFFF);
inline void TplDataPrintout(OutputStream& stream, const char* name, const unsigned char* bytes, int count,
                            int room = 0x7FFFFFFF)
{
    TplDataPrintout(stream, name, reinterpret_cast<const char*>(bytes), count, room);
}
// Arrays of records, each item printed by its record printer.
void TplDataPrintout(OutputStream& stream, const char* name, const ::printout::PrintRecord& item,
                     const void* items, int count, int room = 0x7FFFFFFF);
template <typename R>
void TplDataPrintout(OutputStream& stream, const char* name, const R* items, int count,
                     int room = 0x7FFFFFFF) requires requires
{
    ::printout::LayoutOf<R>::id;
}
{
    TplDataPrintout(stream, name, ::printout::Description(::printout::LayoutOf<R>::id), items, count, room);
}

// The record printer of a wire record: its fields, nothing before or after them.
template <typename R> OutputStream& operator<<(OutputStream& stream, const R& record) requires requires
{
    ::printout::LayoutOf<R>::id;
}
{
    ::printout::PrintRecordFields(stream, ::printout::Description(::printout::LayoutOf<R>::id), &record);
    return stream;
}

} // namespace zel_internal
} // namespace memutil

#pragma GCC visibility pop
