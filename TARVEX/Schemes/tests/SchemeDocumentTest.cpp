// Reading scheme documents into descriptions, and the checks each description must pass.
#include "Containers/Parameter.h"
#include "NameTables/ParserErrors.h"
#include "Schemes/XmlParScheme.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Library::Lang;

// The pointer itself is not used; the constant exists so that the registration runs during static
// initialization, ahead of the tests. The framework owns the environment afterwards.
const auto* const globalLog = ::testing::AddGlobalTestEnvironment(new testsupport::LogCapture::Environment);

// Writes both elements even for empty arguments. Passing "" therefore produces a name that is
// present but empty, which validation treats differently from a name that is absent.
std::string Names(const std::string& lang, const std::string& shortName, const std::string& longName)
{
    return "<ShortName Lang=\"" + lang + "\">" + shortName + "</ShortName><LongName Lang=\"" + lang + "\">" +
           longName + "</LongName>";
}

// The attribute text is inserted as it is, so callers write the quotes themselves and can leave
// attributes out or give odd values.
std::string Desc(const std::string& attributes, const std::string& body)
{
    return "<ParDesc " + attributes + ">" + body + "</ParDesc>";
}

// Loads the document; answers the error text, or "" when it loaded.
std::string Load(TS::CXmlParScheme& scheme, const std::string& body)
{
    // Catches std::exception, wider than the parser's own type, so that whatever goes wrong while
    // reading is shown as text in the comparison.
    try
    {
        scheme.LoadFromText(("<Parameters>" + body + "</Parameters>").c_str());
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "";
}

TEST(SchemeDocument, AttributesAndElementNamesIgnoreCase)
{
    TS::CXmlParScheme scheme;
    // Numbers are read from their leading digits: scale "2x" gives 2, while "x" and the empty info
    // give 0 without an error. The name attributes short_name and long_name carry no language and
    // are stored under Lang::None, apart from the names given by elements.
    ASSERT_EQ(Load(scheme,
                   "<PARDESC DB_NAME=\"lot\" Flags=\"PAR_F_INT|PAR_F_LIMIT\" iNfO=\"80\" INFOEX=\"7\" "
                   "scale=\"2x\" short_name=\"L0\" long_name=\"Lot 0\" db_name2send=\"x\">"
                   "<shortname lang=\"eng\">Lot</shortname><LONGNAME LANG=\"Rus\">R</LONGNAME></PARDESC>"
                   "<pardesc db_name=\"a\" flags=\"PAR_F_INT\" scale=\"x\" info=\"\"/>"),
              "");
    // The lookup ignores case, but the description keeps the spelling from the document, as the
    // next check on dbName shows.
    const TS::CXmlParDesc* lot = scheme.Find("LOT");
    ASSERT_NE(lot, nullptr);
    EXPECT_EQ(lot->dbName, "lot");
    EXPECT_EQ(lot->flags, 0x8000);
    EXPECT_EQ(lot->info, 80u);
    EXPECT_EQ(lot->infoEx, 7u);
    EXPECT_EQ(lot->scale, 2);
    EXPECT_EQ(lot->shortNames.Get(Lang::None), "L0");
    EXPECT_EQ(lot->longNames.Get(Lang::None), "Lot 0");
    EXPECT_EQ(lot->shortNames.Get(Lang::English), "Lot");
    EXPECT_EQ(lot->longNames.Get(Lang::Russian), "R");
    const TS::CXmlParDesc* a = scheme.Find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->scale, 0);
    EXPECT_EQ(a->info, 0u);
}

TEST(SchemeDocument, LanguagesComeFromTheGroupOrTheElement)
{
    TS::CXmlParScheme scheme;
    // A language may come from the Lang group around an element or from the element itself,
    // through either ID or Lang. An empty ID gives way to Lang, so that group counts as English.
    // The unknown code DEU falls back to Lang::None, which is not an error because a language was
    // named. An EnumValue directly below the description may omit it altogether.
    ASSERT_EQ(Load(scheme,
                   Desc("db_name=\"p\" flags=\"PAR_F_ENUM\"",
                        "<Lang ID=\"RUS\"><ShortName>RS</ShortName><EnumValue>Da</EnumValue>"
                        "<EnumValue>Da</EnumValue><EnumValue/></Lang>"
                        "<Lang ID=\"\" Lang=\"ENG\"><LongName>EL</LongName></Lang>"
                        "<ShortName ID=\"DEU\">Other</ShortName>"
                        "<ShortName Lang=\"ENG\">first</ShortName><ShortName Lang=\"ENG\">ES</ShortName>"
                        "<EnumValue>zero</EnumValue>"
                        "<Group><ShortName Lang=\"ENG\">nested</ShortName><EnumValue>n</EnumValue></Group>")),
              "");
    const TS::CXmlParDesc* p = scheme.Find("p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->shortNames.Get(Lang::Russian), "RS");
    EXPECT_EQ(p->longNames.Get(Lang::English), "EL");
    EXPECT_EQ(p->shortNames.Get(Lang::None), "Other");     // a language the scheme does not know
    EXPECT_EQ(p->shortNames.Get(Lang::English), "ES");     // the later name replaces the earlier
    EXPECT_EQ(p->enumValues.Joined(Lang::Russian), "Da|"); // duplicate dropped, empty value kept
    EXPECT_EQ(p->enumValues.Joined(Lang::None), "zero");
    EXPECT_EQ(p->enumValues.Values(Lang::English).size(), 0u); // nothing read below an unknown element
}

TEST(SchemeDocument, FirstDescriptionOfANameWins)
{
    TS::CXmlParScheme scheme;
    // The two names differ only in case and so count as the same. The later description is dropped
    // whole: neither its Info nor its spelling replaces the first.
    ASSERT_EQ(
        Load(scheme, Desc("db_name=\"lot\" flags=\"PAR_F_INT\" Info=\"80\"", Names("ENG", "a", "b")) +
                         Desc("db_name=\"LOT\" flags=\"PAR_F_DOUBLE\" Info=\"81\"", Names("ENG", "c", "d"))),
        "");
    EXPECT_EQ(scheme.Size(), 1u);
    EXPECT_EQ(scheme.Find("Lot")->info, 80u);
    EXPECT_EQ(scheme.Find("Lot")->dbName, "lot");
}

TEST(SchemeDocument, MalformedDescriptionsFailWithTheirTexts)
{
    // These errors come from reading, before any validation. A name needs a language attribute or
    // a group that supplies one, and a group without a language fails even for an enum value.
    // Flags are checked one by one, and the message quotes just the unknown one. A duplicate that
    // will be dropped is still read in full, so its mistake stops the load and is reported under
    // its own spelling "A".
    const struct
    {
        const char* what;
        std::string body;
        std::string error;
    } cases[] = {
        {"name without language", Desc("db_name=\"lot\" flags=\"PAR_F_INT\"", "<ShortName>Lot</ShortName>"),
         "Parsing error. Descriptions for element \"lot\" is not specified for any languages."},
        {"group without language",
         Desc("db_name=\"x\" flags=\"PAR_F_INT\"", "<Lang><EnumValue>v</EnumValue></Lang>"),
         "Parsing error. Descriptions for element \"x\" is not specified for any languages."},
        {"unknown flag", Desc("db_name=\"lot\" flags=\"PAR_F_INT|PAR_F_BOGUS\"", ""),
         "Parsing error. Unknown parameter flag \"PAR_F_BOGUS\""},
        {"later duplicate is still read",
         Desc("db_name=\"a\" flags=\"PAR_F_INT\"", "") +
             Desc("db_name=\"A\" flags=\"PAR_F_INT\"", "<LongName>x</LongName>"),
         "Parsing error. Descriptions for element \"A\" is not specified for any languages."},
    };
    for (const auto& c : cases)
    {
        TS::CXmlParScheme scheme;
        EXPECT_EQ(Load(scheme, c.body), c.error) << c.what;
    }
}

// The validation of one description read from the body.
std::string Validate(const std::string& body)
{
    TS::CXmlParScheme scheme;
    const std::string loaded = Load(scheme, body);
    // The prefix keeps reading errors apart, so a case that fails too early cannot pass for a
    // validation result.
    if (!loaded.empty())
        return "load: " + loaded;
    try
    {
        scheme.Validate();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "";
}

TEST(SchemeValidation, EachCheckFailsWithItsText)
{
    // The strings come in pairs around each limit: a short name may have 16 bytes but not 17, a
    // long name 256 but not 257. The 600 bytes exceed the limit of 512 for joined enum values on
    // their own.
    const std::string s16(16, 's'), s17(17, 's'), l256(256, 'l'), l257(257, 'l'), v600(600, 'v');
    const std::string both = Names("ENG", "e", "e") + Names("RUS", "r", "r");
    // Rows with an empty error mark the accepted edge. "prevadmittedquot" has 16 characters and
    // passes, one more letter fails, and so does a hyphen; a missing db_name is treated like an
    // empty one. Names may be absent entirely, but a language that has one of them needs both
    // filled in. Enum counts are compared with the first language that has values, where the
    // unnamed language comes before English: 1 value against 2 in the next to last row.
    const struct
    {
        std::string body;
        std::string error;
    } cases[] = {
        {Desc("db_name=\"prevadmittedquot\" flags=\"PAR_F_INT\"", both), ""},
        {Desc("db_name=\"Ab_09\" flags=\"PAR_F_INT\"", ""), ""},
        {Desc("db_name=\"prevadmittedquote\" flags=\"PAR_F_INT\"", both),
         "Validation error. Invalid size or spelling of words for db_name of parameter "
         "\"prevadmittedquote\"."},
        {Desc("db_name=\"a-b\" flags=\"PAR_F_INT\"", both),
         "Validation error. Invalid size or spelling of words for db_name of parameter \"a-b\"."},
        {Desc("db_name=\"\" flags=\"PAR_F_INT\"", ""),
         "Validation error. Invalid size or spelling of words for db_name of parameter \"\"."},
        {Desc("flags=\"PAR_F_INT\"", ""),
         "Validation error. Invalid size or spelling of words for db_name of parameter \"\"."},
        {Desc("db_name=\"p\" flags=\"PAR_F_INT\"", Names("ENG", s16, l256)), ""},
        {Desc("db_name=\"p\" flags=\"PAR_F_INT\"", Names("ENG", s17, "l")),
         "Validation error. Invalid size of short name for parameter \"p\" [lang=ENG]"},
        {Desc("db_name=\"p\" flags=\"PAR_F_INT\"", Names("RUS", "", "l")),
         "Validation error. Short name for parameter \"p\" isn't specified  [lang=RUS]"},
        {Desc("db_name=\"p\" flags=\"PAR_F_INT\"", Names("ENG", "s", l257)),
         "Validation error. Invalid size of long name for parameter \"p\" [lang=ENG]"},
        {Desc("db_name=\"p\" flags=\"PAR_F_INT\" long_name=\"\"", ""),
         "Validation error. Long name for parameter \"p\" isn't specified  [lang=]"},
        {Desc("db_name=\"p\" flags=\"PAR_F_ENUM\"",
              "<Lang "
              "ID=\"ENG\"><EnumValue>a</EnumValue><EnumValue>b</EnumValue><EnumValue>c</EnumValue></Lang>"
              "<Lang ID=\"RUS\"><EnumValue>a</EnumValue><EnumValue>b</EnumValue></Lang>"),
         "Validation error. Count of enum values for parameter 'p' on language 'RUS' isn't equal to count on "
         "1st "
         "language 'ENG'"},
        {Desc("db_name=\"p\" flags=\"PAR_F_ENUM\"",
              "<EnumValue>a</EnumValue><Lang "
              "ID=\"ENG\"><EnumValue>a</EnumValue><EnumValue>b</EnumValue></Lang>"),
         "Validation error. Count of enum values for parameter 'p' on language 'ENG' isn't equal to count on "
         "1st "
         "language ''"},
        {Desc("db_name=\"p\" flags=\"PAR_F_ENUM\"",
              "<Lang ID=\"ENG\"><EnumValue>" + v600 + "</EnumValue><EnumValue>b</EnumValue></Lang>"),
         "Validation error. Invalid size for joined enum values for parameter \"p\" [lang=ENG]"},
    };
    // The body can hold more than 600 bytes, so only its first 80 are printed on failure.
    for (const auto& c : cases)
        EXPECT_EQ(Validate(c.body), c.error) << c.body.substr(0, 80);
}

TEST(SchemeValidation, JoinedEnumerationsStopAt512Bytes)
{
    // 255 + 1 + 255 = 511 bytes; "x" makes 513 and is dropped with a message, the list stays valid.
    const std::string v255a(255, 'a'), v255b(255, 'b');
    // Must exist before Validate is called, since that helper both loads the document and checks
    // it, and the message is written somewhere in between.
    const testsupport::LogWatch log;
    EXPECT_EQ(Validate(Desc("db_name=\"p\" flags=\"PAR_F_ENUM\"",
                            "<Lang ID=\"ENG\"><EnumValue>" + v255a + "</EnumValue><EnumValue>" + v255b +
                                "</EnumValue><EnumValue>x</EnumValue></Lang>")),
              "");
    // The message quotes the list as it stood before the rejected value, which shows that the two
    // long values were kept. It has to appear exactly once over loading and validation together.
    EXPECT_EQ(testsupport::CountOf(log.Text(), "[ERROR] Max length exceeded [EnumValues=" + v255a + "|" +
                                                   v255b + "][UpcomingValue=x][MaxLength=512]"),
              1);
}

TEST(SchemeDescription, FillDescriptionCopiesTheDescriptionAndKeepsTheElementsName)
{
    TS::CXmlParScheme scheme;
    ASSERT_EQ(
        Load(scheme, Desc("db_name=\"lot\" flags=\"PAR_F_ENUM\" Info=\"80\" infoex=\"3\" scale=\"2\"",
                          Names("ENG", "S", "L") + "<Lang ID=\"ENG\"><EnumValue>Yes</EnumValue></Lang>")),
        "");
    // The element starts with Russian texts that the description does not have, which makes a
    // merge distinguishable from a replacement. Its name differs from the description in case
    // only, so it is still found.
    TS::Data::CParameter element("Lot");
    element.par_id = 98;
    element.AddEnumValue(Lang::Russian, "old");
    element.short_name.Set(Lang::Russian, "old");
    ASSERT_TRUE(scheme.FillDescription(element));
    EXPECT_EQ(element.db_name, "Lot");
    // par_id has no counterpart in the description and must survive the copy.
    EXPECT_EQ(element.par_id, 98);
    EXPECT_EQ(element.flags, 8);
    EXPECT_EQ(element.scale, 2);
    EXPECT_EQ(element.par_info, 80u);
    EXPECT_EQ(element.par_info_ex, 3u);
    EXPECT_EQ(element.short_name.Get(Lang::English), "S");
    // Names and enum values are replaced as whole sets, so the old Russian entries are gone
    // instead of standing beside the English ones.
    EXPECT_FALSE(element.short_name.Has(Lang::Russian));
    EXPECT_EQ(element.long_name.Get(Lang::English), "L");
    EXPECT_EQ(element.JoinedEnumValues(Lang::English), "Yes");
    EXPECT_EQ(element.EnumValues(Lang::Russian).size(), 0u);

    // Without a matching description the answer is false and the flags the element already had
    // stay as they were.
    TS::Data::CParameter unknown("last");
    unknown.flags = 5;
    EXPECT_FALSE(scheme.FillDescription(unknown));
    EXPECT_EQ(unknown.flags, 5);
}
} // namespace
