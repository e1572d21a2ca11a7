// Record dumps for the connection log, rendered as a default text stream renders them.

#include "RecordApi/RecordDump.h"

#include <cstring>
#include <sstream>
#include <type_traits>

namespace zel::recordapi
{
namespace
{
// strnlen stops at the terminator or at N, so a field filled to its last character is written
// whole without reading past it. The table's kind word is pasted onto "Render" to choose among
// these functions, which is why their names end in the kind.
template <size_t N> void RenderTEXT(std::ostream& out, const char (&text)[N])
{
    out.write(text, static_cast<std::streamsize>(strnlen(text, N)));
}
void RenderU16(std::ostream& out, uint16_t v)
{
    out << v;
}
void RenderI16(std::ostream& out, int16_t v)
{
    out << v;
}
void RenderU32(std::ostream& out, uint32_t v)
{
    out << v;
}
void RenderI32(std::ostream& out, int32_t v)
{
    out << v;
}
void RenderU64(std::ostream& out, uint64_t v)
{
    out << v;
}
void RenderI64(std::ostream& out, int64_t v)
{
    out << v;
}
void RenderDOUBLE(std::ostream& out, double v)
{
    // Default stream precision gives six significant digits: 1234567.0 appears as 1.23457e+06.
    out << v;
}

// The count, then "|language text" per valid entry.
template <size_t N>
void RenderREJECTS(std::ostream& out, int16_t count, const ZELF_ORDER_REJECT_REASON (&reasons)[N])
{
    // The count is shown as stored, even when it is negative or above N.
    out << count;
    // Clamped to the array: -1 prints no entry, and a count above N prints N. One entry with
    // language 9 and text "No" renders as "1|9 No".
    const int16_t valid = count < 0 ? 0 : (count > static_cast<int16_t>(N) ? static_cast<int16_t>(N) : count);
    for (int16_t i = 0; i < valid; ++i)
    {
        out << '|' << reasons[i].lang_id << ' ';
        RenderTEXT(out, reasons[i].reject_reason);
    }
}

// Passed without a cast so that it stays an array and RenderTEXT can deduce its length.
#define ZEL_DUMP_VALUE_TEXT(r, member) r.member
// The table's kind, not the member's declared type, settles the sign in the dump: a member holding
// -1 prints as 65535 under U16.
#define ZEL_DUMP_VALUE_U16(r, member) static_cast<uint16_t>(r.member)
#define ZEL_DUMP_VALUE_I16(r, member) static_cast<int16_t>(r.member)
#define ZEL_DUMP_VALUE_U32(r, member) static_cast<uint32_t>(r.member)
#define ZEL_DUMP_VALUE_I32(r, member) static_cast<int32_t>(r.member)
#define ZEL_DUMP_VALUE_U64(r, member) static_cast<uint64_t>(r.member)
#define ZEL_DUMP_VALUE_I64(r, member) static_cast<int64_t>(r.member)
#define ZEL_DUMP_VALUE_DOUBLE(r, member) static_cast<double>(r.member)
// Expands to two arguments, so the record must name its counter after the array with _count
// appended.
#define ZEL_DUMP_VALUE_REJECTS(r, member) r.member##_count, r.member

template <typename T> std::string Dump(const void* record)
{
    const T& r = *static_cast<const T*>(record);
    std::ostringstream out;
// Fields follow each other in table order as name<value> with nothing between them, for example
// a<5>b<7>. Rows of other records are discarded at compile time; a record without rows gives an
// empty string.
#define ZEL_DUMP_FIELD(R, member, RENDER)                                                                    \
    if constexpr (std::is_same_v<T, R>)                                                                      \
    {                                                                                                        \
        out << #member "<";                                                                                  \
        Render##RENDER(out, ZEL_DUMP_VALUE_##RENDER(r, member));                                             \
        out << '>';                                                                                          \
    }
#include "RecordApi/RecordDumps.def"
    return out.str();
}
} // namespace

// The wrappers share one untyped signature so that a single function pointer type fits them. The
// caller must pass a record of the type named in the body.
std::string DumpOrder(const void* record)
{
    return Dump<sOrderEx14>(record);
}
std::string DumpPosition(const void* record)
{
    return Dump<sPositionEx5>(record);
}
std::string DumpTradeAccount(const void* record)
{
    return Dump<sTrdAccEx4>(record);
}
std::string DumpTransHeaderEx2(const void* record)
{
    return Dump<sTransHeaderEx2>(record);
}
std::string DumpTransHeaderEx3(const void* record)
{
    return Dump<sTransHeaderEx3>(record);
}
std::string DumpTransHeaderEx4(const void* record)
{
    return Dump<ZELF_TRANS_DESC_HEADER_EX4>(record);
}
} // namespace zel::recordapi
