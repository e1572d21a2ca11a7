// The diagnostic message catalog: the built-in table, its XML text, and the reader of catalog texts.
#include "foundation/Syslog/MessageCatalog.h"

#include "SyslogNames.h"

#include "foundation/Files/Resources.h"
#include "foundation/Utils/Format.h"
#include "foundation/Utils/StringUtils.h"
#include "foundation/Xml/Parser.h"

#include <array>
#include <charconv>
#include <stdexcept>
#include <string_view>

// ---------------------------------------------------------------------------------------------------
// Severities

namespace
{
// A severity's position is its number: SeverityText indexes this array with the enum value, so the
// order must follow the enum. The same texts are written into the catalog and looked up again when
// it is read.
constexpr std::array<const char*, 4> SeverityNameTexts = {"Undefined", "High", "Low", "Normal"};
} // namespace

const std::map<uint32_t, std::string>& SyslogSeverityNames()
{
    // Built on the first call, so the map is also usable while static objects are being
    // constructed before main.
    static const std::map<uint32_t, std::string> names = SyslogNames::NamesByNumber(SeverityNameTexts);
    return names;
}

const std::map<std::string, uint32_t, std::less<>>& SyslogSeveritiesByName()
{
    static const SyslogNames::ByName severities = SyslogNames::NumbersByName(SeverityNameTexts);
    return severities;
}

uint32_t SyslogSeverityFromName(std::string_view name)
{
    return SyslogNames::NumberOf(SyslogSeveritiesByName(), name);
}

// ---------------------------------------------------------------------------------------------------
// The built-in table

namespace
{
// The .def file is included with one macro per level in force, each turning an entry into a row of
// that level. The identifier itself becomes the short name through #name.
constexpr SyslogCatalogRow CatalogRows[] = {
#define SYSLOG_ERROR(code, name, severity, text)                                                             \
    {SyslogLevel::Error, code, #name, SyslogSeverity::severity, text},
#define SYSLOG_INFO(code, name, severity, text)                                                              \
    {SyslogLevel::Info, code, #name, SyslogSeverity::severity, text},
#define SYSLOG_WARNING(code, name, severity, text)                                                           \
    {SyslogLevel::Warning, code, #name, SyslogSeverity::severity, text},
#define SYSLOG_DEBUG(code, name, severity, text)                                                             \
    {SyslogLevel::Debug, code, #name, SyslogSeverity::severity, text},
#include "foundation/Syslog/MessageCatalog.def"
};

// Groups come in level order, and a row's code is its 1-based position in its group, because the
// catalog text carries no codes: the reader numbers the entries by position.
constexpr bool RowsArePositional()
{
    uint32_t level = 0;
    uint32_t expected = 0;
    for (const auto& row : CatalogRows)
    {
        const auto rowLevel = static_cast<uint32_t>(row.level);
        if (rowLevel != level)
        {
            // Levels may only rise, so the rows of one level stay together; a return to an earlier
            // level fails the build.
            if (rowLevel < level)
                return false;
            level = rowLevel;
            expected = 0;
        }
        // Codes 1, 2, 3 pass and the next level starts again at 1, while 1, 3 fails because 2 was
        // expected.
        if (row.code != ++expected)
            return false;
    }
    return true;
}
static_assert(RowsArePositional(), "catalog rows must be numbered 1, 2, ... within each level group");

// The texts go into double-quoted attributes without escaping (the reader decodes no entities).
constexpr bool HasPlainAttributeText(const char* text)
{
    for (; *text; ++text)
        if (*text == '"' || *text == '&' || *text == '<')
            return false;
    return true;
}

// A one-character short name is refused because the reader replaces names shorter than 2
// characters with a generated tag, and the table's name would be lost.
constexpr bool RowsArePlain()
{
    for (const auto& row : CatalogRows)
        if (!HasPlainAttributeText(row.text) || !HasPlainAttributeText(row.shortName) ||
            row.shortName[1] == 0)
            return false;
    return true;
}
static_assert(RowsArePlain(), "catalog texts must not need escaping and short names need 2 characters");

const char* SeverityText(SyslogSeverity severity)
{
    return SeverityNameTexts[static_cast<uint32_t>(severity)];
}

// Writes one group element per level and, inside it, the rows of that level in table order. No
// Code attribute is written; the reader gets each code back from the entry's position, which holds
// only because RowsArePositional was checked at compile time.
std::string BuildCatalogText()
{
    std::string xml;
    // Only a starting capacity that saves reallocations; a longer text still grows the string.
    xml.reserve(40000);
    xml += "<?xml version=\"1.0\"?>\n";
    xml += "<Diagnostics Version=\"1.0.0.+\">\n";
    for (uint32_t level = static_cast<uint32_t>(SyslogLevel::Error);
         level <= static_cast<uint32_t>(SyslogLevel::Debug); ++level)
    {
        const std::string& group = SyslogLevelName(level);
        xml += '\t';
        xml += '<';
        xml += group;
        xml += ">\n";
        for (const auto& row : CatalogRows)
        {
            if (static_cast<uint32_t>(row.level) != level)
                continue;
            xml += "\t\t<Message ShortName=\"";
            xml += row.shortName;
            xml += "\" Severity=\"";
            xml += SeverityText(row.severity);
            xml += "\" Desc=\"";
            xml += row.text;
            xml += "\"/>\n";
        }
        xml += "\t</";
        xml += group;
        xml += ">\n";
    }
    xml += "</Diagnostics>\n";
    return xml;
}
} // namespace

std::span<const SyslogCatalogRow> BuiltInSyslogCatalog()
{
    return CatalogRows;
}

const std::string& BuiltInSyslogCatalogText()
{
    // Kept in a static because the registration below receives a bare pointer and a length; the
    // characters have to stay in place after EmbedBuiltInSyslogCatalog returns.
    static const std::string text = BuildCatalogText();
    return text;
}

void EmbedBuiltInSyslogCatalog()
{
    const std::string& text = BuiltInSyslogCatalogText();
    // The table lives in the executable's image, so the text counts as the executable's resource.
    Library::Utils::RegisterResource(SyslogCatalogModuleName, SyslogCatalogResourceType,
                                     SyslogCatalogResourceId, text.data(), text.size(), CatalogRows);
}

namespace
{
// The catalog is in place before main runs, as a resource compiled into the executable would be.
const bool CatalogEmbedded = (EmbedBuiltInSyslogCatalog(), true);
} // namespace

// ---------------------------------------------------------------------------------------------------
// Reading a catalog text

namespace
{
// Leading decimal digits (after blanks and an optional '+'); 0 when there are none or they overflow.
uint32_t ReadCode(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    uint32_t value = 0;
    // Reading stops at the first character that is not a digit, so " +12ab" gives 12. "-3" gives
    // 0, since an unsigned from_chars accepts no minus sign.
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0;
}

// Reads one attribute into a reader that is reused for element after element. Without the reset,
// an attribute missing here would appear to have the value found on an earlier element.
void ReadAttribute(TS::CXMLValue& reader, Library::Xml::ElementNode& element)
{
    reader.value.clear();
    reader.found = false;
    element.Accept(reader);
}
} // namespace

// The parser fills a map it does not own, so the group must outlive it. The attribute names are
// set once here, and the readers then serve every Message of the group.
CSyslog::CSyslogScheme::CSyslogDiagParser::CSyslogDiagParser(uint32_t level, EntryMap& group)
    : m_level(level), m_group(&group)
{
    m_code.SetName("Code");
    m_desc.SetName("Desc");
    m_severity.SetName("Severity");
    m_shortName.SetName("ShortName");
}

CSyslog::CSyslogScheme::CSyslogDiagParser::~CSyslogDiagParser() = default;

// Cuts a description into pieces, each holding the text before a parameter and that parameter's
// number. "a{x}b{2}c" gives {"a{x}b", 2} and {"c", 0}: braces without a positive number stay in
// the text, and number 0 marks a tail with no parameter after it.
void CSyslog::CSyslogScheme::CSyslogDiagParser::SplitDescText(const std::string& text,
                                                              std::vector<CMsgDiagElem::Piece>& pieces)
{
    std::size_t start = 0;
    std::size_t pos = 0;
    while (true)
    {
        const std::size_t open = text.find('{', pos);
        if (open == std::string::npos)
            break;
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string::npos)
            break;
        int64_t number = 0;
        const char* first = text.data() + open + 1;
        const auto result = std::from_chars(first, text.data() + close, number);
        // Only the leading digits count, so "{2:x}" is parameter 2 as well; "{0}" and "{-1}"
        // remain plain text.
        if (result.ec == std::errc() && result.ptr != first && number > 0)
        {
            pieces.push_back({text.substr(start, open - start), number});
            start = close + 1;
        }
        // The search moves past the braces in either case, but start moves only after a parameter,
        // so rejected braces end up in the next piece.
        pos = close + 1;
    }
    if (start < text.size())
        pieces.push_back({text.substr(start), 0});
}

void CSyslog::CSyslogScheme::CSyslogDiagParser::SplitDesc(CMsgDiagElem& entry)
{
    SplitDescText(m_desc.value, entry.pieces);
}

// Builds one entry from a Message element and stores it in the group. Other elements, beginning
// with the group element that CSyslogScheme::VisitElement hands over, go to the base visitor.
bool CSyslog::CSyslogScheme::CSyslogDiagParser::VisitElement(Library::Xml::ElementNode& element)
{
    if (element.name != "Message")
        return XmlVisitor::VisitElement(element);

    ReadAttribute(m_code, element);
    std::string codeText = m_code.value;
    // The number follows from the entries stored so far, not from the elements seen. With codes 1
    // and 3 stored, an entry without a Code gets 3, finds it taken and moves to 103.
    if (codeText.empty())
        codeText = std::to_string(m_group->size() + 1);

    ReadAttribute(m_shortName, element);
    ReadAttribute(m_severity, element);
    ReadAttribute(m_desc, element);

    uint32_t level = 0;
    // The level comes from the name of the enclosing element and stays 0 when the parent is not an
    // element.
    if (const auto* parent = Library::Xml::NodeCast<Library::Xml::ElementNode>(element.parent))
        level = SyslogLevelFromName(parent->name);
    auto entry = std::make_unique<CMsgDiagElem>(level);

    entry->severity = SyslogSeverityFromName(m_severity.value);
    // A severity that resolves to Undefined is treated as High.
    if (entry->severity == static_cast<uint32_t>(SyslogSeverity::Undefined))
        entry->severity = static_cast<uint32_t>(SyslogSeverity::High);

    // A missing or empty Desc ends the whole reading: nothing here catches the exception, so it
    // leaves Parse, and the entries stored before it stay in their maps.
    if (m_desc.value.empty())
        throw std::logic_error("Parsing of Xml-element 'Desc' is impossible.");
    // Has to come before MakeNameTag, which builds the name from these pieces.
    SplitDesc(*entry);

    // Held in 64 bits so that the additions below can pass UINT32_MAX and be noticed instead of
    // wrapping round to a low code.
    uint64_t code = ReadCode(codeText);
    entry->shortName = m_shortName.value;
    if (entry->shortName.size() < 2)
        entry->shortName = MakeNameTag(*entry);

    // A taken code moves up by 100, then by 200, 400, ... until it is free; a code that would leave
    // 32 bits drops the entry.
    if (code > 0 && m_group->count(static_cast<uint32_t>(code)))
    {
        // With 5 taken the entry tries 105, then 305, then 705.
        uint64_t step = 100;
        code += step;
        while (code <= UINT32_MAX && m_group->count(static_cast<uint32_t>(code)))
        {
            step *= 2;
            code += step;
        }
        if (code > UINT32_MAX)
            code = 0;
    }
    entry->code = static_cast<uint32_t>(code);

    // Makes a repeated name distinct within this parser by adding the code: a second "Foo" with
    // code 7 becomes "Foo7". The final code is needed for this, so it follows the collision
    // search.
    if (m_names.count(entry->shortName))
        entry->shortName += std::to_string(entry->code);
    m_names[entry->shortName] = entry->code;

    // The map takes ownership, so entry must not be used after this. An entry with code 0 is not
    // stored and is destroyed on return.
    if (entry->code > 0 && !m_group->count(entry->code))
        m_group->emplace(entry->code, std::move(entry));

    return XmlVisitor::VisitElement(element);
}

// Each parser keeps a pointer to one of this object's own maps, which ties it to this scheme.
CSyslog::CSyslogScheme::CSyslogScheme()
    : m_errorParser(static_cast<uint32_t>(SyslogLevel::Error), m_error),
      m_infoParser(static_cast<uint32_t>(SyslogLevel::Info), m_info),
      m_warningParser(static_cast<uint32_t>(SyslogLevel::Warning), m_warning),
      m_debugParser(static_cast<uint32_t>(SyslogLevel::Debug), m_debug)
{
    m_version.SetName("Version");
}

CSyslog::CSyslogScheme::~CSyslogScheme() = default;

// Returns false when the buffer is invalid or the XML does not parse; true does not promise that
// any entry was found. A second call adds to the entries already held, so positional codes
// continue after them.
bool CSyslog::CSyslogScheme::Parse(const std::string& text)
{
    Library::Xml::Buffer buffer(text.c_str());
    if (!buffer.valid)
        return false;
    Library::Xml::DocumentNode document;
    Library::Xml::ParseContext context(buffer, document);
    if (!Library::Xml::Parse(context))
        return false;
    document.Accept(*this);
    return true;
}

bool CSyslog::CSyslogScheme::VisitElement(Library::Xml::ElementNode& element)
{
    if (element.name == "Diagnostics")
    {
        ReadAttribute(m_version, element);
        return XmlVisitor::VisitElement(element);
    }
    // A group element is passed whole to the parser of its level; elements with other names are
    // ignored.
    switch (SyslogLevelFromName(element.name))
    {
    case static_cast<uint32_t>(SyslogLevel::Error):
        m_errorParser.VisitElement(element);
        break;
    case static_cast<uint32_t>(SyslogLevel::Info):
        m_infoParser.VisitElement(element);
        break;
    case static_cast<uint32_t>(SyslogLevel::Warning):
        m_warningParser.VisitElement(element);
        break;
    case static_cast<uint32_t>(SyslogLevel::Debug):
        m_debugParser.VisitElement(element);
        break;
    default:
        break;
    }
    return true;
}

const CSyslog::CSyslogScheme::EntryMap& CSyslog::CSyslogScheme::Entries(uint32_t level) const
{
    // Gives callers a valid, empty map for an unknown level, so they can search the result without
    // a check.
    static const EntryMap none;
    switch (level)
    {
    case static_cast<uint32_t>(SyslogLevel::Error):
        return m_error;
    case static_cast<uint32_t>(SyslogLevel::Info):
        return m_info;
    case static_cast<uint32_t>(SyslogLevel::Warning):
        return m_warning;
    case static_cast<uint32_t>(SyslogLevel::Debug):
        return m_debug;
    default:
        return none;
    }
}

// An id holds the level in its top 8 bits and the code in the lower 24: 0x0200000A means level 2,
// code 10. The scheme keeps ownership of the entry returned; null means an unknown level or code.
const CMsgDiagElem* CSyslog::CSyslogScheme::Find(uint32_t id) const
{
    const uint32_t level = id >> 24;
    if (level < static_cast<uint32_t>(SyslogLevel::Error) ||
        level > static_cast<uint32_t>(SyslogLevel::Debug))
        return nullptr;
    const EntryMap& entries = Entries(level);
    const auto it = entries.find(id & 0x00FFFFFFu);
    return it != entries.end() ? it->second.get() : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Generated names

std::string AbbreviateWord(const std::string& word)
{
    struct Rule
    {
        bool exact;
        const char* key;
        const char* abbreviation;
    };
    // The first matching rule wins and replaces the whole word, so "Disconnected" becomes
    // "Disconn". "connection" must match exactly, otherwise it would also match inside longer
    // words.
    static constexpr Rule Rules[] = {
        {true, "connection", "Conn"},     {false, "disconnect", "Disconn"}, {false, "servic", "Svc"},
        {false, "process", "Process"},    {false, "send", "Send"},          {false, "receiv", "Recv"},
        {false, "account", "Acc"},        {true, "initializ", "Init"},      {false, "transaction", "Trans"},
        {true, "statistic", "Stat"},      {true, "configuration", "Conf"},  {true, "database", "DB"},
        {false, "successful", "Success"}, {false, "setting", "Conf"},
    };
    const std::string lower = Library::Utils::ToLower(word);
    for (const auto& rule : Rules)
    {
        const bool match = rule.exact ? lower == rule.key : lower.find(rule.key) != std::string::npos;
        if (match)
            return rule.abbreviation;
    }
    return word;
}

// Joins the capitalised, abbreviated words of a description into a name. "Cannot send {1} (code
// {2})" gives "CannotSend": the pieces " (code " and ")" are skipped for their punctuation.
std::string MakeNameTag(const CMsgDiagElem& entry)
{
    static constexpr std::string_view SkipMarks = ".()[,=:";
    static constexpr std::string_view Dropped = ".()[],=':#&";
    std::string tag;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < entry.pieces.size(); ++i)
    {
        const std::string& text = entry.pieces[i].text;
        // Text after a parameter is left out when a mark stands in its first or second character,
        // which allows for one leading blank. The first piece is exempt.
        if (i >= 1)
        {
            const std::size_t mark = text.find_first_of(SkipMarks);
            if (mark == 0 || mark == 1)
                continue;
        }
        Library::Utils::Split(' ', text, words);
        if (words.empty())
            words.push_back(text);
        for (std::string word : words)
        {
            std::erase_if(word, [](char c) { return Dropped.find(c) != std::string_view::npos; });
            // Stripping can leave nothing of a word such as "=", and word[0] below needs a
            // character.
            if (word.empty())
                continue;
            // Capitals keep the joined words apart. AbbreviateWord compares in lower case, so this
            // does not affect its rules.
            if (word[0] >= 'a' && word[0] <= 'z')
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            tag += AbbreviateWord(word);
        }
    }
    return tag;
}
