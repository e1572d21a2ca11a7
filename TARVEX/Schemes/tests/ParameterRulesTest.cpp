// Parameter rules documents, the cutting of rule texts into lines, and scheme files on disk.
#include "Schemes/ParameterRules.h"
#include "NameTables/ParserErrors.h"
#include "Schemes/XmlParScheme.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

// Blanks are removed inside a line as well as around it, so "last , min" gives "last,min". Lines
// that are empty after that are dropped: the longest case cuts into "", "", "first", a blank line,
// "second" and "", of which two remain.
TEST(SplitLines, CutsAtLineFeedsAndDropsBlanksEverywhere)
{
    const struct
    {
        std::string text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"\r\n", {}},
        {"\n", {}},
        {"last , min", {"last,min"}},
        {"a \tb", {"ab"}},
        {"\n\nfirst\r\n  \t\r\nsecond\n", {"first", "second"}},
        {" x \n y", {"x", "y"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TS::SplitLines(c.text), c.lines) << c.text;
}

TEST(ParameterRules, MatchingKeysAreCutAtCommasAndStripped)
{
    // Empty pieces are skipped before blanks are stripped, so "a,,b" defines two keys, while the
    // blank piece in "a, ,b" survives as the key "". A list of nothing but commas defines the
    // single key "", and an empty attribute defines none. The expected keys stand in the order in
    // which Rules() iterates, not in document order.
    const struct
    {
        const char* keys;
        std::vector<std::string> defined;
    } cases[] = {
        {" a , b", {"a", "b"}}, {"a,,b", {"a", "b"}},      {",a,", {"a"}}, {",", {""}},
        {",,", {""}},           {"a, ,b", {"", "a", "b"}}, {"", {}},
    };
    for (const auto& c : cases)
    {
        // A new object for each case, because rules stay across loads and keys from earlier rows
        // would show up in the list.
        TS::CXmlParRules rules;
        const std::string text = std::string("<ParamsRule><Parameters MatchingKeys=\"") + c.keys +
                                 "\"><![CDATA[x]]></Parameters></ParamsRule>";
        EXPECT_TRUE(rules.LoadFromText(text.c_str()));
        std::vector<std::string> defined;
        for (const auto& [key, lines] : rules.Rules())
        {
            defined.push_back(key);
            // The value is a pointer to the lines, hence the dereference to compare contents.
            EXPECT_EQ(*lines, Lines{"x"});
        }
        EXPECT_EQ(defined, c.defined) << c.keys;
    }
}

TEST(ParameterRules, FirstDefinitionWinsWithinAndAcrossLoads)
{
    TS::CXmlParRules rules;
    // The attribute name may be in any case, but the element name may not: "parameters" is passed
    // over without an error. The second rule for K is ignored, and the blanks around "two" are
    // removed by the line splitting.
    ASSERT_TRUE(rules.LoadFromText("<ParamsRule>"
                                   "<Parameters matchingkeys=\"K, L\"><![CDATA[one\n two \n]]></Parameters>"
                                   "<Parameters MatchingKeys=\"K\"><![CDATA[three]]></Parameters>"
                                   "<parameters MatchingKeys=\"M\"><![CDATA[lower]]></parameters>"
                                   "<Parameters MatchingKeys=\"P\">plain text only</Parameters>"
                                   "</ParamsRule>"));
    EXPECT_EQ(rules.GetLines("K"), (Lines{"one", "two"}));
    EXPECT_EQ(rules.GetLines("L"), (Lines{"one", "two"}));
    EXPECT_EQ(rules.GetLines("k"), Lines{});
    EXPECT_EQ(rules.GetLines("M"), Lines{}); // not a rule: the name is exact
    EXPECT_EQ(rules.Rules().count("M"), 0u);
    // GetLines answers an empty list both for an unknown key and for a rule without lines, so only
    // the count tells them apart. P is defined, but its plain text is not CDATA and yields no
    // lines.
    EXPECT_EQ(rules.Rules().count("P"), 1u);
    EXPECT_EQ(rules.GetLines("P"), Lines{});
    // The rule may also be the document's outermost element. A second load adds to the first: N is
    // new, while K keeps its earlier lines although this rule names it again.
    ASSERT_TRUE(rules.LoadFromText("<Parameters MatchingKeys=\"K,N\"><![CDATA[four]]></Parameters>"));
    EXPECT_EQ(rules.GetLines("K"), (Lines{"one", "two"}));
    EXPECT_EQ(rules.GetLines("N"), Lines{"four"});
}

TEST(ParameterRules, KeysOfOneRuleShareItsLines)
{
    // Many keys over a long text: each key holding its own copy would cost keys x text in memory.
    std::string keys;
    // Every key is followed by a comma, so the list ends in an empty piece. That piece must not
    // become a key, or the count below would be 2001.
    for (int i = 0; i < 2000; ++i)
        keys += "k" + std::to_string(i) + ",";
    Lines expected;
    std::string text;
    for (int i = 0; i < 1000; ++i)
    {
        expected.push_back("line" + std::to_string(i));
        // The leading space and the carriage return are there to be stripped; the expected lines
        // are the bare "line0" to "line999".
        text += " line" + std::to_string(i) + "\r\n";
    }
    TS::CXmlParRules rules;
    ASSERT_TRUE(rules.LoadFromText(("<ParamsRule><Parameters MatchingKeys=\"" + keys + "\"><![CDATA[" + text +
                                    "]]></Parameters></ParamsRule>")
                                       .c_str()));
    ASSERT_EQ(rules.Rules().size(), 2000u);
    const auto& shared = rules.Rules().begin()->second;
    // Compares the pointers, not the texts, so equal lines held in separate copies would fail.
    // ASSERT ends the test at the first difference instead of repeating it for up to 2000 keys.
    for (const auto& [key, lines] : rules.Rules())
        ASSERT_EQ(lines, shared) << key;
    EXPECT_EQ(rules.GetLines("k1999"), expected);
}

TEST(ParameterRules, RuleTextIsTheLastCdataBelowTheElement)
{
    TS::CXmlParRules rules;
    // CDATA is taken from the whole subtree in document order, and each later one replaces the one
    // before. That is why "two" ends with the text inside x, and "outer" loses "own" to the nested
    // rule, which is also stored under its own key.
    ASSERT_TRUE(rules.LoadFromText(
        "<ParamsRule>"
        "<Parameters MatchingKeys=\"two\"><![CDATA[first]]><x><![CDATA[second]]></x></Parameters>"
        "<Parameters MatchingKeys=\"outer\"><![CDATA[own]]>"
        "<Parameters MatchingKeys=\"inner\"><![CDATA[nested]]></Parameters></Parameters>"
        "</ParamsRule>"));
    EXPECT_EQ(rules.GetLines("two"), Lines{"second"});
    EXPECT_EQ(rules.GetLines("outer"), Lines{"nested"});
    EXPECT_EQ(rules.GetLines("inner"), Lines{"nested"});
}

// Answers the error text, or "" when nothing was thrown. The boolean result of LoadFromText is not
// looked at, so "" speaks only about exceptions.
std::string RulesError(const char* text)
{
    TS::CXmlParRules rules;
    try
    {
        rules.LoadFromText(text);
    }
    catch (const TS::Exception::ExLogParser& error)
    {
        return error.what();
    }
    return "";
}

TEST(ParameterRules, EmptyOrMalformedTextsFail)
{
    EXPECT_EQ(
        RulesError(""),
        "Loading scheme error. Could not load parameter's rules from resource file. Size of buffer is null.");
    // A root without rules is a valid document; only a text of length zero is refused.
    EXPECT_EQ(RulesError("<ParamsRule/>"), "");
    // Parameters is never closed, so the document is broken at the syntax level. Only the
    // beginning of the message is compared, because the line number and the parser's wording come
    // after it.
    const std::string broken = RulesError("<ParamsRule>\n<Parameters>\n</ParamsRule>");
    EXPECT_EQ(broken.rfind("Loading scheme error. An error occurred while parsing XML for rules definition! "
                           "Invalid syntax to resource file\r\n[Line=",
                           0),
              0u)
        << broken;
}

// The caller passes the scheme in, unlike the helper for rules, so that several files can be
// loaded into the same one.
std::string FileError(TS::CXmlParScheme& scheme, const std::string& name)
{
    try
    {
        scheme.LoadFromFile(name);
    }
    catch (const TS::Exception::ExLogParser& error)
    {
        return error.what();
    }
    return "";
}

TEST(SchemeFile, AddsToTheSchemeWithoutValidating)
{
    const testsupport::TempDir dir("schemefile");
    TS::CXmlParScheme scheme;
    const std::string first =
        dir.Write("first.xml", "<Parameters><ParDesc db_name=\"lot\" flags=\"PAR_F_INT\" "
                               "Info=\"80\"/></Parameters>");
    // This file repeats "lot" in capitals and gives "last" a short name of 17 bytes, one more than
    // validation allows. Loading accepts both: the repeated name is ignored, and the length is not
    // checked until Validate is called.
    const std::string second =
        dir.Write("second.xml", "<Parameters><ParDesc db_name=\"LOT\" flags=\"PAR_F_DOUBLE\"/>"
                                "<ParDesc db_name=\"last\" flags=\"PAR_F_DOUBLE\"><ShortName Lang=\"ENG\">"
                                "seventeen-bytes-x</ShortName></ParDesc></Parameters>");
    EXPECT_EQ(FileError(scheme, first), "");
    EXPECT_EQ(FileError(scheme, second), "");
    EXPECT_EQ(scheme.Size(), 2u);
    // The second file gives no Info for this name, so 80 shows that the description from the first
    // file was kept.
    EXPECT_EQ(scheme.Find("lot")->info, 80u);
    EXPECT_THROW(scheme.Validate(), TS::Exception::ExLogParser);
}

TEST(SchemeFile, ByteOrderMarkedFilesAreReadAsUtf8)
{
    const testsupport::TempDir dir("schemefile");
    TS::CXmlParScheme scheme;
    // "Лот" in UTF-8 after the byte-order mark becomes windows-1251.
    EXPECT_EQ(
        FileError(scheme, dir.Write("bom.xml", "\xEF\xBB\xBF<Parameters><ParDesc db_name=\"lot\" "
                                               "flags=\"PAR_F_INT\"><ShortName Lang=\"RUS\">\xD0\x9B\xD0\xBE"
                                               "\xD1\x82</ShortName></ParDesc></Parameters>")),
        "");
    // Three letters of two bytes each in UTF-8 become three single bytes.
    EXPECT_EQ(scheme.Find("lot")->shortNames.Get(Library::Lang::Russian), "\xCB\xEE\xF2");
}

TEST(SchemeFile, MissingEmptyOrMalformedFilesFailWithTheFileName)
{
    const testsupport::TempDir dir("schemefile");
    const std::string empty = dir.Write("empty.xml", "");
    const std::string broken = dir.Write("broken.xml", "<Parameters><ParDesc db_name=\"a\">");
    const std::string flag = dir.Write("flag.xml", "<Parameters><ParDesc db_name=\"a\" flags=\"PAR_F_NONE\"/>"
                                                   "</Parameters>");
    TS::CXmlParScheme scheme;
    // A missing file and an empty one are not told apart: both end as a buffer of size zero and
    // give the same message with the file name.
    for (const std::string& name : {empty, dir / "missing.xml"})
        EXPECT_EQ(FileError(scheme, name),
                  "Loading scheme error. Could not load parameters scheme from file '" + name +
                      "'. Size of buffer is null.");
    const std::string text = FileError(scheme, broken);
    // The message has two blanks between the line number and "Error", and the comparison depends
    // on them.
    EXPECT_EQ(text.rfind("Loading scheme error. An error occurred while parsing XML-scheme from file '" +
                             broken + "'. Invalid syntax to resource file\r\n[Line=1,  Error=\"",
                         0),
              0u)
        << text;
    // An error in the content, as opposed to the syntax, keeps its own text, and the file name is
    // not part of it.
    EXPECT_EQ(FileError(scheme, flag), "Parsing error. Unknown parameter flag \"PAR_F_NONE\"");
}
} // namespace
