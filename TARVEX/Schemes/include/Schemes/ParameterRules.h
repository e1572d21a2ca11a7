#pragma once
// Parameter rules definitions: XML documents whose "Parameters" elements give, for each key named in
// their "MatchingKeys" attribute, the lines of the rule text held in a CDATA section.

#include "foundation/Xml/Node.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TS
{
// Keeps the text of the last CDATA section met during a visit, at any depth.
class CXMLData : public Library::Xml::XmlVisitor
{
public:
    bool VisitCdata(Library::Xml::CdataNode& node) override;
    bool VisitElement(Library::Xml::ElementNode& node) override;
    std::string text;
};

// The lines of a rule text: pieces between line feeds with every tab, carriage return and blank
// removed; empty pieces dropped.
std::vector<std::string> SplitLines(const std::string& text);

// Rules by key (exact, byte-wise order). The first definition of a key wins, also across loads. The keys of
// one rule share one list of lines that never changes, so a rule naming many keys holds its text once.
class CXmlParRules : public Library::Xml::XmlVisitor
{
public:
    using Lines = std::vector<std::string>;
    using RuleMap = std::map<std::string, std::shared_ptr<const Lines>>;

    // Reads a rules document from memory into the rules; throws Exception::ExLogParser when the text is
    // empty or not well-formed. Answers the answer of the visit.
    bool LoadFromText(const char* text);
    // A copy of the key's lines (exact match); empty when the key is not defined.
    std::vector<std::string> GetLines(const std::string& key) const;
    // Reads a "Parameters" element as a rule, then descends into its children.
    bool VisitElement(Library::Xml::ElementNode& node) override;

    // Every key with its lines.
    const RuleMap& Rules() const noexcept { return m_rules; }

private:
    RuleMap m_rules;
};
} // namespace TS
