/*
 * Turns parameter scheme XML into descriptions held by name. The text and file loaders both parse
 * into a local document first and then let it visit the scheme, which descends until it meets a
 * "pardesc" element and hands that to a new CXmlParDesc. The description gathers its own
 * attributes, names and enumeration values during the same walk, and the scheme then stores it.
 * Failures while loading leave as ExLogParser exceptions. Validation is a step of the embedded
 * load, not of the text or file loaders.
 */
#include "Schemes/XmlParScheme.h"

#include "NameTables/NameTables.h"
#include "NameTables/ParserErrors.h"
#include "SchemeParsing.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/Files/Resources.h"
#include "foundation/Utils/StringUtils.h"
#include "platform/MappedFile.h"

#include <cctype>
#include <climits>
#include <vector>

namespace TS
{
namespace
{
using Exception::ExLogParser;
using Library::Xml::AttributeNode;
using Library::Xml::ElementNode;

// The C library's atoi: leading white space, an optional sign, the leading digits (none give 0);
// values beyond the 32-bit range are held at its ends.
int32_t AtoiLike(const std::string& text)
{
    std::size_t i = 0;
    // isspace is undefined for negative arguments, which a plain char from 0x80 up can be, hence
    // the cast.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        value = value * 10 + (text[i] - '0');
        // The hold is one above INT32_MAX so that the negative end stays reachable, and it keeps
        // long digit runs from overflowing int64_t. "99999999999" stops at 2147483648 and is
        // lowered to 2147483647 below; with a leading minus it becomes -2147483648.
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// The element's text: the last text node below it, in document order.
std::string TextOf(ElementNode& element)
{
    CXMLText reader;
    // The qualified call runs the base class walk directly, without virtual dispatch. That walk
    // reaches VisitText for the text nodes, and each one overwrites the previous, so "a" followed
    // by "b" yields "b".
    reader.Library::Xml::XmlVisitor::VisitElement(element);
    return reader.text;
}
} // namespace

bool CXMLText::VisitText(Library::Xml::TextNode& node)
{
    text = node.text;
    return true;
}

bool CXmlParDesc::VisitAttribute(AttributeNode& node)
{
    // Names are matched in lower case, so "Info" and "info" fill the same field, while values keep
    // their spelling. Unknown attributes are passed over, and an empty number reads as 0 through
    // AtoiLike.
    const std::string name = Library::Utils::ToLower(std::string(node.name));
    const std::string value(node.value);
    if (name == "db_name")
        dbName = value;
    else if (name == "short_name")
        shortNames.Set(Library::Lang::None, value);
    else if (name == "long_name")
        longNames.Set(Library::Lang::None, value);
    else if (name == "flags")
        flags = ParFlagsFromText(value);
    else if (name == "scale")
        scale = static_cast<uint16_t>(AtoiLike(value));
    else if (name == "info")
        info = static_cast<uint32_t>(AtoiLike(value));
    else if (name == "infoex")
        infoEx = static_cast<uint32_t>(AtoiLike(value));
    return true;
}

bool CXmlParDesc::VisitElement(ElementNode& node)
{
    const std::string name = SchemeParsing::LowerName(node);
    // Short and long names may carry their own language, which matters below when they sit
    // directly under the description instead of inside a "lang" element.
    const bool isName = name == "shortname" || name == "longname";
    if (isName || name == "enumvalue")
    {
        const std::string parent = SchemeParsing::LowerParentName(node);
        const std::string text = TextOf(node);
        // Other parents are ignored. The language comes from the enclosing "lang" element if there
        // is one, otherwise from the name element itself; an enumeration value directly under
        // "pardesc" stays at Lang::None.
        if (parent == "lang" || parent == "pardesc")
        {
            Library::Lang lang = Library::Lang::None;
            // The cast needs no check: LowerParentName gives "lang" just for a parent that
            // NodeCast accepted as an element.
            if (parent == "lang")
                lang = LanguageOfElement(dbName, static_cast<ElementNode&>(*node.parent));
            else if (isName)
                lang = LanguageOfElement(dbName, node);
            if (name == "shortname")
                shortNames.Set(lang, text);
            else if (name == "longname")
                longNames.Set(lang, text);
            else
                enumValues.Add(lang, text);
        }
    }
    // The base walk brings in the attributes and child elements. Without it dbName would stay
    // unset, because VisitAttribute is where it is filled.
    return XmlVisitor::VisitElement(node);
}

bool CXmlParScheme::VisitAttribute(AttributeNode&)
{
    return true;
}

bool CXmlParScheme::VisitElement(ElementNode& node)
{
    if (SchemeParsing::LowerName(node) != "pardesc")
        return XmlVisitor::VisitElement(node);
    auto desc = std::make_unique<CXmlParDesc>();
    const bool accepted = desc->VisitElement(node);
    // The first description of a name wins. A repeated element is still read, and its result still
    // counts as accepted, but the stored entry is not replaced.
    if (accepted && m_descriptions.find(desc->dbName) == m_descriptions.end())
    {
        // Copying the name first keeps the key independent of desc, whose ownership is given up in
        // the next call.
        const std::string key = desc->dbName;
        m_descriptions.emplace(key, std::move(desc));
    }
    return accepted;
}

void CXmlParScheme::LoadEmbedded()
{
    // Checking for existence separately gives a missing resource its own message, distinct from
    // one that is registered but cannot be loaded.
    if (!Library::Utils::ResourceExists(ResourceType, ResourceName))
        throw ExLogParser(Exception::LoadingSchemeError)
            .Append("Embedded resource for description parameters scheme is not fetched!");
    std::vector<char> buffer;
    if (!Library::Utils::LoadResourceText(ResourceType, ResourceName, buffer))
    {
        // AppendNumber takes a non-const reference, which a temporary cannot bind to, so the error
        // is a named object. The throw copies it, so the local may end with this scope.
        ExLogParser error(Exception::LoadingSchemeError);
        error.Append("Embedded parameter's scheme is not loaded from resource: ");
        throw Exception::AppendNumber(error, ResourceName);
    }
    // The text is passed without its size, so it has to end in a zero byte, which LoadResourceText
    // appends.
    LoadFromText(buffer.data());
    Validate();
}

void CXmlParScheme::LoadFromText(const char* text)
{
    // A leading zero byte counts as empty, even when more bytes follow it in the resource.
    if (text == nullptr || text[0] == '\0')
        throw ExLogParser(Exception::LoadingSchemeError)
            .Append("Could not load parameters scheme from resource file. Size of buffer is null.");
    Library::Xml::DocumentNode document;
    uint64_t line = 0;
    std::string errorText;
    // The length runs to the first zero byte. Parsing finishes before any visiting starts, so a
    // syntax error leaves the stored descriptions as they were.
    if (!SchemeParsing::ParseBytes(text, std::char_traits<char>::length(text), document, line, errorText))
        throw ExLogParser(Exception::LoadingSchemeError)
            .Append("An error occurred while parsing parameters XML-scheme! ")
            .Append("Invalid syntax to resource file\r\n" + SchemeParsing::LineReport(line, " ", errorText));
    if (!document.Accept(*this))
        throw ExLogParser(Exception::LoadingSchemeError)
            .Append("An error occurred while accepting parameters XML-scheme from resource buffer!");
}

void CXmlParScheme::LoadFromFile(const std::string& fileName)
{
    // A relative name is resolved against the program's folder, never the current directory.
    Platform::MappedFile file;
    if (file.Map(Library::FileUtils::GetFullPath(fileName)) != 0)
        throw ExLogParser(Exception::LoadingSchemeError)
            .Append("Could not load parameters scheme from file '" + fileName + "'. Size of buffer is null.");
    Library::Xml::DocumentNode document;
    uint64_t line = 0;
    std::string errorText;
    // The mapping is passed with its explicit size, so no terminating zero is needed; a size of
    // zero is reported as a syntax error by ParseBytes.
    if (!SchemeParsing::ParseBytes(static_cast<const char*>(file.Data()), file.Size(), document, line,
                                   errorText))
        throw ExLogParser(Exception::LoadingSchemeError)
            .Append("An error occurred while parsing XML-scheme from file '" + fileName + "'. ")
            .Append("Invalid syntax to resource file\r\n" + SchemeParsing::LineReport(line, " ", errorText));
    file.Unmap();
    if (!document.Accept(*this))
        throw ExLogParser(Exception::LoadingSchemeError)
            .Append("An error occurred while accepting parameters XML-scheme from file '" + fileName + "'.");
}

const CXmlParDesc* CXmlParScheme::Find(const std::string& dbName) const
{
    // The result points into an entry the scheme owns and must not be deleted or used after the
    // scheme is gone; an unknown name gives null.
    const auto found = m_descriptions.find(dbName);
    return found == m_descriptions.end() ? nullptr : found->second.get();
}

void CXmlParScheme::ForEach(const std::function<void(const CXmlParDesc&)>& callback) const
{
    for (const auto& [name, desc] : m_descriptions)
        callback(*desc);
}
} // namespace TS
