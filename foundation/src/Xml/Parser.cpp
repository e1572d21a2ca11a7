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
    // Tokens are short: a plain loop beats the call for them.
    const char* lastFeed = nullptr;
    if (n <= 16)
    {
        for (const char* p = first + n; p != first;)
            if (*--p == '\n')
            {
                lastFeed = p;
                break;
            }
    }
    else
    {
        lastFeed = static_cast<const char*>(::memrchr(first, '\n', n));
    }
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

// A run of the input: its first byte and its length.
struct Span
{
    uint64_t start = 0;
    uint64_t size = 0;
};

// The one place where texts of the document change code page: after a UTF-8 byte-order mark, every
// comment, CDATA section, text and attribute value becomes Windows-1251, converted over the document's
// copy of the input. Names are never converted.
std::string_view DocumentText(ParseContext& c, Span span)
{
    char* text = c.copy + span.start;
    auto size = static_cast<size_t>(span.size);
    if (c.encoding != 1 ||
        std::all_of(text, text + size, [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
        return {text, size};
    try
    {
        return {text, Library::Utils::Utf8ToCp1251InPlace(text, size)};
    }
    catch (const std::range_error&)
    {
        Abort(c, ParseErrorBadUtf8);
    }
}

// A name as a view into the document's copy.
std::string_view DocumentName(const ParseContext& c, Span span)
{
    return {c.copy + span.start, static_cast<size_t>(span.size)};
}

template <typename T, typename... Args> T* NewNode(ParseContext& c, Args&&... args)
{
    return c.document->GetArena().New<T>(InArena{}, std::forward<Args>(args)...);
}

bool ReadUntilSpan(ParseContext& c, std::string_view terminator, Span* output);
bool ParseNameSpan(ParseContext& c, Span& output);
bool WhitespaceSpan(ParseContext& c, Span& output);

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

bool ParseComment(ParseContext& c, Node*& out)
{
    const Mark mark = TakeMark(c);
    if (!MatchLiteral(c, "<!--"))
    {
        c.error = ParseErrorCommentStart;
        return false;
    }
    Span text;
    if (!ReadUntilSpan(c, "-->", &text))
    {
        c.error = ParseErrorCommentEnd;
        Restore(c, mark);
        return false;
    }
    out = NewNode<CommentNode>(c, DocumentText(c, text));
    return true;
}

bool ParseCdata(ParseContext& c, Node*& out)
{
    const Mark mark = TakeMark(c);
    if (!MatchLiteral(c, "<![CDATA["))
    {
        c.error = ParseErrorCdataStart;
        return false;
    }
    Span text;
    if (!ReadUntilSpan(c, "]]>", &text))
    {
        c.error = ParseErrorCdataEnd;
        Restore(c, mark);
        return false;
    }
    out = NewNode<CdataNode>(c, DocumentText(c, text));
    return true;
}

// White space, name, "=", and a value in double or single quotes taken as it stands.
bool ParseAttribute(ParseContext& c, AttributeNode*& out)
{
    const Mark mark = TakeMark(c);
    if (!ParseWhitespace(c))
        return false;
    Span name;
    if (!ParseNameSpan(c, name))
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
    Span value;
    bool quoted = false;
    if (MatchLiteral(c, "\""))
        quoted = ReadUntilSpan(c, "\"", &value);
    else if (MatchLiteral(c, "'"))
        quoted = ReadUntilSpan(c, "'", &value);
    if (!quoted)
    {
        Restore(c, mark);
        return false;
    }
    out = NewNode<AttributeNode>(c, DocumentName(c, name), DocumentText(c, value));
    return true;
}

void ParseAttributes(ParseContext& c, ElementNode& element)
{
    AttributeNode* attribute = nullptr;
    while (ParseAttribute(c, attribute))
        Detail::TreeLinks::AppendAttribute(element, attribute);
}

// An element: "<" name attributes, then either "/>" (an empty element) or ">" content "</" name ">"
// (an element with content). The grammar tries the empty form first and, when it fails, parses the
// same start tag again as the start of an element with content; both attempts read the same bytes
// and the empty one sets nothing that the second does not set again, so the start tag is read once
// here and the outcome (tree, error code, error line, marks) is the same.
bool ParseElement(ParseContext& c, Node*& out);

bool ParseContentItem(ParseContext& c, Node*& out);

bool ParseElement(ParseContext& c, Node*& out)
{
    const Mark mark = TakeMark(c);
    if (!MatchLiteral(c, "<"))
    {
        c.error = ParseErrorNodeStart;
        return false;
    }
    Span name;
    if (!ParseNameSpan(c, name))
    {
        c.error = ParseErrorStartName;
        c.errorLine = c.line;
        Restore(c, mark);
        return false;
    }
    const NestingLevel level(c);
    auto* element = NewNode<ElementNode>(c, DocumentName(c, name));
    ParseAttributes(c, *element);
    ParseWhitespace(c);
    if (MatchLiteral(c, "/>"))
    {
        out = element;
        return true;
    }
    if (!MatchLiteral(c, ">"))
    {
        c.error = ParseErrorPattern;
        c.errorLine = c.line;
        Restore(c, mark);
        return false;
    }
    Node* child = nullptr;
    while (ParseContentItem(c, child))
        Detail::TreeLinks::AppendChild(*element, child);
    if (!MatchLiteral(c, "</"))
    {
        c.error = ParseErrorNodeEnd;
        c.errorLine = c.line;
        Restore(c, mark);
        return false;
    }
    Span endName;
    if (!ParseNameSpan(c, endName))
    {
        c.error = ParseErrorEndName;
        Restore(c, mark);
        return false;
    }
    if (DocumentName(c, endName) != element->name)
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
    out = element;
    return true;
}

// Text up to the next "<", which is left to be read again; never empty.
bool ParseText(ParseContext& c, Node*& out)
{
    const Mark mark = TakeMark(c);
    Span text;
    if (!ReadUntilSpan(c, "<", &text))
        return false;
    if (text.size == 0)
    {
        Restore(c, mark);
        return false;
    }
    out = NewNode<TextNode>(c, DocumentText(c, text));
    StepBack(c);
    return true;
}

bool ParseContentItem(ParseContext& c, Node*& out)
{
    return ParseElement(c, out) || ParseComment(c, out) || ParseCdata(c, out) || ParseText(c, out);
}

// Comments and runs of white space before or after the root, each a child of the document.
void ParseMisc(ParseContext& c)
{
    for (;;)
    {
        Node* comment = nullptr;
        if (ParseComment(c, comment))
        {
            Detail::TreeLinks::AppendChild(*c.document, comment);
            continue;
        }
        Span space;
        if (WhitespaceSpan(c, space))
        {
            Detail::TreeLinks::AppendChild(*c.document, NewNode<TextNode>(c, DocumentName(c, space)));
            continue;
        }
        return;
    }
}
} // namespace

bool MatchLiteral(ParseContext& c, std::string_view literal)
{
    c.error = ParseErrorPattern;
    if (literal.empty())
        return true;
    if (Remaining(c) < literal.size() || *Here(c) != literal.front())
        return false;
    if (literal.size() > 1 && std::memcmp(Here(c) + 1, literal.data() + 1, literal.size() - 1) != 0)
        return false;
    Consume(c, literal.size());
    return true;
}

namespace
{
bool ReadUntilSpan(ParseContext& c, std::string_view terminator, Span* output)
{
    c.error = ParseErrorPattern;
    if (output != nullptr)
        *output = Span{c.position, 0};
    if (Remaining(c) < terminator.size())
        return false;
    const std::string_view rest(Here(c), static_cast<size_t>(Remaining(c)));
    const size_t at = terminator.size() == 1 ? rest.find(terminator.front()) : rest.find(terminator);
    if (at == std::string_view::npos)
        return false;
    if (output != nullptr)
        output->size = at;
    Consume(c, at + terminator.size());
    return true;
}

bool ParseNameSpan(ParseContext& c, Span& output)
{
    if (Remaining(c) == 0 || !IsNameStart(static_cast<unsigned char>(*Here(c))))
        return false;
    const char* first = Here(c);
    const char* const end = first + Remaining(c);
    const char* p = first + 1;
    while (p != end && IsNameByte(static_cast<unsigned char>(*p)))
        ++p;
    output = Span{c.position, static_cast<uint64_t>(p - first)};
    Consume(c, output.size);
    return true;
}

bool WhitespaceSpan(ParseContext& c, Span& output)
{
    const char* first = Here(c);
    const char* const end = first + Remaining(c);
    const char* p = first;
    while (p != end && IsWhitespace(static_cast<unsigned char>(*p)))
        ++p;
    if (p == first)
        return false;
    output = Span{c.position, static_cast<uint64_t>(p - first)};
    Consume(c, output.size);
    return true;
}
} // namespace

bool ReadUntil(ParseContext& c, std::string_view terminator, std::string* output)
{
    Span span;
    const bool found = ReadUntilSpan(c, terminator, &span);
    if (output != nullptr)
        output->assign(c.buffer->data + span.start, found ? static_cast<size_t>(span.size) : 0);
    return found;
}

bool ParseName(ParseContext& c, std::string& output)
{
    Span span;
    if (!ParseNameSpan(c, span))
        return false;
    output.assign(c.buffer->data + span.start, static_cast<size_t>(span.size));
    return true;
}

bool ParseWhitespace(ParseContext& c, std::unique_ptr<TextNode>* node)
{
    Span span;
    if (!WhitespaceSpan(c, span))
        return false;
    if (node != nullptr)
        *node = std::make_unique<TextNode>(
            std::string_view(c.buffer->data + span.start, static_cast<size_t>(span.size)));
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

    // Every name and text of the document is a view into its own copy of the input.
    c.copy = static_cast<char*>(c.document->GetArena().Allocate(static_cast<size_t>(size), 1));
    std::memcpy(c.copy, c.buffer->data, static_cast<size_t>(size));

    Mark restart = TakeMark(c);
    try
    {
        ParseDeclaration(c);
        ParseMisc(c);
        restart = TakeMark(c);
        Node* root = nullptr;
        if (!ParseElement(c, root))
            return false;
        Detail::TreeLinks::AppendChild(*c.document, root);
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
