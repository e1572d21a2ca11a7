/*
 * Feeds texts to the parser and checks the tree it builds, the error code and the place where it
 * stops. Most tests go through ParseXml and compare the tree as one line made by Shape; others
 * keep the ParseContext to look at its position, line and column afterwards. Parse leaves entities
 * as written, while XmlFileBuffer::Load decodes them, which is why the two give different texts.
 * The later tests attach a listener and compare its events with a walk of the tree and with a
 * parse that keeps no tree.
 */
#include "foundation/Xml/Parser.h"

#include "foundation/Xml/Buffer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Library::Xml;

namespace
{
// Holds what is left of a parse once its buffer and context are gone. The document sits behind a
// pointer so that moving the outcome keeps its address, which the parent pointers of its children
// refer to. An errorLine of UINT64_MAX means that no line was recorded.
struct Outcome
{
    bool ok;
    uint32_t error;
    uint64_t errorLine;
    std::unique_ptr<DocumentNode> document;
};

Outcome ParseXml(const std::string& text)
{
    auto document = std::make_unique<DocumentNode>();
    const Buffer buffer(text.c_str());
    ParseContext context(buffer, *document);
    const bool ok = Parse(context);
    return {ok, context.error, context.errorLine, std::move(document)};
}

// Compact form of a tree: E(name,[attr=value...],children) T"..." D"..." C"...".
std::string Shape(const Node& node)
{
    // A document node matches none of the casts and adds no text of its own, only the bracketed
    // list of its children. For example, <a>t<b/></a> gives E(a)[T"t",E(b)] for the root element.
    std::string out;
    if (const auto* e = NodeCast<ElementNode>(&node))
    {
        out = "E(" + std::string(e->name);
        for (const auto& a : e->attributes)
            out += " " + std::string(a->name) + "=" + std::string(a->value);
        out += ")";
    }
    else if (const auto* t = NodeCast<TextNode>(&node))
        out = "T\"" + std::string(t->text) + "\"";
    else if (const auto* d = NodeCast<CdataNode>(&node))
        out = "D\"" + std::string(d->text) + "\"";
    else if (const auto* c = NodeCast<CommentNode>(&node))
        out = "C\"" + std::string(c->text) + "\"";
    if (!node.GetChildren().empty())
    {
        out += "[";
        // The comparison is between node pointers, so the comma is left out only after the real
        // last child, even when two children look alike.
        for (const auto& child : node.GetChildren())
            out += Shape(*child) + (child == node.GetChildren().back() ? "" : ",");
        out += "]";
    }
    return out;
}

// Nested(2, "x") gives <a><a>x</a></a>. An element passed as innermost adds one more level to the
// depth.
std::string Nested(unsigned levels, const std::string& innermost = "")
{
    std::string text;
    for (unsigned i = 0; i < levels; ++i)
        text += "<a>";
    text += innermost;
    for (unsigned i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

const std::string Bom = "\xEF\xBB\xBF";
} // namespace

TEST(XmlParser, AcceptedDocumentsAndTheirTrees)
{
    struct Case
    {
        std::string xml;
        std::string shape; // the document's children, comma separated
    };
    // The declaration leaves nothing in the tree, but white space between items becomes a text
    // node. Attribute names differ by case, and a repeated name is kept, in order, instead of
    // being refused. Entities stay encoded, because Parse alone does not decode them, and two
    // hyphens inside a comment are accepted.
    const std::vector<Case> cases = {
        {"<a/>", "E(a)"},
        {"<a>\n  <b x=\"1\"/>\n</a>", "E(a)[T\"\n  \",E(b x=1),T\"\n\"]"},
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><a/>", "E(a)"},
        {"<!--lead-->\n<a/>\r\n<!--trail-->", "C\"lead\",T\"\n\",E(a),T\"\r\n\",C\"trail\""},
        {"<a><!-- x -- y --></a>", "E(a)[C\" x -- y \"]"},
        {"<a>x &amp; y &#65;</a>", "E(a)[T\"x &amp; y &#65;\"]"},
        {"<a n='1' N='2' n=\"3\"/>", "E(a n=1 N=2 n=3)"},
        {"<a v=\"x<y>\nz\" w='say \"hi\"'/>", "E(a v=x<y>\nz w=say \"hi\")"},
        {"<a  b = '1'\t/>", "E(a b=1)"},
        {"<a><![CDATA[<x>&]]></a>", "E(a)[D\"<x>&\"]"},
        {"<_x:y-z.9></_x:y-z.9 >", "E(_x:y-z.9)"},
        {"<a>t<b>u</b>v<c/></a>", "E(a)[T\"t\",E(b)[T\"u\"],T\"v\",E(c)]"},
        {"<a\n/>", "E(a)"},
    };
    for (const auto& c : cases)
    {
        const Outcome r = ParseXml(c.xml);
        ASSERT_TRUE(r.ok) << c.xml << " error " << r.error;
        std::string shape;
        for (const auto& child : r.document->children)
        {
            // Nodes at the top level have the document itself as their parent.
            EXPECT_EQ(child->GetParent(), r.document.get());
            // The top-level shapes are joined here, because Shape on the document would put
            // brackets around them.
            shape += (shape.empty() ? "" : ",") + Shape(*child);
        }
        EXPECT_EQ(shape, c.shape) << c.xml;
    }
}

TEST(XmlParser, RejectedDocumentsGiveCodeAndLine)
{
    // Failures outside the root element, codes 1 and 5 in the table, carry no line.
    constexpr uint64_t none = UINT64_MAX;
    struct Case
    {
        std::string xml;
        uint32_t error;
        uint64_t errorLine;
    };
    const std::vector<Case> cases = {
        {" <a/>", 1, none},
        {"\n<a/>", 1, none},
        {"<", 1, none},
        {Bom, 1, none},
        {"\xEF\xBB", 1, none},
        {"a", 1, none},
        {"<a/><b/>", 5, none},
        {"<a/>x", 5, none},
        {"<a/><!-- open", 5, none},
        {"<a></b>", 10, 1}, // the end tag was first tried as a start tag without a name
        {"<r><a></b></r>", 8, 1},
        {"<a>\ntext", 8, 1},
        {"<a>\n<b>\ntext", 8, 2},
        {"<a b=c/>", 2, 1},
        {"<a b='1/>", 2, 1},
        {"<a", 2, 1},
        {"<?xml version='1.0'>\n<a/>", 7, 1},
        {"<?pi?><a/>", 7, 1},
        {"<1a/>", 7, 1},
        {"<a\xC0/>", 2, 1},
        {"<a></>", 9, 1},
        {"<a></a", 8, 1},
        {"<a><![CDATA[x</a>", 8, 1},
        {"<a>\r\n\r\n<b>", 8, 3}, // CR LF is one line break
        {"<a>\r\r<b>", 8, 1},     // a lone CR is none
    };
    for (const auto& c : cases)
    {
        const Outcome r = ParseXml(c.xml);
        EXPECT_FALSE(r.ok) << c.xml;
        EXPECT_EQ(r.error, c.error) << c.xml;
        EXPECT_EQ(r.errorLine, c.errorLine) << c.xml;
    }
}

TEST(XmlParser, ErrorTexts)
{
    // Codes 7 and 9 share one text, and 15 gives the same text as 0.
    const std::vector<std::pair<uint32_t, std::string>> texts = {
        {0, "Unexpected error"},
        {1, "Wrong magic xml-prefix"},
        {2, "String pattern incorrect"},
        {3, "Need comment start tag"},
        {4, "Need comment end tag"},
        {5, "Rest of file not empty"},
        {6, "Need node start tag"},
        {7, "Need attribute start tag"},
        {8, "Need node end tag"},
        {9, "Need attribute start tag"},
        {10, "Start and end node tag is different"},
        {11, "Need data start tag"},
        {12, "Need data end tag"},
        {13, "Node nesting too deep"},
        {14, "Text is not valid UTF-8"},
        {15, "Unexpected error"},
    };
    // Nothing is parsed here: the text depends on the error code, which the loop sets by hand.
    DocumentNode document;
    const Buffer buffer;
    ParseContext context(buffer, document);
    for (const auto& [code, text] : texts)
    {
        context.error = code;
        EXPECT_EQ(ParseErrorText(context), text) << code;
    }
}

TEST(XmlParser, ByteOrderMarkConvertsTextsToCp1251)
{
    // U+041F is D0 9F in UTF-8 and CF in Windows-1251.
    const std::string letter = "\xD0\x9F";
    // The same letter stands in a value, a comment, a text and a CDATA section, so that each kind
    // of content is checked for conversion.
    const std::string body = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a v=\"" + letter + "\"><!--" +
                             letter + "-->" + letter + "<![CDATA[" + letter + "]]></a>";

    // The byte order mark decides, not the encoding named in the declaration: both runs use the
    // same declaration, yet only the marked one turns D0 9F into CF.
    const Outcome marked = ParseXml(Bom + body);
    ASSERT_TRUE(marked.ok);
    EXPECT_EQ(Shape(*marked.document->children.front()), "E(a v=\xCF)[C\"\xCF\",T\"\xCF\",D\"\xCF\"]");

    const Outcome plain = ParseXml(body);
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(Shape(*plain.document->children.front()),
              "E(a v=" + letter + ")[C\"" + letter + "\",T\"" + letter + "\",D\"" + letter + "\"]");

    // After the mark, leading white space is an ordinary item.
    const Outcome spaced = ParseXml(Bom + "\n<a/>");
    ASSERT_TRUE(spaced.ok);
    // The line feed and the element make two children. Without the mark the same text is refused
    // with code 1, as the table of rejected documents shows.
    EXPECT_EQ(spaced.document->children.size(), 2u);
}

TEST(XmlParser, BrokenUtf8AfterMarkFailsTheParse)
{
    // A lead byte without its continuation byte, a byte that UTF-8 never uses and an overlong
    // sequence. They stand in a value, a text and a comment after the root, so the check has to
    // cover the whole document.
    for (const std::string xml : {"<a v=\"\xD0\"/>", "<a>\xFF</a>", "<a/><!--\xC0\xAF-->"})
    {
        const Outcome marked = ParseXml(Bom + xml);
        EXPECT_FALSE(marked.ok) << xml;
        EXPECT_EQ(marked.error, ParseErrorBadUtf8) << xml;
        EXPECT_TRUE(ParseXml(xml).ok) << xml; // without the mark the bytes are kept as they are
    }
}

TEST(XmlParser, NestingIsLimited)
{
    // The limit is inclusive, and an empty element counts as a level of its own: MaxNestingDepth -
    // 1 levels around <b/> just fit, while one more level around it is refused below.
    EXPECT_TRUE(ParseXml(Nested(MaxNestingDepth)).ok);
    EXPECT_TRUE(ParseXml(Nested(MaxNestingDepth - 1, "<b/>")).ok);

    struct Case
    {
        std::string xml;
        uint64_t errorLine;
    };
    // The line is that of the element which goes one level too deep, hence 2 when a line feed
    // follows <r>. Each start tag has three bytes, so the substr keeps the 100000 start tags and
    // drops all end tags; the depth error is met before the missing ends can matter.
    const std::vector<Case> cases = {
        {Nested(MaxNestingDepth + 1), 1},
        {Nested(MaxNestingDepth, "<b/>"), 1},
        {"<r>\n" + Nested(100000), 2},
        {Nested(100000).substr(0, 3 * 100000), 1}, // unterminated as well
    };
    for (const auto& c : cases)
    {
        auto document = std::make_unique<DocumentNode>();
        const Buffer buffer(c.xml.c_str());
        ParseContext context(buffer, *document);
        EXPECT_FALSE(Parse(context));
        // The failure winds the context back completely and attaches no part of the root to the
        // document.
        EXPECT_EQ(context.error, ParseErrorNestingDepth);
        EXPECT_EQ(context.errorLine, c.errorLine);
        EXPECT_EQ(context.position, 0u); // back before the root
        EXPECT_EQ(context.depth, 0u);
        EXPECT_TRUE(document->children.empty());
    }
}

TEST(XmlParser, ContextAfterFailureStandsBeforeTheRoot)
{
    const std::string text = "<?xml?>\n<a>";
    DocumentNode document;
    const Buffer buffer(text.c_str());
    ParseContext context(buffer, document);
    EXPECT_FALSE(Parse(context));
    EXPECT_EQ(context.error, ParseErrorNodeEnd);
    EXPECT_EQ(context.position, 8u);
    EXPECT_EQ(context.line, 2u);
    EXPECT_EQ(context.column, 1u);
    EXPECT_EQ(context.encoding, 0u);
    ASSERT_EQ(document.children.size(), 1u); // the white space before the root was attached
}

TEST(XmlParser, PrimitiveSteps)
{
    const std::string text = "ab\ncd\nef-->";
    DocumentNode document;
    const Buffer buffer(text.c_str());
    ParseContext c(buffer, document);

    // A mismatch part-way consumes nothing.
    EXPECT_FALSE(MatchLiteral(c, "ax"));
    EXPECT_EQ(c.position, 0u);
    EXPECT_EQ(c.error, ParseErrorPattern);

    std::string out;
    EXPECT_TRUE(ReadUntil(c, "\nc", &out));
    EXPECT_EQ(out, "ab");
    EXPECT_EQ(c.line, 2u);
    EXPECT_EQ(c.column, 2u);
    EXPECT_EQ(c.previousColumn, 3u);

    // A terminator that ends on the last byte is found.
    EXPECT_TRUE(ReadUntil(c, "-->", &out));
    EXPECT_EQ(out, "d\nef");
    EXPECT_EQ(c.position, text.size());
    EXPECT_EQ(c.line, 3u);
    EXPECT_EQ(c.column, 6u);
    EXPECT_EQ(c.previousColumn, 3u);

    // At the end of the buffer every kind of step fails. A name and a run of white space need at
    // least one byte.
    EXPECT_FALSE(ReadUntil(c, ">"));
    EXPECT_FALSE(MatchLiteral(c, ">"));
    std::string name;
    EXPECT_FALSE(ParseName(c, name));
    EXPECT_FALSE(ParseWhitespace(c));

    // The name ends at the byte 0xC0, which is neither a name byte nor white space. Both steps
    // would stop there for good, so the test moves the position past it by hand.
    const std::string names = "x1-.:_\xC0 \t\r\nz";
    const Buffer nameBuffer(names.c_str());
    ParseContext n(nameBuffer, document);
    EXPECT_TRUE(ParseName(n, name));
    EXPECT_EQ(name, "x1-.:_");
    EXPECT_FALSE(ParseWhitespace(n));
    n.position += 1; // over the 0xC0 byte
    std::unique_ptr<TextNode> space;
    // With a second argument the run is also handed out as a text node. It holds one line feed and
    // so raises the line by one; the carriage return before it adds nothing.
    EXPECT_TRUE(ParseWhitespace(n, &space));
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->text, " \t\r\n");
    EXPECT_EQ(n.line, 2u);

    ParseContext missing(nameBuffer, document);
    // The search passes a line feed before it gives up, yet the position and the line are back at
    // their start values.
    EXPECT_FALSE(ReadUntil(missing, "zz", &out));
    EXPECT_EQ(missing.position, 0u);
    EXPECT_EQ(missing.line, 1u);
}

// A buffer with its own size may hold zero bytes: they are ordinary bytes of texts and values, and a
// text or value that runs to the end of the buffer is not closed there.
TEST(XmlParser, ZeroBytesAndTheEndOfTheBuffer)
{
    using namespace std::string_view_literals;
    struct Case
    {
        std::string xml;
        bool ok;
        uint32_t error;
        std::string shape;
    };
    // After a successful parse the error field is not cleared: it holds ParseErrorCommentStart
    // here. The code therefore has a meaning only when Parse returns false. The sv literals keep
    // the zero bytes, which a plain C string would cut off.
    const std::vector<Case> cases = {
        {std::string("<a v=\"x\0y\">t\0u</a>"sv), true, ParseErrorCommentStart,
         std::string("E(a v=x\0y)[T\"t\0u\"]"sv)},
        {std::string("<a>\0</a>"sv), true, ParseErrorCommentStart, std::string("E(a)[T\"\0\"]"sv)},
        {"<a v=\"xyz", false, ParseErrorPattern, ""},
        {"<a>text without end", false, ParseErrorNodeEnd, ""},
        {std::string("<a>\0"sv), false, ParseErrorNodeEnd, ""},
        {"<a><!-- open", false, ParseErrorNodeEnd, ""},
    };
    for (const auto& c : cases)
    {
        DocumentNode document;
        // The fields are filled in directly, because a buffer made from a C string could not know
        // about bytes after the first zero. The data pointer refers to the string of the case,
        // which has to outlive the parse.
        Buffer buffer;
        buffer.data = c.xml.data();
        buffer.size = c.xml.size();
        buffer.valid = true;
        ParseContext context(buffer, document);
        ASSERT_EQ(Parse(context), c.ok) << c.xml;
        EXPECT_EQ(context.error, c.error) << c.xml;
        if (c.ok)
        {
            EXPECT_EQ(Shape(*document.children.front()), c.shape) << c.xml;
        }
    }
}

// Lines are counted from the offsets when the parse ends: far into a long text, across runs of any
// length, the error line and the final line and column are those of the bytes before them.
TEST(XmlParser, PositionsFarIntoALongText)
{
    for (const size_t children : {1u, 3u, 4u, 5u, 817u, 818u, 20000u})
    {
        std::string body = "<a>" + std::string(children, '\n'); // long runs of nothing but line feeds
        for (size_t i = 0; i < children; ++i)
            body += (i % 3 == 0 ? "\r\n" : "\n") + std::string(i % 7, ' ') + "<b/>";
        const auto feeds = [](const std::string& text)
        { return static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')); };

        const std::string complete = body + "\n</a>  ";
        DocumentNode document;
        const Buffer buffer(complete.c_str());
        ParseContext context(buffer, document);
        ASSERT_TRUE(Parse(context));
        EXPECT_EQ(context.line, 1 + feeds(complete)) << children;
        // The last line holds the four bytes of the end tag and two spaces, which leaves the next
        // column at 7.
        EXPECT_EQ(context.column, 7u) << children;
        EXPECT_EQ(context.position, complete.size()) << children;

        const Outcome broken = ParseXml(body + "\n<c>");
        EXPECT_FALSE(broken.ok) << children;
        EXPECT_EQ(broken.error, ParseErrorNodeEnd) << children;
        // The unclosed <c> stands after one more line feed than the body has, and lines count from
        // one, hence the 2.
        EXPECT_EQ(broken.errorLine, 2 + feeds(body)) << children;
    }
}

TEST(XmlParser, InvalidBufferIsNotParsed)
{
    DocumentNode document;
    // A default buffer is not valid; the parse fails with the same code as a wrong beginning.
    const Buffer empty;
    ParseContext context(empty, document);
    EXPECT_FALSE(Parse(context));
    EXPECT_EQ(context.error, ParseErrorPrefix);
}

// Names end at the first byte that is not a letter, digit, "-", ".", ":" or "_", whatever the byte and
// wherever it falls in the name's run; runs of white space of any length and kind separate the parts
// of a tag.
TEST(XmlParser, NamesAndSpacesEndAtTheirFirstOtherByte)
{
    // States the accepted bytes a second time, independently of the parser, so that the two can be
    // compared byte by byte.
    const auto isNameByte = [](unsigned char b)
    {
        return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
               b == '.' || b == ':' || b == '_';
    };
    const auto isSpace = [](unsigned char b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; };
    const std::string nameBytes = "aZ09-.:_qM";
    // The byte under test follows the name, so it falls on each offset from 1 to 34 of the run.
    for (size_t length = 1; length <= 34; ++length)
    {
        std::string name = "n";
        for (size_t i = 1; i < length; ++i)
            name += nameBytes[i % nameBytes.size()];
        // Zero is left out because ParseXml passes a C string, which would end there.
        for (int value = 1; value < 256; ++value)
        {
            const auto b = static_cast<unsigned char>(value);
            const std::string after(1, static_cast<char>(b));
            const Outcome element = ParseXml("<" + name + after + " x='1'/>");
            const Outcome attribute = ParseXml("<e " + name + after + "='1'/>");
            const Outcome endTag = ParseXml("<" + name + "></" + name + after + ">");
            const std::string label = name + " then byte " + std::to_string(value);
            if (isNameByte(b))
            {
                ASSERT_TRUE(element.ok) << label;
                EXPECT_EQ(Shape(*element.document->children.front()), "E(" + name + after + " x=1)") << label;
                ASSERT_TRUE(attribute.ok) << label;
                EXPECT_EQ(Shape(*attribute.document->children.front()), "E(e " + name + after + "=1)")
                    << label;
                // A further name byte makes the end tag longer than the start tag, so it is a
                // mismatch and not a syntax error.
                EXPECT_EQ(endTag.error, ParseErrorTagMismatch) << label;
            }
            else if (isSpace(b))
            {
                ASSERT_TRUE(element.ok) << label;
                EXPECT_EQ(Shape(*element.document->children.front()), "E(" + name + " x=1)") << label;
                ASSERT_TRUE(attribute.ok) << label;
                EXPECT_EQ(Shape(*attribute.document->children.front()), "E(e " + name + "=1)") << label;
                EXPECT_TRUE(endTag.ok) << label;
            }
            else
            {
                // The closing bracket fails in all three places as well: <n> x='1'/> leaves n
                // open, an attribute loses its value, and a second bracket after the end tag is
                // text behind the root.
                EXPECT_FALSE(element.ok) << label;
                EXPECT_FALSE(attribute.ok) << label;
                EXPECT_FALSE(endTag.ok) << label;
            }
        }
    }

    const std::string spaceBytes = " \t\r\n";
    for (size_t length = 1; length <= 34; ++length)
    {
        std::string run;
        // Since 7 leaves 3 when divided by 4, the run steps backwards through the four kinds of
        // white space, from a start that shifts with the length. For length 2 the indices are 2
        // and 1, a carriage return and then a tab.
        for (size_t i = 0; i < length; ++i)
            run += spaceBytes[(i * 7 + length) % spaceBytes.size()];
        const Outcome spaced =
            ParseXml("<e" + run + "x" + run + "=" + run + "'1'" + run + "y='2'" + run + "/>");
        ASSERT_TRUE(spaced.ok) << length;
        EXPECT_EQ(Shape(*spaced.document->children.front()), "E(e x=1 y=2)") << length;
        const Outcome closed = ParseXml("<e" + run + "></e" + run + ">");
        EXPECT_TRUE(closed.ok) << length;
        // The attribute z has neither a value nor anything after it, so the tag breaks off inside
        // its attribute list.
        const Outcome unclosed = ParseXml("<e" + run + "x='1'" + run + "z");
        EXPECT_FALSE(unclosed.ok) << length;
        EXPECT_EQ(unclosed.error, ParseErrorPattern) << length;
    }
}

namespace
{
// Writes down what a parse tells: "+name a=v ..." at a start tag, "-name" at the end.
class EventLog : public ElementListener
{
public:
    // The attributes have to be complete when the start is told, since they go into the same line.
    // Names and values are copied into the log's own strings during the call.
    void ElementStarted(const ElementNode& element) override
    {
        std::string line = "+" + std::string(element.name);
        for (const auto& a : element.attributes)
            line += " " + std::string(a->name) + "=" + std::string(a->value);
        events.push_back(line);
    }
    void ElementEnded(const ElementNode& element) override
    {
        events.push_back("-" + std::string(element.name));
    }

    std::vector<std::string> events;
};

// The events a walk of the finished tree gives, elements in document order.
void TreeEvents(const Node& node, std::vector<std::string>& events)
{
    // The document itself matches no element and adds no event. The lines have the same form as
    // those of EventLog, and the end line follows the children, so both lists can be compared
    // directly.
    const auto* element = NodeCast<ElementNode>(&node);
    if (element != nullptr)
    {
        std::string line = "+" + std::string(element->name);
        for (const auto& a : element->attributes)
            line += " " + std::string(a->name) + "=" + std::string(a->value);
        events.push_back(line);
    }
    for (const Node* child : node.GetChildren())
        TreeEvents(*child, events);
    if (element != nullptr)
        events.push_back("-" + std::string(element->name));
}

struct ListenedParse
{
    bool ok;
    uint32_t error;
    uint64_t position;
    std::vector<std::string> events;
    std::unique_ptr<DocumentNode> document;
    ParseContext context;
};

ListenedParse ParseListened(const std::string& text, bool keepTree, bool countLines)
{
    auto document = std::make_unique<DocumentNode>();
    const Buffer buffer(text.c_str());
    ParseContext context(buffer, *document);
    EventLog log;
    context.listener = &log;
    context.keepTree = keepTree;
    context.countLines = countLines;
    // Load is used instead of Parse because the events are expected with their entities decoded.
    const bool ok = XmlFileBuffer::Load(context);
    // The buffer ends with this function, so the returned copy of the context must not go on
    // pointing at it. The test reads only the counters of that copy.
    context.buffer = nullptr;
    return {ok, context.error, context.position, log.events, std::move(document), context};
}
} // namespace

// A listener is told of every element in document order with its attributes as the tree keeps them
// (entities decoded, texts in Windows-1251 after the mark). Without a tree the parse accepts and refuses
// the same texts with the same codes and stop positions, tells the same elements, and leaves the
// document empty; without line counting the lines and columns keep their values.
TEST(XmlParser, ListenerSeesTheTreeAndATreelessParseMatchesIt)
{
    // Accepted and refused texts are mixed. For a refused text too, both runs have to agree on the
    // code, the stop position and the elements told up to there.
    const std::vector<std::string> cases = {
        "<a/>",
        "<?xml version=\"1.0\"?>\n<!--c-->\n<r>\n <s t=\"1\" u='&quot;x&amp;y&quot;'>\n  <v w=\"2\"/>\n "
        "</s>\n</r>\n",
        "<a><b><c/><c x='1'/></b>text &lt; more<![CDATA[<d/>]]><!--<e/>--><f></f></a>",
        Bom + "<a n=\"\xD0\x93\xD0\xB0\">\xD0\xB7<b/></a>",
        Bom + "<a><b>\xD0</b></a>",
        "<a><b></a>",
        "<a><b x='1'/><c>",
        "<a></b>",
        "<a x='1' y>",
        "<a/><b/>",
        Nested(MaxNestingDepth) + " ",
        Nested(MaxNestingDepth + 1),
    };
    for (const std::string& text : cases)
    {
        const ListenedParse full = ParseListened(text, true, true);
        const ListenedParse treeless = ParseListened(text, false, false);
        ASSERT_EQ(treeless.ok, full.ok) << text;
        EXPECT_EQ(treeless.error, full.error) << text;
        EXPECT_EQ(treeless.position, full.position) << text;
        EXPECT_EQ(treeless.events, full.events) << text;
        EXPECT_TRUE(treeless.document->children.empty()) << text;
        const Buffer none;
        // A new context supplies the starting values, so the test does not have to repeat them as
        // numbers.
        const ParseContext fresh(none, *treeless.document);
        EXPECT_EQ(treeless.context.line, fresh.line) << text;
        EXPECT_EQ(treeless.context.errorLine, fresh.errorLine) << text;
        EXPECT_EQ(treeless.context.previousColumn, fresh.previousColumn) << text;
        // Only an accepted text has a finished tree; the events of a refused one need not match
        // what its document holds.
        if (full.ok)
        {
            std::vector<std::string> walked;
            TreeEvents(*full.document, walked);
            EXPECT_EQ(full.events, walked) << text;
        }
    }
}

// The end tag's name is compared with the start tag's a word at a time: a difference at any byte of a
// name of any length fails with the mismatch, as does an end name that stops short or runs on, also when
// the text ends inside the end tag.
TEST(XmlParser, EndTagNameMustMatchAtEveryByte)
{
    for (size_t length = 1; length <= 20; ++length)
    {
        std::string name;
        for (size_t i = 0; i < length; ++i)
            name += static_cast<char>('a' + i);
        const std::string label = "name of " + std::to_string(length);
        EXPECT_TRUE(ParseXml("<" + name + "></" + name + ">").ok) << label;
        for (size_t at = 0; at < length; ++at)
        {
            // The names use lower-case letters only, so a Z differs from the original whatever
            // byte it replaces.
            std::string other = name;
            other[at] = 'Z';
            EXPECT_EQ(ParseXml("<" + name + "></" + other + ">").error, ParseErrorTagMismatch) << label << at;
            // With nothing kept the end tag is </>, which lacks a name altogether and has its own
            // code. Any shorter name that is not empty is a mismatch.
            EXPECT_EQ(ParseXml("<" + name + "></" + name.substr(0, at) + ">").error,
                      at == 0 ? ParseErrorEndName : ParseErrorTagMismatch)
                << label << at;
            // Here the closing bracket is missing as well. For the name abc, </ab is still a
            // mismatch, while </abc has the right name and fails only because the tag is not
            // finished.
            EXPECT_EQ(ParseXml("<" + name + "></" + name.substr(0, at + 1)).error,
                      at + 1 == length ? ParseErrorNodeEnd : ParseErrorTagMismatch)
                << label << at;
        }
        EXPECT_EQ(ParseXml("<" + name + "></" + name + "x>").error, ParseErrorTagMismatch) << label;
    }
}
