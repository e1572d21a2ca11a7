// Reading the exchange's price-range XML file into its securities and rates.

#include "Loaders/MsePriceRangeLoader.h"

#include "GateLog.h"
#include "Loaders/CsvCells.h"

#include "foundation/Files/FileEncodingDetect.h"
#include "foundation/Xml/Buffer.h"
#include "foundation/Xml/Parser.h"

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

// ASCII letters compared without regard to case; other bytes as they are.
inline bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    const auto lower = [](char c)
    { return static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0)); };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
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
// securities is made once at its size.
std::size_t CountSecurities(Library::Xml::Node& root)
{
    std::size_t count = 0;
    std::vector<Library::Xml::Node*> pending{&root};
    while (!pending.empty())
    {
        Library::Xml::Node* node = pending.back();
        pending.pop_back();
        if (const auto* element = Library::Xml::NodeCast<ElementNode>(node);
            element && element->name == "SECURITY")
        {
            ++count;
            continue;
        }
        for (Library::Xml::Node* child : node->GetChildren())
            if (Library::Xml::Node::HoldsChildren(child->GetKind()))
                pending.push_back(child);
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

void WarnNotLoaded(const std::string& name)
{
    Log::Warning(Syslog::Warning::FailedLoadMSEPRFromFile, name);
}
} // namespace

std::string CleanMseShortName(std::string text)
{
    static constexpr std::string_view entity = "&quot;";
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
        text.replace(at, entity.size(), "\"");
    const std::size_t first = text.find_first_not_of('"');
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of('"');
    return text.substr(first, last - first + 1);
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
        if (SameNameIgnoringCase(name, "Ticker"))
            security.ticker = attribute->value;
        else if (SameNameIgnoringCase(name, "ISIN"))
            security.isin = attribute->value;
        else if (SameNameIgnoringCase(name, "SecShortName"))
            security.shortName = CleanMseShortName(std::string(attribute->value));
    }
}

void CMsePriceRangeLoader::ReadRecordsAttributes(const ElementNode& node, CMseSecurity& security) const
{
    // Each rate is scaled once, as it is read: a later RECORDS element overwrites the rates it carries and
    // leaves the others as they were. The first update time found is kept.
    for (const auto& attribute : node.attributes)
    {
        const std::string_view name = attribute->name;
        if (SameNameIgnoringCase(name, "RateUp"))
            security.range.rateUp = LeadingDouble(std::string_view(attribute->value)).value_or(0.0) * 100;
        else if (SameNameIgnoringCase(name, "RateDown"))
            security.range.rateDown = LeadingDouble(std::string_view(attribute->value)).value_or(0.0) * 100;
        else if (SameNameIgnoringCase(name, "UpdateTime") && security.range.updateTime.empty())
            security.range.updateTime = attribute->value;
    }
}

bool CMsePriceRangeLoader::VisitElement(ElementNode& node)
{
    bool opened = false;
    if (m_current == SIZE_MAX && node.name == "SECURITY")
    {
        m_securities.emplace_back();
        m_current = m_securities.size() - 1;
        ReadSecurityAttributes(node, m_securities[m_current]);
        opened = true;
    }
    else if (m_current != SIZE_MAX && node.name == "RECORDS")
        ReadRecordsAttributes(node, m_securities[m_current]);
    for (const auto& child : node.children)
        if (!child->Accept(*this))
            return false;
    if (opened)
        m_current = SIZE_MAX;
    return true;
}
} // namespace TS::Kestrin
