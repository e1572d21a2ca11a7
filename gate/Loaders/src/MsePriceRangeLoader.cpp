// Reading the exchange's price-range XML file into its securities and rates.

#include "Loaders/MsePriceRangeLoader.h"

#include "GateLog.h"
#include "Loaders/CsvCells.h"

#include "foundation/Files/FileEncodingDetect.h"
#include "foundation/Xml/Buffer.h"
#include "foundation/Xml/Parser.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

namespace TS::Kestrin
{
namespace
{
using Library::Xml::ElementNode;
using Encoding = TS::FileUtils::FileEncodingDetect::Encoding;

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

// Whether the name is `lower` without regard to ASCII letter case; `lower` holds lowercase letters
// only, so setting the case bit of a byte of the name makes it equal only for that letter in either case.
inline bool IsNameIgnoringCase(std::string_view name, std::string_view lower)
{
    if (name.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) | 0x20) != static_cast<unsigned char>(lower[i]))
            return false;
    return true;
}

// A rate as the C library reads a leading floating-point number, 0 when there is none. The plain
// decimals of the file are read by std::from_chars from the attribute text itself (it rounds as strtod
// does); anything else takes the general way.
double ReadRate(std::string_view text)
{
    double value = 0.0;
    const char* const last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value, std::chars_format::fixed);
    if (error == std::errc() && end == last && std::isfinite(value))
        return value;
    return LeadingDouble(text).value_or(0.0);
}

// Whether the element's name is the literal, letter case included; the length is known, so the bytes
// are compared in one or two words instead of by a call.
template <std::size_t N> bool IsNamed(const ElementNode& element, const char (&name)[N])
{
    const std::string_view text = element.name;
    return text.size() == N - 1 && std::memcmp(text.data(), name, N - 1) == 0;
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    std::ifstream stream(path, std::ios::in | std::ios::binary);
    if (!stream.is_open())
        return false;
    bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    return !stream.bad();
}

// The SECURITY elements the walk collects (those not inside another one), so that the list of parsed
// securities is made once at its size. Each child is looked at once, as its parent's children are gone
// over; only the others that hold children are kept for later.
std::size_t CountSecurities(Library::Xml::Node& root)
{
    std::size_t count = 0;
    std::vector<Library::Xml::Node*> pending{&root};
    while (!pending.empty())
    {
        Library::Xml::Node* node = pending.back();
        pending.pop_back();
        for (Library::Xml::Node* child : node->GetChildren())
        {
            if (const auto* element = Library::Xml::NodeCast<ElementNode>(child);
                element && IsNamed(*element, "SECURITY"))
                ++count;
            else if (Library::Xml::Node::HoldsChildren(child->GetKind()))
                pending.push_back(child);
        }
    }
    return count;
}

// The encoding of the file's bytes; the bytes read to tell it go before the file is parsed.
std::optional<Encoding> DetectEncoding(const std::string& path)
{
    TS::FileUtils::FileEncodingDetect detector;
    if (!detector.Load(path))
        return std::nullopt;
    return detector.Detect();
}

// The text without the double quotes at both of its ends.
void AssignWithoutOuterQuotes(std::string_view text, std::string& out)
{
    const std::size_t first = text.find_first_not_of('"');
    if (first == std::string_view::npos)
        out.clear();
    else
        out.assign(text.substr(first, text.find_last_not_of('"') - first + 1));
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

bool CMsePriceRangeLoader::ParseKept(const std::string& name)
{
    Library::Xml::Buffer buffer(m_text.c_str());
    auto document = std::make_unique<Library::Xml::DocumentNode>();
    Library::Xml::ParseContext context(buffer, *document);
    if (!Library::Xml::XmlFileBuffer::Load(context))
    {
        m_text.clear();
        WarnNotLoaded(name);
        return false;
    }
    m_document = std::move(document);
    m_text.clear();
    return true;
}

bool CMsePriceRangeLoader::LoadText(std::string_view text, const std::string& name)
{
    m_document.reset();
    m_text.assign(text);
    return ParseKept(name);
}

bool CMsePriceRangeLoader::LoadFile(const std::string& path)
{
    m_document.reset();
    Library::Xml::XmlFileBuffer file(path);
    if (!file.valid)
        return false;
    auto document = std::make_unique<Library::Xml::DocumentNode>();
    Library::Xml::ParseContext context(file, *document);
    if (!Library::Xml::XmlFileBuffer::Load(context))
    {
        WarnNotLoaded(path);
        return false;
    }
    m_document = std::move(document);
    return true;
}

bool CMsePriceRangeLoader::LoadFileUtf16(const std::string& path)
{
    m_document.reset();
    Library::Xml::XmlFileBuffer16 file(path);
    if (!file.valid)
        return false;
    return LoadUtf16Text(std::u16string_view(file.data, file.size), path);
}

bool CMsePriceRangeLoader::LoadUtf16Text(std::u16string_view units, const std::string& name)
{
    m_document.reset();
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
    const std::optional<Encoding> encoding = DetectEncoding(path);
    if (!encoding)
        return FileResult::Unreadable;
    switch (*encoding)
    {
    case Encoding::Ansi:
    case Encoding::Ascii:
    case Encoding::Utf8Bom:
        return LoadFile(path) ? FileResult::Loaded : FileResult::ParseFailed;
    case Encoding::Utf8NoBom:
    {
        // Without the mark the parser would keep the texts in UTF-8; the mark makes them Windows-1251.
        std::string bytes;
        if (!ReadWholeFile(path, bytes))
            return FileResult::Unreadable;
        m_document.reset();
        m_text.assign(Utf8Mark);
        m_text += bytes;
        return ParseKept(path) ? FileResult::Loaded : FileResult::ParseFailed;
    }
    case Encoding::Utf16LeBom:
    case Encoding::Utf16LeNoBom:
        return LoadFileUtf16(path) ? FileResult::Loaded : FileResult::ParseFailed;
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
    if (!m_document)
        return false;
    m_current = SIZE_MAX;
    m_securities.reserve(CountSecurities(*m_document));
    const bool walked = m_document->Accept(*this);
    m_document.reset();
    return walked;
}

void CMsePriceRangeLoader::ReadSecurityAttributes(const ElementNode& node, CMseSecurity& security) const
{
    for (const auto& attribute : node.attributes)
    {
        const std::string_view name = attribute->name;
        if (IsNameIgnoringCase(name, "ticker"))
            security.ticker = attribute->value;
        else if (IsNameIgnoringCase(name, "isin"))
            security.isin = attribute->value;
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
            security.range.updateTime = attribute->value;
    }
}

bool CMsePriceRangeLoader::VisitElement(ElementNode& node)
{
    bool opened = false;
    if (m_current == SIZE_MAX && IsNamed(node, "SECURITY"))
    {
        m_securities.emplace_back();
        m_current = m_securities.size() - 1;
        ReadSecurityAttributes(node, m_securities[m_current]);
        opened = true;
    }
    else if (m_current != SIZE_MAX && IsNamed(node, "RECORDS"))
        ReadRecordsAttributes(node, m_securities[m_current]);
    // Only elements carry what is read: texts, CDATA sections and comments would each take the visitor's
    // default, which does nothing, so the walk goes down the child elements alone.
    for (Library::Xml::Node* child : node.children)
        if (auto* element = Library::Xml::NodeCast<ElementNode>(child); element && !VisitElement(*element))
            return false;
    if (opened)
        m_current = SIZE_MAX;
    return true;
}
} // namespace TS::Kestrin
