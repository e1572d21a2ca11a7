#pragma once
// Reader of the exchange's price-range XML file: every SECURITY element (at any depth, not inside
// another SECURITY) with its Ticker, ISIN and SecShortName, and the RateUp, RateDown and UpdateTime of
// the RECORDS elements inside it. The file may be 8-bit, ASCII, UTF-8 with or without byte-order mark, or
// UTF-16 little-endian with or without mark; texts come out as Windows-1251.

#include "foundation/Xml/Node.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TS::Kestrin
{
class CMsePriceRangeLoader : public Library::Xml::XmlVisitor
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
        Unreadable,  // the bytes could not be loaded, or the encoding could not be told
        BigEndian,   // UTF-16 big-endian: refused
        ParseFailed, // the parser refused the text (Warning 46 posted)
    };

    CMsePriceRangeLoader();
    ~CMsePriceRangeLoader() override;

    // Map and parse an 8-bit or UTF-8 file, resp. a UTF-16 little-endian file, and keep the document.
    // False when the file cannot be opened or mapped, or (with Warning 46 naming the file) cannot be parsed.
    bool LoadFile(const std::string& path);
    bool LoadFileUtf16(const std::string& path);
    // Detects the file's encoding and loads it the matching way. A UTF-16 big-endian file is refused with
    // Error 63 "Unsupported UTF16 BE format, please convert file <path> to UTF8 or UTF16 LE format".
    FileResult LoadAny(const std::string& path);
    // Parses a text held in memory (8-bit, or UTF-8 when it starts with the byte-order mark); the name
    // goes into Warning 46 when the parse fails.
    bool LoadText(std::string_view text, const std::string& name);
    // The same for UTF-16 text in memory (a leading mark dropped). Text that is not valid UTF-16 answers
    // false with Error 63 naming it.
    bool LoadUtf16Text(std::u16string_view units, const std::string& name);
    // Walks the kept document, collects the securities in document order and releases the document.
    // False when no document was kept or the walk failed.
    bool Read();
    const std::vector<CMseSecurity>& Securities() const { return m_securities; }

    bool VisitElement(Library::Xml::ElementNode& node) override;

private:
    bool ParseKept(const std::string& name);
    void ReadSecurityAttributes(const Library::Xml::ElementNode& node, CMseSecurity& security) const;
    void ReadRecordsAttributes(const Library::Xml::ElementNode& node, CMseSecurity& security) const;

    std::unique_ptr<Library::Xml::DocumentNode> m_document;
    std::string m_text; // the text the kept buffer views, when it was built in memory
    std::vector<CMseSecurity> m_securities;
    std::size_t m_current = SIZE_MAX; // index of the SECURITY being walked, SIZE_MAX outside one
};

// SecShortName as kept: every "&quot;" becomes '"', then every '"' at both ends is removed.
std::string CleanMseShortName(std::string text);
// The same into `out`, copying the text only when it holds the entity.
void CleanMseShortName(std::string_view text, std::string& out);
} // namespace TS::Kestrin
