/*
 * Builds small XML trees in memory, lays them out with XmlFormatter, writes them through a Saver
 * and compares the exact text. The order matters: formatting changes the tree by inserting line
 * breaks and tabs, and a saver writes only what it finds, so an unformatted document comes out on
 * one line. A saver that collects into a string serves most cases and can be told to fail
 * part-way, while the file tests look at what is left in a temporary folder. The other tests edit
 * a tree by hand and check how entities are decoded on loading.
 */
#include "foundation/Files/BinaryFile.h"
#include "foundation/Xml/Buffer.h"
#include "foundation/Xml/DocumentWriter.h"
#include "foundation/Xml/Parser.h"
#include "testsupport/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace Library::Xml;

namespace
{
// Collects the pieces; Write fails from the piece numbered `failAt` on.
struct StringSaver : Saver
{
    explicit StringSaver(bool shortEmpty = true, bool declaration = false, int failAt = -1)
        : Saver(shortEmpty, declaration), failAt(failAt)
    {
    }
    bool Write(const std::string& piece) override
    {
        // With failAt 3 the pieces numbered 0, 1 and 2 are taken and every later call is refused.
        // A refused piece is neither counted nor stored, so pieces stays at 3. A negative failAt
        // switches the failure off.
        if (failAt >= 0 && pieces >= failAt)
            return false;
        ++pieces;
        text += piece;
        return true;
    }
    int failAt;
    int pieces = 0;
    std::string text;
};

// The parent owns the new element; the returned pointer only borrows it and is valid as long as
// the node lives. The cast holds because the node handed in was created as an element.
ElementNode* AddElement(Node& parent, const char* name)
{
    return static_cast<ElementNode*>(parent.AddChild(ElementNode::Create(name)));
}

// Formats and saves the document into a text.
std::string FormatAndSave(DocumentNode& document, bool shortEmpty = true, bool declaration = false)
{
    // Format works on the document itself, so a second call of this helper meets the layout left
    // by the first. The checks are EXPECT because the ASSERT macros cannot be used in a function
    // that returns a value.
    XmlFormatter formatter;
    EXPECT_TRUE(formatter.Format(document));
    StringSaver saver(shortEmpty, declaration);
    EXPECT_TRUE(saver.Save(document));
    return saver.text;
}

std::unique_ptr<DocumentNode> Load(const std::string& text)
{
    // Only the document leaves this function; the buffer and the context end with it. A failed
    // load is reported with its text, but the document is still returned.
    auto document = std::make_unique<DocumentNode>();
    const Buffer buffer(text.c_str());
    ParseContext context(buffer, *document);
    EXPECT_TRUE(XmlFileBuffer::Load(context)) << text << ": " << ParseErrorText(context);
    return document;
}

ElementNode& FirstElement(Node& parent)
{
    // Texts and comments that stand before the first element are skipped. With no element at all
    // the helper throws, so a caller never gets a reference to nothing.
    for (Node* child : parent.GetChildren())
        if (auto* element = NodeCast<ElementNode>(child))
            return *element;
    throw std::runtime_error("no element");
}
} // namespace

TEST(XmlDocumentWriter, LayoutOfNestedElements)
{
    DocumentNode document;
    ElementNode* root = AddElement(document, "root");
    AddElement(*root, "first");
    ElementNode* second = AddElement(*root, "second");
    second->AddAttribute("x", "1");
    AddElement(*second, "grandchild");
    EXPECT_EQ(FormatAndSave(document),
              "<?xml version=\"1.0\"?>\n<root>\n\t<first/>\n\t<second x=\"1\">\n\t\t<grandchild/>\n\t"
              "</second>\n</root>");
    // Formatting again trims the old layout away and lays it out anew.
    EXPECT_EQ(FormatAndSave(document),
              "<?xml version=\"1.0\"?>\n<root>\n\t<first/>\n\t<second x=\"1\">\n\t\t<grandchild/>\n\t"
              "</second>\n</root>");
    // Without short empty elements and with the encoding declaration.
    StringSaver saver(false, true);
    // Saving one element writes no XML declaration, even though this saver was asked for one. The
    // line breaks and tabs inside the element are those of the last layout, while the tab in front
    // of it belongs to root and is not written.
    EXPECT_TRUE(saver.SaveElement(*second));
    EXPECT_EQ(saver.text, "<second x=\"1\">\n\t\t<grandchild></grandchild>\n\t</second>");
    StringSaver declared(true, true);
    EXPECT_TRUE(declared.Save(document));
    // Searching backwards from offset 0 can match only at the very start, so this compares the
    // beginning of the text and leaves the rest unchecked.
    EXPECT_EQ(declared.text.rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root>", 0), 0u);
}

TEST(XmlDocumentWriter, TextsAreTrimmedAndKeptOnOneLine)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The blanks-only case expects both tags although short empty elements are on: an element
    // whose text is trimmed to nothing is not written as <e/>.
    const std::vector<Case> cases = {
        {"padded text", "  abc \r\n", "<e>abc</e>"},
        {"blanks only", " \t \n", "<e></e>"},
        {"markup characters", " a<b & c>d ", "<e>a&lt;b &amp; c&gt;d</e>"},
    };
    for (const Case& c : cases)
    {
        DocumentNode document;
        AddElement(document, "e")->AddChild(std::make_unique<TextNode>(c.text));
        EXPECT_EQ(FormatAndSave(document), "<?xml version=\"1.0\"?>\n" + c.expected) << c.name;
    }
}

TEST(XmlDocumentWriter, AttributeValuesAreEscaped)
{
    // Attributes are written in the order they were added and in double quotes. Both kinds of
    // quote and the three markup characters become entities; a value without them, such as the
    // first, stays as it is.
    DocumentNode document;
    ElementNode* e = AddElement(document, "e");
    e->AddAttribute("plain", "a b");
    e->AddAttribute("dq", "say \"x\"");
    e->AddAttribute("both", "it's \"x\"");
    e->AddAttribute("markup", "<&>");
    // A value holding both quote characters no longer makes the save fail.
    EXPECT_EQ(FormatAndSave(document), "<?xml version=\"1.0\"?>\n<e plain=\"a b\" dq=\"say &quot;x&quot;\" "
                                       "both=\"it&apos;s &quot;x&quot;\" markup=\"&lt;&amp;&gt;\"/>");
}

TEST(XmlDocumentWriter, DisabledCommentAndCdataNodes)
{
    DocumentNode document;
    ElementNode* root = AddElement(document, "root");
    // The single line break and tab before the comment in the expected text come from this
    // element. The comment and the CDATA section get no layout of their own and follow each other
    // directly.
    AddElement(*root, "hidden")->enabled = false;
    root->AddChild(std::make_unique<CommentNode>(" note "));
    // A CDATA section is written as it was read, not dropped.
    root->AddChild(std::make_unique<CdataNode>("a < b && c"));
    AddElement(*root, "shown");
    // The disabled element's own line break and tabs are still written.
    EXPECT_EQ(FormatAndSave(document),
              "<?xml version=\"1.0\"?>\n<root>\n\t<!-- note --><![CDATA[a < b && c]]>\n\t<shown/>\n</root>");
}

TEST(XmlDocumentWriter, FailuresStopTheSave)
{
    DocumentNode document;
    ElementNode* root = AddElement(document, "root");
    AddElement(*root, "a");
    AddElement(*root, "b");
    // The document was not formatted, so the first three pieces hold the declaration and the
    // complete start tag of root with no line break between them. Nothing of the child elements
    // gets through.
    StringSaver saver(true, false, 3);
    EXPECT_FALSE(saver.Save(document));
    EXPECT_EQ(saver.pieces, 3);
    EXPECT_EQ(saver.text, "<?xml version=\"1.0\"?><root>");

    // Deeper than the parser reads back: neither laid out nor saved, and the walk stays bounded.
    DocumentNode deep;
    Node* node = &deep;
    // The loop includes its upper bound and so nests MaxNestingDepth + 1 elements, one more than
    // the limit allows.
    for (uint32_t i = 0; i <= MaxNestingDepth; ++i)
        node = AddElement(*node, "e");
    XmlFormatter formatter;
    EXPECT_FALSE(formatter.Format(deep));
    StringSaver deepSaver;
    EXPECT_FALSE(deepSaver.Save(deep));
    // Nothing was inserted by the failed layout.
    EXPECT_EQ(deep.children.size(), 1u);
    // A layout would have put line breaks next to the nested element, so a single child shows that
    // the outer levels were left alone too.
    EXPECT_EQ(deep.children.front()->GetChildren().size(), 1u);
}

TEST(XmlDomEditing, CreateAddAttributeAndRemoveChild)
{
    // A null name gives an element with an empty name instead of a failure.
    auto created = ElementNode::Create(nullptr);
    EXPECT_EQ(created->name, "");
    EXPECT_TRUE(created->enabled);

    DocumentNode document;
    ElementNode* root = AddElement(document, "root");
    ElementNode* a = AddElement(*root, "a");
    AddElement(*root, "b");
    AttributeNode* attribute = a->AddAttribute("name", "value");
    EXPECT_EQ(attribute->name, "name");
    EXPECT_EQ(attribute->value, "value");

    // Ownership passes back to the caller. The result has to stay in scope, because a is still
    // read and passed to RemoveChild below.
    std::unique_ptr<Node> removed = root->RemoveChild(a);
    ASSERT_EQ(removed.get(), a);
    EXPECT_EQ(a->parent, nullptr);
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(static_cast<ElementNode&>(*root->children.front()).name, "b");
    // Not a child (any more): nothing changes.
    EXPECT_EQ(root->RemoveChild(a), nullptr);
    EXPECT_EQ(root->RemoveChild(nullptr), nullptr);
    EXPECT_EQ(root->children.size(), 1u);
}

TEST(XmlDomEditing, LoadDecodesEntitiesInTextsAndValues)
{
    // Entities are decoded once: &amp;amp; becomes &amp; and not a bare ampersand. CDATA sections
    // and comments keep their characters as written.
    auto document = Load("<r v=\"&lt;&amp;&gt;&quot;&apos;\">a &amp;amp; b<![CDATA[&amp;]]><!--&amp;--></r>");
    ElementNode& root = FirstElement(*document);
    EXPECT_EQ(root.attributes.front()->value, "<&>\"'");
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_EQ(static_cast<TextNode&>(*root.children[0]).text, "a &amp; b");
    EXPECT_EQ(static_cast<CdataNode&>(*root.children[1]).text, "&amp;");
    EXPECT_EQ(static_cast<CommentNode&>(*root.children[2]).text, "&amp;");

    DocumentNode target;
    const Buffer invalid;
    ParseContext context(invalid, target);
    EXPECT_FALSE(XmlFileBuffer::Load(context));
    const Buffer broken("<a>");
    ParseContext failing(broken, target);
    EXPECT_FALSE(XmlFileBuffer::Load(failing));
}

class XmlFileSave : public ::testing::Test
{
protected:
    // Counts regular files directly in the folder and does not enter subfolders. A temporary file
    // left beside the report would raise the count above one.
    std::size_t FileCount() const
    {
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            files += entry.is_regular_file() ? 1 : 0;
        return files;
    }
    testsupport::TempDir dir;
};

TEST_F(XmlFileSave, ReplacesTheReportOnlyWhenTheSaveSucceeds)
{
    const std::string path = dir.Write("systeminfo.xml", "old report");
    DocumentNode document;
    AddElement(document, "SystemInfo")->AddAttribute("SaveTime", "20240131-15:04:05");
    XmlFormatter formatter;
    ASSERT_TRUE(formatter.Format(document));
    ASSERT_TRUE(SaveXmlFile(document, path, true, false));
    EXPECT_EQ(dir.Read("systeminfo.xml"),
              "<?xml version=\"1.0\"?>\n<SystemInfo SaveTime=\"20240131-15:04:05\"/>");
    EXPECT_EQ(FileCount(), 1u);

    // A save that fails part-way leaves the report as it was and no temporary file.
    DocumentNode deep;
    Node* node = &deep;
    for (uint32_t i = 0; i <= MaxNestingDepth; ++i)
        node = AddElement(*node, "e");
    EXPECT_FALSE(SaveXmlFile(deep, path, true, false));
    EXPECT_EQ(dir.Read("systeminfo.xml"),
              "<?xml version=\"1.0\"?>\n<SystemInfo SaveTime=\"20240131-15:04:05\"/>");
    EXPECT_EQ(FileCount(), 1u);

    // A new report in a missing folder.
    ASSERT_TRUE(SaveXmlFile(document, dir / "data/new.xml", true, false));
    EXPECT_TRUE(dir.Exists("data/new.xml"));
}

TEST_F(XmlFileSave, FileSaverNeedsAnOpenFile)
{
    using namespace Library::BinaryFile;
    DocumentNode document;
    AddElement(document, "a");
    // OpenExisting on a path that does not exist leaves the file unopened. The saver takes such a
    // file, or none at all, and reports the problem only when Save returns false.
    XmlFileSaver closed(
        std::make_unique<CFile>(dir / "missing/x.xml", AccessMode::Write, CreationMode::OpenExisting, false),
        true, false);
    EXPECT_FALSE(closed.Save(document));
    XmlFileSaver none(nullptr, true, false);
    EXPECT_FALSE(none.Save(document));
    {
        // The inner block destroys the saver, and with it the file it owns, before the text is
        // read back.
        XmlFileSaver open(
            std::make_unique<CFile>(dir / "x.xml", AccessMode::Write, CreationMode::CreateAlways, false),
            true, true);
        EXPECT_TRUE(open.Save(document));
    }
    EXPECT_EQ(dir.Read("x.xml"), "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a/>");
}
