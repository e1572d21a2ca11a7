/*
 * Reads rule texts from an XML document and answers them by key. LoadFromText parses the document
 * and visits its tree; each "Parameters" element gives a list of keys and a CDATA text, which is
 * split into lines once and shared by its keys. GetLines then hands out a copy of the lines, so
 * callers cannot change the stored rule, and an empty list for an unknown key.
 */
#include "Schemes/ParameterRules.h"

#include "NameTables/ParserErrors.h"
#include "SchemeParsing.h"
#include "foundation/Utils/StringUtils.h"
#include "foundation/Xml/XmlValue.h"

#include <algorithm>

namespace TS
{
namespace
{
// The keys of a "MatchingKeys" value: pieces between commas, stripped of blanks; runs of commas and
// commas at either end give no keys, a value made only of commas gives the one empty key.
std::vector<std::string> SplitKeys(const std::string& value)
{
    std::vector<std::string> keys;
    if (value.empty())
        return keys;
    if (value.find_first_not_of(',') == std::string::npos)
        return {std::string()};
    std::size_t position = 0;
    while (position < value.size())
    {
        // Without a further comma find gives npos, and the minimum turns that into the text's end,
        // so the last piece needs no case of its own.
        const std::size_t end = std::min(value.find(',', position), value.size());
        // For "A,,B," the second comma is found at the position itself, so no key is added there
        // and the result is "A" and "B".
        if (end > position)
            keys.push_back(Library::Utils::Trim(value.substr(position, end - position), ' '));
        position = end + 1;
    }
    return keys;
}
} // namespace

bool CXMLData::VisitCdata(Library::Xml::CdataNode& node)
{
    // Each section overwrites the one before, so the last one visited remains.
    text = node.text;
    return true;
}

bool CXMLData::VisitElement(Library::Xml::ElementNode& node)
{
    return XmlVisitor::VisitElement(node);
}

// Gives one entry per line that has content: "x y\r\n\r\nz" becomes "xy" and "z".
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    if (text.empty() || text == "\r\n" || text == "\n")
        return lines;
    std::size_t position = 0;
    while (position < text.size())
    {
        while (position < text.size() && text[position] == '\n')
            ++position;
        if (position >= text.size())
            break;
        const std::size_t end = text.find('\n', position);
        std::string line;
        for (std::size_t i = position; i < (end == std::string::npos ? text.size() : end); ++i)
        {
            const char c = text[i];
            // Blanks are dropped inside a line too, not only at its ends, so "a = b" is stored as
            // "a=b".
            if (c != '\t' && c != '\r' && c != ' ')
                line += c;
        }
        if (!line.empty())
            lines.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        position = end + 1;
    }
    return lines;
}

bool CXmlParRules::LoadFromText(const char* text)
{
    const std::size_t size = text ? std::char_traits<char>::length(text) : 0;
    // A null text and an empty one are treated alike.
    if (size == 0)
        throw Exception::ExLogParser(Exception::LoadingSchemeError)
            .Append("Could not load parameter's rules from resource file. Size of buffer is null.");
    Library::Xml::DocumentNode document;
    uint64_t line = 0;
    std::string errorText;
    if (!SchemeParsing::ParseBytes(text, size, document, line, errorText))
        throw Exception::ExLogParser(Exception::LoadingSchemeError)
            .Append("An error occurred while parsing XML for rules definition! ")
            .Append("Invalid syntax to resource file\r\n" + SchemeParsing::LineReport(line, " ", errorText));
    return document.Accept(*this);
}

std::vector<std::string> CXmlParRules::GetLines(const std::string& key) const
{
    const auto found = m_rules.find(key);
    return found == m_rules.end() ? Lines() : *found->second;
}

bool CXmlParRules::VisitElement(Library::Xml::ElementNode& node)
{
    if (node.name == "Parameters")
    {
        CXMLValue keysReader;
        keysReader.SetName("MatchingKeys");
        node.Accept(keysReader);
        const std::vector<std::string> keys = SplitKeys(keysReader.value);
        // A fresh reader for each element, so no text of an earlier one carries over; without a
        // CDATA section the keys get an empty list.
        CXMLData ruleText;
        ruleText.VisitElement(node);
        const auto lines = std::make_shared<const Lines>(SplitLines(ruleText.text));
        // try_emplace keeps the existing entry, so the first rule read for a key wins.
        for (const std::string& key : keys)
            m_rules.try_emplace(key, lines);
    }
    return XmlVisitor::VisitElement(node);
}
} // namespace TS
