#pragma once
// Reader of the exchange's price-range XML file: every SECURITY element (at any depth, not inside
// another SECURITY) with its Ticker, ISIN and SecShortName, and the RateUp, RateDown and UpdateTime of
// the RECORDS elements inside it. The file may be 8-bit, ASCII, UTF-8 with or without byte-order mark, or
// UTF-16 little-endian with or without mark; texts come out as Windows-1251.

#include "foundation/Xml/Node.h"
#include "foundation/Xml/Parser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TS::Kestrin
{
class CMsePriceRangeLoader : private Library::Xml::ElementListener
{
public:
    class CMseSecurity
    {
    public:
        class CMsePriceRange
        {
        public:
            double rateUp = 0;   // RateUp x 100
            double rateDown = 0; // RateDown x 100
            std::string updateTime;
        };

        std::string ticker;
        std::string isin;
        std::string shortName;
        CMsePriceRange range;
    };

    // How a whole file was read by LoadAny.
    enum class FileResult
    {
        Loaded,      // parsed and kept
        Unreadable,  // the file could not be read (Error 63 naming it), or holds no text
        BigEndian,   // UTF-16 big-endian: refused
        ParseFailed, // the parser refused the text (Warning 46 posted)
    };

    CMsePriceRangeLoader();
    ~CMsePriceRangeLoader() override;

    // Map and parse an 8-bit or UTF-8 file, resp. a UTF-16 little-endian file, and keep the document.
    // False when the file cannot be opened or mapped, or (with Warning 46 naming the file) cannot be parsed.
    bool LoadFile(const std::string& path);
    bool LoadFileUtf16(const std::string& path);
    // Reads the file once, tells its encoding from the bytes and parses them the matching way. A file that
    // cannot be read gives Error 63 "File [<path>] could not be read: <reason>."; a UTF-16 big-endian
    // file is refused with Error 63 "Unsupported UTF16 BE format, please convert file <path> to UTF8 or
    // UTF16 LE format".
    FileResult LoadAny(const std::string& path);
    // Parses a text held in memory (8-bit, or UTF-8 when it starts with the byte-order mark); the name
    // goes into Warning 46 when the parse fails.
    bool LoadText(std::string_view text, const std::string& name);
    // The same for UTF-16 text in memory (a leading mark dropped). Text that is not valid UTF-16 answers
    // false with Error 63 naming it.
    bool LoadUtf16Text(std::u16string_view units, const std::string& name);
    // Hands over the securities of the last parsed document in document order and forgets them.
    // False when no document was parsed since the last call.
    bool Read();
    const std::vector<CMseSecurity>& Securities() const { return m_securities; }

private:
    // The parse tells of every element as it makes it: the securities are collected then, while the
    // element's bytes are at hand, instead of by a walk of the finished tree.
    void ElementStarted(const Library::Xml::ElementNode& element) override;
    void ElementEnded(const Library::Xml::ElementNode& element) override;
    // Parses the context's buffer, collecting its securities; false (with Warning 46 naming the file)
    // when it does not parse.
    bool Parse(Library::Xml::ParseContext& context, const std::string& name);
    bool ParseKept(const std::string& name);
    // Makes room for the securities still to come once the list is full.
    void ReserveForTheRest(const Library::Xml::ElementNode& node);
    // Drops what the last parse collected.
    void Forget();
    void ReadSecurityAttributes(const Library::Xml::ElementNode& node, CMseSecurity& security) const;
    void ReadRecordsAttributes(const Library::Xml::ElementNode& node, CMseSecurity& security) const;

    std::string m_text;                // the text being parsed, when it was built in memory
    bool m_parsed = false;             // a document was parsed and its securities not yet read
    std::vector<CMseSecurity> m_found; // the securities of the parsed document
    std::vector<CMseSecurity> m_securities;
    const Library::Xml::ElementNode* m_open = nullptr;     // the SECURITY being read, null outside one
    const Library::Xml::ParseContext* m_context = nullptr; // the parse under way
};

// SecShortName as kept: every "&quot;" becomes '"', then every '"' at both ends is removed.
std::string CleanMseShortName(std::string text);
// The same into `out`, copying the text only when it holds the entity.
void CleanMseShortName(std::string_view text, std::string& out);
} // namespace TS::Kestrin
