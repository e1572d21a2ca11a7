#pragma once
// The parameter description scheme: one description per dynamic parameter (db_name, PAR_F_ flags,
// scale, info numbers, short and long names and enumeration values per language), read from an XML
// document ("Parameters" holding "ParDesc" elements) embedded in the program or stored in a file, and
// the checks every description must pass.

#include "Schemes/MultiLangEnum.h"
#include "Schemes/SchemeHelpers.h"
#include "foundation/Utils/MultiLangString.h"
#include "foundation/Xml/Node.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace TS
{
namespace Data
{
class CParameter;
}

// Keeps the text of the last text node met during a visit.
class CXMLText : public Library::Xml::XmlVisitor
{
public:
    bool VisitText(Library::Xml::TextNode& node) override;
    std::string text;
};

// One parameter description, filled while it visits one "ParDesc" element.
class CXmlParDesc : public Library::Xml::XmlVisitor
{
public:
    // Reads the attributes db_name, short_name, long_name, flags, scale, info, infoex; answers true.
    bool VisitAttribute(Library::Xml::AttributeNode& node) override;
    // Reads the ShortName, LongName and EnumValue elements, then gives the default handling.
    bool VisitElement(Library::Xml::ElementNode& node) override;

    std::string dbName;
    uint16_t flags = 0;
    uint16_t scale = 0;
    uint32_t info = 0;
    uint32_t infoEx = 0;
    Library::Utils::CMultiLangString shortNames;
    Library::Utils::CMultiLangString longNames;
    Library::MultiLangEnum enumValues;
};

// The scheme: descriptions keyed by db_name without regard to case; the first description of a name wins.
class CXmlParScheme : public Library::Xml::XmlVisitor
{
public:
    static constexpr uint16_t ResourceType = 9998;
    static constexpr uint16_t ResourceName = 10003;
    static constexpr std::size_t MaxDbNameLength = 16;
    static constexpr std::size_t MaxShortNameLength = 16;
    static constexpr std::size_t MaxLongNameLength = 256;

    // Ignores the attribute; answers true.
    bool VisitAttribute(Library::Xml::AttributeNode& node) override;
    // Reads a "ParDesc" element (any letter case) into a new description; other elements get the
    // default handling.
    bool VisitElement(Library::Xml::ElementNode& node) override;

    // Reads the built-in document (resource type 9998, name 10003 of the program) and validates it.
    void LoadEmbedded();
    // Parses a NUL-terminated document text into the scheme (no validation).
    void LoadFromText(const char* text);
    // Reads a scheme file into the scheme, adding to what it holds (no validation). A relative name is
    // taken relative to the program's folder.
    void LoadFromFile(const std::string& fileName);

    // Runs every check on every description in key order; throws at the first failure.
    void Validate() const;
    static void ValidateDbName(const CXmlParDesc& desc);
    static void ValidateShortNames(const CXmlParDesc& desc);
    static void ValidateLongNames(const CXmlParDesc& desc);
    static void ValidateEnumValues(const CXmlParDesc& desc);

    // Copies the description of the element's db_name into the element (its db_name kept); false and
    // the element unchanged when the scheme has no such description.
    bool FillDescription(Data::CParameter& element) const;

    // The description of the name (without regard to case), or null.
    const CXmlParDesc* Find(const std::string& dbName) const;
    std::size_t Size() const noexcept { return m_descriptions.size(); }
    // Calls the callback for every description in key order.
    void ForEach(const std::function<void(const CXmlParDesc&)>& callback) const;

private:
    void ParseText(const char* text, std::size_t size, const std::string& fileName);

    NoCaseMap<std::unique_ptr<CXmlParDesc>> m_descriptions;
};
} // namespace TS
