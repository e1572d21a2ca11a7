/*
 * Drives the stream reader with small in-memory documents and checks what reaches a visitor, which
 * errors are thrown and how attribute values convert. Most tests go through Parse, which feeds a
 * MemoryInput to a CInput; Read returns the log that a Recorder builds on the way, and Fail turns
 * a CParseException into a value that can be compared. The Recorder's descend function decides
 * which elements are entered, so the same text can be tried both visited and skipped.
 */
#include "XmlIo/StreamHelpers.h"
#include "foundation/XmlIo/Input.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Library::XmlIo;
using XmlIoTest::MemoryInput;

namespace
{
// Writes what it meets into a log: "<name a=v>" or "<name/>", "</>" after the children it read, and
// texts in brackets when asked.
struct Recorder : CVisitor
{
    // Asked once for an element, after its start tag is logged. On false VisitChildren is not
    // called, and the reader has to pass over the content by itself.
    std::function<bool(const CElement&)> descend = [](const CElement&) { return true; };
    bool texts = false;
    std::string log;

    void VisitElement(CElement& element) override
    {
        log += "<" + element.Name();
        element.ForEachAttribute([&](const CAttribute& a) { log += " " + a.Name() + "=" + a.Value(); });
        log += element.IsEmpty() ? "/>" : ">";
        if (descend(element))
        {
            // Called for empty elements too, which must read nothing. The end mark is left out for
            // them because "/>" has already closed the entry.
            element.VisitChildren(*this);
            if (!element.IsEmpty())
                log += "</>";
        }
    }
    void VisitText(const std::string& text) override
    {
        if (texts)
            log += "[" + text + "]";
    }
};

// Parses the document, handed out `piece` bytes at a time, into the visitor.
void Parse(const std::string& xml, CVisitor& visitor, std::size_t piece = SIZE_MAX)
{
    MemoryInput stream(xml, piece);
    CInput input(stream);
    input.Parse(visitor);
}

// The log is not cleared first, so a recorder used for two documents would return both logs
// joined. That is why the tests take a new one for each document.
std::string Read(const std::string& xml, Recorder& recorder, std::size_t piece = SIZE_MAX)
{
    Parse(xml, recorder, piece);
    return recorder.log;
}

std::string Read(const std::string& xml, std::size_t piece = SIZE_MAX)
{
    Recorder recorder;
    return Read(xml, recorder, piece);
}

struct Failure
{
    int32_t code;
    uint64_t line;
    uint64_t column;
    std::string text;
};

// Returns the error of a failed parse, or nothing when the document is read to its end. Other
// exception types pass through and fail the test. What was logged before the error stays in the
// recorder.
std::optional<Failure> Fail(const std::string& xml, Recorder& recorder)
{
    try
    {
        Read(xml, recorder);
    }
    catch (const CParseException& e)
    {
        return Failure{e.Code(), e.Line(), e.Column(), e.what()};
    }
    return std::nullopt;
}

// Refuses the root as well, so everything after the first start tag is read in skipping mode.
bool DescendNothing(const CElement&)
{
    return false;
}
} // namespace

TEST(XmlStreamReader, UnvisitedElementIsSkippedWithEverythingInside)
{
    Recorder recorder;
    // The attribute of the skipped element is still logged, since its start tag is read before the
    // visitor is asked. The '>' inside a quoted value and the end tags inside the comment and the
    // CDATA section must not end the skipping; that "next" follows directly in the log shows that
    // it stopped at the real end tag.
    recorder.descend = [](const CElement& e) { return e.Name() != "skip"; };
    const std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                            "<root>\r\n"
                            "  <skip a=\"1\">text <inner><deeper x='>'/></inner>\r\n"
                            "    <!-- <fake> </skip> -->\r\n"
                            "    <![CDATA[ </skip> <fake> ]]>\r\n"
                            "    <other/>\r\n"
                            "  </skip>\r\n"
                            "  <next b=\"2\"/>\r\n"
                            "</root>\r\n";
    EXPECT_EQ(Read(xml, recorder), "<root><skip a=1><next b=2/></>");
}

TEST(XmlStreamReader, EmptyElementsAndEndTagNames)
{
    // An empty element is flagged and VisitChildren on it reads nothing: its sibling still arrives.
    EXPECT_EQ(Read("<a><b x='1'/><c/></a>"), "<a><b x=1/><c/></>");
    // End tag names are not compared.
    EXPECT_EQ(Read("<a><b></c><d/></e>"), "<a><b></><d/></>");
    // A stray end tag at the top ends the reading.
    EXPECT_EQ(Read("</x><a/>"), "");
    // A document that stops inside a visited element's text is not an error.
    EXPECT_EQ(Read("<a><b>unfinished"), "<a><b></></>");
}

TEST(XmlStreamReader, VisitChildrenOnlyWhileTheElementIsOpen)
{
    // A visitor that asks twice reads the content once; the second call must not eat the siblings.
    struct Twice : Recorder
    {
        void VisitElement(CElement& element) override
        {
            // The base class logs the element and reads its children up to the end tag. The call
            // after it then finds the element closed and has to return without reading.
            Recorder::VisitElement(element);
            element.VisitChildren(*this);
        }
    } recorder;
    EXPECT_EQ(Read("<r><a><x/></a><b/></r>", recorder), "<r><a><x/></><b/></>");
}

TEST(XmlStreamReader, OuterAttributesSurviveTheChildrensVisits)
{
    // Attribute records are pooled; the children's tags must not reuse those the parent still holds.
    struct Checker : CVisitor
    {
        std::vector<std::string> seen;
        void VisitElement(CElement& element) override
        {
            // Read once before and once after the children, and logged as after/before. The
            // entries come in the order in which elements finish, so c is first and a last. The
            // tags carry different numbers of attributes, so a record taken over by a child would
            // show as a wrong id.
            const std::string before = element.Attributes().GetString("id", "?");
            element.VisitChildren(*this);
            seen.push_back(element.Name() + "=" + element.Attributes().GetString("id", "?") + "/" + before);
        }
    } checker;
    Parse("<a id='1' p='x'><b id='2' q='y' r='z'><c id='3'/></b><d id='4'/></a>", checker);
    EXPECT_EQ(checker.seen, (std::vector<std::string>{"c=3/3", "b=2/2", "d=4/4", "a=1/1"}));
}

TEST(XmlStreamReader, TextsCommentsAndCdata)
{
    Recorder recorder;
    recorder.texts = true;
    // The leading blank arrives as a text of its own, and comments are delivered through VisitText
    // like any text. The comment runs on to the first "-->", so "-- ->" is part of it. Entities
    // are decoded in plain text but not in CDATA, where of four closing brackets the first two
    // belong to the content. An empty text follows both the comment and the CDATA section.
    EXPECT_EQ(Read("<a> x &amp; y<!--c-- -><-->\t<![CDATA[&amp;<]]]]></a>", recorder),
              "<a>[ ][x & y][c-- -><][][\t][&amp;<]]][]</>");
}

TEST(XmlStreamReader, ParseErrors)
{
    struct Case
    {
        const char* name;
        std::string xml;
        // False skips the root and all it contains. The same cut start tag gives code 1 when
        // visited and code 3 when skipped, while a cut comment or CDATA section gives 3 either
        // way.
        bool descend;
        int32_t code;
        uint64_t line;
        uint64_t column;
    };
    // Columns count from 1, and input that breaks off is reported one past its last character:
    // "unfinished" ends in column 16, so the error is at 17. In the doctype case the blank between
    // ']' and '>' keeps the subset from ending, and the reader runs to the end of the input at
    // column 34. The last case shows that the tags inside a skipped element are still checked for
    // form.
    const std::vector<Case> cases = {
        {"start tag cut off", "<a>\n<b x='1'", true, 1, 2, 9},
        {"start tag cut off when skipped", "<a>\n<b x='1'", false, 3, 2, 9},
        {"text ends while skipped", "<a><b>unfinished", false, 3, 1, 17},
        {"comment ends while skipped", "<a><!-- x", false, 3, 1, 10},
        {"cdata ends while skipped", "<a><![CDATA[ x", false, 3, 1, 15},
        {"end tag ends while skipped", "<a></a", false, 3, 1, 7},
        {"attribute without =", "<a x/>", true, 1, 1, 7},
        {"attribute without quote", "<a x=1/>", true, 1, 1, 6},
        {"attribute value cut off", "<a x='1/>", true, 1, 1, 10},
        {"slash without >", "<a / >", true, 1, 1, 5},
        {"blank in end tag", "<a></a >", true, 1, 1, 8},
        {"unknown markup", "<a><!x></a>", true, 1, 1, 7},
        {"comment cut off", "<a><!-- x", true, 3, 1, 10},
        {"cdata cut off", "<a><![CDATA[ x", true, 3, 1, 15},
        {"doctype cut off", "<!DOCTYPE a [ <!ENTITY x 'y'> ] >", true, 3, 1, 34},
        {"line break in the declaration", "<?xml version='1.0'\n?><a/>", true, 1, 2, 1},
        {"declaration cut off", "<?xml version='1.0'", true, 1, 1, 20},
        {"bad token in a skipped tag", "<a><b x/></a>", false, 1, 1, 14},
    };
    for (const Case& c : cases)
    {
        Recorder recorder;
        if (!c.descend)
            recorder.descend = DescendNothing;
        const auto failure = Fail(c.xml, recorder);
        ASSERT_TRUE(failure.has_value()) << c.name;
        EXPECT_EQ(failure->code, c.code) << c.name;
        EXPECT_EQ(failure->line, c.line) << c.name;
        EXPECT_EQ(failure->column, c.column) << c.name;
        EXPECT_STREQ(failure->text.c_str(), ParseErrorText(c.code)) << c.name;
    }
    // A complete internal subset is passed over.
    EXPECT_EQ(Read("<!DOCTYPE a [ <!ENTITY x 'y'> ]><a/>"), "<a/>");
}

TEST(XmlStreamReader, ErrorTextsAndExceptions)
{
    EXPECT_STREQ(CParseException(0, 1, 1, 0).what(), "no error");
    EXPECT_STREQ(CParseException(1, 1, 1, 0).what(), "not well-formed");
    EXPECT_STREQ(CParseException(2, 1, 1, 0).what(), "invalid value");
    EXPECT_STREQ(CParseException(3, 1, 1, 0).what(), "premature eof");

    MemoryInput stream("<a>\n\n  <b/>");
    CInput input(stream);
    Recorder recorder;
    input.Parse(recorder);
    // Takes its place from the reader, which has consumed the whole text. The third line has two
    // blanks and a tag of four characters, so the next column is 7; the position counts bytes from
    // 0, here 3 + 2 + 2 + 4 = 11. The missing end tag of the visited root is no error.
    const CInvalidValue atReader(input);
    EXPECT_EQ(atReader.Code(), 2);
    EXPECT_EQ(atReader.Line(), 3u);
    EXPECT_EQ(atReader.Column(), 7u);
    EXPECT_EQ(atReader.Position(), 11u);
    // An explicit line and column replace those of the reader.
    const CInvalidValue elsewhere(input, 10, 20);
    EXPECT_EQ(elsewhere.Line(), 10u);
    EXPECT_EQ(elsewhere.Column(), 20u);
    EXPECT_STREQ(elsewhere.what(), "invalid value");
}

TEST(XmlStreamReader, LineBreaksAreCountedOncePerPair)
{
    struct Case
    {
        const char* name;
        std::string breaks;
        uint64_t lines;
    };
    // Two different break characters in a row make one line break, in either order, while two
    // equal ones make two. "CR LF LF" is thus a pair and a single, 2 lines.
    const std::vector<Case> cases = {
        {"CR LF", "\r\n", 1},
        {"LF CR", "\n\r", 1},
        {"LF", "\n", 1},
        {"CR", "\r", 1},
        {"CR CR", "\r\r", 2},
        {"LF LF", "\n\n", 2},
        {"CR LF CR LF", "\r\n\r\n", 2},
        {"CR LF LF", "\r\n\n", 2},
    };
    for (const Case& c : cases)
    {
        // Between tags the breaks are counted; the cut start tag then fails on the next line.
        Recorder recorder;
        // The cut tag has two characters on its line, hence column 3 whatever the breaks before
        // it.
        const auto failure = Fail("<a>" + c.breaks + "<b", recorder);
        ASSERT_TRUE(failure.has_value()) << c.name;
        EXPECT_EQ(failure->line, 1 + c.lines) << c.name;
        EXPECT_EQ(failure->column, 3u) << c.name;
        // While an element is skipped the same holds.
        Recorder skipping;
        skipping.descend = DescendNothing;
        const auto skipped = Fail("<a>" + c.breaks + "<b>" + c.breaks + "x", skipping);
        ASSERT_TRUE(skipped.has_value()) << c.name;
        EXPECT_EQ(skipped->code, 3) << c.name;
        EXPECT_EQ(skipped->line, 1 + 2 * c.lines) << c.name;
    }
    // Line breaks inside a text run move only the column.
    Recorder recorder;
    const auto failure = Fail("<a>x\ny\nz<b", recorder);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->line, 1u);
    EXPECT_EQ(failure->column, 11u);
}

TEST(XmlStreamReader, TokensStraddlingChunkBoundaries)
{
    // Every token kind is moved across the 2048-byte boundary of the read buffer, one byte at a time;
    // the result must be the same as when the stream delivers one byte per read.
    const std::string body = "<item name=\"a&amp;b\" v='1'>\r\n<!-- note -->\r\n<![CDATA[x]]>\r\n"
                             "<child/>text\r\n</item>\r\n<skip><deep a='1'><x/></deep>\r\n</skip>\r\n";
    const std::string expected = "<r><item name=a&b v=1><child/></><skip></>";
    // The body starts at offset pad + 3. With pad 1960 the boundary falls 85 bytes into it, inside
    // the start tag of "skip"; each step moves it one byte towards the front, and from 2045 on it
    // lies before the body.
    for (std::size_t pad = 1960; pad <= 2060; ++pad)
    {
        const std::string xml = "<r>" + std::string(pad, ' ') + body + "</r>";
        Recorder whole;
        whole.descend = [](const CElement& e) { return e.Name() != "skip"; };
        Recorder bytewise;
        bytewise.descend = whole.descend;
        ASSERT_EQ(Read(xml, whole), expected) << pad;
        ASSERT_EQ(Read(xml, bytewise, 1), expected) << pad;
    }
    // The reader asks for 2048 bytes at a time.
    MemoryInput stream("<r>" + std::string(5000, ' ') + "</r>");
    CInput input(stream);
    Recorder recorder;
    input.Parse(recorder);
    EXPECT_EQ(stream.largestRequest, 2048u);
    // 3 bytes of start tag, 5000 blanks and 4 bytes of end tag.
    EXPECT_EQ(input.Position(), 5007u);
}

TEST(XmlStreamReader, HostileInputIsBounded)
{
    // A token longer than the reader keeps is not well-formed instead of growing without limit.
    Recorder recorder;
    // The value has 1048577 characters. The code is 1, not the 3 for a premature end, so the
    // token's length is what stops the reader.
    const auto long_value = Fail("<a v='" + std::string((1u << 20) + 1, 'x') + "'/>", recorder);
    ASSERT_TRUE(long_value.has_value());
    EXPECT_EQ(long_value->code, 1);
    // A skipped element may nest deeply: it is passed over without recursion.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<e>";
    for (int i = 0; i < 100000; ++i)
        deep += "</e>";
    Recorder skipping;
    // The root has depth 1, so it is entered while "s", at depth 2, is skipped with its 100000
    // nested elements. That "t" is still seen shows that all the end tags were paired off.
    skipping.descend = [](const CElement& e) { return e.Depth() == 1; };
    EXPECT_EQ(Read("<r><s>" + deep + "</s><t/></r>", skipping), "<r><s><t/></>");
    // A visitor that descends into everything stops at the depth limit with an error.
    std::string nested;
    // Opens MaxVisitDepth + 2 elements, as i runs from 0 to MaxVisitDepth + 1. They are not
    // closed, but since input that ends inside visited elements is no error, the failure can come
    // only from the depth.
    for (uint32_t i = 0; i <= MaxVisitDepth + 1; ++i)
        nested += "<e>";
    Recorder all;
    const auto too_deep = Fail(nested, all);
    ASSERT_TRUE(too_deep.has_value());
    EXPECT_EQ(too_deep->code, 1);
}

TEST(XmlStreamReader, AttributeLookupAndIteration)
{
    struct Probe : CVisitor
    {
        void VisitElement(CElement& element) override
        {
            // The tag below also has blanks around one '=' and a line break with a tab between two
            // attributes, neither of which may upset the reading.
            const CAttributes& a = element.Attributes();
            EXPECT_EQ(a.Count(), 4u);
            EXPECT_TRUE(a.Has("NAME"));
            EXPECT_FALSE(a.Has("missing"));
            EXPECT_EQ(a.GetString("Name", "-"), "first"); // letter case ignored, first one wins
            EXPECT_EQ(a.GetString("missing", "-"), "-");
            EXPECT_EQ(a.GetString("q", "-"), "say \"hi\" & 'bye' <now>");
            EXPECT_EQ(a.GetString("e", "-"), "");
            std::vector<std::string> order;
            a.ForEach([&](const CAttribute& attribute) { order.push_back(attribute.Name()); });
            EXPECT_EQ(order, (std::vector<std::string>{"name", "NAME", "q", "e"}));
            // nullptr becomes an empty std::function, which throws when it is called for an
            // attribute.
            EXPECT_THROW(a.ForEach(nullptr), std::bad_function_call);
            ++visits;
        }
        int visits = 0;
    } probe;
    Parse("<a name = 'first' NAME=\"second\"\r\n\tq='say &quot;hi&quot; &amp; &apos;bye&apos; &lt;now&gt;' "
          "e=''/>",
          probe);
    // Without this check the test would also pass if the visitor were not called at all, as the
    // expectations are inside it.
    EXPECT_EQ(probe.visits, 1);
}

TEST(XmlStreamReader, TypedAttributeReads)
{
    struct Case
    {
        std::string value;
        int32_t asInt;
        uint16_t asUInt16;
        uint32_t asUInt32;
        std::optional<int64_t> asInt64;   // empty: throws std::out_of_range
        std::optional<uint64_t> asUInt64; // empty: throws std::out_of_range
    };
    // Leading blanks and one sign are accepted and reading stops at the first character that is no
    // digit; without digits the result is 0, not the default. GetInt stops at the limits of its
    // type. GetUInt32 wraps a negative value, so -17 gives 4294967296 - 17 = 4294967279, and turns
    // one too large into 4294967295. GetUInt16 matches the low 16 bits of that: 70000 gives 70000
    // - 65536 = 4464. The 64-bit reads throw when out of range.
    const std::vector<Case> cases = {
        {"42", 42, 42, 42, 42, 42},
        {"  -17xyz", -17, 65519, 4294967279u, -17, 18446744073709551599ull},
        {"+8", 8, 8, 8, 8, 8},
        {"", 0, 0, 0, 0, 0},
        {"abc", 0, 0, 0, 0, 0},
        {"+-5", 0, 0, 0, 0, 0},
        {"70000", 70000, 4464, 70000, 70000, 70000},
        {"2147483648", 2147483647, 0, 2147483648u, 2147483648ll, 2147483648ull},
        {"-2147483649", -2147483647 - 1, 65535, 2147483647u, -2147483649ll, 18446744071562067967ull},
        {"4294967296", 2147483647, 65535, 4294967295u, 4294967296ll, 4294967296ull},
        {"9223372036854775807", 2147483647, 65535, 4294967295u, 9223372036854775807ll,
         9223372036854775807ull},
        {"9223372036854775808", 2147483647, 65535, 4294967295u, std::nullopt, 9223372036854775808ull},
        {"-9223372036854775808", -2147483647 - 1, 65535, 4294967295u, std::numeric_limits<int64_t>::min(),
         9223372036854775808ull},
        {"-9223372036854775809", -2147483647 - 1, 65535, 4294967295u, std::nullopt, 9223372036854775807ull},
        {"18446744073709551616", 2147483647, 65535, 4294967295u, std::nullopt, std::nullopt},
    };
    struct Probe : CVisitor
    {
        // Points into the case table and must be set before each Parse, since VisitElement reads
        // it unchecked.
        const Case* c = nullptr;
        void VisitElement(CElement& element) override
        {
            const CAttributes& a = element.Attributes();
            EXPECT_EQ(a.GetInt("v", 99), c->asInt) << c->value;
            EXPECT_EQ(a.GetUInt16("v", 99), c->asUInt16) << c->value;
            EXPECT_EQ(a.GetUInt32("v", 99), c->asUInt32) << c->value;
            if (c->asInt64)
                EXPECT_EQ(a.GetInt64("v", 99), *c->asInt64) << c->value;
            else
                EXPECT_THROW(a.GetInt64("v", 99), std::out_of_range) << c->value;
            if (c->asUInt64)
                EXPECT_EQ(a.GetUInt64("v", 99), *c->asUInt64) << c->value;
            else
                EXPECT_THROW(a.GetUInt64("v", 99), std::out_of_range) << c->value;
            // Defaults for a missing attribute.
            EXPECT_EQ(a.GetInt("none", -5), -5);
            EXPECT_EQ(a.GetUInt64("none", 7), 7u);
            EXPECT_EQ(a.GetChar("none", 'z'), 'z');
            // An attribute that is present but empty yields the null character; the default is for
            // a missing one.
            EXPECT_EQ(a.GetChar("v", 'z'), c->value.empty() ? '\0' : c->value[0]);
        }
    } probe;
    for (const Case& c : cases)
    {
        probe.c = &c;
        Parse("<a v='" + c.value + "'/>", probe);
    }
    // The text of the overflow exception is the value.
    struct Overflow : CVisitor
    {
        void VisitElement(CElement& element) override
        {
            try
            {
                // A 20-digit value above the largest int64_t, which is 9223372036854775807, so the
                // read has to throw.
                element.Attributes().GetInt64("v", 0);
                ADD_FAILURE() << "no exception";
            }
            catch (const std::out_of_range& e)
            {
                EXPECT_STREQ(e.what(), "99999999999999999999");
            }
        }
    } overflow;
    Parse("<a v='99999999999999999999'/>", overflow);
}

TEST(XmlStreamReader, FloatingAttributeReads)
{
    struct Case
    {
        std::string value;
        std::optional<double> asDouble; // empty: throws std::out_of_range
        std::optional<float> asFloat;
    };
    // Values too small for the type throw just as too large ones do: 1e-50 fits a double but lies
    // below the smallest float, and -1e-400 lies below both. Hexadecimal notation is read as well,
    // 0x1.8p1 being 1.5 * 2 = 3. Text after the number is ignored, and text without a number gives
    // 0.
    const std::vector<Case> cases = {
        {"1.5", 1.5, 1.5f},
        {" \t-2.25e2abc", -225.0, -225.0f},
        {"+0.125", 0.125, 0.125f},
        {"", 0.0, 0.0f},
        {"x1", 0.0, 0.0f},
        {"0x1.8p1", 3.0, 3.0f},
        {"1e39", 1e39, std::nullopt},
        {"1e-50", 1e-50, std::nullopt},
        {"1e400", std::nullopt, std::nullopt},
        {"-1e-400", std::nullopt, std::nullopt},
        {"1,5", 1.0, 1.0f}, // a decimal point, never a comma
    };
    struct Probe : CVisitor
    {
        const Case* c = nullptr;
        void VisitElement(CElement& element) override
        {
            const CAttributes& a = element.Attributes();
            if (c->asDouble)
                EXPECT_DOUBLE_EQ(a.GetDouble("v", 9), *c->asDouble) << c->value;
            else
                EXPECT_THROW(a.GetDouble("v", 9), std::out_of_range) << c->value;
            if (c->asFloat)
                EXPECT_FLOAT_EQ(a.GetFloat("v", 9), *c->asFloat) << c->value;
            else
                EXPECT_THROW(a.GetFloat("v", 9), std::out_of_range) << c->value;
            EXPECT_EQ(a.GetDouble("none", 2.5), 2.5);
        }
    } probe;
    for (const Case& c : cases)
    {
        probe.c = &c;
        Parse("<a v='" + c.value + "'/>", probe);
    }
}

TEST(XmlStreamReader, ReadText)
{
    struct TextReader : CVisitor
    {
        // Has to be set before Parse, because ReadText is a method of the reader and not of the
        // element.
        CInput* input = nullptr;
        std::string text;
        void VisitElement(CElement& element) override
        {
            // Called while the reader stands just behind the start tag, so it takes the text from
            // there. VisitChildren then goes on with what is left, here the end tag.
            input->ReadText(text);
            element.VisitChildren(*this);
        }
    };
    {
        MemoryInput stream("<a>one\r\ntwo &lt;3&gt;\n</a>");
        CInput input(stream);
        TextReader reader;
        reader.input = &input;
        input.Parse(reader);
        // CR LF has become a single LF, and the entities are decoded.
        EXPECT_EQ(reader.text, "one\ntwo <3>\n");
    }
    MemoryInput stream("<a>no end");
    CInput input(stream);
    TextReader reader;
    reader.input = &input;
    try
    {
        // ReadText treats the end of the input as an error, whereas a visited element whose text
        // breaks off is accepted. The reader keeps the code after the throw, which Error returns
        // below.
        input.Parse(reader);
        ADD_FAILURE() << "no exception";
    }
    catch (const CParseException& e)
    {
        EXPECT_EQ(e.Code(), 3);
        EXPECT_EQ(input.Error(), 3u);
    }
}

TEST(XmlStreamReader, MissingFile)
{
    const std::string path = "/nonexistent-folder-for-xml-tests/favourites.xml";
    try
    {
        // The file is opened by the constructor, so the failure shows before a reader exists. The
        // message ends with the path as it was passed in.
        CFileInputStream stream(path);
        ADD_FAILURE() << "no exception";
    }
    catch (const CFileException& e)
    {
        EXPECT_STREQ(e.what(), ("Unable to open file for read:" + path).c_str());
    }
}
