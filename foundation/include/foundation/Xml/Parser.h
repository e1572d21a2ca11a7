#pragma once
// Parser of the program's own XML documents: an optional declaration, comments, one root element with
// attributes, nested elements, text and CDATA sections. Every piece of white space is kept as a text node
// and no entity or character reference is decoded. A text that begins with the UTF-8 byte-order mark has
// its texts converted to Windows-1251. The grammar is a backtracking recursive descent; the parser reads
// the input once and gives the same outcomes (tree, error code, error line, final position).

#include "foundation/Xml/Buffer.h"
#include "foundation/Xml/Node.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Library::Xml
{
// Error codes of a parse; ParseErrorText gives their texts.
enum ParseError : uint32_t
{
    ParseErrorNone = 0,
    ParseErrorPrefix = 1,        // "Wrong magic xml-prefix"
    ParseErrorPattern = 2,       // "String pattern incorrect"
    ParseErrorCommentStart = 3,  // "Need comment start tag"
    ParseErrorCommentEnd = 4,    // "Need comment end tag"
    ParseErrorRestNotEmpty = 5,  // "Rest of file not empty"
    ParseErrorNodeStart = 6,     // "Need node start tag"
    ParseErrorStartName = 7,     // "Need attribute start tag" (missing element name)
    ParseErrorNodeEnd = 8,       // "Need node end tag"
    ParseErrorEndName = 9,       // "Need attribute start tag" (missing end tag name)
    ParseErrorTagMismatch = 10,  // "Start and end node tag is different"
    ParseErrorCdataStart = 11,   // "Need data start tag"
    ParseErrorCdataEnd = 12,     // "Need data end tag"
    ParseErrorNestingDepth = 13, // "Node nesting too deep"
    ParseErrorBadUtf8 = 14,      // "Text is not valid UTF-8"
};

// Deepest element nesting accepted (the root is level 1). Deeper input fails with
// ParseErrorNestingDepth, so the recursion of the parser stays bounded.
inline constexpr uint32_t MaxNestingDepth = 256;

// Told of the elements as a parse makes them, in document order: an element once its start tag is read
// (its name and its attribute values as the tree keeps them, before its content), and again at its end.
// A parse that fails afterwards has still told of the elements before the failure.
class ElementListener
{
public:
    virtual ~ElementListener() = default;
    virtual void ElementStarted(const ElementNode& element) = 0;
    virtual void ElementEnded(const ElementNode& element) = 0;
};

// State of one parse over a buffer into an empty document.
struct ParseContext
{
    ParseContext(const Buffer& input, DocumentNode& target) : buffer(&input), document(&target) {}

    uint32_t encoding = 0;           // 0 bytes as they are, 1 the text began with a UTF-8 BOM
    uint64_t errorLine = UINT64_MAX; // line of the last failure that records one
    const Buffer* buffer;            // not owned
    uint64_t line = 1;               // 1-based
    uint64_t column = 1;             // 1-based
    uint64_t position = 0;           // byte index into the buffer
    uint64_t previousColumn = 0;     // column of the last line feed consumed
    uint32_t error = ParseErrorNone; // code left by the last failing step
    DocumentNode* document;          // receives the top-level nodes; not owned
    uint32_t depth = 0;              // element nesting at the current position
    char* copy = nullptr;            // the document's copy of the buffer, which its nodes view
    // When set, the entities &amp; &lt; &gt; &quot; &apos; and the character references (of characters
    // Windows-1251 has) of every text and attribute value (not of CDATA sections and comments) are
    // decoded in place as the node is made, while its bytes are at hand. A text or value that references
    // a character Windows-1251 lacks is kept as written instead, with the node's asWritten set.
    bool decodeEntities = false;
    ElementListener* listener = nullptr; // told of every element when set; not owned
    // When false, the elements are only told to the listener: the document gets no nodes, the texts
    // are checked but not kept, and the memory of each finished element is used again.
    bool keepTree = true;
    // When false, only the position is set at the end: line, column, previous column and error line
    // keep their values (the caller needs none of them, and counting the lines reads the text again).
    bool countLines = true;
};

// True when the whole text is one well-formed document of the accepted subset; the document then
// holds the top-level nodes. On false the document may hold nodes added before the failure, and
// error and errorLine tell what failed. Line, column, position and previous column are set once, at
// the end, for where the parse stopped. A single name or text of 4 GiB or more fails with error 2.
bool Parse(ParseContext& context);
// The text of the context's error code ("Unexpected error" for 0 and unknown codes).
std::string ParseErrorText(const ParseContext& context);

// Primitive steps. Each that fails consumes nothing.
// Consumes the literal when it follows. Sets error 2.
bool MatchLiteral(ParseContext& context, std::string_view literal);
// Consumes up to and including the next terminator; the bytes before it go to output when given.
// Sets error 2.
bool ReadUntil(ParseContext& context, std::string_view terminator, std::string* output = nullptr);
// An ASCII letter, "_" or ":", then ASCII letters, digits, "-", ".", ":" and "_".
bool ParseName(ParseContext& context, std::string& output);
// One or more of space, tab, line feed and carriage return; the bytes become a text node when asked.
bool ParseWhitespace(ParseContext& context, std::unique_ptr<TextNode>* node = nullptr);
} // namespace Library::Xml
