// What either writer writes reads back through either reader to the same values, whatever markup
// characters they hold.
#include "foundation/Xml/Buffer.h"
#include "foundation/Xml/DocumentWriter.h"
#include "foundation/Xml/Parser.h"
#include "foundation/XmlIo/Input.h"
#include "foundation/XmlIo/Output.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Library;

namespace
{
// The entry "&amp;" must come back as those same five characters, so a writer has to escape its
// ampersand, and a reader that unescaped twice would return a lone "&". The next to last entry
// holds both kinds of quote, so no choice of attribute delimiter avoids escaping. The last one
// holds bytes above 0x7F, which are compared byte for byte.
const std::vector<std::string> Values = {
    "plain", "a&b",      "<tag>",     "say \"hi\"",         "it's",
    "&amp;", "&lt;&gt;", "x > y < z", "all <&>\"' at once", "\xCF\xF0\xE8\xE2\xE5\xF2",
};

// One element as read back. An attribute of "?" stands for an element without one; no entry of
// Values equals it, so a lost attribute shows up as a mismatch.
struct Item
{
    std::string attribute;
    std::string text;
};

// Writes one <Item v="..."> per value, with the value as its text, through the stream writer.
void WriteWithStreamWriter(const std::string& path)
{
    XmlIo::CFileOutputStream stream(path);
    XmlIo::COutput out(stream);
    // Nothing below ends an element or the document by a call; that is left to the destructors of
    // the scope objects. They run in reverse order of declaration, so root goes before document,
    // and both before the output and the stream they write to.
    XmlIo::CScopedDocument document(out, "1.0", "windows-1251");
    XmlIo::CScopedElementAttrs root(out, "Items", XmlIo::IndentBlock);
    out.EndStartTag(XmlIo::IndentBlock);
    for (const std::string& value : Values)
    {
        XmlIo::CScopedElementAttrs item(out, "Item", XmlIo::IndentInline);
        out.WriteAttribute("v", value);
        out.EndStartTag(XmlIo::IndentInline);
        out.WriteText(value);
    }
}

// The same through the document writer.
void WriteWithDocumentWriter(const std::string& path)
{
    Xml::DocumentNode document;
    auto* root = static_cast<Xml::ElementNode*>(document.AddChild(Xml::ElementNode::Create("Items")));
    for (const std::string& value : Values)
    {
        auto* item = static_cast<Xml::ElementNode*>(root->AddChild(Xml::ElementNode::Create("Item")));
        item->AddAttribute("v", value);
        item->AddChild(std::make_unique<Xml::TextNode>(value));
    }
    Xml::XmlFormatter formatter;
    // ASSERT_TRUE returns from this helper alone. After a failure here the test still goes on to
    // read the path.
    ASSERT_TRUE(formatter.Format(document));
    ASSERT_TRUE(Xml::SaveXmlFile(document, path, true, false));
}

// Collects the items in a visitor. The root is not named "Item", so it adds nothing and is simply
// descended into.
std::vector<Item> ReadWithStreamReader(const std::string& path)
{
    struct Reader : XmlIo::CVisitor
    {
        std::vector<Item> items;
        bool inItem = false;
        void VisitElement(XmlIo::CElement& element) override
        {
            if (element.Name() == "Item")
            {
                items.push_back({element.Attributes().GetString("v", "?"), ""});
                // Set just for the time the children are read, so that line breaks and indentation
                // between the items are not added to the last item's text.
                inItem = true;
            }
            element.VisitChildren(*this);
            inItem = false;
        }
        void VisitText(const std::string& text) override
        {
            // Appends, because the text of an element may arrive in more than one call.
            if (inItem)
                items.back().text += text;
        }
    } reader;
    XmlIo::CFileInputStream stream(path);
    XmlIo::CInput input(stream);
    input.Parse(reader);
    return reader.items;
}

std::vector<Item> ReadWithDocumentParser(const std::string& path)
{
    Xml::XmlFileBuffer buffer(path);
    // EXPECT rather than ASSERT, since the fatal kind needs a function that returns void.
    EXPECT_TRUE(buffer.valid);
    Xml::DocumentNode document;
    Xml::ParseContext context(buffer, document);
    EXPECT_TRUE(Xml::XmlFileBuffer::Load(context)) << Xml::ParseErrorText(context);
    std::vector<Item> items;
    for (Xml::Node* top : document.children)
        if (auto* root = Xml::NodeCast<Xml::ElementNode>(top))
            for (Xml::Node* child : root->children)
                if (auto* item = Xml::NodeCast<Xml::ElementNode>(child))
                {
                    // Takes the first attribute without looking at its name, which is enough as
                    // both writers give an item just the one.
                    Item read{item->attributes.empty() ? "?" : std::string(item->attributes.front()->value),
                              ""};
                    for (Xml::Node* part : item->children)
                        if (auto* text = Xml::NodeCast<Xml::TextNode>(part))
                            read.text += text->text;
                    items.push_back(read);
                }
    return items;
}
} // namespace

TEST(XmlRoundTrip, BothWritersThroughBothReaders)
{
    testsupport::TempDir dir;
    struct Writer
    {
        const char* name;
        void (*write)(const std::string&);
    };
    struct Reader
    {
        const char* name;
        std::vector<Item> (*read)(const std::string&);
    };
    const Writer writers[] = {{"stream writer", WriteWithStreamWriter},
                              {"document writer", WriteWithDocumentWriter}};
    const Reader readers[] = {{"stream reader", ReadWithStreamReader},
                              {"document parser", ReadWithDocumentParser}};
    for (const Writer& writer : writers)
    {
        const std::string path = dir / (std::string(writer.name) + ".xml");
        writer.write(path);
        for (const Reader& reader : readers)
        {
            const std::vector<Item> items = reader.read(path);
            // Must be fatal: with fewer items than values the loop below would index past the end.
            ASSERT_EQ(items.size(), Values.size()) << writer.name << " -> " << reader.name;
            for (std::size_t i = 0; i < Values.size(); ++i)
            {
                EXPECT_EQ(items[i].attribute, Values[i]) << writer.name << " -> " << reader.name;
                EXPECT_EQ(items[i].text, Values[i]) << writer.name << " -> " << reader.name;
            }
        }
    }
}
