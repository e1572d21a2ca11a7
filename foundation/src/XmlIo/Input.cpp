/*
 * Reads XML from a byte stream and reports elements and text to a visitor as it goes, without
 * building a tree. Bytes pass through one fixed buffer and are cut into tokens in two modes:
 * content between tags, and the inside of a tag. A visitor may read on from within its element
 * callback, so nested elements become nested calls; content it leaves untouched is passed over.
 * The depth and byte position shared by these calls show what has been consumed. A failure is
 * stored in the reader, and the public class throws it as an exception.
 */
#include "foundation/XmlIo/Input.h"

#include "foundation/Utils/StringUtils.h"

#include <algorithm>
#include <cstring>

namespace Library::XmlIo
{
namespace
{
constexpr std::size_t ChunkSize = 2048;
// Longest token (a text run, a name, an attribute value, a comment or CDATA content) that is kept;
// a longer one makes the input not well-formed, so hostile input cannot grow memory without bound.
constexpr std::size_t MaxTokenBytes = 1u << 20;

// Several kinds only open a construct: after StartTag or Instruction the rest must be read in tag
// mode, and after CommentStart, CdataStart or DocType up to the terminator.
enum class Token
{
    End,
    WhiteSpace,
    LineBreak,
    Text,
    StartTag,
    EndTag,
    Instruction,
    CommentStart,
    CdataStart,
    DocType,
    Error,
    // tag mode only
    TagEnd,         // ">"
    EmptyEnd,       // "/>"
    InstructionEnd, // "?>"
    Attribute,
};

// Takes an int so that the -1 for the end of the data can be passed in; it is neither a blank nor
// a break, which ends the loops that test for them.
bool IsBlank(int c) noexcept
{
    return c == ' ' || c == '\t';
}

bool IsBreak(int c) noexcept
{
    return c == '\r' || c == '\n';
}

// A text without an ampersand holds no reference to replace, so the unescaping is left out for it.
std::string Decoded(const std::string& text)
{
    return text.find('&') == std::string::npos ? text : Library::Utils::XmlUnescape(text);
}

const std::string EmptyText;
} // namespace

class CInputImpl
{
public:
    // Owner and stream are kept as bare pointers, so both must outlive this object.
    CInputImpl(CInput& owner, CInputStream& stream) : m_owner(&owner), m_stream(&stream)
    {
        m_token.reserve(1024);
    }
    // Frees the records that have been given back. The link is read before the delete because it
    // lives inside the record.
    virtual ~CInputImpl()
    {
        while (m_pool != nullptr)
        {
            CAttribute* next = m_pool->m_next;
            delete m_pool;
            m_pool = next;
        }
    }
    CInputImpl(const CInputImpl&) = delete;
    CInputImpl& operator=(const CInputImpl&) = delete;

    uint32_t Parse(CVisitor& visitor);
    uint32_t ReadText(std::string& text);

    uint32_t Depth() const noexcept { return m_depth; }
    uint32_t Error() const noexcept { return m_error; }
    uint64_t Line() const noexcept { return m_line; }
    uint64_t Column() const noexcept { return m_column; }
    uint64_t Position() const noexcept { return m_position; }
    // A stored code other than ParseErrorNone keeps the parsing loop from starting, so later calls
    // fail without reading more.
    void SetError(uint32_t code) noexcept { m_error = code; }

private:
    // The attribute records of one start tag, taken from the pool and given back when the tag has been
    // handled (or its reading failed).
    class CTagAttributes
    {
    public:
        explicit CTagAttributes(CInputImpl& input) : m_input(input) {}
        // Puts the whole chain in front of the pool in two assignments, which is what m_last is
        // kept for. It also runs when a visitor throws, so records are not lost. Attribute
        // pointers taken from an element must not be used after its visit, as the next tag refills
        // the same records.
        ~CTagAttributes()
        {
            if (m_last != nullptr)
            {
                m_last->m_next = m_input.m_pool;
                m_input.m_pool = m_first;
            }
        }
        CTagAttributes(const CTagAttributes&) = delete;
        CTagAttributes& operator=(const CTagAttributes&) = delete;

        // Reuses a pooled record before allocating. Tags still open further out hold their own
        // records, so the pool grows with the attributes held at one time and not with the size of
        // the document. The record is linked before its strings are set, so the destructor gives
        // it back even if an assignment throws.
        void Add(const std::string& name, const std::string& value)
        {
            CAttribute* record = m_input.m_pool;
            if (record != nullptr)
                m_input.m_pool = record->m_next;
            else
                record = new CAttribute();
            record->m_next = nullptr;
            if (m_last != nullptr)
                m_last->m_next = record;
            else
                m_first = record;
            m_last = record;
            record->m_name = name;
            record->m_value = Decoded(value);
        }
        const CAttribute* First() const noexcept { return m_first; }

    private:
        CInputImpl& m_input;
        CAttribute* m_first = nullptr;
        CAttribute* m_last = nullptr;
    };

    // Bytes ----------------------------------------------------------------------------------------
    bool Fill()
    {
        // The end is remembered, so the stream is not asked again once it has returned 0. Callers
        // come here only when the buffer is used up, since filling overwrites it.
        if (m_atEnd)
            return false;
        std::size_t n = m_stream->Read(m_buffer, m_chunk);
        if (n == 0)
        {
            m_atEnd = true;
            return false;
        }
        n = std::min(n, m_chunk); // a stream never delivers more than it was asked for
        m_delivered = n;
        m_current = m_buffer;
        m_end = m_buffer + n;
        return true;
    }
    // The next byte without consuming it; -1 at the end of the data.
    int Peek()
    {
        if (m_current == m_end && !Fill())
            return -1;
        // The buffer holds unsigned bytes, so a byte of 0xFF comes back as 255 and cannot be taken
        // for the -1 of the end.
        return *m_current;
    }
    // Consumes the next byte; -1 at the end of the data.
    int Get()
    {
        if (m_current == m_end && !Fill())
            return -1;
        const int c = *m_current++;
        // Counts consumed bytes, not those already fetched into the buffer; looking ahead leaves
        // it unchanged. StartElement relies on this to see whether a visitor read anything.
        ++m_position;
        Track(c);
        return c;
    }
    // Line and column of a consumed byte. CR LF and LF CR count as one line break; inside a text run
    // every byte only advances the column.
    void Track(int c) noexcept
    {
        if (m_inTextRun || !IsBreak(c))
        {
            m_pendingBreak = 0;
            ++m_column;
            return;
        }
        // The second half of a pair is swallowed and the memory cleared. For CR LF LF the CR
        // counts, the first LF completes the pair and the last LF counts again, which gives two
        // lines; without the clearing the last LF would be swallowed too.
        if (m_pendingBreak != 0 && m_pendingBreak != c)
        {
            m_pendingBreak = 0;
            return;
        }
        ++m_line;
        m_column = 0;
        m_pendingBreak = c;
    }
    // Appends a byte to a token; false when the token grew too long.
    static bool Append(std::string& text, int c)
    {
        // Tested before the byte is added, so a token holds at most 1048576 bytes.
        if (text.size() >= MaxTokenBytes)
            return false;
        text.push_back(static_cast<char>(c));
        return true;
    }

    // Tokens ---------------------------------------------------------------------------------------
    Token Blanks()
    {
        while (IsBlank(Peek()))
            if (!Append(m_token, Get()))
                return Token::Error;
        return Token::WhiteSpace;
    }
    // Makes one token of a single break or of a mixed pair: CR LF is one token, LF LF gives two.
    // The bytes are kept as they came, so the visitor receives the pair unchanged.
    Token LineBreak()
    {
        const int first = Get();
        m_token.push_back(static_cast<char>(first));
        const int next = Peek();
        if (IsBreak(next) && next != first)
            m_token.push_back(static_cast<char>(Get()));
        return Token::LineBreak;
    }
    // Takes up to `count` bytes without looking at them.
    void Take(int count)
    {
        for (int i = 0; i < count && Get() >= 0; ++i)
        {
        }
    }
    Token NextContent(bool keepText);
    Token NextTag();

    // Consumes bytes up to and including the terminator, keeping those before it in `content` when
    // given. 0, 1 when the content grew too long, 3 at the end of the data.
    uint32_t ReadPast(const char* terminator, std::string* content);

    uint32_t StartElement(CVisitor& visitor);
    uint32_t Skip(uint32_t target);

    CInput* m_owner;
    CInputStream* m_stream;
    // Elements open at this point, including an empty one while it is being visited.
    uint32_t m_depth = 0;
    uint64_t m_column = 0; // 0-based
    uint64_t m_line = 0;   // 0-based
    uint64_t m_position = 0;
    unsigned char m_buffer[ChunkSize] = {};
    std::size_t m_chunk = ChunkSize;
    std::size_t m_delivered = 0;
    // The unread bytes run from m_current up to m_end; when the two are equal the buffer has to be
    // filled.
    const unsigned char* m_current = m_buffer;
    const unsigned char* m_end = m_buffer;
    uint32_t m_error = 0;
    CAttribute* m_pool = nullptr; // free attribute records, owned

    bool m_atEnd = false;
    // Set only while NextContent reads a text run, to keep Track from counting lines there.
    bool m_inTextRun = false;
    int m_pendingBreak = 0; // the line-break byte just counted, 0 after any other byte
    // Bytes of the latest token. NextContent and NextTag both clear it, so whatever is needed
    // later must be copied first.
    std::string m_token;
    std::string m_attributeName;
    std::string m_attributeValue;
};

// Decides by the first byte what comes next. For "<a b='1'>" it leaves "<a" in m_token and stops
// at the blank, so that NextTag can go on from there. Blanks and breaks ahead of a text are tokens
// of their own: two blanks followed by "hi" give WhiteSpace and then Text. With keepText false the
// bytes of a text run are dropped, and the length limit does not apply to it.
Token CInputImpl::NextContent(bool keepText)
{
    m_token.clear();
    int c = Peek();
    if (c < 0)
        return Token::End;
    if (IsBlank(c))
        return Blanks();
    if (IsBreak(c))
        return LineBreak();
    if (c != '<')
    {
        // A text run up to the next "<"; cut off by the end of the data it is dropped.
        m_inTextRun = true;
        bool fits = true;
        while ((c = Peek()) >= 0 && c != '<')
        {
            Get();
            // After the limit is passed the run is still consumed up to the "<"; only the storing
            // stops, and the error is returned at the end.
            if (keepText && fits)
                fits = Append(m_token, c);
        }
        m_inTextRun = false;
        if (c < 0)
        {
            m_token.clear();
            return Token::End;
        }
        return fits ? Token::Text : Token::Error;
    }
    Get();
    m_token.push_back('<');
    c = Peek();
    if (c == '/')
    {
        Get();
        m_token.push_back('/');
        for (;;)
        {
            c = Get();
            if (c < 0)
                return Token::End;
            if (IsBlank(c) || IsBreak(c) || !Append(m_token, c))
                return Token::Error;
            if (c == '>')
                return Token::EndTag;
        }
    }
    if (c == '?')
    {
        Get();
        m_token.push_back('?');
        while ((c = Peek()) >= 0 && !IsBlank(c) && !IsBreak(c))
            if (!Append(m_token, Get()))
                return Token::Error;
        return Token::Instruction;
    }
    if (c == '!')
    {
        Get();
        c = Get();
        if (c == '-')
        {
            Take(1); // "<!--"
            return Token::CommentStart;
        }
        if (c == '[')
        {
            // "<![" has been consumed, so the six bytes are "CDATA[".
            Take(6); // "<![CDATA["
            return Token::CdataStart;
        }
        if (c == 'D')
        {
            // "<!D" has been consumed, so the six bytes are "OCTYPE".
            Take(6); // "<!DOCTYPE"
            return Token::DocType;
        }
        return Token::Error;
    }
    // The byte that ends the name is only looked at: for "<br/>" the token is "<br" and NextTag
    // still finds "/>".
    while ((c = Peek()) >= 0 && !IsBlank(c) && !IsBreak(c) && c != '/' && c != '>')
        if (!Append(m_token, Get()))
            return Token::Error;
    return Token::StartTag;
}

// Reads one piece of the inside of a tag. An attribute is returned through m_attributeName and
// m_attributeValue, still escaped, and the next attribute overwrites both.
Token CInputImpl::NextTag()
{
    m_token.clear();
    int c = Peek();
    if (c < 0)
        return Token::End;
    if (IsBlank(c))
        return Blanks();
    if (IsBreak(c))
        return LineBreak();
    if (c == '>')
    {
        Get();
        return Token::TagEnd;
    }
    if (c == '/' || c == '?')
    {
        Get();
        if (Peek() != '>')
            return Token::Error;
        Get();
        return c == '/' ? Token::EmptyEnd : Token::InstructionEnd;
    }
    // name, blanks, "=", blanks, a quote, the value and the same quote
    m_attributeName.clear();
    m_attributeValue.clear();
    while ((c = Peek()) >= 0 && c != '=' && !IsBlank(c))
        if (!Append(m_attributeName, Get()))
            return Token::Error;
    while (IsBlank(Peek()))
        Get();
    if (Peek() != '=')
        return Token::Error;
    Get();
    while (IsBlank(Peek()))
        Get();
    const int quote = Peek();
    if (quote != '"' && quote != '\'')
        return Token::Error;
    Get();
    // Only the opening kind of quote ends the value, so 'x"y' yields x"y, and a ">" or "<" inside
    // the quotes is plain content.
    while ((c = Get()) >= 0 && c != quote)
        if (!Append(m_attributeValue, c))
            return Token::Error;
    return c < 0 ? Token::Error : Token::Attribute;
}

// Compares a sliding window of the last bytes with the terminator after each byte. With "-->" and
// the input "--->", the window is "---" after three bytes and "-->" after four, so the extra dash
// is handled and the content is "-". The window limits a terminator to eight characters.
uint32_t CInputImpl::ReadPast(const char* terminator, std::string* content)
{
    const std::size_t length = std::strlen(terminator);
    // The last bytes consumed, enough to recognise the terminator without keeping the content.
    char window[8] = {};
    std::size_t seen = 0;
    for (;;)
    {
        const int c = Get();
        if (c < 0)
            return ParseErrorPrematureEof;
        std::memmove(window, window + 1, length - 1);
        window[length - 1] = static_cast<char>(c);
        ++seen;
        if (content != nullptr && !Append(*content, c))
            return ParseErrorNotWellFormed;
        if (seen >= length && std::memcmp(window, terminator, length) == 0)
        {
            // The terminator was appended along with the content and is cut off here; until then
            // it counts towards the length limit.
            if (content != nullptr)
                content->resize(content->size() - length);
            return ParseErrorNone;
        }
    }
}

// Reads content until the end tag of the element that was open at the call, or to the end of the
// data when none was. It is entered again through CElement::VisitChildren, and each level returns
// at its own end tag.
uint32_t CInputImpl::Parse(CVisitor& visitor)
{
    const uint32_t start = m_depth;
    while (m_error == ParseErrorNone)
    {
        const Token token = NextContent(true);
        switch (token)
        {
        case Token::End:
            return m_error;
        case Token::StartTag:
            m_error = StartElement(visitor);
            break;
        case Token::EndTag:
            // Names of end tags are not compared. A stray end tag with nothing open ends the reading.
            if (m_depth == 0)
                return m_error;
            --m_depth;
            // An inner call started at depth 2 returns when the depth falls to 1. The test fails
            // for a child whose visitor used ReadText, which stops before the end tag: that tag
            // takes the depth from 3 to 2, and this loop goes on with the siblings.
            if (m_depth + 1 == start)
                return m_error;
            break;
        case Token::WhiteSpace:
        case Token::LineBreak:
            visitor.VisitText(m_token);
            break;
        case Token::Text:
            visitor.VisitText(Decoded(m_token));
            break;
        case Token::Instruction:
        {
            // Attributes and blanks up to "?>"; the content is not interpreted.
            Token part = NextTag();
            while (part == Token::Attribute || part == Token::WhiteSpace)
                part = NextTag();
            if (part != Token::InstructionEnd)
                m_error = ParseErrorNotWellFormed;
            break;
        }
        case Token::CommentStart:
        case Token::CdataStart:
        {
            std::string content;
            m_error = ReadPast(token == Token::CommentStart ? "-->" : "]]>", &content);
            if (m_error == ParseErrorNone)
            {
                // Comment and CDATA content goes out as it stands, without unescaping, and is
                // followed by a second call with EmptyText.
                visitor.VisitText(content);
                visitor.VisitText(EmptyText);
            }
            break;
        }
        case Token::DocType:
            m_error = ReadPast("]>", nullptr);
            break;
        default:
            m_error = ParseErrorNotWellFormed;
            break;
        }
    }
    return m_error;
}

// Collects the attributes, opens the element and calls the visitor. The element and its attributes
// exist only for the length of that call.
uint32_t CInputImpl::StartElement(CVisitor& visitor)
{
    // Drops the leading "<". The copy has to be made before the first NextTag, which clears
    // m_token.
    std::string name = m_token.substr(1);
    CTagAttributes attributes(*this);
    bool empty = false;
    for (bool open = true; open;)
    {
        switch (NextTag())
        {
        case Token::Attribute:
            attributes.Add(m_attributeName, m_attributeValue);
            break;
        case Token::WhiteSpace:
        case Token::LineBreak:
            break;
        case Token::EmptyEnd:
            empty = true;
            open = false;
            break;
        case Token::TagEnd:
            open = false;
            break;
        default:
            return ParseErrorNotWellFormed; // a bad token, or a start tag cut off by the end of the data
        }
    }
    // Raised before the visit, because VisitChildren compares the element's depth with the
    // reader's.
    ++m_depth;
    CElement element(*m_owner, std::move(name), attributes.First(), m_depth, empty);
    const uint64_t before = m_position;
    visitor.VisitElement(element);
    uint32_t result = ParseErrorNone;
    // A visitor that read nothing leaves the content, which is passed over up to the end tag.
    if (!empty && m_position == before)
        result = Skip(m_depth - 1);
    // An empty element has no end tag to lower the depth. For others this is done by the nested
    // Parse, by Skip, or by the calling Parse when it meets the end tag.
    if (empty)
        --m_depth;
    return result;
}

// Passes over content without calling the visitor and without recursion, until the depth is down
// to the target. For "<a>x<b/>y</a>" entered after "<a>" at depth 1 with target 0, b takes the
// depth to 2 and back to 1, and "</a>" takes it to 0.
uint32_t CInputImpl::Skip(uint32_t target)
{
    bool raw = true; // the start tag has just been read: pass over the text that follows it
    while (m_depth > target)
    {
        if (raw)
        {
            int c;
            // These bytes are consumed outside a text run, so line breaks among them advance the
            // line count, and no token limit applies.
            while ((c = Peek()) >= 0 && c != '<')
                Get();
            if (c < 0)
                return ParseErrorPrematureEof;
            raw = false;
            continue;
        }
        const Token token = NextContent(false);
        switch (token)
        {
        // An element is still open here, so the end of the data is an error, whereas Parse simply
        // returns at that token.
        case Token::End:
            return ParseErrorPrematureEof;
        case Token::Error:
            return ParseErrorNotWellFormed;
        case Token::StartTag:
            ++m_depth;
            for (bool open = true; open;)
            {
                // The tag is read piece by piece so that a ">" inside a quoted value, as in
                // t="x>y", does not end it.
                switch (NextTag())
                {
                case Token::EmptyEnd:
                    --m_depth;
                    open = false;
                    break;
                case Token::TagEnd:
                    raw = true;
                    open = false;
                    break;
                case Token::End:
                    return ParseErrorPrematureEof;
                case Token::Error:
                    return ParseErrorNotWellFormed;
                default:
                    break;
                }
            }
            break;
        case Token::EndTag:
            --m_depth;
            break;
        case Token::CommentStart:
        case Token::CdataStart:
        {
            // Read to the terminator in one go, so that tags written inside a comment or CDATA do
            // not change the depth.
            const uint32_t result = ReadPast(token == Token::CommentStart ? "-->" : "]]>", nullptr);
            if (result != ParseErrorNone)
                return result;
            break;
        }
        default:
            break;
        }
    }
    return ParseErrorNone;
}

// Collects text up to the next "<", which stays unread for the caller's next step. CR LF becomes
// LF while a lone CR is kept, so "a", CR, LF, "b" gives three bytes. The limit applies to the text
// before unescaping.
uint32_t CInputImpl::ReadText(std::string& text)
{
    text.clear();
    for (;;)
    {
        const int c = Peek();
        if (c < 0)
            return ParseErrorPrematureEof;
        if (c == '<')
            break;
        Get();
        if (c == '\r' && Peek() == '\n')
            continue; // the line feed that follows stands for the pair
        if (!Append(text, c))
            return ParseErrorNotWellFormed;
    }
    text = Decoded(text);
    return ParseErrorNone;
}

// CInput -------------------------------------------------------------------------------------------

CInput::CInput(CInputStream& stream) : m_impl(std::make_unique<CInputImpl>(*this, stream)) {}

// Defined here because destroying m_impl needs the complete CInputImpl.
CInput::~CInput() = default;

// Nested visits use the call stack, so their depth is limited; a call at exactly MaxVisitDepth
// still goes through. Content passed over by Skip is not subject to this.
void CInput::Parse(CVisitor& visitor)
{
    if (m_impl->Depth() > MaxVisitDepth)
    {
        m_impl->SetError(ParseErrorNotWellFormed);
        throw CParseException(ParseErrorNotWellFormed, *this);
    }
    const uint32_t error = m_impl->Parse(visitor);
    if (error != ParseErrorNone)
        throw CParseException(static_cast<int32_t>(error), *this);
}

void CInput::ReadText(std::string& text)
{
    // An earlier error is raised again without reading. The inner ReadText only returns its code,
    // so it is stored below before the throw.
    const uint32_t error = m_impl->Error() != ParseErrorNone ? m_impl->Error() : m_impl->ReadText(text);
    if (error != ParseErrorNone)
    {
        m_impl->SetError(error);
        throw CParseException(static_cast<int32_t>(error), *this);
    }
}

uint32_t CInput::Error() const noexcept
{
    return m_impl->Error();
}

// Line and column are counted from 0 inside and reported from 1. They name the next unread byte:
// after "abc" at the start of the data the column is 4.
uint64_t CInput::Line() const noexcept
{
    return m_impl->Line() + 1;
}

uint64_t CInput::Column() const noexcept
{
    return m_impl->Column() + 1;
}

uint64_t CInput::Position() const noexcept
{
    return m_impl->Position();
}

// Exceptions ---------------------------------------------------------------------------------------

const char* ParseErrorText(int32_t code) noexcept
{
    switch (code)
    {
    case ParseErrorNone:
        return "no error";
    case ParseErrorNotWellFormed:
        return "not well-formed";
    case ParseErrorInvalidValue:
        return "invalid value";
    case ParseErrorPrematureEof:
        return "premature eof";
    default:
        return "unknown error";
    }
}

CParseException::CParseException(int32_t code, const CInput& input) noexcept
    : CParseException(code, input.Line(), input.Column(), input.Position())
{
}

CInvalidValue::CInvalidValue(const CInput& input) noexcept : CParseException(ParseErrorInvalidValue, input) {}

// Line and column come from the caller, for a value that was read earlier, while the byte position
// is the reader's present one.
CInvalidValue::CInvalidValue(const CInput& input, uint64_t line, uint64_t column) noexcept
    : CParseException(ParseErrorInvalidValue, line, column, input.Position())
{
}

CAttribute::~CAttribute() = default;

CElement::CElement(CInput& input, std::string name, const CAttribute* first, uint32_t depth, bool empty)
    : m_input(&input), m_name(std::move(name)), m_attributes(first), m_depth(depth), m_empty(empty)
{
}

CElement::~CElement() = default;

// A second call does nothing: the first one consumed the end tag, so for an element at depth 2 the
// reader already stands at depth 1.
void CElement::VisitChildren(CVisitor& visitor)
{
    // The content is there to read only while this element is the innermost one open.
    if (m_empty || m_input->m_impl->Depth() != m_depth)
        return;
    m_input->Parse(visitor);
}

void CElement::ForEachAttribute(const std::function<void(const CAttribute&)>& callable) const
{
    m_attributes.ForEach(callable);
}

// Does nothing, so a visitor that does not override it has the element's content passed over by
// StartElement.
void CVisitor::VisitElement(CElement&) {}

void CVisitor::VisitText(const std::string&) {}
} // namespace Library::XmlIo
