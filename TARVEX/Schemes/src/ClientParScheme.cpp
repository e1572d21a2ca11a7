/*
 * Reads an XML document of client changes to parameter descriptions and applies them to single
 * elements. Load maps the file, parses it into a tree, unmaps it and visits the tree; each
 * description becomes an entry stored under its identifier, its name or both. Apply looks for an
 * entry by the element's par_info first and by its db_name second, and the entry found sets or
 * clears the advanced bit of the flags. Errors are thrown with a text naming the file, attribute
 * or entry concerned. Entries added before an error stay until the next Load clears them.
 */
#include "Schemes/ClientParScheme.h"

#include "Containers/Parameter.h"
#include "NameTables/GlobalConstants.h"
#include "SchemeParsing.h"
#include "common/LogText.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Xml/XmlValue.h"
#include "platform/MappedFile.h"

#include <cstdint>
#include <string_view>

namespace TS
{
namespace
{
using Exception::ExLogParser;
using Library::Xml::ElementNode;
namespace Words = ClientParSchemeWords;

// Reads one attribute whose value, when given, must be "Y" or "N".
class CXmlFlagAttrValue : public CXMLValue
{
public:
    explicit CXmlFlagAttrValue(std::string_view attributeName) { SetName(std::string(attributeName)); }

    // Reads the attribute of the element; throws for a value other than "Y" and "N".
    void Read(ElementNode& element)
    {
        element.Accept(*this);
        // An empty value counts as not given, so given stays false and the entry will leave the
        // flag alone.
        if (value.empty())
            return;
        // The comparison is exact, so "y" or "yes" is refused as well.
        if (value != "Y" && value != "N")
            throw CAttributesValueIsInvalidEx(name, value);
        given = true;
        flag = value == "Y";
    }

    // Tells an explicit "N" from no value at all; flag has a meaning only when this is true.
    bool given = false;
    bool flag = false;
};

std::string ReadAttribute(ElementNode& element, std::string_view attributeName)
{
    CXMLValue reader;
    reader.SetName(std::string(attributeName));
    element.Accept(reader);
    return reader.value;
}

// The decimal number at the start of the text, read as the C library's strtoul reads it into 32 bits:
// leading white space, an optional sign (a minus negates modulo 2^32), the leading digits; no digits give
// 0 and a number past 32 bits gives 4294967295. A 64-bit strtoul would wrap such a number onto a small
// identifier of another parameter.
uint32_t ParseIdentifier(const std::string& text)
{
    std::size_t i = 0;
    // The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage
    // return.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Kept in 64 bits and checked after each digit, so it cannot overflow before the check.
    // "4294967296" exceeds the limit at its last digit and gives 4294967295, with or without a
    // minus.
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    const auto number = static_cast<uint32_t>(value);
    // "-1" gives 4294967295, and "12ab" gives 12 because the loop stops at the first character
    // that is no digit.
    return negative ? 0u - number : number;
}

void ReportAction(const char* action, const Data::CParameter& element)
{
    auto message = NewSyslogInfo(Syslog::Info::ClientParamAction, g_Syslog);
    message = AppendSyslogParam(std::move(message), action);
    message = AppendSyslogParam(std::move(message), element.par_info);
    // The name as the scheme file gives it, escaped for the one line.
    message = AppendSyslogParam(std::move(message), common::EscapeForLog(element.db_name));
    CSyslog::Submit(std::move(message), g_Syslog);
}
} // namespace

CAttributesValueIsInvalidEx::CAttributesValueIsInvalidEx(const std::string& attributeName,
                                                         const std::string& value)
    : ExLogParser(Exception::ParsingError)
{
    Append("Invalid value \"" + value + "\" specified for attribute \"" + attributeName + "\"");
}

// Attributes reaching this visitor are ignored; VisitElement fetches the ones it needs with
// readers of its own.
bool CXmlClientParDesc::VisitAttribute(Library::Xml::AttributeNode&)
{
    return true;
}

bool CXmlClientParDesc::VisitElement(ElementNode& node)
{
    if (node.name != Words::ParDesc)
        return true;
    // The default handling runs before the fields are set, so the values of this element are the
    // ones that remain.
    if (!XmlVisitor::VisitElement(node))
        return false;
    const std::string id = ReadAttribute(node, Words::Id);
    const std::string dbName = ReadAttribute(node, Words::db_name);
    CXmlFlagAttrValue advancedValue(Words::Advanced);
    advancedValue.Read(node);
    identifier = ParseIdentifier(id);
    name = dbName;
    // Zero means "no identifier" in Add and ApplyTo, so an Id that is given must parse to another
    // number; "0" and "abc" are both refused.
    if (!id.empty() && identifier == 0)
        throw CAttributesValueIsInvalidEx(std::string(Words::Id), id);
    // An entry without either key would be stored in neither map and could not be found.
    if (name.empty() && identifier == 0)
        throw ExLogParser(Exception::ParsingError)
            .Append("Invalid param node. ")
            .Append("Neither \"Id\" ")
            .Append("nor \"db_name\" ")
            .Append("attribute is specified.");
    advancedGiven = advancedValue.given;
    advanced = advancedValue.flag;
    return true;
}

bool CXmlClientParDesc::ApplyTo(Data::CParameter& element) const
{
    // The identifier takes precedence: the name is compared only when the entry has no identifier,
    // and then with letter case counting.
    const bool matches = identifier == 0 ? element.db_name == name : element.par_info == identifier;
    if (!matches)
        return false;
    // The entry concerns this element but changes nothing, which counts as success.
    if (!advancedGiven)
        return true;
    // The reported action words are the system's own, the reverse of what the bit does.
    if (advanced)
    {
        // Only the advanced bit changes here and in the other branch. The operators work in int,
        // hence the cast back to 16 bits.
        element.flags = static_cast<uint16_t>(element.flags | AdvancedFlag);
        ReportAction("Reset Advanced Flag", element);
    }
    else
    {
        element.flags = static_cast<uint16_t>(element.flags & ~AdvancedFlag);
        ReportAction("Set Advanced Flag", element);
    }
    return true;
}

// An entry with both keys goes into both maps, which share the one object.
void CClientParDescContainer::Add(const CXmlClientParDescPtr& entry)
{
    if (entry->identifier != 0)
        AddById(entry);
    if (!entry->name.empty())
        AddByName(entry);
}

void CClientParDescContainer::AddById(const CXmlClientParDescPtr& entry)
{
    // A later entry with the same identifier replaces the earlier one, while in the built-in
    // scheme the first description wins. The replaced entry can still be found by its name if it
    // was also stored under one.
    m_byId[entry->identifier] = entry;
}

void CClientParDescContainer::AddByName(const CXmlClientParDescPtr& entry)
{
    m_byName[entry->name] = entry;
}

void CClientParDescContainer::Clear()
{
    m_byId.clear();
    m_byName.clear();
}

CXmlClientParDescPtr CClientParDescContainer::FindById(uint32_t identifier) const
{
    const auto found = m_byId.find(identifier);
    return found == m_byId.end() ? nullptr : found->second;
}

CXmlClientParDescPtr CClientParDescContainer::FindByName(const std::string& name) const
{
    const auto found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : found->second;
}

// An entry for the identifier wins over one for the name; Apply searches in the same order.
CXmlClientParDescPtr CClientParDescContainer::Find(uint32_t identifier, const std::string& name) const
{
    if (auto entry = FindById(identifier))
        return entry;
    return FindByName(name);
}

// Visits the document and holds the result. The rootSeen mark links the visits of one load, so
// Clear must reset it together with the entries.
class CClientParScheme::Impl : public Library::Xml::XmlVisitor
{
public:
    void Clear()
    {
        descriptions.Clear();
        rootSeen = false;
    }

    void Load(const std::string& path)
    {
        // Clearing first makes a load replace the held entries instead of adding to them, and a
        // file that cannot be mapped or parsed leaves the scheme empty.
        Clear();
        Platform::MappedFile file;
        if (const int error = file.Map(Library::FileUtils::GetFullPath(path)); error != 0)
            throw ExLogParser(Exception::LoadingSchemeError)
                .Append("Loading xml client transaction scheme file \"" + path + "\" is failed. ")
                .Append("GetLastError=" + std::to_string(error));
        Library::Xml::DocumentNode document;
        uint64_t line = 0;
        std::string errorText;
        if (!SchemeParsing::ParseBytes(static_cast<const char*>(file.Data()), file.Size(), document, line,
                                       errorText))
            throw ExLogParser(Exception::LoadingSchemeError)
                .Append("There are some xml errors! ")
                .Append("Invalid syntax in file '" + path + "'\r\n" +
                        SchemeParsing::LineReport(line, "", errorText));
        // The tree is visited after the mapping is gone, so it must not point into the bytes of
        // the file.
        file.Unmap();
        document.Accept(*this);
    }

    // Accepts two element names, with letter case counting, and throws for others. What lies
    // inside a description goes to the entry's own visitor and is not checked here.
    bool VisitElement(ElementNode& node) override
    {
        if (node.name == Words::Parameters)
        {
            rootSeen = true;
            return XmlVisitor::VisitElement(node);
        }
        if (node.name != Words::ParDesc)
            throw ExLogParser(Exception::ParsingError)
                .Append("Unknown xml node \"" + std::string(node.name) + "\"");
        // A description met before the root element gets the default handling and creates no
        // entry.
        if (!rootSeen)
            return XmlVisitor::VisitElement(node);
        auto entry = std::make_shared<CXmlClientParDesc>();
        if (!entry->VisitElement(node))
            throw ExLogParser(Exception::ParsingError).Append("Loading client param desc is failed");
        AddEntry(entry);
        return true;
    }

    CClientParDescContainer descriptions;
    bool rootSeen = false;

private:
    // Wraps an error from the container in one that names the entry by the keys it has.
    void AddEntry(const CXmlClientParDescPtr& entry)
    {
        try
        {
            descriptions.Add(entry);
        }
        catch (const std::exception& caught)
        {
            ExLogParser error(Exception::ParsingError);
            error.Append("Unable to add client param desc ");
            if (entry->identifier != 0)
                error.Append("Id=\"" + std::to_string(entry->identifier) + "\" ");
            if (!entry->name.empty())
                error.Append("Name=\"" + entry->name + "\" ");
            throw error.Append(":").Append(caught.what());
        }
    }
};

CClientParScheme::CClientParScheme() : m_impl(std::make_unique<Impl>()) {}

CClientParScheme::~CClientParScheme() = default;

std::unique_ptr<CClientParScheme> CClientParScheme::Create()
{
    return std::make_unique<CClientParScheme>();
}

void CClientParScheme::Load(const std::string& path)
{
    m_impl->Load(path);
}

// Answers true also when no entry concerns the element; false means an entry was found by name but
// did not match in ApplyTo.
bool CClientParScheme::Apply(Data::CParameter& element) const
{
    // A par_info of 0 finds nothing here, because Add stores no entry under 0.
    if (auto entry = m_impl->descriptions.FindById(element.par_info))
        return entry->ApplyTo(element);
    // An entry found by name that also has an identifier is still compared by identifier. With Id
    // 5 and name X, an element X whose par_info is 7 stays unchanged and the answer is false.
    if (auto entry = m_impl->descriptions.FindByName(element.db_name))
        return entry->ApplyTo(element);
    return true;
}

const CClientParDescContainer& CClientParScheme::Descriptions() const
{
    return m_impl->descriptions;
}
} // namespace TS
