#include "foundation/Xml/Parser.h"

#include "foundation/Utils/CodePage.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace Library::Xml
{
namespace
{
// A position to come back to when an alternative fails. The buffer of a context never changes, so
// line, column and position are all a mark needs.
struct Mark
{
    uint64_t line;
    uint64_t column;
    uint64_t position;
};

Mark TakeMark(const ParseContext& c)
{
    return {c.line, c.column, c.position};
}

void Restore(ParseContext& c, const Mark& mark)
{
    c.line = mark.line;
    c.column = mark.column;
    c.position = mark.position;
}

// A failure that ends the whole parse at once instead of letting the alternatives go on.
struct ParseAbort
{
    uint32_t code;
};

[[noreturn]] void Abort(ParseContext& c, uint32_t code)
{
    c.errorLine = c.line;
    throw ParseAbort{code};
}

const char* Here(const ParseContext& c)
{
    return c.buffer->data + c.position;
}

uint64_t Remaining(const ParseContext& c)
{
    return c.buffer->size - c.position;
}

// Consumes n bytes: each line feed starts a new line, and the column of the last one is kept as the
// previous column. A carriage return is an ordinary byte.
void Consume(ParseContext& c, uint64_t n)
{
    if (n == 0)
        return;
    const char* first = Here(c);
    const auto* lastFeed = static_cast<const char*>(::memrchr(first, '\n', n));
    if (lastFeed == nullptr)
    {
        c.column += n;
    }
    else
    {
        const auto feeds = static_cast<uint64_t>(std::count(first, lastFeed + 1, '\n'));
        const char* feedBefore =
            feeds > 1
                ? static_cast<const char*>(::memrchr(first, '\n', static_cast<size_t>(lastFeed - first)))
                : nullptr;
        c.previousColumn = feedBefore != nullptr ? static_cast<uint64_t>(lastFeed - feedBefore)
                                                 : c.column + static_cast<uint64_t>(lastFeed - first);
        c.line += feeds;
        c.column = 1 + static_cast<uint64_t>(first + n - lastFeed - 1);
    }
    c.position += n;
}

// Steps back over the byte just consumed.
void StepBack(ParseContext& c)
{
    --c.position;
    if (c.column == 1)
    {
        --c.line;
        c.column = c.previousColumn;
    }
    else
    {
        --c.column;
    }
}

bool IsAsciiLetter(unsigned char b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

bool IsNameStart(unsigned char b)
{
    return IsAsciiLetter(b) || b == '_' || b == ':';
}

bool IsNameByte(unsigned char b)
{
    return IsNameStart(b) || (b >= '0' && b <= '9') || b == '-' || b == '.';
}

bool IsWhitespace(unsigned char b)
{
    return b == ' ' || b == '\t' || b == '\n' || b == '\r';
}

// The one place where texts of the document change code page: after a UTF-8 byte-order mark, every
// comment, CDATA section, text and attribute value becomes Windows-1251. Names are never converted.
std::string DocumentText(ParseContext& c, std::string&& raw)
{
    if (c.encoding != 1)
        return std::move(raw);
    if (std::all_of(raw.begin(), raw.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
        return std::move(raw);
    try
    {
        return Library::Utils::Utf8ToCp1251(raw);
    }
    catch (const std::range_error&)
    {
        Abort(c, ParseErrorBadUtf8);
    }
}

// Keeps the nesting count of the element being parsed for as long as its content is read; an element
// deeper than MaxNestingDepth ends the parse.
class NestingLevel
{
public:
    explicit NestingLevel(ParseContext& c) : c_(c)
    {
        if (c_.depth >= MaxNestingDepth)
            Abort(c_, ParseErrorNestingDepth);
        ++c_.depth;
    }
    ~NestingLevel() { --c_.depth; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

private:
    ParseContext& c_;
};

// "<?xml" ... "?>"; the content is ignored.
bool ParseDeclaration(ParseContext& c)
{
    const Mark mark = TakeMark(c);
    if (!MatchLiteral(c, "<?xml"))
        return false;
    if (!ReadUntil(c, "?>"))
    {
        Restore(c, mark);
        return false;
    }
    return true;
}

bool ParseComment(ParseContext& c, std::unique_ptr<Node>& out)
{
    const Mark mark = TakeMark(c);
    if (!MatchLiteral(c, "<!--"))
    {
        c.error = ParseErrorCommentStart;
        return false;
    }
    std::string text;
    if (!ReadUntil(c, "-->", &text))
    {
        c.error = ParseErrorCommentEnd;
        Restore(c, mark);
        return false;
    }
    out = std::make_unique<CommentNode>(DocumentText(c, std::move(text)));
    return true;
}

bool ParseCdata(ParseContext& c, std::unique_ptr<Node>& out)
{
    const Mark mark = TakeMark(c);
    if (!MatchLiteral(c, "<![CDATA["))
    {
        c.error = ParseErrorCdataStart;
        return false;
    }
    std::string text;
    if (!ReadUntil(c, "]]>", &text))
    {
        c.error = ParseErrorCdataEnd;
        Restore(c, mark);
        return false;
    }
    out = std::make_unique<CdataNode>(DocumentText(c, std::move(text)));
    return true;
}

// White space, name, "=", and a value in double or single quotes taken as it stands.
bool ParseAttribute(ParseContext& c, std::unique_ptr<AttributeNode>& out)
{
    const Mark mark = TakeMark(c);
    if (!ParseWhitespace(c))
        return false;
    std::string name;
    if (!ParseName(c, name))
    {
        Restore(c, mark);
        return false;
    }
    ParseWhitespace(c);
    if (!MatchLiteral(c, "="))
    {
        Restore(c, mark);
        return false;
    }
    ParseWhitespace(c);
    std::string value;
    bool quoted = false;
    if (MatchLiteral(c, "\""))
        quoted = ReadUntil(c, "\"", &value);
    else if (MatchLiteral(c, "'"))
        quoted = ReadUntil(c, "'", &value);
    if (!quoted)
    {
        Restore(c, mark);
        return false;
    }
    out = std::make_unique<AttributeNode>(std::move(name), DocumentText(c, std::move(value)));
    return true;
}

void ParseAttributes(ParseContext& c, ElementNode& element)
{
    std::unique_ptr<AttributeNode> attribute;
    while (ParseAttribute(c, attribute))
        element.attributes.push_back(std::move(attribute));
}

// An element: "<" name attributes, then either "/>" (an empty element) or ">" content "</" name ">"
// (an element with content). The grammar tries the empty form first and, when it fails, parses the
// same start tag again as the start of an element with content; both attempts read the same bytes
// and the empty one sets nothing that the second does not set again, so the start tag is read once
// here and the outcome (tree, error code, error line, marks) is the same.
bool ParseElement(ParseContext& c, std::unique_ptr<Node>& out);

bool ParseContentItem(ParseContext& c, std::unique_ptr<Node>& out);

bool ParseElement(ParseContext& c, std::unique_ptr<Node>& out)
{
    const Mark mark = TakeMark(c);
    if (!MatchLiteral(c, "<"))
    {
        c.error = ParseErrorNodeStart;
        return false;
    }
    std::string name;
    if (!ParseName(c, name))
    {
        c.error = ParseErrorStartName;
        c.errorLine = c.line;
        Restore(c, mark);
        return false;
    }
    const NestingLevel level(c);
    auto element = std::make_unique<ElementNode>(std::move(name));
    ParseAttributes(c, *element);
    ParseWhitespace(c);
    if (MatchLiteral(c, "/>"))
    {
        out = std::move(element);
        return true;
    }
    if (!MatchLiteral(c, ">"))
    {
        c.error = ParseErrorPattern;
        c.errorLine = c.line;
        Restore(c, mark);
        return false;
    }
    std::unique_ptr<Node> child;
    while (ParseContentItem(c, child))
        element->AddChild(std::move(child));
    if (!MatchLiteral(c, "</"))
    {
        c.error = ParseErrorNodeEnd;
        c.errorLine = c.line;
        Restore(c, mark);
        return false;
    }
    std::string endName;
    if (!ParseName(c, endName))
    {
        c.error = ParseErrorEndName;
        Restore(c, mark);
        return false;
    }
    if (endName != element->name)
    {
        c.error = ParseErrorTagMismatch;
        Restore(c, mark);
        return false;
    }
    ParseWhitespace(c);
    if (!MatchLiteral(c, ">"))
    {
        c.error = ParseErrorNodeEnd;
        Restore(c, mark);
        return false;
    }
    out = std::move(element);
    return true;
}

// Text up to the next "<", which is left to be read again; never empty.
bool ParseText(ParseContext& c, std::unique_ptr<Node>& out)
{
    const Mark mark = TakeMark(c);
    std::string text;
    if (!ReadUntil(c, "<", &text))
        return false;
    if (text.empty())
    {
        Restore(c, mark);
        return false;
    }
    out = std::make_unique<TextNode>(DocumentText(c, std::move(text)));
    StepBack(c);
    return true;
}

bool ParseContentItem(ParseContext& c, std::unique_ptr<Node>& out)
{
    return ParseElement(c, out) || ParseComment(c, out) || ParseCdata(c, out) || ParseText(c, out);
}

// Comments and runs of white space before or after the root, each a child of the document.
void ParseMisc(ParseContext& c)
{
    for (;;)
    {
        std::unique_ptr<Node> comment;
        if (ParseComment(c, comment))
        {
            c.document->AddChild(std::move(comment));
            continue;
        }
        std::unique_ptr<TextNode> space;
        if (ParseWhitespace(c, &space))
        {
            c.document->AddChild(std::move(space));
            continue;
        }
        return;
    }
}
} // namespace

bool MatchLiteral(ParseContext& c, std::string_view literal)
{
    c.error = ParseErrorPattern;
    if (Remaining(c) < literal.size())
        return false;
    if (std::memcmp(Here(c), literal.data(), literal.size()) != 0)
        return false;
    Consume(c, literal.size());
    return true;
}

bool ReadUntil(ParseContext& c, std::string_view terminator, std::string* output)
{
    c.error = ParseErrorPattern;
    if (output != nullptr)
        output->clear();
    if (Remaining(c) < terminator.size())
        return false;
    const std::string_view rest(Here(c), static_cast<size_t>(Remaining(c)));
    const size_t at = terminator.size() == 1 ? rest.find(terminator.front()) : rest.find(terminator);
    if (at == std::string_view::npos)
        return false;
    if (output != nullptr)
        output->assign(rest.data(), at);
    Consume(c, at + terminator.size());
    return true;
}

bool ParseName(ParseContext& c, std::string& output)
{
    if (Remaining(c) == 0 || !IsNameStart(static_cast<unsigned char>(*Here(c))))
        return false;
    const char* first = Here(c);
    const char* const end = first + Remaining(c);
    const char* p = first + 1;
    while (p != end && IsNameByte(static_cast<unsigned char>(*p)))
        ++p;
    output.assign(first, p);
    Consume(c, static_cast<uint64_t>(p - first));
    return true;
}

bool ParseWhitespace(ParseContext& c, std::unique_ptr<TextNode>* node)
{
    const char* first = Here(c);
    const char* const end = first + Remaining(c);
    const char* p = first;
    while (p != end && IsWhitespace(static_cast<unsigned char>(*p)))
        ++p;
    if (p == first)
        return false;
    if (node != nullptr)
        *node = std::make_unique<TextNode>(std::string(first, p));
    Consume(c, static_cast<uint64_t>(p - first));
    return true;
}

bool Parse(ParseContext& c)
{
    c.error = ParseErrorPrefix;
    if (c.buffer == nullptr || c.document == nullptr || !c.buffer->valid || c.buffer->data == nullptr)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.buffer->data);
    const uint64_t size = c.buffer->size;
    // The first byte must be "<" (not consumed) or the UTF-8 byte-order mark (consumed); either must be
    // followed by more text.
    if (size >= 1 && bytes[0] == '<')
    {
        if (size < 2)
            return false;
    }
    else if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    {
        if (size < 4)
            return false;
        Consume(c, 3);
        c.encoding = 1;
    }
    else
    {
        return false;
    }

    Mark restart = TakeMark(c);
    try
    {
        ParseDeclaration(c);
        ParseMisc(c);
        restart = TakeMark(c);
        std::unique_ptr<Node> root;
        if (!ParseElement(c, root))
            return false;
        c.document->AddChild(std::move(root));
        ParseMisc(c);
        if (c.position < size)
        {
            c.error = ParseErrorRestNotEmpty;
            return false;
        }
        return true;
    }
    catch (const ParseAbort& abort)
    {
        c.error = abort.code;
        c.depth = 0;
        Restore(c, restart);
        return false;
    }
}

std::string ParseErrorText(const ParseContext& context)
{
    switch (context.error)
    {
    case ParseErrorPrefix:
        return "Wrong magic xml-prefix";
    case ParseErrorPattern:
        return "String pattern incorrect";
    case ParseErrorCommentStart:
        return "Need comment start tag";
    case ParseErrorCommentEnd:
        return "Need comment end tag";
    case ParseErrorRestNotEmpty:
        return "Rest of file not empty";
    case ParseErrorNodeStart:
        return "Need node start tag";
    case ParseErrorStartName:
    case ParseErrorEndName:
        return "Need attribute start tag";
    case ParseErrorNodeEnd:
        return "Need node end tag";
    case ParseErrorTagMismatch:
        return "Start and end node tag is different";
    case ParseErrorCdataStart:
        return "Need data start tag";
    case ParseErrorCdataEnd:
        return "Need data end tag";
    case ParseErrorNestingDepth:
        return "Node nesting too deep";
    case ParseErrorBadUtf8:
        return "Text is not valid UTF-8";
    default:
        return "Unexpected error";
    }
}
} // namespace Library::Xml
