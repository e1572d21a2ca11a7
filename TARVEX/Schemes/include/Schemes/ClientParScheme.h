#pragma once
// The client-specific parameter scheme: an optional XML file ("Parameters" holding "ParDesc" entries
// with "Id", "db_name" and "Advanced") that marks single parameters as advanced or not. Applying it to a
// class's parameter element sets or clears the advanced bit (0x8000) and reports each change.

#include "NameTables/ParserErrors.h"
#include "foundation/Xml/Node.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace TS
{
namespace Data
{
class CParameter;
}

// "Parsing error. Invalid value "<value>" specified for attribute "<name>"".
class CAttributesValueIsInvalidEx : public Exception::ExLogParser
{
public:
    CAttributesValueIsInvalidEx(const std::string& attributeName, const std::string& value);
};

// One entry of the client-specific scheme, filled while it visits one "ParDesc" element.
class CXmlClientParDesc : public Library::Xml::XmlVisitor
{
public:
    static constexpr uint16_t AdvancedFlag = 0x8000;

    // Ignores the attribute; answers true.
    bool VisitAttribute(Library::Xml::AttributeNode& node) override;
    // Reads one "ParDesc" element (exact name); throws on a bad or missing attribute.
    bool VisitElement(Library::Xml::ElementNode& node) override;
    // Sets or clears the advanced bit of a matching element (by identifier when the entry has one, else
    // by exact name) and reports it; false when the element does not match.
    bool ApplyTo(Data::CParameter& element) const;

    std::string name;
    uint32_t identifier = 0;
    bool advancedGiven = false;
    bool advanced = false;
};

using CXmlClientParDescPtr = std::shared_ptr<CXmlClientParDesc>;

// The entries by identifier (the info number of a description) and by exact name.
class CClientParDescContainer
{
public:
    virtual ~CClientParDescContainer() = default;

    // Adds the entry under its identifier when not 0 and under its name when not empty.
    void Add(const CXmlClientParDescPtr& entry);
    // Put the entry under its identifier (or name), replacing an entry of the same key.
    void AddById(const CXmlClientParDescPtr& entry);
    void AddByName(const CXmlClientParDescPtr& entry);
    void Clear();

    CXmlClientParDescPtr FindById(uint32_t identifier) const;
    CXmlClientParDescPtr FindByName(const std::string& name) const;
    // The entry of the identifier when there is one, else the entry of the name, else null.
    CXmlClientParDescPtr Find(uint32_t identifier, const std::string& name) const;

private:
    std::map<uint32_t, CXmlClientParDescPtr> m_byId;
    std::map<std::string, CXmlClientParDescPtr> m_byName;
};

class CClientParScheme
{
public:
    class Impl;

    CClientParScheme();
    virtual ~CClientParScheme();
    CClientParScheme(const CClientParScheme&) = delete;
    CClientParScheme& operator=(const CClientParScheme&) = delete;

    // A new, empty scheme.
    static std::unique_ptr<CClientParScheme> Create();

    // Empties the scheme, then reads the file (a relative path is taken beside the program); throws
    // Exception::ExLogParser, the entries read before a failure staying in place.
    void Load(const std::string& path);
    // Applies the entry matching the element's info number, else its exact db_name; true when none matches.
    bool Apply(Data::CParameter& element) const;
    // The entries read.
    const CClientParDescContainer& Descriptions() const;

private:
    std::unique_ptr<Impl> m_impl;
};
} // namespace TS
