/*
 * Checks the record printers against a second, separately written rendering. Transcription() loads
 * the expected field lists from a text file, Fill() writes patterned bytes into a record by its
 * layout, and Expected() builds the line that the list and those bytes should give, which the
 * first test compares with what Print() returns. Expected() and Element() call each other for
 * nested records. The second test fills records with one repeated byte and looks at how
 * unterminated texts and oversized counts print.
 */
#include "Printout/RecordPrinter.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zel/Catalog.h"

namespace
{

using zel::catalog::FieldDesc;
using zel::catalog::FieldKind;
using zel::catalog::LayoutDesc;

// ---- the transcription of the printed field lists ---------------------------------------------------

struct Printed
{
    std::string name;
    std::string kind;
};

// Parses one record per line, in the form "R: a int32, b text(5)", which gives R the fields {a,
// int32} and {b, text(5)}. The static local runs the lambda on the first call only, so later calls
// share the same table. A file that cannot be opened yields an empty map, which the count check in
// the first test catches.
const std::map<std::string, std::vector<Printed>>& Transcription()
{
    static const auto table = []
    {
        std::map<std::string, std::vector<Printed>> records;
        const char* source = std::getenv("KESTRIN_SOURCE_DIR");
        std::ifstream in(std::string(source != nullptr ? source : ".") +
                         "/zel/tests/data/printout_fields.txt");
        for (std::string line; std::getline(in, line);)
        {
            if (line.empty() || line[0] == '#')
                continue;
            const auto colon = line.find(": ");
            auto& fields = records[line.substr(0, colon)];
            std::istringstream list(line.substr(colon + 2));
            for (std::string item; std::getline(list, item, ',');)
            {
                const auto start = item.find_first_not_of(' ');
                const auto blank = item.find(' ', start);
                fields.push_back({item.substr(start, blank - start), item.substr(blank + 1)});
            }
        }
        return records;
    }();
    return table;
}

// ---- an independent reference: the line that the transcription and the stored bytes give ------------

// The stored field a printed field shows: the one of its name, or else the only nested record of its kind.
const FieldDesc* Stored(const LayoutDesc& layout, const Printed& p)
{
    for (const auto& f : layout.Fields())
        if (p.name == f.name)
            return &f;
    // Reached only when no name matches. A second nested field of the same kind resets the
    // pointer, so two candidates give null and the caller reports the field as not stored.
    const FieldDesc* byKind = nullptr;
    for (const auto& f : layout.Fields())
        if (f.kind == FieldKind::NESTED && p.kind == zel::catalog::GetLayout(f.nested).name)
            byKind = byKind == nullptr ? &f : nullptr;
    return byKind;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string Scalar(const std::string& kind, const unsigned char* at, uint32_t width)
{
    uint64_t raw = 0;
    // The bytes land in the low end of a zeroed 64-bit value, which relies on a little-endian
    // host; a field narrower than eight bytes is thereby zero-extended.
    std::memcpy(&raw, at, width);
    // Moves the field's top bit up to bit 63 and shifts back arithmetically to copy the sign down.
    // For width 1 and raw 0xFF, the shift by 56 gives 0xFF00000000000000 and the way back gives
    // -1.
    auto sign = [&](uint64_t v)
    {
        return width == 8 ? static_cast<int64_t>(v)
                          : static_cast<int64_t>(v << (64 - 8 * width)) >> (64 - 8 * width);
    };
    if (kind == "char" || kind == "uchar")
        return at[0] == 0 ? "" : std::string(1, static_cast<char>(at[0]));
    if (kind == "int16" || kind == "int32" || kind == "int64")
        return Format("%lld", static_cast<long long>(sign(raw)));
    if (kind == "uint16" || kind == "uint32" || kind == "uint64")
        return Format("%llu", static_cast<unsigned long long>(raw));
    if (kind == "double")
    {
        double d;
        std::memcpy(&d, at, sizeof d);
        // Two decimals, cut at 30 characters: 1e27 takes 28 digits, a point and two decimals, 31
        // in all, so its last digit is lost.
        return Format("%.2f", d).substr(0, 30);
    }
    ADD_FAILURE() << "unknown kind " << kind;
    return "?";
}

uint32_t KindWidth(const std::string& kind)
{
    if (kind == "char" || kind == "uchar")
        return 1;
    if (kind.find("16") != std::string::npos)
        return 2;
    if (kind.find("32") != std::string::npos)
        return 4;
    return 8;
}

std::string Expected(const std::string& record, const unsigned char* bytes);

std::string Element(const std::string& kind, const unsigned char* at, uint32_t width)
{
    if (kind.rfind("ZELF_", 0) == 0)
        return Expected(kind, at);
    return Scalar(kind, at, width);
}

// Rebuilds a record's line field by field in the order of the transcription, which need not be the
// storage order, because positions come from the layout's offsets. Kinds and capacities that
// disagree with the layout are reported along the way.
std::string Expected(const std::string& record, const unsigned char* bytes)
{
    const LayoutDesc* layout = zel::catalog::FindLayout(record);
    EXPECT_NE(layout, nullptr) << record;
    if (layout == nullptr)
        return {};
    const auto found = Transcription().find(record);
    EXPECT_NE(found, Transcription().end()) << record;
    std::string line;
    for (const Printed& p : found->second)
    {
        const FieldDesc* f = Stored(*layout, p);
        EXPECT_NE(f, nullptr) << record << "." << p.name << " is printed but not stored";
        if (f == nullptr)
            continue;
        const unsigned char* at = bytes + f->offset;
        if (p.kind[0] == '[')
        {
            // A list's kind reads "[element]*room": "[text]*900" gives the element "text" and a
            // room of 900.
            const std::string element = p.kind.substr(1, p.kind.find(']') - 1);
            const int room = std::stoi(p.kind.substr(p.kind.find('*') + 1));
            EXPECT_EQ(f->kind, FieldKind::LIST) << record << "." << p.name;
            EXPECT_EQ(f->capacity, room) << record << "." << p.name;
            int16_t count;
            std::memcpy(&count, at, sizeof count);
            line += p.name + "=<";
            if (count != 0)
                line += std::to_string(count);
            // The stored count prints as it is, but the loop is held to 0..room. A count of 500
            // with room 3 prints 500 and three elements; -2 prints -2 and no element; 0 prints
            // neither, leaving the angle brackets empty.
            const int shown = count < 0 ? 0 : std::min<int>(count, room);
            const unsigned char* items = bytes + f->elementOffset;
            if (element == "text")
            {
                if (count != 0)
                    line += ' ';
                for (int i = 0; i < shown; ++i)
                {
                    const unsigned char c = items[i];
                    // Control characters and DEL become a backslash and two hex digits, and a
                    // backslash is doubled so that the two cannot be confused. The bytes 'a' and
                    // 0x0A print as a\0A; bytes from 0x80 up pass unchanged.
                    line += c == '\\'                 ? std::string("\\\\")
                            : (c < 0x20 || c == 0x7F) ? Format("\\%02X", c)
                                                      : std::string(1, static_cast<char>(c));
                }
            }
            else
            {
                for (int i = 0; i < shown; ++i)
                    line += "<" + Element(element, items + static_cast<size_t>(i) * f->width, f->width) + ">";
            }
            line += ">";
            continue;
        }
        line += p.name + "=<";
        if (p.kind.rfind("text(", 0) == 0)
        {
            const int room = std::stoi(p.kind.substr(5));
            EXPECT_EQ(f->kind, FieldKind::TEXT) << record << "." << p.name;
            EXPECT_EQ(f->capacity, room) << record << "." << p.name;
            line += std::string(reinterpret_cast<const char*>(at),
                                ::strnlen(reinterpret_cast<const char*>(at), room));
        }
        else if (p.kind.rfind("ZELF_", 0) == 0)
        {
            EXPECT_EQ(f->kind, FieldKind::NESTED) << record << "." << p.name;
            line += Expected(p.kind, at);
        }
        else
        {
            EXPECT_LE(f->width, KindWidth(p.kind)) << record << "." << p.name;
            // The stored width must be that of the printed kind, except that int32 may show a
            // narrower field, whose sign Scalar() extends from its stored width.
            EXPECT_EQ(f->width == KindWidth(p.kind) || p.kind == "int32", true) << record << "." << p.name;
            line += Scalar(p.kind, at, f->width);
        }
        line += ">";
    }
    return line;
}

// ---- records filled with a distinct pattern, valid by their layout ------------------------------------

void Fill(const LayoutDesc& layout, unsigned char* bytes, unsigned seed)
{
    for (const FieldDesc& f : layout.Fields())
    {
        unsigned char* at = bytes + f.offset;
        // Mixing seed and offset varies the pattern from field to field, so a printer that reads
        // at a wrong offset tends to produce different text.
        const unsigned salt = seed * 13 + f.offset;
        // Single bytes come in three cases: salt 7 gives NUL, 11 gives 0xC8 and 13 gives 'N'.
        // Wider integers get a different value in each byte, 3, 74, 145 and 216 for salt 0, so a
        // wrong width shows. Doubles are eighths from -125 to 124.875, which are held exactly.
        auto scalar = [&](FieldKind kind, unsigned char* p, uint32_t width, unsigned s)
        {
            if (kind == FieldKind::DOUBLE)
            {
                const double d = (static_cast<double>(s % 2000) - 1000.0) / 8.0;
                std::memcpy(p, &d, sizeof d);
            }
            else if (kind == FieldKind::BYTE)
                p[0] = s % 7 == 0 ? 0 : s % 5 == 1 ? 0xC8 : static_cast<unsigned char>('A' + s % 26);
            else
                for (uint32_t k = 0; k < width; ++k)
                    p[k] = static_cast<unsigned char>(s * 29 + k * 71 + 3);
        };
        switch (f.kind)
        {
        case FieldKind::TEXT:
        {
            // The remainder is at most capacity - 1, which leaves space for the NUL. With capacity
            // 5 and salt 13 the field holds "nop", NUL, 'Z'; the trailing Z would appear in the
            // line if a printer ran past the terminator.
            const unsigned length = salt % f.capacity;
            for (unsigned i = 0; i < f.capacity; ++i)
                at[i] =
                    i < length ? static_cast<unsigned char>('a' + (i + salt) % 26) : (i == length ? 0 : 'Z');
            break;
        }
        case FieldKind::NESTED:
            Fill(zel::catalog::GetLayout(f.nested), at, seed + f.offset);
            break;
        case FieldKind::LIST:
        {
            // Counts run from 0 to the full capacity. The slots behind the count are filled too,
            // so printing one entry too many changes the line.
            const int16_t count = static_cast<int16_t>(salt % (f.capacity + 1u));
            std::memcpy(at, &count, sizeof count);
            for (unsigned i = 0; i < f.capacity; ++i)
            {
                unsigned char* item = bytes + f.elementOffset + static_cast<size_t>(i) * f.width;
                if (f.element == FieldKind::NESTED)
                    Fill(zel::catalog::GetLayout(f.nested), item, salt + i);
                else if (f.element == FieldKind::BYTE)
                    item[0] = static_cast<unsigned char>(salt + i * 37);
                else
                    scalar(f.element, item, f.width, salt + i);
            }
            break;
        }
        default:
            scalar(f.kind, at, f.width, salt);
            break;
        }
    }
}

std::string Print(const printout::PrintRecord& description, const void* record)
{
    memutil::PrintoutStream stream;
    printout::PrintRecordFields(stream, description, record);
    return std::string(stream.text());
}

TEST(PrintoutRecords, EveryPrinterMatchesTheTranscriptionAndTheStoredBytes)
{
    // Stops at once when the data file is missing or incomplete, since the loop below would pass
    // over the records it lacks.
    ASSERT_EQ(Transcription().size(), 217u);
    std::set<std::string> covered;
    for (const auto& description : printout::Descriptions())
    {
        if (description.fields.empty() || Transcription().count(description.name) == 0)
            continue;
        covered.insert(description.name);
        const LayoutDesc& layout = zel::catalog::GetLayout(description.layout);
        for (unsigned seed = 0; seed < 4; ++seed)
        {
            std::vector<unsigned char> bytes(layout.size, 0);
            Fill(layout, bytes.data(), seed);
            ASSERT_EQ(Print(description, bytes.data()), Expected(description.name, bytes.data()))
                << description.name << " seed " << seed;
        }
    }
    EXPECT_EQ(covered.size(), 217u) << "every transcribed record has a printer";
    // The layouts without a printout are the ones no message prints.
    std::set<std::string> unprinted;
    for (const auto& layout : zel::catalog::Layouts())
        if (layout.exported && covered.count(layout.name) == 0)
            unprinted.insert(layout.name);
    EXPECT_EQ(unprinted, (std::set<std::string>{"NET_NEGOT", "NET_USER_PERMS", "ZELF_CURRENT_PARAMS"}));
}

TEST(PrintoutRecords, HostileRecordsPrintWithoutReadingPastTheirBytes)
{
    // Uncleared memory: texts without NUL and counts far above the room (0x7F7F) or negative (0xFFFF).
    for (const unsigned char fill : {0x7F, 0xFF, 0x41, 0x00})
    {
        for (const auto& description : printout::Descriptions())
        {
            if (description.fields.empty())
                continue;
            // A heap block of the exact size lets a memory checker such as AddressSanitizer catch
            // a read past the record.
            auto bytes = std::make_unique<unsigned char[]>(description.size); // exactly the record
            std::memset(bytes.get(), fill, description.size);
            const std::string line = Print(description, bytes.get());
            // The other fills only have to print without failing; 0x41 turns each text into
            // unbroken 'A's, so the expected output can be written down.
            if (fill != 0x41)
                continue;
            for (const auto& f : description.fields)
            {
                if (f.kind == printout::PrintKind::TEXT)
                {
                    EXPECT_NE(line.find(f.literal + std::string(f.capacity, 'A') + ">"), std::string::npos)
                        << description.name << "." << f.name
                        << ": an unterminated text shows its whole field";
                }
            }
        }
    }
    ZELF_US_TRADE_EX9 trade;
    std::memset(&trade, 'x', sizeof trade);
    trade.cancel_reason_count = 30000;
    const std::string line = Print(printout::Description(printout::LayoutOf<ZELF_US_TRADE_EX9>::id), &trade);
    const auto at = line.find("cancel_reason=<30000<lang_id=<");
    ASSERT_NE(at, std::string::npos) << line;
    // cancel_reason names both the list and the text inside its entries. The list's own occurrence
    // is followed by 30000, so only entries match this pattern.
    const std::string reason = "cancel_reason=<" + std::string(129, 'x') + ">";
    size_t shown = 0;
    for (auto p = line.find(reason, at); p != std::string::npos; p = line.find(reason, p + 1))
        ++shown;
    EXPECT_EQ(shown, 3u) << "the stored count prints, but no more entries than the room holds";
}

} // namespace
