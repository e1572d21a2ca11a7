#include "foundation/Xml/Parser.h"

#include "ByteClasses.h"
#include "ByteRuns.h"
#include "foundation/Utils/CodePage.h"
#include "foundation/Utils/StringUtils.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The parser reads the document's own copy of the input with a cursor, in one pass. The copy ends in a
// zero byte that no construct accepts, so the scanning loops test one byte per step and look at the end
// only when they stop on a zero. The grammar's alternatives are told apart by the bytes after a "<", so
// nothing is read twice; where the grammar backtracks, the outcome is the one it gives: the same tree,
// error code and error line. Line and column are counted once, at the end, from the offsets.

namespace Library::Xml
{
namespace
{
using Detail::Is;
using Detail::NameByte;
using Detail::NameStartByte;
using Detail::SpaceByte;

constexpr uint64_t NoOffset = UINT64_MAX;

// A failure that ends the whole parse at once instead of letting the alternatives go on.
struct ParseAbort
{
    uint32_t code;
};

// Line feeds among the bytes.
uint64_t CountLineFeeds(const char* bytes, uint64_t size)
{
    uint64_t count = 0;
    uint64_t i = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    while (size - i >= 16)
    {
        // Up to 255 blocks are summed per byte lane before the lanes are added up.
        __m128i lanes = _mm_setzero_si128();
        for (int block = 0; block < 255 && size - i >= 16; ++block, i += 16)
        {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(chunk, feed));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; i < size; ++i)
        count += bytes[i] == '\n' ? 1 : 0;
    return count;
}

// Column of the byte at the offset: one more than the bytes after the last line feed before it.
uint64_t ColumnAt(const char* bytes, uint64_t offset)
{
    const void* feed = offset != 0 ? ::memrchr(bytes, '\n', static_cast<size_t>(offset)) : nullptr;
    return feed == nullptr ? offset + 1
                           : offset - static_cast<uint64_t>(static_cast<const char*>(feed) - bytes);
}

// Converts UTF-8 to Windows-1251 in place and answers the new size. Cyrillic letters (two-byte
// sequences) are done here; the first other sequence hands the rest to the strict converter, which
// throws std::range_error on a malformed one.
size_t Utf8ToCp1251(char* text, size_t size)
{
    const char* const end = text + size;
    const char* in = text;
    while (in != end && static_cast<unsigned char>(*in) < 0x80)
        ++in; // an ASCII prefix stays where it is
    char* out = text + (in - text);
    while (in != end)
    {
        const auto lead = static_cast<unsigned char>(*in);
        if (lead < 0x80)
        {
            *out++ = *in++;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF && end - in >= 2 &&
            (static_cast<unsigned char>(in[1]) & 0xC0) == 0x80)
        {
            const auto unit =
                static_cast<char16_t>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(in[1]) & 0x3F));
            *out++ = unit >= 0x0410 && unit <= 0x044F ? static_cast<char>(0xC0 + (unit - 0x0410))
                                                      : Library::Utils::UnicodeToCp1251(unit);
            in += 2;
            continue;
        }
        char* rest = text + (in - text);
        const size_t converted = Library::Utils::Utf8ToCp1251InPlace(rest, static_cast<size_t>(end - in));
        std::memmove(out, rest, converted);
        out += converted;
        break;
    }
    return static_cast<size_t>(out - text);
}

// Zero bytes after the copy of the input: its end, and room for the word-wise scans to read up to seven
// bytes beyond it and the block scans up to fifteen.
constexpr size_t Padding = Detail::RunPadding;
static_assert(Padding >= 16);

// The first byte from p on that is `stop` or zero, read sixteen (or eight) bytes at a time (the text
// must be followed by Padding zero bytes); `high` gets a bit set when a byte before it is not ASCII,
// `amp` when one may be "&" (never missed; with eight bytes at a time rarely set without one).
[[gnu::always_inline]] inline char* ScanWordsTo(char* p, char stop, uint64_t& high, uint64_t& amp)
{
#if defined(__SSE2__)
    // Sixteen bytes at a time (the padding holds Padding >= 16 zero bytes): one mask each for the bytes
    // that stop the scan, the bytes with the high bit and the "&" bytes.
    const __m128i stops = _mm_set1_epi8(stop);
    const __m128i amps = _mm_set1_epi8('&');
    const __m128i zero = _mm_setzero_si128();
    for (;; p += 16)
    {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto found = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, stops), _mm_cmpeq_epi8(block, zero))));
        const auto highs = static_cast<unsigned>(_mm_movemask_epi8(block));
        const auto ampersands = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, amps)));
        if (found == 0)
        {
            high |= highs;
            amp |= ampersands;
            continue;
        }
        const unsigned before = (found & (0U - found)) - 1; // the bytes in front of the first stop
        high |= highs & before;
        amp |= ampersands & before;
        return p + __builtin_ctz(found);
    }
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    // A high bit for each zero byte; a bit above the first zero may be wrong, the lowest is right.
    const auto zeroBytes = [](uint64_t word) { return (word - ones) & ~word & highs; };
    const uint64_t stops = ones * static_cast<unsigned char>(stop);
    constexpr uint64_t amps = ones * static_cast<unsigned char>('&');
    for (;; p += 8)
    {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const uint64_t found = zeroBytes(word ^ stops) | zeroBytes(word);
        if (found == 0)
        {
            high |= word & highs;
            amp |= zeroBytes(word ^ amps);
            continue;
        }
        const unsigned before = static_cast<unsigned>(__builtin_ctzll(found)) / 8;
        const uint64_t mask = (uint64_t{1} << (8 * before)) - 1;
        high |= word & highs & mask;
        amp |= zeroBytes(word ^ amps) & mask;
        return p + before;
    }
#else
    while (*p != stop && *p != '\0')
    {
        amp |= *p == '&' ? 1 : 0;
        high |= static_cast<unsigned char>(*p++) & 0x80;
    }
    return p;
#endif
}

// When the name bytes from p on are exactly the name (a byte that is no name byte follows it), the end
// of the name, else null. The name holds no zero byte, so the comparison stops at the text's end: a word
// that matches lies before it, and the next word read stays within the padding.
char* StartsWithName(char* p, std::string_view name)
{
    const char* n = name.data();
    const size_t size = name.size();
    const auto sameWord = [&](size_t at)
    {
        uint64_t text;
        uint64_t wanted;
        std::memcpy(&text, p + at, 8);
        std::memcpy(&wanted, n + at, 8);
        return text == wanted;
    };
    if (size >= 8)
    {
        size_t at = 0;
        for (; at + 8 <= size; at += 8)
            if (!sameWord(at))
                return nullptr;
        // The last bytes as one word that overlaps the ones compared already.
        if (at != size && !sameWord(size - 8))
            return nullptr;
    }
    else
    {
        for (size_t at = 0; at != size; ++at)
            if (p[at] != n[at])
                return nullptr;
    }
    p += size;
    return Is(*p, NameByte) ? nullptr : p;
}

class Scanner
{
public:
    Scanner(ParseContext& c, char* copy, uint64_t size)
        : c_(c), arena_(c.document->GetArena()), begin_(copy), end_(copy + size), p_(copy + c.position),
          utf8_(c.encoding == 1)
    {
    }

    bool Document();
    // Offset of the cursor.
    uint64_t Offset() const { return static_cast<uint64_t>(p_ - begin_); }
    // Offset of the last failure that records an error line, or NoOffset.
    uint64_t ErrorOffset() const { return errorAt_; }
    // Where the parse ended; before the root when the root failed.
    uint64_t EndOffset() const { return endAt_; }

private:
    void Declaration();
    void Misc();
    ElementNode* Element(char* start);
    bool Attributes(char*& p, ElementNode& element);
    bool Content(char*& p, ElementNode& element);
    bool EndTag(char*& p, const ElementNode& element);
    // The comment or CDATA section at p ("<!"), or false.
    bool Markup(char*& p, Node*& out);

    // A name or a run of white space, as it stands.
    NodeText Name(const char* first, const char* last)
    {
        return NodeText::Known(first, Fitting(first, last));
    }
    // A text of the document: converted to Windows-1251 after the UTF-8 mark; `after` is where the
    // construct ends, the position of a failure.
    NodeText Text(char* first, char* last, bool high, const char* after)
    {
        const uint32_t size = Fitting(first, last);
        if (!utf8_ || !high)
            return NodeText::Known(first, size);
        return NodeText::Known(first, static_cast<uint32_t>(Converted(first, size, after)));
    }
    // The size of the text once converted in place.
    size_t Converted(char* text, size_t size, const char* after);
    // The first byte from p on that is `stop`, or the zero byte at the end; `high` gets a bit set when a
    // byte before it is not ASCII, `amp` when one may be "&".
    char* ScanTo(char* p, char stop, uint64_t& high, uint64_t& amp) const
    {
        for (;;)
        {
            p = ScanWordsTo(p, stop, high, amp);
            if (*p != '\0' || p == end_)
                return p;
            ++p; // a zero byte inside the text
        }
    }
    char* Find(char* from, std::string_view terminator) const
    {
        void* at = ::memmem(from, static_cast<size_t>(end_ - from), terminator.data(), terminator.size());
        return static_cast<char*>(at);
    }
    // The length of a node text, which must stay below 4 GiB (error 2 otherwise).
    uint32_t Fitting(const char* first, const char* last)
    {
        const auto size = static_cast<size_t>(last - first);
        if (!fits_ && size > UINT32_MAX)
            Abort(ParseErrorPattern, last);
        return static_cast<uint32_t>(size);
    }
    void RecordError(const char* at) { errorAt_ = static_cast<uint64_t>(at - begin_); }
    [[noreturn]] void Abort(uint32_t code, const char* at)
    {
        RecordError(at);
        throw ParseAbort{code};
    }
    // Fails the element whose content stopped at p: the grammar then misses its end tag there.
    ElementNode* MissingEndTag(const char* p)
    {
        c_.error = ParseErrorNodeEnd;
        RecordError(p);
        return nullptr;
    }
    // Ends the element made from the arena's mark on: without a tree, its memory is used again.
    void Finished(uintptr_t mark)
    {
        if (!keep_)
            arena_.Rewind(mark);
    }
    template <typename T, typename... Args> T* New(Args&&... args)
    {
        return arena_.New<T>(InArena{}, std::forward<Args>(args)...);
    }
    // Decodes the entities of the node's text when the context asks for it and its scan may have met a
    // "&" (a text without one is left as it is by the decode, which never makes a text longer). A text
    // that references a character the code page lacks is kept as written, so that it is written back so.
    void DecodeEntities(Node& node, NodeText& text, uint64_t amp)
    {
        if (amp == 0 || !c_.decodeEntities)
            return;
        if (Library::Utils::HoldsForeignCharacterReference(text))
        {
            node.asWritten = true;
            return;
        }
        char* bytes = const_cast<char*>(text.data());
        text = NodeText::Known(bytes,
                               static_cast<uint32_t>(Library::Utils::XmlUnescapeInPlace(bytes, text.size())));
    }

    ParseContext& c_;
    Arena& arena_;
    char* const begin_;
    char* const end_; // the zero byte after the copy
    char* p_;
    const bool utf8_;
    const bool keep_ = c_.keepTree;
    const bool fits_ = end_ - begin_ <= UINT32_MAX; // no text can reach 4 GiB
    uint32_t depth_ = 0;
    uint64_t errorAt_ = NoOffset;
    uint64_t endAt_ = Offset();
};

size_t Scanner::Converted(char* text, size_t size, const char* after)
{
    try
    {
        return Utf8ToCp1251(text, size);
    }
    catch (const std::range_error&)
    {
        Abort(ParseErrorBadUtf8, after);
    }
}

// "<?xml" ... "?>"; the content is ignored. Without its end nothing is consumed.
void Scanner::Declaration()
{
    if (end_ - p_ < 5 || std::memcmp(p_, "<?xml", 5) != 0)
        return;
    if (char* close = Find(p_ + 5, "?>"))
        p_ = close + 2;
}

// Comments and runs of white space before or after the root, each a child of the document.
void Scanner::Misc()
{
    for (;;)
    {
        char* p = p_;
        if (p[0] == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-')
        {
            char* close = Find(p + 4, "-->");
            if (close == nullptr)
                return;
            p_ = close + 3;
            Node* comment = New<CommentNode>(Text(p + 4, close, true, p_));
            if (keep_)
                Detail::TreeLinks::AppendChild(*c_.document, comment);
            continue;
        }
        if (!Is(*p, SpaceByte))
            return;
        char* q = p + 1;
        while (Is(*q, SpaceByte))
            ++q;
        p_ = q;
        if (keep_)
            Detail::TreeLinks::AppendChild(*c_.document, New<TextNode>(Name(p, q)));
    }
}

bool Scanner::Markup(char*& p, Node*& out)
{
    if (p[2] == '-' && p[3] == '-')
    {
        char* close = Find(p + 4, "-->");
        if (close == nullptr)
            return false;
        char* first = p + 4;
        p = close + 3;
        out = New<CommentNode>(Text(first, close, true, p));
        return true;
    }
    if (end_ - p >= 9 && std::memcmp(p + 2, "[CDATA[", 7) == 0)
    {
        char* close = Find(p + 9, "]]>");
        if (close == nullptr)
            return false;
        char* first = p + 9;
        p = close + 3;
        out = New<CdataNode>(Text(first, close, true, p));
        return true;
    }
    return false;
}

// White space, name, "=", and a value in double or single quotes taken as it stands; an attribute that
// does not parse ends the list and leaves p before its white space.
bool Scanner::Attributes(char*& p, ElementNode& element)
{
    AttributeNode* last = nullptr;
    for (;;)
    {
        if (!Is(*p, SpaceByte))
            break;
        char* q = Detail::SkipSpaces(p + 1);
        if (!Is(*q, NameStartByte))
            break;
        char* nameFirst = q;
        q = Detail::SkipNameBytes(q + 1);
        char* nameLast = q;
        q = Detail::SkipSpaces(q);
        if (*q != '=')
            break;
        q = Detail::SkipSpaces(q + 1);
        const char quote = *q;
        if (quote != '"' && quote != '\'')
            break;
        char* value = ++q;
        uint64_t high = 0;
        uint64_t amp = 0;
        q = ScanTo(q, quote, high, amp);
        if (q == end_)
            break;
        p = q + 1;
        auto* attribute = New<AttributeNode>(Name(nameFirst, nameLast), Text(value, q, high != 0, p));
        DecodeEntities(*attribute, attribute->value, amp);
        Detail::TreeLinks::AppendAttribute(element, attribute, last);
        last = attribute;
    }
    return true;
}

// Items up to the "</" of the end tag: elements, comments, CDATA sections and texts.
bool Scanner::Content(char*& p, ElementNode& element)
{
    Node* last = nullptr;
    for (;;)
    {
        Node* child = nullptr;
        if (*p == '<')
        {
            const char next = p[1];
            if (Is(next, NameStartByte))
            {
                child = Element(p);
                if (child == nullptr)
                    return MissingEndTag(p) != nullptr;
                p = p_;
            }
            else if (next == '/')
            {
                // The grammar tries an element here first, which records the error line for a missing
                // name.
                RecordError(p);
                return true;
            }
            else if (next != '!' || !Markup(p, child))
            {
                return MissingEndTag(p) != nullptr;
            }
        }
        else
        {
            char* first = p;
            uint64_t high = 0;
            uint64_t amp = 0;
            p = ScanTo(p, '<', high, amp);
            if (p == end_)
                return MissingEndTag(first) != nullptr;
            const NodeText kept = Text(first, p, high != 0, p + 1);
            if (!keep_)
                continue;
            auto* text = New<TextNode>(kept);
            DecodeEntities(*text, text->text, amp);
            child = text;
        }
        if (!keep_)
            continue;
        Detail::TreeLinks::AppendChild(element, child, last);
        last = child;
    }
}

// "</" name, optional white space, ">"; the name must be the start tag's, letter case included.
bool Scanner::EndTag(char*& p, const ElementNode& element)
{
    char* q = p + 2;
    if (!Is(*q, NameStartByte))
    {
        c_.error = ParseErrorEndName;
        return false;
    }
    // The start name, then a byte that ends a name; the zero after the copy stops the comparison.
    q = StartsWithName(q, element.name);
    if (q == nullptr)
    {
        c_.error = ParseErrorTagMismatch;
        return false;
    }
    q = Detail::SkipSpaces(q);
    if (*q != '>')
    {
        c_.error = ParseErrorNodeEnd;
        return false;
    }
    p = q + 1;
    return true;
}

// An element at the "<" at start: "<" name attributes, then either "/>" or ">" content "</" name ">".
// The grammar tries the empty form first and parses the same start tag again when it fails; both read
// the same bytes, so the start tag is read once here. On success the cursor is after the element.
ElementNode* Scanner::Element(char* start)
{
    char* p = start + 1;
    if (!Is(*p, NameStartByte))
    {
        c_.error = ParseErrorStartName;
        RecordError(p);
        return nullptr;
    }
    char* nameFirst = p;
    p = Detail::SkipNameBytes(p + 1);
    if (depth_ >= MaxNestingDepth)
        Abort(ParseErrorNestingDepth, p);
    const uintptr_t mark = arena_.Mark();
    auto* element = New<ElementNode>(Name(nameFirst, p));
    Attributes(p, *element);
    p = Detail::SkipSpaces(p);
    if (p[0] == '/' && p[1] == '>')
    {
        p_ = p + 2;
        if (c_.listener != nullptr)
        {
            c_.listener->ElementStarted(*element);
            c_.listener->ElementEnded(*element);
        }
        Finished(mark);
        return element;
    }
    if (*p != '>')
    {
        c_.error = ParseErrorPattern;
        RecordError(p);
        return nullptr;
    }
    if (c_.listener != nullptr)
        c_.listener->ElementStarted(*element);
    ++p;
    ++depth_;
    const bool complete = Content(p, *element) && EndTag(p, *element);
    --depth_;
    if (!complete)
        return nullptr;
    if (c_.listener != nullptr)
        c_.listener->ElementEnded(*element);
    Finished(mark);
    p_ = p;
    return element;
}

bool Scanner::Document()
{
    Declaration();
    Misc();
    endAt_ = Offset();
    if (*p_ != '<')
    {
        c_.error = ParseErrorNodeStart;
        return false;
    }
    ElementNode* root = Element(p_);
    if (root == nullptr)
        return false;
    if (keep_)
        Detail::TreeLinks::AppendChild(*c_.document, root);
    Misc();
    endAt_ = Offset();
    if (p_ != end_)
    {
        c_.error = ParseErrorRestNotEmpty;
        return false;
    }
    // The grammar's last step was a comment that did not start.
    c_.error = ParseErrorCommentStart;
    return true;
}

// Line, column and previous column of the context at the offset, and the error line, from the input.
void SetPositions(ParseContext& c, uint64_t offset, uint64_t errorOffset)
{
    const char* bytes = c.buffer->data;
    const uint64_t feeds = CountLineFeeds(bytes, offset);
    c.position = offset;
    c.line = 1 + feeds;
    c.column = ColumnAt(bytes, offset);
    if (feeds != 0)
        c.previousColumn = ColumnAt(bytes, offset - c.column);
    if (errorOffset == NoOffset)
        return;
    c.errorLine =
        1 + (errorOffset <= offset ? feeds - CountLineFeeds(bytes + errorOffset, offset - errorOffset)
                                   : feeds + CountLineFeeds(bytes + offset, errorOffset - offset));
}
} // namespace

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
        c.position = 3;
        c.column += 3;
        c.encoding = 1;
    }
    else
    {
        return false;
    }

    // Every name and text of the document is a view into its own copy of the input.
    auto* copy = static_cast<char*>(c.document->GetArena().Allocate(static_cast<size_t>(size) + Padding, 1));
    std::memcpy(copy, c.buffer->data, static_cast<size_t>(size));
    std::memset(copy + size, 0, Padding);
    c.copy = copy;
    // Node texts keep 48-bit addresses (every user-space address has them).
    if (reinterpret_cast<uintptr_t>(copy + size + Padding) >> 48 != 0)
    {
        c.error = ParseErrorPattern;
        return false;
    }

    Scanner scanner(c, copy, size);
    bool parsed = false;
    uint64_t endOffset = 0;
    try
    {
        parsed = scanner.Document();
        endOffset = scanner.EndOffset();
    }
    catch (const ParseAbort& abort)
    {
        c.error = abort.code;
        endOffset = scanner.EndOffset();
    }
    c.depth = 0;
    if (c.countLines)
        SetPositions(c, endOffset, scanner.ErrorOffset());
    else
        c.position = endOffset;
    return parsed;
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
