/*
 * Turns wire records and counted arrays into printed text by walking a description table instead
 * of holding code for each record type. PrintRecordFields visits the fields in printed order and
 * hands each to PrintArray, to a bounded text write or to PrintValue, which calls
 * PrintRecordFields again for a nested record. Stored bytes are copied into typed values first, so
 * a record may lie at any address. The TplDataPrintout overloads give the same array form to
 * callers that hold a plain array, a count and a room instead of a field description.
 */
#include "Printout/RecordPrinter.h"

#include <cstring>

inline namespace zel_internal
{
namespace printout
{

// Writes bytes with the escapes of a character buffer.
void PrintEscaped(memutil::OutputStream& s, const unsigned char* bytes, int count)
{
    // Room for 256 input bytes at the worst case of three output characters each.
    char chunk[3 * 256];
    size_t used = 0;
    for (int i = 0; i < count; ++i)
    {
        const unsigned char c = bytes[i];
        if (c == '\\')
        {
            chunk[used++] = '\\';
            chunk[used++] = '\\';
        }
        else if (c < 0x20 || c == 0x7F)
        {
            static constexpr char HEX[] = "0123456789ABCDEF";
            chunk[used++] = '\\';
            chunk[used++] = HEX[c >> 4];
            chunk[used++] = HEX[c & 15];
        }
        else
        {
            chunk[used++] = static_cast<char>(c);
        }
        // The next byte may need three characters, so the chunk is written once fewer than three
        // are free, that is above 765 of its 768.
        if (used > sizeof chunk - 3)
        {
            s.writeText(chunk, used);
            used = 0;
        }
    }
    if (used != 0)
        s.writeText(chunk, used);
}

namespace
{

// Copying through memcpy avoids a misaligned read, as a field's offset need not suit its type.
template <typename T> T Load(const unsigned char* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The stored width picks the load and the return type extends the sign: a one-byte 0xFF gives -1
// here and 255 in LoadUnsigned. A width other than 1, 2 or 4 reads eight bytes.
int64_t LoadSigned(const unsigned char* at, uint8_t width)
{
    switch (width)
    {
    case 1:
        return Load<int8_t>(at);
    case 2:
        return Load<int16_t>(at);
    case 4:
        return Load<int32_t>(at);
    default:
        return Load<int64_t>(at);
    }
}

uint64_t LoadUnsigned(const unsigned char* at, uint8_t width)
{
    switch (width)
    {
    case 1:
        return Load<uint8_t>(at);
    case 2:
        return Load<uint16_t>(at);
    case 4:
        return Load<uint32_t>(at);
    default:
        return Load<uint64_t>(at);
    }
}

// Writes the bare value; the brackets around it belong to the caller. Kind decides how the value
// prints, width only how many bytes an integer is loaded from.
void PrintValue(memutil::OutputStream& s, PrintKind kind, uint8_t width, const PrintRecord* nested,
                const unsigned char* at)
{
    switch (kind)
    {
    case PrintKind::CHAR:
        s << static_cast<char>(at[0]);
        break;
    case PrintKind::UCHAR:
        s << static_cast<unsigned char>(at[0]);
        break;
    case PrintKind::INT16:
        s << static_cast<short>(LoadSigned(at, width));
        break;
    case PrintKind::UINT16:
        s << static_cast<unsigned short>(LoadUnsigned(at, width));
        break;
    case PrintKind::INT32:
        s << static_cast<int>(LoadSigned(at, width));
        break;
    case PrintKind::UINT32:
        s << static_cast<unsigned int>(LoadUnsigned(at, width));
        break;
    case PrintKind::INT64:
        s << static_cast<long long>(LoadSigned(at, width));
        break;
    case PrintKind::UINT64:
        s << static_cast<unsigned long long>(LoadUnsigned(at, width));
        break;
    case PrintKind::DOUBLE:
        s << Load<double>(at);
        break;
    case PrintKind::RECORD:
        // A RECORD field must carry a nested description, since it is dereferenced here.
        PrintRecordFields(s, *nested, at);
        break;
    case PrintKind::TEXT:
    case PrintKind::ARRAY:
        break; // not element kinds
    }
}

void PrintArray(memutil::OutputStream& s, const PrintField& f, const unsigned char* record)
{
    const int count = Load<int16_t>(record + f.offset);
    // The stored count prints as it is, while only items that exist are read: with a capacity of
    // 5, a count of 7 prints 7 and five items, and -1 prints -1 and none.
    const int shown = count < 0 ? 0 : (count < f.capacity ? count : f.capacity);
    const unsigned char* items = record + f.elementOffset;
    s.writeText(f.literal.data(), f.literal.size());
    s.writeText("=<", 2);
    if (count != 0)
        s << count;
    // A byte buffer prints as one escaped run after a blank, not as bracketed items.
    if (f.element == PrintKind::CHAR)
    {
        if (count != 0)
            s << ' ';
        PrintEscaped(s, items, shown);
    }
    else
    {
        for (int i = 0; i < shown; ++i)
        {
            s << '<';
            PrintValue(s, f.element, f.width, f.nested, items + static_cast<size_t>(i) * f.elementSize);
            s << '>';
        }
    }
    s << '>';
}

} // namespace

void PrintRecordFields(memutil::OutputStream& s, const PrintRecord& description, const void* record)
{
    const auto* bytes = static_cast<const unsigned char*>(record);
    for (const PrintField& f : description.fields)
    {
        if (f.kind == PrintKind::ARRAY)
        {
            PrintArray(s, f, bytes);
            continue;
        }
        // The literal already ends in "=<", so only the closing bracket is added after the value.
        s.writeText(f.literal.data(), f.literal.size());
        const unsigned char* at = bytes + f.offset;
        if (f.kind == PrintKind::TEXT)
        {
            const char* text = reinterpret_cast<const char*>(at);
            // A text that fills its field has no NUL, hence the bound. Unlike byte arrays, texts
            // are written without escapes.
            s.writeText(text, ::strnlen(text, f.capacity));
        }
        else
        {
            PrintValue(s, f.kind, f.width, f.nested, at);
        }
        s.writeText(">", 1);
    }
}

} // namespace printout
} // namespace zel_internal

namespace memutil
{
inline namespace zel_internal
{
namespace
{

// Limits the items read, not the count printed; a negative count shows none.
int Shown(int count, int room)
{
    return count < 0 ? 0 : (count < room ? count : room);
}

template <typename T>
void PrintNumbers(OutputStream& s, const char* name, const T* items, int count, int room)
{
    s << name << "=<";
    if (count != 0)
        s << count;
    for (int i = 0; i < Shown(count, room); ++i)
        s << '<' << items[i] << '>';
    s << '>';
}

} // namespace

void TplDataPrintout(OutputStream& s, const char* name, const int* items, int count, int room)
{
    PrintNumbers(s, name, items, count, room);
}

void TplDataPrintout(OutputStream& s, const char* name, const unsigned int* items, int count, int room)
{
    PrintNumbers(s, name, items, count, room);
}

void TplDataPrintout(OutputStream& s, const char* name, const double* items, int count, int room)
{
    PrintNumbers(s, name, items, count, room);
}

// The blank belongs to the count, so it is written even when the room leaves no bytes to show.
void TplDataPrintout(OutputStream& s, const char* name, const char* bytes, int count, int room)
{
    s << name << "=<";
    if (count != 0)
        s << count << ' ';
    ::printout::PrintEscaped(s, reinterpret_cast<const unsigned char*>(bytes), Shown(count, room));
    s << '>';
}

// Items must lie item.size bytes apart, without gaps, because that size is the step between them.
void TplDataPrintout(OutputStream& s, const char* name, const ::printout::PrintRecord& item,
                     const void* items, int count, int room)
{
    s << name << "=<";
    if (count != 0)
        s << count;
    const auto* bytes = static_cast<const unsigned char*>(items);
    for (int i = 0; i < Shown(count, room); ++i)
    {
        s << '<';
        ::printout::PrintRecordFields(s, item, bytes + static_cast<size_t>(i) * item.size);
        s << '>';
    }
    s << '>';
}

} // namespace zel_internal
} // namespace memutil
