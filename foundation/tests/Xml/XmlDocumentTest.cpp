#include "foundation/Xml/Arena.h"
#include "foundation/Xml/Buffer.h"
#include "foundation/Xml/Node.h"
#include "foundation/Xml/Parser.h"
#include "foundation/Xml/XmlValue.h"
#include "testsupport/TempDir.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Library::Xml;

namespace
{
// Parses a text that must be well-formed.
std::unique_ptr<DocumentNode> ParseOk(const std::string& text)
{
    auto document = std::make_unique<DocumentNode>();
    const Buffer buffer(text.c_str());
    ParseContext context(buffer, *document);
    EXPECT_TRUE(Parse(context)) << text << ": " << ParseErrorText(context);
    return document;
}

ElementNode& Root(DocumentNode& document)
{
    for (Node* child : document.children)
        if (auto* element = NodeCast<ElementNode>(child))
            return *element;
    throw std::runtime_error("no root");
}

} // namespace

TEST(XmlBuffer, MemoryTextEndsAtFirstZero)
{
    const char text[] = "<a/>\0<b/>";
    const Buffer buffer(text);
    EXPECT_TRUE(buffer.valid);
    EXPECT_EQ(buffer.size, 4u);
    EXPECT_EQ(buffer.data, text);

    EXPECT_FALSE(Buffer("").valid);
    EXPECT_FALSE(Buffer(static_cast<const char*>(nullptr)).valid);
    EXPECT_FALSE(Buffer().valid);
}

class XmlFileBufferTest : public ::testing::Test
{
protected:
    std::string Write(const std::string& name, const std::string& bytes) { return dir_.Write(name, bytes); }

    const testsupport::TempDir dir_{"xmldoc"};
};

TEST_F(XmlFileBufferTest, MapsWholeFile)
{
    const std::string bytes = std::string("<a>\0</a>", 8);
    const XmlFileBuffer buffer(Write("doc.xml", bytes));
    ASSERT_TRUE(buffer.valid);
    EXPECT_EQ(buffer.size, bytes.size());
    EXPECT_EQ(std::string(buffer.data, buffer.size), bytes);
}

TEST_F(XmlFileBufferTest, UnreadableOrEmptyIsNotValid)
{
    EXPECT_FALSE(XmlFileBuffer(dir_ / "missing.xml").valid);
    EXPECT_FALSE(XmlFileBuffer(Write("empty.xml", "")).valid);
    EXPECT_FALSE(XmlFileBuffer(dir_.Path()).valid);
    EXPECT_FALSE(XmlFileBuffer16(Write("empty16.xml", "")).valid);
}

TEST_F(XmlFileBufferTest, SixteenBitBufferCountsUnits)
{
    const XmlFileBuffer16 buffer(Write("u16.xml", std::string("<\0a\0/\0>", 7)));
    ASSERT_TRUE(buffer.valid);
    EXPECT_EQ(buffer.size, 3u); // the odd last byte is not a whole unit
    EXPECT_EQ(buffer.data[0], u'<');
    EXPECT_EQ(buffer.data[2], u'/');
}

TEST(XmlNode, ChildrenAndAttributesOwnership)
{
    auto document = ParseOk("<r a='1'><x/>t</r>");
    ElementNode& root = Root(*document);
    EXPECT_EQ(root.parent, document.get());
    EXPECT_EQ(document->parent, nullptr);
    ASSERT_EQ(root.children.size(), 2u);
    for (const auto& child : root.children)
        EXPECT_EQ(child->GetParent(), &root);
    ASSERT_EQ(root.attributes.size(), 1u);
    EXPECT_EQ(root.attributes[0]->GetParent(), nullptr);
    EXPECT_TRUE(root.enabled);

    auto element = std::make_unique<ElementNode>("e");
    EXPECT_TRUE(element->attributes.empty());
    EXPECT_TRUE(element->children.empty());
    Node* added = root.AddChild(std::move(element));
    EXPECT_EQ(added->GetParent(), &root);
    EXPECT_EQ(root.children.back(), added);
}

// A node text keeps its address in six bytes and its length in the four after them: every byte of
// both must come back, and what does not fit is refused.
TEST(XmlNodeText, KeepsAddressAndLength)
{
    const std::string text(0x0102'0304 + 5, 'x');
    struct Case
    {
        size_t offset;
        size_t size;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 1}, {3, 0xFFFF}, {5, 0x1'0000}, {2, 0x0102'0304}})
    {
        const NodeText view(text.data() + c.offset, c.size);
        EXPECT_EQ(view.data(), text.data() + c.offset) << c.size;
        EXPECT_EQ(view.size(), c.size);
        EXPECT_EQ(std::string_view(view), std::string_view(text).substr(c.offset, c.size));
    }
    EXPECT_EQ(NodeText().data(), nullptr);
    EXPECT_TRUE(NodeText().empty());
    EXPECT_THROW(NodeText(text.data(), size_t{1} << 32), std::length_error);
    const auto* beyond = reinterpret_cast<const char*>(uintptr_t{1} << 48);
    EXPECT_THROW(NodeText(beyond, 1), std::length_error);
}

// Attributes, texts, CDATA sections and comments hold no children: through the base they answer an
// empty list and refuse a child (destroying it), and an attribute cannot become a child.
TEST(XmlNode, KindsWithoutChildren)
{
    auto document = ParseOk("<r a='1'>t<![CDATA[d]]><!--c--></r>");
    ElementNode& root = Root(*document);
    std::vector<Node*> leaves{root.attributes.front()};
    for (Node* child : root.children)
        leaves.push_back(child);
    ASSERT_EQ(leaves.size(), 4u);
    for (Node* leaf : leaves)
    {
        EXPECT_TRUE(leaf->GetChildren().empty());
        EXPECT_EQ(leaf->GetParent(), leaf == leaves.front() ? nullptr : &root);
        EXPECT_THROW(leaf->AddChild(std::make_unique<TextNode>("x")), std::invalid_argument);
        EXPECT_EQ(leaf->RemoveChild(&root), nullptr);
    }
    EXPECT_THROW(root.AddChild(std::make_unique<AttributeNode>("n", "v")), std::invalid_argument);
    EXPECT_EQ(root.children.size(), 3u);
    EXPECT_EQ(document->GetChildren().front(), &root);
}

// A tree far deeper than any call stack could unwind recursively is destroyed without overflow.
// A parsed tree lives in its document's arena; nodes added, changed or removed afterwards own their
// texts. Every mix must free each block once (the sanitizers check it) and keep every text readable.
TEST(XmlNode, ParsedAndAddedNodesMix)
{
    auto document = ParseOk("\xEF\xBB\xBF<r a=\"\xD0\x96 &amp; x\"><k>text</k><gone/></r>");
    ElementNode& root = Root(*document);
    AttributeNode* parsed = root.attributes.front();
    EXPECT_EQ(parsed->value, "\xC6 &amp; x"); // converted in place; entities are the file loader's job

    parsed->SetValue("changed");
    auto* added = static_cast<ElementNode*>(root.AddChild(ElementNode::Create("added")));
    added->AddAttribute("n", "v");
    added->AddChild(std::make_unique<TextNode>("inside"));
    static_cast<TextNode*>(root.children.front()->GetChildren().front())->SetText("retold");

    std::unique_ptr<Node> removed = root.RemoveChild(root.children[1]);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(static_cast<ElementNode&>(*removed).name, "gone");
    removed.reset(); // a parsed node is destroyed, its memory stays with the arena

    EXPECT_EQ(parsed->name, "a");
    EXPECT_EQ(parsed->value, "changed");
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(static_cast<TextNode*>(root.children[0]->GetChildren()[0])->text, "retold");
    EXPECT_EQ(static_cast<ElementNode*>(root.children[1])->attributes.front()->value, "v");
}

// Entities are decoded over the document's own copy, in every text and attribute value.
TEST(XmlNode, FileLoaderDecodesEntitiesInPlace)
{
    const std::string text = "<r a=\"&lt;&amp;lt;&gt;\">x &quot;y&apos; &unknown;</r>";
    auto document = std::make_unique<DocumentNode>();
    const Buffer buffer(text.c_str());
    ParseContext context(buffer, *document);
    ASSERT_TRUE(XmlFileBuffer::Load(context));
    ElementNode& root = Root(*document);
    EXPECT_EQ(root.attributes.front()->value, "<&lt;>");
    EXPECT_EQ(static_cast<TextNode*>(root.children.front())->text, "x \"y' &unknown;");
}

// The parse notes the texts to decode while it reads them eight bytes at a time: an entity counts at
// every offset of a text or value, across word ends and in the last bytes before the quote or "<";
// CDATA and comments stay as they are, and a document that fails to parse is not decoded.
TEST(XmlNode, FileLoaderDecodesAnEntityWhereverItStands)
{
    for (std::size_t at = 0; at <= 20; ++at)
    {
        // The entity ends one byte before the text does, so it falls into the last word as often as not.
        const std::string encoded = std::string(at, 'x') + "&quot;y";
        const std::string plain = std::string(at, 'x') + "\"y";
        const std::string text = "<r a=\"" + encoded + "\">" + encoded +
                                 "<![CDATA[&amp;]]><!--&amp;--><k b='" + encoded + "'/></r>";
        auto document = std::make_unique<DocumentNode>();
        const Buffer buffer(text.c_str());
        ParseContext context(buffer, *document);
        ASSERT_TRUE(XmlFileBuffer::Load(context)) << text;
        ElementNode& root = Root(*document);
        EXPECT_EQ(root.attributes.front()->value, plain) << text;
        auto children = root.children.begin();
        EXPECT_EQ(static_cast<TextNode*>(*children)->text, plain) << text;
        EXPECT_EQ(static_cast<CdataNode*>(*++children)->text, "&amp;");
        EXPECT_EQ(static_cast<CommentNode*>(*++children)->text, "&amp;");
        EXPECT_EQ(static_cast<ElementNode*>(*++children)->attributes.front()->value, plain) << text;
    }
    const std::string broken = "<r a=\"&amp;\"><k></r>";
    auto document = std::make_unique<DocumentNode>();
    const Buffer buffer(broken.c_str());
    ParseContext context(buffer, *document);
    EXPECT_FALSE(XmlFileBuffer::Load(context));
}

TEST(XmlNode, DeepTreeIsDestroyedWithoutRecursion)
{
    auto document = std::make_unique<DocumentNode>();
    Node* level = document.get();
    for (int i = 0; i < 100000; ++i)
    {
        auto element = std::make_unique<ElementNode>("e");
        element->AddAttribute("a", "v");
        level = level->AddChild(std::move(element));
    }
    document.reset();
    SUCCEED();
}

namespace
{
// Records the walk of the default visitor.
class TraceVisitor : public XmlVisitor
{
public:
    bool VisitText(TextNode& node) override { return Log("T:" + std::string(node.text)); }
    bool VisitCdata(CdataNode& node) override { return Log("D:" + std::string(node.text)); }
    bool VisitComment(CommentNode& node) override { return Log("C:" + std::string(node.text)); }
    bool VisitAttribute(AttributeNode& node) override
    {
        return Log("A:" + std::string(node.name) + "=" + std::string(node.value));
    }
    bool VisitElement(ElementNode& node) override
    {
        trace.push_back("E:" + std::string(node.name));
        return XmlVisitor::VisitElement(node);
    }

    std::vector<std::string> trace;
    std::string stopAt; // the entry whose visit answers false

private:
    bool Log(std::string entry)
    {
        trace.push_back(entry);
        return entry != stopAt;
    }
};
} // namespace

TEST(XmlVisitor, DefaultWalkIsAttributesThenChildrenDepthFirst)
{
    auto document = ParseOk("<!--lead--><r a='1' b='2'><x c='3'>t</x><![CDATA[d]]><y/></r>");
    TraceVisitor visitor;
    EXPECT_TRUE(document->Accept(visitor));
    const std::vector<std::string> expected = {"C:lead", "E:r", "A:a=1", "A:b=2", "E:x",
                                               "A:c=3",  "T:t", "D:d",   "E:y"};
    EXPECT_EQ(visitor.trace, expected);
}

TEST(XmlVisitor, FalseStopsTheWalk)
{
    auto document = ParseOk("<r a='1' b='2'><x/></r>");
    TraceVisitor visitor;
    visitor.stopAt = "A:a=1";
    EXPECT_FALSE(document->Accept(visitor));
    const std::vector<std::string> expected = {"E:r", "A:a=1"};
    EXPECT_EQ(visitor.trace, expected);
}

TEST(XmlValue, FirstNonEmptyMatchWinsWithoutCase)
{
    struct Case
    {
        const char* xml;
        const char* name;
        const char* value;
        bool found;
    };
    const Case cases[] = {
        {"<e N='first' n='second'/>", "n", "first", true},
        {"<e n='' N='later'/>", "N", "later", true}, // an empty match leaves the field open
        {"<e n=''/>", "n", "", true},
        {"<e other='x'/>", "n", "", false},
        {"<p><c n='child'/></p>", "n", "", false}, // child elements are not looked at
        {"<p n='own'><c n='child'/></p>", "N", "own", true},
    };
    for (const auto& c : cases)
    {
        auto document = ParseOk(c.xml);
        TS::CXMLValue reader;
        TS::CXMLValue& base = reader;
        base.SetName(c.name);
        EXPECT_TRUE(Root(*document).Accept(reader)) << c.xml;
        EXPECT_EQ(reader.value, c.value) << c.xml;
        EXPECT_EQ(reader.found, c.found) << c.xml;
    }
}

TEST(XmlValue, DoubleReadsLikeTheCLibraryAndLastMatchWins)
{
    struct Case
    {
        const char* text;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"1e3", 1000}, {"abc", 0},     {"12abc", 12},  {" \t5", 5},      {"-2.5", -2.5}, {"+4", 4},
        {".5", 0.5},   {"5.", 5},      {"", 0},        {"--1", 0},       {"+-1", 0},     {"0x10", 16},
        {"0x1p3", 8},  {"0xg", 0},     {"1e400", inf}, {"-1e400", -inf}, {"1e-400", 0},  {"inf", inf},
        {"1,5", 1},    {"1e+2x", 100}, {"1e", 1},
    };
    for (const auto& c : cases)
    {
        auto document = ParseOk(std::string("<e V='") + c.text + "'/>");
        TS::CXMLDoubleValue reader;
        reader.name = "v";
        EXPECT_TRUE(Root(*document).Accept(reader)) << c.text;
        EXPECT_EQ(reader.value, c.value) << c.text;
    }

    auto document = ParseOk("<e v='1' V='2'><c v='3'/></e>");
    TS::CXMLDoubleValue last;
    last.name = "v";
    Root(*document).Accept(last);
    EXPECT_EQ(last.value, 2);

    auto overwritten = ParseOk("<e v='1' v='x'/>");
    TS::CXMLDoubleValue zero;
    zero.name = "V";
    Root(*overwritten).Accept(zero);
    EXPECT_EQ(zero.value, 0);

    auto nan = ParseOk("<e v='nan'/>");
    TS::CXMLDoubleValue notANumber;
    notANumber.name = "v";
    Root(*nan).Accept(notANumber);
    EXPECT_TRUE(std::isnan(notANumber.value));
}

// Child lists are rings held by their last node: every edit at the front, in the middle and at the end
// must keep the order, front and back, and the walk must end after the last child.
TEST(XmlNode, ChildListEditsKeepTheOrder)
{
    struct Case
    {
        const char* edit; // "remove <name>" or "insert <new> before <name or ->"
        std::string order;
    };
    const std::vector<Case> cases = {
        {"remove a", "bc"},
        {"remove b", "ac"},
        {"remove c", "ab"},
        {"insert x before a", "xabc"},
        {"insert x before b", "axbc"},
        {"insert x before c", "abxc"},
        {"insert x before -", "abcx"},
    };
    const auto names = [](const Node& parent)
    {
        std::string order;
        for (const Node* child : parent.GetChildren())
            order += std::string(NodeCast<ElementNode>(child)->name);
        return order;
    };
    for (const auto& c : cases)
    {
        ElementNode parent("p");
        std::vector<Node*> made;
        for (const char* name : {"a", "b", "c"})
            made.push_back(parent.AddChild(std::make_unique<ElementNode>(name)));
        const std::string edit = c.edit;
        const auto child = [&](char name)
        { return name == '-' ? nullptr : made[static_cast<size_t>(name - 'a')]; };
        if (edit.rfind("remove", 0) == 0)
            EXPECT_NE(parent.RemoveChild(child(edit.back())), nullptr) << edit;
        else
            parent.InsertChildBefore(std::make_unique<ElementNode>("x"), child(edit.back()));
        EXPECT_EQ(names(parent), c.order) << edit;
        EXPECT_EQ(std::string(NodeCast<ElementNode>(parent.children.front())->name), c.order.substr(0, 1))
            << edit;
        EXPECT_EQ(std::string(NodeCast<ElementNode>(parent.children.back())->name),
                  c.order.substr(c.order.size() - 1))
            << edit;
        EXPECT_EQ(parent.children.size(), c.order.size()) << edit;
    }

    // The only child removed leaves an empty list; a node that is not a child is refused.
    ElementNode parent("p");
    Node* only = parent.AddChild(std::make_unique<ElementNode>("a"));
    ElementNode stranger("s");
    EXPECT_EQ(parent.RemoveChild(&stranger), nullptr);
    EXPECT_NE(parent.RemoveChild(only), nullptr);
    EXPECT_TRUE(parent.children.empty());
    EXPECT_EQ(parent.children.begin(), parent.children.end());
}

// Nodes carry their kind: NodeCast answers the node for its own class and the text holder, null otherwise.
TEST(XmlNode, NodeCastFollowsTheKind)
{
    auto document = ParseOk("<r a='1'><!--c--><![CDATA[d]]>t</r>");
    ElementNode& root = Root(*document);
    const Node* attribute = root.attributes.front();
    const std::vector<std::pair<const Node*, std::string>> nodes = {
        {document.get(), "D"},    {&root, "E"},
        {attribute, "A"},         {root.children[0], "CX"},
        {root.children[1], "KX"}, {root.children[2], "TX"},
    };
    for (const auto& [node, kinds] : nodes)
    {
        std::string found;
        found += NodeCast<DocumentNode>(node) != nullptr ? "D" : "";
        found += NodeCast<ElementNode>(node) != nullptr ? "E" : "";
        found += NodeCast<AttributeNode>(node) != nullptr ? "A" : "";
        found += NodeCast<CommentNode>(node) != nullptr ? "C" : "";
        found += NodeCast<CdataNode>(node) != nullptr ? "K" : "";
        found += NodeCast<TextNode>(node) != nullptr ? "T" : "";
        found += NodeCast<TextualNode>(node) != nullptr ? "X" : "";
        EXPECT_EQ(found, kinds);
        EXPECT_NE(NodeCast<Node>(node), nullptr);
    }
    EXPECT_EQ(NodeCast<ElementNode>(static_cast<Node*>(nullptr)), nullptr);
}

// A rewind gives back what was taken since the mark on the same page; once a new page was started the
// mark is ignored, so the next allocation goes on where the new page stands instead of running from the
// old page's cursor up to the new page's end.
TEST(XmlArena, RewindStaysOnTheMarkedPage)
{
    Arena arena;
    arena.Allocate(16, 1);
    const uintptr_t mark = arena.Mark();
    void* taken = arena.Allocate(100, 8);
    arena.Rewind(mark);
    EXPECT_EQ(arena.Allocate(100, 8), taken);

    const uintptr_t before = arena.Mark();
    const size_t held = arena.BytesHeld();
    while (arena.BytesHeld() == held)
        arena.Allocate(Arena::PageSize / 8, 1);
    auto* onNewPage = static_cast<char*>(arena.Allocate(8, 1));
    arena.Rewind(before);
    EXPECT_EQ(arena.Allocate(8, 1), onNewPage + 8);
}
