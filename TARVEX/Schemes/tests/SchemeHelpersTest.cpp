// The helpers of the schemes: the case-insensitive ordering of names, joining three texts, the
// factories, numbers in scheme errors and the enumeration lists of descriptions.
#include "Schemes/SchemeHelpers.h"
#include "NameTables/ParserErrors.h"
#include "Schemes/ClientParScheme.h"
#include "Schemes/MultiLangEnum.h"
#include "Schemes/XmlParScheme.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Namespace-scope initialisation runs the call before main starts the tests; googletest takes
// ownership of the environment and deletes it.
const auto* const globalLog = ::testing::AddGlobalTestEnvironment(new testsupport::LogCapture::Environment);

TEST(StringMapComparerFunc, OrdersWithoutRegardToAsciiCase)
{
    const Library::Utils::StringMapComparerFunc less;
    // The rows fix the folding as towards upper case: 'Q' (0x51) sorts before '_' (0x5F), but 'q'
    // (0x71) after it, so folding to lower case would turn the "minqty" row around.
    const struct
    {
        std::string a, b;
        // Both false means the two names are one key; both true would break the strict weak
        // ordering a map needs.
        bool aLess, bLess;
    } cases[] = {
        {"lot", "LOT", false, false},  {"lot", "lots", true, false},
        {"", "a", true, false},        {"minqty", "min_curr_last", true, false}, // '_' after the letters
        {"Z", "a_", false, true},      {"\xC0", "A", true, false}, // bytes from 0x80 sort before ASCII
        {"\xE0", "\xC0", false, true},                             // no folding beyond ASCII
        {"a1", "A2", true, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(less(c.a, c.b), c.aLess) << c.a << " < " << c.b;
        EXPECT_EQ(less(c.b, c.a), c.bLess) << c.b << " < " << c.a;
    }
    EXPECT_TRUE(Library::Utils::StringMapCharLess('a', 'B'));
    EXPECT_FALSE(Library::Utils::StringMapCharLess('b', 'B'));
    EXPECT_TRUE(Library::Utils::StringMapCharLess('\x80', '\0'));

    TS::NoCaseMap<int> map;
    map.emplace("lot", 1);
    // The refused insert leaves the first value in place, so the lookup by a third spelling still
    // gives 1.
    EXPECT_FALSE(map.emplace("LOT", 2).second);
    EXPECT_EQ(map.at("Lot"), 1);
}

TEST(StringConcatenater, JoinsThreeTexts)
{
    EXPECT_EQ(StringConcatenater("desc", "\\", "clientspecific.xml"), "desc\\clientspecific.xml");
    EXPECT_EQ(StringConcatenater("", "", ""), "");
    // A null pointer counts as an empty text.
    EXPECT_EQ(StringConcatenater(nullptr, "b", nullptr), "b");
}

TEST(SchemeFactories, CreateEmptySchemesAndNumbersAppendToErrors)
{
    EXPECT_EQ(TS::CreateXmlParScheme()->Size(), 0u);
    const auto client = TS::CClientParScheme::Create();
    // ASSERT ends the test here, because the next line dereferences the pointer.
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->Descriptions().Find(1, "x"), nullptr);

    TS::Exception::ExLogParser error(TS::Exception::LoadingSchemeError);
    error.Append("resource: ");
    // The same error object comes back, so calls can be chained.
    EXPECT_EQ(&TS::Exception::AppendNumber(error, -10003), &error);
    EXPECT_STREQ(error.what(), "Loading scheme error. resource: -10003");
}

TEST(MultiLangEnum, DropsDuplicatesAndValuesPastTheJoinedLimit)
{
    Library::MultiLangEnum values;
    // 510 leaves room for one separator and a single character below the limit of 512.
    const std::string v510(510, 'v');
    EXPECT_TRUE(values.Add(Library::Lang::English, v510));
    EXPECT_FALSE(values.Add(Library::Lang::English, v510));
    const testsupport::LogWatch log;
    EXPECT_FALSE(values.Add(Library::Lang::English, "xy")); // 510 + 1 + 2 = 513
    // The refused "xy" has used up no room: 510 + 1 + 1 = 512, and the limit itself is still
    // allowed.
    EXPECT_TRUE(values.Add(Library::Lang::English, "x"));   // 512
    EXPECT_EQ(values.Joined(Library::Lang::English).size(), 512u);
    EXPECT_EQ(testsupport::CountOf(log.Text(), "][UpcomingValue=xy][MaxLength=512]"), 1);
    // The length is counted per language, so the full English list does not matter here.
    EXPECT_TRUE(values.Add(Library::Lang::Russian, std::string(600, 'r'))); // a first value is always taken
    EXPECT_EQ(values.Joined(Library::Lang::None), "");
    EXPECT_TRUE(values.Values(Library::Lang::None).empty());
}
} // namespace
