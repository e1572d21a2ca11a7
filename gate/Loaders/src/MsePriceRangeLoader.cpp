// Reading the exchange's price-range XML file into its securities and rates.

#include "Loaders/MsePriceRangeLoader.h"

#include "Kestrin/GateLog.h"
#include "Loaders/Csv/CsvCells.h"

#include "foundation/Files/FileEncodingDetect.h"
#include "foundation/Xml/Buffer.h"
#include "foundation/Xml/Parser.h"
#include "platform/Files.h"
#include "platform/SystemText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace TS::Kestrin
{
namespace
{
using Library::Xml::ElementNode;
using Encoding = TS::FileUtils::FileEncodingDetect::Encoding;

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

// A rate as the C library reads a leading floating-point number, 0 when there is none or it is not
// finite; the plain decimals of the file are read without a copy of the text.
double ReadRate(std::string_view text)
{
    return LeadingDouble(text).value_or(0.0);
}

// Whether the text is the literal; with FoldCase without regard to ASCII letter case: the literal then
// holds lowercase letters only, so setting the case bit of a byte of the text makes it equal only for
// that letter in either case. A literal of 4 to 16 bytes is compared as two words that may overlap,
// instead of byte by byte or by a call.
template <bool FoldCase, std::size_t N> bool IsLiteral(std::string_view text, const char (&literal)[N])
{
    constexpr std::size_t size = N - 1;
    if (text.size() != size)
        return false;
    if constexpr (size >= 4 && size <= 16)
    {
        using Word = std::conditional_t<(size >= 8), uint64_t, uint32_t>;
        constexpr auto fold = static_cast<Word>(FoldCase ? 0x2020202020202020ULL : 0);
        constexpr std::size_t last = size - sizeof(Word);
        Word first;
        Word firstWanted;
        Word end;
        Word endWanted;
        std::memcpy(&first, text.data(), sizeof first);
        std::memcpy(&firstWanted, literal, sizeof firstWanted);
        std::memcpy(&end, text.data() + last, sizeof end);
        std::memcpy(&endWanted, literal + last, sizeof endWanted);
        return (((first | fold) ^ firstWanted) | ((end | fold) ^ endWanted)) == 0;
    }
    else
    {
        constexpr unsigned char bit = FoldCase ? 0x20 : 0;
        for (std::size_t i = 0; i < size; ++i)
            if ((static_cast<unsigned char>(text[i]) | bit) != static_cast<unsigned char>(literal[i]))
                return false;
        return true;
    }
}

// Whether the element's name is the literal, letter case included.
template <std::size_t N> bool IsNamed(const ElementNode& element, const char (&name)[N])
{
    return IsLiteral<false>(element.name, name);
}

// Whether the attribute's name is the literal of lowercase letters without regard to letter case.
template <std::size_t N> bool IsNameIgnoringCase(std::string_view name, const char (&lower)[N])
{
    return IsLiteral<true>(name, lower);
}

// The 16-bit units of UTF-16 bytes (an odd last byte is no unit).
std::u16string Utf16Units(std::string_view bytes)
{
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * sizeof(char16_t));
    return units;
}

// Gives the string the text. Most strings are still empty here, and appending to an empty string is
// cheaper than the general replacement.
void AssignText(std::string& out, const char* text, std::size_t size)
{
    if (out.empty())
        out.append(text, size);
    else
        out.assign(text, size);
}

void AssignText(std::string& out, std::string_view text)
{
    AssignText(out, text.data(), text.size());
}

// The text without the double quotes at both of its ends.
void AssignWithoutOuterQuotes(std::string_view text, std::string& out)
{
    const char* first = text.data();
    const char* last = first + text.size();
    while (first != last && *first == '"')
        ++first;
    while (last != first && last[-1] == '"')
        --last;
    AssignText(out, first, static_cast<std::size_t>(last - first));
}

void WarnNotLoaded(const std::string& name)
{
    Log::Warning(Syslog::Warning::FailedLoadMSEPRFromFile, name);
}
} // namespace

void CleanMseShortName(std::string_view text, std::string& out)
{
    static constexpr std::string_view entity = "&quot;";
    if (text.find(entity) == std::string_view::npos)
    {
        AssignWithoutOuterQuotes(text, out);
        return;
    }
    std::string replaced(text);
    for (std::size_t at = replaced.find(entity); at != std::string::npos; at = replaced.find(entity, at + 1))
        replaced.replace(at, entity.size(), "\"");
    AssignWithoutOuterQuotes(replaced, out);
}

std::string CleanMseShortName(std::string text)
{
    std::string out;
    CleanMseShortName(text, out);
    return out;
}

CMsePriceRangeLoader::CMsePriceRangeLoader() = default;
CMsePriceRangeLoader::~CMsePriceRangeLoader() = default;

void CMsePriceRangeLoader::Forget()
{
    m_parsed = false;
    m_found.clear();
}

bool CMsePriceRangeLoader::Parse(Library::Xml::ParseContext& context, const std::string& name)
{
    m_found.clear();
    m_open = nullptr;
    context.listener = this;
    context.keepTree = false;
    context.countLines = false;
    m_context = &context;
    m_parsed = Library::Xml::XmlFileBuffer::Load(context);
    m_context = nullptr;
    if (!m_parsed)
    {
        m_found.clear();
        WarnNotLoaded(name);
    }
    return m_parsed;
}

bool CMsePriceRangeLoader::ParseKept(const std::string& name)
{
    Library::Xml::Buffer buffer(m_text.c_str());
    Library::Xml::DocumentNode document;
    Library::Xml::ParseContext context(buffer, document);
    const bool parsed = Parse(context, name);
    m_text.clear();
    return parsed;
}

bool CMsePriceRangeLoader::LoadText(std::string_view text, const std::string& name)
{
    Forget();
    m_text.assign(text);
    return ParseKept(name);
}

bool CMsePriceRangeLoader::LoadFile(const std::string& path)
{
    Forget();
    Library::Xml::XmlFileBuffer file(path);
    if (!file.valid)
        return false;
    Library::Xml::DocumentNode document;
    Library::Xml::ParseContext context(file, document);
    return Parse(context, path);
}

bool CMsePriceRangeLoader::LoadFileUtf16(const std::string& path)
{
    Forget();
    Library::Xml::XmlFileBuffer16 file(path);
    if (!file.valid)
        return false;
    return LoadUtf16Text(std::u16string_view(file.data, file.size), path);
}

bool CMsePriceRangeLoader::LoadUtf16Text(std::u16string_view units, const std::string& name)
{
    Forget();
    if (!units.empty() && units.front() == u'\xFEFF')
        units.remove_prefix(1);
    std::string utf8;
    try
    {
        utf8 = TS::FileUtils::FileEncodingDetect::ToUtf8(units);
    }
    catch (const std::range_error& error)
    {
        Log::Error(Syslog::Error::ErrorFreeText, "File " + name + " is not valid UTF-16: " + error.what());
        return false;
    }
    // With the mark in front the parser gives the texts in Windows-1251.
    m_text.assign(Utf8Mark);
    m_text += utf8;
    return ParseKept(name);
}

CMsePriceRangeLoader::FileResult CMsePriceRangeLoader::LoadAny(const std::string& path)
{
    // The file is read once: its encoding is told from the bytes that are then parsed.
    std::string bytes;
    if (const int error = Platform::ReadWholeFile(path, bytes))
    {
        Log::Error(Syslog::Error::ErrorFreeText,
                   "File [" + path + "] could not be read: " + Platform::SystemErrorText(error) + ".");
        return FileResult::Unreadable;
    }
    switch (TS::FileUtils::FileEncodingDetect().Detect(bytes))
    {
    case Encoding::Ansi:
    case Encoding::Ascii:
    case Encoding::Utf8Bom:
        Forget();
        // An empty file is no document, and the parser is not asked about it.
        if (bytes.empty())
            return FileResult::ParseFailed;
        m_text = std::move(bytes);
        return ParseKept(path) ? FileResult::Loaded : FileResult::ParseFailed;
    case Encoding::Utf8NoBom:
        // Without the mark the parser would keep the texts in UTF-8; the mark makes them Windows-1251.
        Forget();
        m_text.reserve(Utf8Mark.size() + bytes.size());
        m_text.assign(Utf8Mark);
        m_text += bytes;
        return ParseKept(path) ? FileResult::Loaded : FileResult::ParseFailed;
    case Encoding::Utf16LeBom:
    case Encoding::Utf16LeNoBom:
        return LoadUtf16Text(Utf16Units(bytes), path) ? FileResult::Loaded : FileResult::ParseFailed;
    case Encoding::Utf16BeBom:
    case Encoding::Utf16BeNoBom:
        Log::Error(Syslog::Error::ErrorFreeText, "Unsupported UTF16 BE format, please convert file " + path +
                                                     " to UTF8 or UTF16 LE format");
        return FileResult::BigEndian;
    case Encoding::None:
        break;
    }
    return FileResult::Unreadable;
}

bool CMsePriceRangeLoader::Read()
{
    m_securities.clear();
    if (!m_parsed)
        return false;
    m_securities.swap(m_found);
    Forget();
    return true;
}

void CMsePriceRangeLoader::ReadSecurityAttributes(const ElementNode& node, CMseSecurity& security) const
{
    for (const auto& attribute : node.attributes)
    {
        const std::string_view name = attribute->name;
        if (IsNameIgnoringCase(name, "ticker"))
            AssignText(security.ticker, attribute->value);
        else if (IsNameIgnoringCase(name, "isin"))
            AssignText(security.isin, attribute->value);
        else if (IsNameIgnoringCase(name, "secshortname"))
            CleanMseShortName(attribute->value, security.shortName);
    }
}

void CMsePriceRangeLoader::ReadRecordsAttributes(const ElementNode& node, CMseSecurity& security) const
{
    // Each rate is scaled once, as it is read: a later RECORDS element overwrites the rates it carries and
    // leaves the others as they were. The first update time found is kept.
    for (const auto& attribute : node.attributes)
    {
        const std::string_view name = attribute->name;
        if (IsNameIgnoringCase(name, "rateup"))
            security.range.rateUp = ReadRate(attribute->value) * 100;
        else if (IsNameIgnoringCase(name, "ratedown"))
            security.range.rateDown = ReadRate(attribute->value) * 100;
        else if (IsNameIgnoringCase(name, "updatetime") && security.range.updateTime.empty())
            AssignText(security.range.updateTime, attribute->value);
    }
}

void CMsePriceRangeLoader::ElementStarted(const ElementNode& node)
{
    if (m_open == nullptr && IsNamed(node, "SECURITY"))
    {
        m_open = &node;
        if (m_found.size() == m_found.capacity())
            ReserveForTheRest(node);
        ReadSecurityAttributes(node, m_found.emplace_back());
    }
    else if (m_open != nullptr && IsNamed(node, "RECORDS"))
    {
        ReadRecordsAttributes(node, m_found.back());
    }
}

void CMsePriceRangeLoader::ReserveForTheRest(const ElementNode& node)
{
    // Once enough securities were met to tell how many bytes one takes, the list is made at the size
    // the whole text needs at that rate (and an eighth more), instead of growing step by step. The
    // estimate is held to one security per BytesAtLeast bytes of text, so a text whose securities all
    // stand at its start does not get a list far larger than itself; the list at least doubles.
    constexpr std::size_t Measured = 1024;
    constexpr std::size_t BytesAtLeast = 128;
    const std::size_t count = m_found.size();
    if (count < Measured || m_context == nullptr || m_context->copy == nullptr)
        return;
    const auto read = static_cast<std::size_t>(node.name.data() - m_context->copy);
    const auto size = static_cast<std::size_t>(m_context->buffer->size);
    if (read == 0 || read >= size)
        return;
    const std::size_t expected = static_cast<std::size_t>(static_cast<double>(count) * size / read);
    m_found.reserve(std::max(std::min(expected + expected / 8, size / BytesAtLeast), 2 * count));
}

void CMsePriceRangeLoader::ElementEnded(const ElementNode& node)
{
    if (&node == m_open)
        m_open = nullptr;
}
} // namespace TS::Kestrin
