#pragma once
// The diagnostic message catalog: for each level a group of entries, each with a short name, a
// severity and a text with numbered placeholders ({1}, {2}, ...). The built-in catalog is one table
// (MessageCatalog.def); from it come the named codes (MessageCodes.h) and the catalog's XML text,
// which is embedded as resource 10010/10011 and read back through the XML document parser like any
// other catalog text.

#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Xml/Node.h"
#include "foundation/Xml/XmlValue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Severity of a catalog entry.
enum class SyslogSeverity : uint32_t
{
    Undefined = 0,
    High = 1,
    Low = 2,
    Normal = 3,
};

// Severity -> "Undefined", "High", "Low", "Normal"; built once, never changed.
const std::map<uint32_t, std::string>& SyslogSeverityNames();
// Name -> severity, compared exactly.
const std::map<std::string, uint32_t, std::less<>>& SyslogSeveritiesByName();
// The severity of a name; 0 for an unknown name (case matters: "high" is unknown).
uint32_t SyslogSeverityFromName(std::string_view name);

// Resource under which the catalog text is embedded in the executable.
inline constexpr uint16_t SyslogCatalogResourceType = 10010;
inline constexpr uint16_t SyslogCatalogResourceId = 10011;
// Module under which the built-in catalog is registered (the executable's resources).
inline constexpr const char* SyslogCatalogModuleName = "kestrin";

// One entry of a loaded catalog.
class CMsgDiagElem
{
public:
    // A literal text followed by the number of the placeholder after it (0: none).
    struct Piece
    {
        std::string text;
        int64_t placeholder = 0;

        bool operator==(const Piece&) const = default;
    };

    explicit CMsgDiagElem(uint32_t level) : level(level) {}
    virtual ~CMsgDiagElem() = default;

    uint32_t code = 0;
    uint32_t level = 0;
    uint32_t severity = 0;
    std::string shortName;
    std::vector<Piece> pieces;
};

// A loaded catalog: one map per level from code to entry.
class CSyslog::CSyslogScheme : private Library::Xml::XmlVisitor
{
public:
    using EntryMap = std::map<uint32_t, std::unique_ptr<CMsgDiagElem>>;

    // Reader of one level's group element.
    class CSyslogDiagParser : private Library::Xml::XmlVisitor
    {
    public:
        CSyslogDiagParser(uint32_t level, EntryMap& group);
        ~CSyslogDiagParser() override;

        // A Message element becomes an entry (codes and names made unique within the group); any other
        // element is walked through so that the Message elements inside it are read too. A Message
        // without Desc throws std::logic_error.
        bool VisitElement(Library::Xml::ElementNode& element) override;

        // Splits the Desc text just read into the entry's pieces.
        virtual void SplitDesc(CMsgDiagElem& entry);
        // The split itself: "A{1}B{2}C" gives (A,1) (B,2) (C,0); a text ending with a placeholder has no
        // final piece; an unclosed "{" is literal. A brace pair without a positive number ({0}, {x})
        // stays literal text.
        static void SplitDescText(const std::string& text, std::vector<CMsgDiagElem::Piece>& pieces);

    private:
        [[maybe_unused]] uint32_t m_level; // kept with the group it reads
        std::map<std::string, uint32_t> m_names;
        EntryMap* m_group;
        TS::CXMLValue m_code;
        TS::CXMLValue m_desc;
        TS::CXMLValue m_severity;
        TS::CXMLValue m_shortName;
    };

    CSyslogScheme();
    ~CSyslogScheme() override;

    // Parses a catalog text and reads it. False when the text is not a well-formed document of the
    // parser's subset; std::logic_error for a Message without Desc.
    bool Parse(const std::string& text);
    // The entry for a message id (level in the top byte), or null.
    const CMsgDiagElem* Find(uint32_t id) const;

    // The entries of a level (1 Error, 2 Info, 3 Warning, 4 Debug); an empty map for any other level.
    const EntryMap& Entries(uint32_t level) const;
    // The root's Version attribute.
    const std::string& Version() const { return m_version.value; }

private:
    bool VisitElement(Library::Xml::ElementNode& element) override;

    TS::CXMLValue m_version;
    EntryMap m_error;
    EntryMap m_info;
    EntryMap m_debug;
    EntryMap m_warning;
    CSyslogDiagParser m_errorParser;
    CSyslogDiagParser m_infoParser;
    CSyslogDiagParser m_warningParser;
    CSyslogDiagParser m_debugParser;
};

// Short name generated from an entry's texts, for a catalog entry whose name is shorter than 2
// characters.
std::string MakeNameTag(const CMsgDiagElem& entry);
// Well-known long words replaced by their abbreviation ("connection" -> "Conn", ...).
std::string AbbreviateWord(const std::string& word);

// One row of the built-in catalog table.
struct SyslogCatalogRow
{
    SyslogLevel level;
    uint32_t code;
    const char* shortName;
    SyslogSeverity severity;
    const char* text;
};

// The built-in catalog, group by group in document order.
std::span<const SyslogCatalogRow> BuiltInSyslogCatalog();
// The built-in catalog as XML text: declaration, root Diagnostics with Version "1.0.0.+", the groups
// Error, Info, Warning, Debug, one Message element per row (ShortName, Severity, Desc; no Code), tab
// indents and line-feed line ends.
const std::string& BuiltInSyslogCatalogText();
// Registers the built-in catalog text as resource 10010/10011 of the executable, replacing whatever
// was registered there. Done once before main; tests call it again after registering variants.
void EmbedBuiltInSyslogCatalog();
