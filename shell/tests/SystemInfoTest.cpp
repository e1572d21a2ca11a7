// The system-information report keeper: what it loads from a report, the layout and order it saves in,
// the files it leaves alone, and the block operations of its components.

#include "shell/SystemInfo.h"

#include "testsupport/TempDir.h"
#include "testsupport/TextForm.h"

#include "foundation/Utils/DateTime.h"
#include "foundation/Xml/Node.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace
{
// Saved reports are expected to begin with exactly this line, whatever line ending the declaration
// had when loaded. None of the compact inputs in the last test has it, so its presence also tells
// a rewritten file from an untouched one.
const std::string Declaration = "<?xml version=\"1.0\"?>\n";

// The report text with its save time taken out, after checking that it reads as one.
std::string WithoutSaveTime(const std::string& text)
{
    // The closing quote belongs to the form, so only a time in whole seconds fits. A value such as
    // 20240131-15:04:05.250, which a loaded report may carry, does not match.
    constexpr std::string_view saveTime = "SaveTime=\"########-##:##:##\"";
    const size_t at = testsupport::FindForm(text, saveTime);
    EXPECT_NE(at, std::string::npos) << text;
    // EXPECT_NE records the failure but does not leave the function. Going on with npos would
    // wrap, since npos + 10 is 9, and cut out an unrelated piece of the text.
    if (at == std::string::npos)
        return text;
    // The form is 28 characters long: 10 for SaveTime=" and 1 for the closing quote leave 17 for
    // the time itself, hence the + 10 and the - 11.
    const std::string found = text.substr(at + 10, saveTime.size() - 11);
    // Digits in the right places could still be month 99, so the text is parsed as well and must
    // give something other than a default CDateTime.
    EXPECT_NE(Library::Utils::CDateTime::FromString(found, Library::Utils::CDateTime::Compact),
              Library::Utils::CDateTime())
        << found;
    // A fixed mark takes the place of the time, so reports saved at different moments can be
    // compared as whole strings.
    return text.substr(0, at) + "SaveTime=\"*\"" + text.substr(at + saveTime.size());
}

// Opens the report at the path with the arguments and saves it, as one run of the gateway does.
bool RunOnce(const std::string& path, const std::vector<std::string>& arguments = {})
{
    Library::CSystemInfo keeper(false);
    // The arguments go in before Open because they affect what is loaded: with New among them, a
    // later test expects no save time after Open even from a valid report.
    keeper.SetArguments(arguments);
    keeper.Open(path);
    return keeper.Save();
}

// A component whose block holds one element "value" with the text it writes.
class ValueBlock : public Library::ISystemInfoBlock
{
public:
    // An empty value makes a component that refuses to write its block; see Write.
    ValueBlock(std::string name, std::string value) : m_name(std::move(name)), m_value(std::move(value)) {}
    std::string GetName() override { return m_name; }
    // Keeps what the keeper handed over, both the block's text and the arguments, so a test can
    // check them after ReadBlock.
    bool Read(Library::Xml::ElementNode& block, const std::vector<std::string>& arguments) override
    {
        read = ValueOf(block);
        argumentsSeen = arguments;
        return true;
    }
    bool Write(Library::Xml::ElementNode& block) override
    {
        // Refuses before the block is touched, so the keeper gets false together with an empty
        // element.
        if (m_value.empty())
            return false;
        // AddChild takes ownership of the new element and gives back a pointer to it, so the
        // second call puts the text inside "value" and not beside it in the block.
        block.AddChild(std::make_unique<Library::Xml::ElementNode>("value"))
            ->AddChild(std::make_unique<Library::Xml::TextNode>(m_value));
        return true;
    }
    bool Restore(Library::Xml::ElementNode& block) override
    {
        restored = ValueOf(block);
        return true;
    }

    // Read and Restore fill separate members, so a test can tell which of the two calls delivered
    // a text.
    std::string read;
    std::string restored;
    std::vector<std::string> argumentsSeen;

private:
    // Returns the first text found directly inside any child element, without checking that
    // element's name, or an empty string when there is none. For a block holding
    // <value>one</value> it gives "one". The text is copied, so the result does not depend on the
    // node living on.
    static std::string ValueOf(Library::Xml::ElementNode& block)
    {
        for (Library::Xml::Node* child : block.children)
            if (auto* element = Library::Xml::NodeCast<Library::Xml::ElementNode>(child))
                for (Library::Xml::Node* text : element->children)
                    if (auto* node = Library::Xml::NodeCast<Library::Xml::TextNode>(text))
                        return std::string(std::string_view(node->text));
        return {};
    }

    std::string m_name;
    std::string m_value;
};
} // namespace

TEST(SystemInfoReport, CarriesTheBlocksOverInNameOrderLaidOutWithAFreshSaveTime)
{
    const testsupport::TempDir dir;
    // The input mixes what a save has to level out: CRLF and LF line ends, a single-quoted
    // attribute, blanks around a text, nested elements on one line and names out of order.
    const std::string path =
        dir.Write("systeminfo.xml",
                  "<?xml version=\"1.0\"?>\r\n<SystemInfo SaveTime=\"20240131-15:04:05.250\">\n"
                  "  <Block name=\"b\" kind='x'>  two words \r\n</Block>\n"
                  "  <Block name=\"B\"><item id=\"1\"><leaf/></item><item id=\"2\">text</item></Block>\n"
                  "  <Block name=\"a\"></Block>\n"
                  "</SystemInfo>\n");
    {
        // The keeper lives in its own scope so that it is gone before the file is read back and
        // opened by the next one.
        Library::CSystemInfo keeper(false);
        keeper.Open(path);
        // Loading keeps the milliseconds of the old report, although a save writes its own time in
        // whole seconds.
        EXPECT_EQ(keeper.GetSaveTime().Format(Library::Utils::CDateTime::CompactMs), "20240131-15:04:05.250");
        ASSERT_TRUE(keeper.Save());
    }
    // Names sort by character code, so "B" (66) comes before "a" (97) and "b" (98). Text loses its
    // outer blanks, an element without content closes itself, and an element holding others gets
    // one tab more per level. No line break follows the root's end tag.
    const std::string expected = Declaration + "<SystemInfo SaveTime=\"*\">\n"
                                               "\t<Block name=\"B\">\n"
                                               "\t\t<item id=\"1\">\n"
                                               "\t\t\t<leaf/>\n"
                                               "\t\t</item>\n"
                                               "\t\t<item id=\"2\">text</item>\n"
                                               "\t</Block>\n"
                                               "\t<Block name=\"a\"/>\n"
                                               "\t<Block name=\"b\" kind=\"x\">two words</Block>\n"
                                               "</SystemInfo>";
    const std::string first = dir.Read("systeminfo.xml");
    EXPECT_EQ(WithoutSaveTime(first), expected);

    // Loaded again, the same blocks give the same text; a keeper that saves twice keeps its layout.
    Library::CSystemInfo keeper(false);
    // The input is now the keeper's own output, whose line breaks and tabs must not be taken for
    // content and indented once more.
    keeper.Open(path);
    EXPECT_NE(keeper.GetSaveTime(), Library::Utils::CDateTime());
    ASSERT_TRUE(keeper.Save());
    EXPECT_EQ(WithoutSaveTime(dir.Read("systeminfo.xml")), expected);
    ASSERT_TRUE(keeper.Save());
    EXPECT_EQ(WithoutSaveTime(dir.Read("systeminfo.xml")), expected);
}

TEST(SystemInfoReport, ABlockOfBlanksIsWrittenTheSameWayOnEverySave)
{
    const testsupport::TempDir dir;
    // The blanks stand in three places: as the whole content of a block, as the whole content of a
    // nested element, and between two elements. None of them may survive as text.
    const std::string path =
        dir.Write("systeminfo.xml", "<?xml version=\"1.0\"?>\n<SystemInfo SaveTime=\"20240131-15:04:05\">\n"
                                    "  <Block name=\"w\">  \r\n\t </Block>\n"
                                    "  <Block name=\"x\"><item> </item>\n  <item>kept</item></Block>\n"
                                    "</SystemInfo>");
    const std::string expected = Declaration + "<SystemInfo SaveTime=\"*\">\n"
                                               "\t<Block name=\"w\"/>\n"
                                               "\t<Block name=\"x\">\n"
                                               "\t\t<item/>\n"
                                               "\t\t<item>kept</item>\n"
                                               "\t</Block>\n"
                                               "</SystemInfo>";
    // Run after run, and twice by one keeper.
    for (int run = 1; run <= 3; ++run)
    {
        ASSERT_TRUE(RunOnce(path)) << run;
        EXPECT_EQ(WithoutSaveTime(dir.Read("systeminfo.xml")), expected) << run;
    }
    // Saving twice from one keeper differs from two runs, because nothing is parsed in between:
    // layout added to the held nodes by the first save would show up in the second.
    Library::CSystemInfo keeper(false);
    keeper.Open(path);
    ASSERT_TRUE(keeper.Save());
    const std::string first = WithoutSaveTime(dir.Read("systeminfo.xml"));
    ASSERT_TRUE(keeper.Save());
    EXPECT_EQ(WithoutSaveTime(dir.Read("systeminfo.xml")), first);
    EXPECT_EQ(first, expected);
}

TEST(SystemInfoReport, KeepsOnlyTheFirstNamedBlockOfEachNameDirectlyUnderTheRoot)
{
    struct Case
    {
        const char* what;
        const char* report;
        const char* saved; // the blocks as saved, empty when nothing is written
    };
    // In the first case only the first "A" is kept; the second "A", the block without a name, the
    // one with an empty name and the element Other are all dropped. The root may lie deeper in the
    // document, but a block counts only as its direct child.
    const Case cases[] = {
        {"duplicates, a nameless block and another element",
         "<SystemInfo><Block name=\"A\"><first/></Block><Block name=\"A\"><second/></Block>"
         "<Block>nameless</Block><Other name=\"X\"/><Block name=\"\"/></SystemInfo>",
         "\n\t<Block name=\"A\">\n\t\t<first/>\n\t</Block>\n"},
        {"a block nested in another element",
         "<SystemInfo><Group><Block name=\"Inner\"/></Group><Block name=\"Z\"/></SystemInfo>",
         "\n\t<Block name=\"Z\"/>\n"},
        {"the root below other elements",
         "<Outer><Mid><SystemInfo><Block name=\"deep\"/></SystemInfo></Mid></Outer>",
         "\n\t<Block name=\"deep\"/>\n"},
        {"blocks beside the root, not in it", "<Outer><Block name=\"before\"/><SystemInfo/></Outer>", ""},
        {"no root", "<Report><Block name=\"A\"/></Report>", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const testsupport::TempDir dir;
        const std::string path = dir.Write("systeminfo.xml", c.report);
        // Save reports success even in the cases where no block was loaded and nothing is written.
        ASSERT_TRUE(RunOnce(path));
        const std::string text = dir.Read("systeminfo.xml");
        // With no block to save, the file must stay byte for byte as it was, without even a
        // declaration added, so the raw text is compared.
        if (*c.saved == '\0')
            EXPECT_EQ(text, c.report);
        else
            EXPECT_EQ(WithoutSaveTime(text),
                      Declaration + "<SystemInfo SaveTime=\"*\">" + c.saved + "</SystemInfo>");
    }
}

TEST(SystemInfoReport, LeavesTheFileAloneWhenNothingWasLoaded)
{
    const std::string report = "<SystemInfo SaveTime=\"20240131-15:04:05\"><Block name=\"A\"/></SystemInfo>";
    struct Case
    {
        const char* what;
        const char* content; // null: no file
        std::vector<std::string> arguments;
    };
    // The two spellings of the argument, once after another argument and once alone, show that
    // neither letter case nor position matters. Their report is a valid one, so only the argument
    // can keep it from being loaded.
    const Case cases[] = {
        {"no report", nullptr, {}},
        {"a malformed report", "<SystemInfo><Block name=\"A\"></SystemInfo>", {}},
        {"an empty report", "", {}},
        {"the argument New", report.c_str(), {"debug", "New"}},
        {"the argument NEW", report.c_str(), {"NEW"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const testsupport::TempDir dir;
        const std::string path = dir / "data/systeminfo.xml";
        if (c.content != nullptr)
            testsupport::WriteFile(path, c.content);
        Library::CSystemInfo keeper(true);
        keeper.SetArguments(c.arguments);
        keeper.Open(path);
        // A default time shows that nothing was taken from the report, not even its SaveTime
        // attribute.
        EXPECT_EQ(keeper.GetSaveTime(), Library::Utils::CDateTime());
        EXPECT_TRUE(keeper.Save());
        // Where there was no report, Save must not create one.
        EXPECT_EQ(dir.Exists("data/systeminfo.xml"), c.content != nullptr);
        if (c.content != nullptr)
        {
            EXPECT_EQ(testsupport::ReadFile(path), c.content);
        }
    }
}

TEST(SystemInfoReport, MarkupCharactersAndBothQuotesReadBackAsTheyWere)
{
    // The parser decodes entities, so a value that held them is written escaped and survives the next
    // load; written raw it would make the report unreadable and lose it.
    const testsupport::TempDir dir;
    const std::string path =
        dir.Write("systeminfo.xml", "<SystemInfo><Block name=\"A\" note=\"say &quot;it&apos;s&quot;\">"
                                    "a &lt; b &amp;&amp; c &gt; d</Block></SystemInfo>");
    ASSERT_TRUE(RunOnce(path));
    const std::string saved = dir.Read("systeminfo.xml");
    EXPECT_NE(
        saved.find(
            "<Block name=\"A\" note=\"say &quot;it&apos;s&quot;\">a &lt; b &amp;&amp; c &gt; d</Block>"),
        std::string::npos)
        << saved;
    // The second run starts from escaped output. If loading did not undo exactly what saving does,
    // "&lt;" would turn into "&amp;lt;" here.
    ASSERT_TRUE(RunOnce(path));
    EXPECT_EQ(WithoutSaveTime(dir.Read("systeminfo.xml")), WithoutSaveTime(saved));
}

TEST(SystemInfoReport, CdataSectionsAndCharacterReferencesAreCarriedOverAsTheyWere)
{
    const testsupport::TempDir dir;
    // The references name the characters 0x41 and 66, which are A and B, so the section is
    // expected to be followed by plain AB.
    const std::string path =
        dir.Write("systeminfo.xml", "<SystemInfo><Block name=\"A\"><![CDATA[a < b && c]]>"
                                    "&#x41;&#66;</Block></SystemInfo>");
    ASSERT_TRUE(RunOnce(path));
    const std::string saved = dir.Read("systeminfo.xml");
    // A reference is the character it names.
    EXPECT_NE(saved.find("<Block name=\"A\"><![CDATA[a < b && c]]>AB"), std::string::npos) << saved;
    // This form would appear if the reference were held undecoded and its ampersand then escaped
    // on saving.
    EXPECT_EQ(saved.find("&amp;#x41;"), std::string::npos) << saved;
    ASSERT_TRUE(RunOnce(path));
    EXPECT_NE(dir.Read("systeminfo.xml").find("<![CDATA[a < b && c]]>AB"), std::string::npos);
}

TEST(SystemInfoReport, ReferencesToCharactersTheCodePageLacksAreCarriedOverAsWritten)
{
    // Windows-1251 has no character for U+4E2D: a text or value referencing it is kept as written, its
    // other entities too, while an escaped ampersand, CDATA and a single-quoted value read as before.
    const testsupport::TempDir dir;
    const std::string head = Declaration + "<SystemInfo SaveTime=\"20240131-15:04:05\">\n\t";
    // U+4E2D appears in hexadecimal and as decimal 20013, and each spelling has to stay as it is.
    // The &#x41; stays too, though on its own it would become A, because it shares a text with a
    // reference that cannot be decoded. Inside CDATA the same characters are plain text.
    const std::string blockA = "<Block name=\"A\" note=\"&#x4E2D;&amp;\">&#x4E2D; &#20013; &lt;&#x41;"
                               "<![CDATA[x &#x4E2D; < y]]>\n\t</Block>\n\t";
    // Here the ampersand itself is escaped, so what follows is ordinary text and not a reference.
    // It must not come back as &#x4E2D;.
    const std::string blockB = "<Block name=\"B\">&amp;#x4E2D; &lt;</Block>\n\t";
    // Only block C differs from the expected text: its value is single-quoted and holds bare
    // double quotes. Saved between double quotes, these have to become &quot; while the reference
    // beside them stays.
    const std::string path = dir.Write("systeminfo.xml", head + blockA + blockB +
                                                             "<Block name=\"C\" note='&#x4E2D; \"q\"'/>\n"
                                                             "</SystemInfo>");
    const std::string expected =
        head + blockA + blockB + "<Block name=\"C\" note=\"&#x4E2D; &quot;q&quot;\"/>\n</SystemInfo>";
    // The first run converts the input, the second has to leave its own output unchanged.
    for (int run = 1; run <= 2; ++run)
    {
        ASSERT_TRUE(RunOnce(path));
        EXPECT_EQ(WithoutSaveTime(dir.Read("systeminfo.xml")), WithoutSaveTime(expected)) << "run " << run;
    }
}

TEST(SystemInfoReport, ComponentsWriteReadAndRestoreTheirBlocks)
{
    const testsupport::TempDir dir;
    const std::string path = dir / "systeminfo.xml";
    Library::CSystemInfo keeper(true);
    keeper.SetArguments({"debug", "x"});
    keeper.Open(path);

    // Its empty value makes Write return false. WriteBlock passes that on and keeps no block, so
    // the ReadBlock that follows finds none, and the saved report below holds Settings alone.
    ValueBlock refused("Refused", "");
    EXPECT_FALSE(keeper.WriteBlock(refused));
    EXPECT_FALSE(keeper.ReadBlock(refused));
    ValueBlock first("Settings", "one");
    EXPECT_TRUE(keeper.WriteBlock(first));
    EXPECT_FALSE(keeper.RestoreBlock(first)); // no file yet
    ASSERT_TRUE(keeper.Save());
    EXPECT_EQ(WithoutSaveTime(dir.Read("systeminfo.xml")),
              Declaration +
                  "<SystemInfo SaveTime=\"*\">\n\t<Block name=\"Settings\">\n\t\t<value>one</value>\n"
                  "\t</Block>\n</SystemInfo>");

    ValueBlock second("Settings", "two"); // replaces the block held under the name
    EXPECT_TRUE(keeper.WriteBlock(second));
    // Nothing has been saved since the replacement, so the file still says "one". Getting "two"
    // shows that ReadBlock works on the held blocks and not on the file.
    EXPECT_TRUE(keeper.ReadBlock(second));
    EXPECT_EQ(second.read, "two");
    EXPECT_EQ(second.argumentsSeen, (std::vector<std::string>{"debug", "x"}));

    // Restoring takes the block of the file again, the last one of its name.
    testsupport::WriteFile(path, "<SystemInfo><Block name=\"Settings\"><value>old</value></Block>"
                                 "<Block name=\"Settings\"><value>older</value></Block></SystemInfo>");
    // Opening a report keeps the first block of a name, whereas restoring takes the last, here
    // "older" and not "old".
    EXPECT_TRUE(keeper.RestoreBlock(second));
    EXPECT_EQ(second.restored, "older");
    // The restored block has also replaced the held one, so a plain read now gives "older" instead
    // of "two".
    EXPECT_TRUE(keeper.ReadBlock(second));
    EXPECT_EQ(second.read, "older");
}

TEST(SystemInfoReport, TheKeeperSavesWhenItGoesUnlessToldNotTo)
{
    for (const bool disable : {false, true})
    {
        SCOPED_TRACE(disable);
        const testsupport::TempDir dir;
        const std::string path = dir.Write("systeminfo.xml", "<SystemInfo><Block name=\"A\"/></SystemInfo>");
        {
            // No Save is called here: leaving the inner scope destroys the keeper, and that alone
            // has to write the report.
            Library::CSystemInfo keeper(true);
            keeper.Open(path);
            if (disable)
                keeper.DisableSaveOnExit();
        }
        // The report was written without a declaration, so finding one at its start means the
        // keeper saved it. That is expected exactly when saving was not disabled.
        EXPECT_EQ(dir.Read("systeminfo.xml").starts_with(Declaration), !disable);
    }
}
