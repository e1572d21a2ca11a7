// The embedded parameter description scheme: it loads and validates, and its content is the listed one.
#include "BuiltInSchemeListing.h"
#include "NameTables/NameTables.h"
#include "NameTables/ParserErrors.h"
#include "Schemes/XmlParScheme.h"
#include "foundation/Files/Resources.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Library::Lang;

// Cuts a list at ", " and keeps empty items. For "lot 80, last" (12 characters) the first item
// ends at 6 and the search resumes at 8; the second ends at 12, which moves position to 14 and
// ends the loop. Because of the <= test an empty text yields one empty item.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t position = 0;
    while (position <= text.size())
    {
        std::size_t end = text.find(", ", position);
        if (end == std::string::npos)
            end = text.size();
        items.push_back(text.substr(position, end - position));
        position = end + 2;
    }
    return items;
}

// name -> listed value of "<head>: <names>" lines.
template <std::size_t N> std::map<std::string, std::string> GroupsByName(const char* const (&groups)[N])
{
    std::map<std::string, std::string> byName;
    for (const char* group : groups)
    {
        const std::string line(group);
        // The first ": " separates the head from the names: in "10: realminstep" it is at 2, so
        // the head is "10" and the names start at 4.
        const std::size_t colon = line.find(": ");
        // emplace refuses a name that is already present, so a name listed in two groups fails the
        // check here. EXPECT is used because ASSERT cannot return from a function with a result.
        for (const std::string& name : SplitList(line.substr(colon + 2)))
            EXPECT_TRUE(byName.emplace(name, line.substr(0, colon)).second) << name;
    }
    return byName;
}

// One entry of the listed document order, without its name, which ListedOrder keeps beside it.
struct Listed
{
    std::string info; // "" also for an empty Info; 0 is what both give
    bool again = false;
};

// Splits each listed item into words: the first is the name, and the rest set the fields. "lot 80"
// gives info "80", "marg empty" leaves info empty, and "steppriceprcl 165 (again)" gives info
// "165" and sets again. Repeated descriptions stay in the result, so its length is that of the
// document.
std::vector<std::pair<std::string, Listed>> ListedOrder()
{
    std::vector<std::pair<std::string, Listed>> order;
    for (const std::string& item : SplitList(BuiltInSchemeListing::Order))
    {
        std::istringstream words(item);
        std::string name, word;
        words >> name;
        Listed listed;
        while (words >> word)
            if (word == "(again)")
                listed.again = true;
            else if (word != "empty")
                listed.info = word;
        order.emplace_back(name, listed);
    }
    return order;
}

// Loads the embedded scheme once for the whole suite and shares it through a static pointer, since
// the suite-level hooks are static. The tests read it without changing it, so their order does not
// matter.
class BuiltInScheme : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        scheme = new TS::CXmlParScheme;
        scheme->LoadEmbedded();
    }
    static void TearDownTestSuite()
    {
        delete scheme;
        scheme = nullptr;
    }
    static TS::CXmlParScheme* scheme;
};
TS::CXmlParScheme* BuiltInScheme::scheme = nullptr;

TEST_F(BuiltInScheme, HoldsTheListedDescriptionsInCaseInsensitiveOrder)
{
    const auto order = ListedOrder();
    // Three names are listed twice: curstepprice, steppriceprcl and tradingphase. That takes the
    // 184 elements down to 181 distinct descriptions, which is also the size of the scheme because
    // repeats are not stored.
    ASSERT_EQ(order.size(), 184u);
    std::set<std::string> distinct;
    for (const auto& [name, listed] : order)
        distinct.insert(name);
    EXPECT_EQ(distinct.size(), 181u);
    EXPECT_EQ(scheme->Size(), 181u);

    std::vector<std::string> keys;
    scheme->ForEach([&](const TS::CXmlParDesc& desc) { keys.push_back(desc.dbName); });
    // Requiring strictly less between neighbours proves the order and also rules out two keys that
    // differ just in case.
    for (std::size_t i = 1; i < keys.size(); ++i)
        EXPECT_TRUE(Library::Utils::StringMapComparerFunc()(keys[i - 1], keys[i]))
            << keys[i - 1] << " " << keys[i];
    // The underscore sorts after the letters.
    const auto minqty = std::find(keys.begin(), keys.end(), "minqty");
    // The names first differ at index 3, where folding to upper case compares 'Q' (81) with '_'
    // (95). Folding to lower case would compare 'q' (113) with 95 and reverse the order.
    const auto minCurrLast = std::find(keys.begin(), keys.end(), "min_curr_last");
    EXPECT_LT(minqty, minCurrLast);
}

TEST_F(BuiltInScheme, FlagsScalesAndInfoNumbersAreTheListedOnes)
{
    const auto flags = GroupsByName(BuiltInSchemeListing::FlagGroups);
    const auto scales = GroupsByName(BuiltInSchemeListing::Scales);
    // Together with the duplicate check in GroupsByName this shows that the groups cover as many
    // names as the scheme holds.
    EXPECT_EQ(flags.size(), 181u);
    // The repeated items run through the loop too, so their listed numbers must agree with the
    // description stored from the first occurrence.
    for (const auto& [name, listed] : ListedOrder())
    {
        SCOPED_TRACE(name);
        const TS::CXmlParDesc* desc = scheme->Find(name);
        ASSERT_NE(desc, nullptr);
        // Asserting the name first turns a missing one into a test failure; at() on the next line
        // would throw.
        ASSERT_EQ(flags.count(name), 1u);
        // Both sides go through ParFlagsFromText, so this checks the flag names in the scheme and
        // not the bits they stand for.
        EXPECT_EQ(desc->flags, TS::ParFlagsFromText(flags.at(name)));
        const auto scale = scales.find(name);
        // An unlisted name expects 0, the same value as one listed under "0", so a missing scale
        // and a zero scale are not told apart.
        EXPECT_EQ(desc->scale, scale == scales.end() ? 0 : std::stoi(scale->second));
        EXPECT_EQ(desc->info, listed.info.empty() ? 0u : static_cast<uint32_t>(std::stoul(listed.info)));
        EXPECT_EQ(desc->infoEx, 0u);
    }
}

TEST_F(BuiltInScheme, EveryDescriptionHasBothLanguagesAndMatchingEnumerations)
{
    std::size_t enumerations = 0;
    std::size_t englishValues = 0;
    std::size_t longestJoined = 0;
    scheme->ForEach(
        [&](const TS::CXmlParDesc& desc)
        {
            SCOPED_TRACE(desc.dbName);
            for (Lang lang : {Lang::English, Lang::Russian})
            {
                EXPECT_FALSE(desc.shortNames.Get(lang).empty());
                EXPECT_FALSE(desc.longNames.Get(lang).empty());
                // Tracks the longest joined text over both languages; the total is checked after
                // the walk, where "sectype" in English reaches it.
                longestJoined = std::max(longestJoined, desc.enumValues.Joined(lang).size());
            }
            // Names must come with a language. One given through a short_name attribute would be
            // stored under Lang::None and fail here.
            EXPECT_FALSE(desc.shortNames.Has(Lang::None));
            // Bit 8 has to be set exactly for descriptions that have enumeration values; the 27
            // counted below match the 27 names in the PAR_F_ENUM group.
            const bool isEnum = (desc.flags & 8) != 0;
            EXPECT_EQ(!desc.enumValues.Empty(), isEnum);
            if (isEnum)
            {
                ++enumerations;
                englishValues += desc.enumValues.Values(Lang::English).size();
                EXPECT_EQ(desc.enumValues.Values(Lang::English).size(),
                          desc.enumValues.Values(Lang::Russian).size());
            }
        });
    EXPECT_EQ(enumerations, 27u);
    EXPECT_EQ(englishValues, 137u);
    EXPECT_EQ(longestJoined, 143u);
    EXPECT_EQ(scheme->Find("settlecode")->enumValues.Values(Lang::English).size(), 29u);
    EXPECT_EQ(scheme->Find("sectype")->enumValues.Joined(Lang::English).size(), 143u);
    const auto& currency = scheme->Find("currencyid")->enumValues.Values(Lang::English);
    ASSERT_EQ(currency.size(), 7u);
    EXPECT_EQ(currency[0], "");
    EXPECT_EQ(currency[6], "CNY");
    EXPECT_EQ(scheme->Find("tradingstatus")->enumValues.Joined(Lang::English),
              "closed|opened|closing|opening|auction|PCA|discrete auction|suspended");
}

TEST_F(BuiltInScheme, NamedDescriptionsCarryTheirEnglishNames)
{
    const struct
    {
        const char* dbName;
        const char* shortName;
        const char* longName;
    } cases[] = {
        {"lot", "Lot multiplicity", "Lot multiplicity"},
        {"settledate", "Settle date", "Settlement date"},
        {"last", "Last", "Price of last trade"},
        {"tradingstatus", "Trading status", "Trading status"},
        {"lowoffer", "Low. Offer", "Lowest offer price"},
        {"yield", "Yield", "Yield"},
        {"sectype", "Type", "Type of security"},
    };
    for (const auto& c : cases)
    {
        const TS::CXmlParDesc* desc = scheme->Find(c.dbName);
        // Stops the test on a missing description, since the next lines dereference the pointer.
        ASSERT_NE(desc, nullptr) << c.dbName;
        EXPECT_EQ(desc->shortNames.Get(Lang::English), c.shortName);
        EXPECT_EQ(desc->longNames.Get(Lang::English), c.longName);
    }
    // Russian texts are windows-1251 bytes: one byte per letter.
    EXPECT_EQ(scheme->Find("lot")->shortNames.Get(Lang::Russian),
              "\xCA\xF0\xE0\xF2\xED\xEE\xF1\xF2\xFC \xEB\xEE\xF2\xE0");
}

TEST(BuiltInSchemeDocument, RawDocumentHasTheListedElementsAndAttributes)
{
    std::vector<char> bytes;
    ASSERT_TRUE(Library::Utils::LoadResourceText(9998, 10003, bytes));
    // Builds the string up to the first zero byte, relying on the terminator that LoadResourceText
    // adds.
    const std::string text(bytes.data());
    // Counts occurrences case-sensitively, so "Info" and "info" are separate totals although the
    // loader treats them alike.
    const auto count = [&](const std::string& what)
    {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    // rfind with position 0 can match at the very start and nowhere else, which makes it a prefix
    // test.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>", 0), 0u); // no encoding declaration
    EXPECT_EQ(count("<ParDesc "), 184u);
    // The 173 "Info" and 3 "info" attributes make 176, leaving 8 of the 184 elements without one,
    // as in the listing. The 10 empty ones are part of the 173.
    EXPECT_EQ(count(" Info=\""), 173u);
    EXPECT_EQ(count(" info=\""), 3u);
    EXPECT_EQ(count(" Info=\"\""), 10u);
    EXPECT_EQ(count(" scale=\""), 53u);
    // The loader has no branch for this attribute, so it is checked here in the raw text and
    // nowhere in the loaded descriptions.
    EXPECT_EQ(count(" db_name2send=\""), 3u);
    EXPECT_GT(count("<Lang ID=\""), 0u);
    EXPECT_GT(count("<ShortName Lang=\""), 0u);
    EXPECT_EQ(text.find("\xEF\xBB\xBF"), std::string::npos); // windows-1251 bytes, not UTF-8
}

// The resource is taken away and put back around each case.
class EmbeddedResource : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Library::Utils::LoadResourceText(9998, 10003, original));
        original.pop_back(); // the terminating zero LoadResourceText adds
    }
    void TearDown() override
    {
        // The order matters: the registration is pointed at the new bytes before the assignment to
        // kept releases those of an earlier case. Moving a vector hands over its buffer, so the
        // registered address stays valid.
        Library::Utils::RegisterResource("kestrin", 9998, 10003, original.data(), original.size());
        kept = std::move(original); // the registration keeps pointing at these bytes
    }
    std::vector<char> original;
    static std::vector<char> kept;
};
std::vector<char> EmbeddedResource::kept;

// Loads into a fresh scheme and returns the exception's text, so the cases can compare one string.
// Other exception types are not caught and fail the test.
std::string LoadError()
{
    TS::CXmlParScheme scheme;
    try
    {
        scheme.LoadEmbedded();
    }
    catch (const TS::Exception::ExLogParser& error)
    {
        return error.what();
    }
    return "no error";
}

TEST_F(EmbeddedResource, MissingEmptyOrMalformedResourceFailsWithItsText)
{
    // The cases follow the order of checks in the load: existence, loading, empty text, then
    // syntax.
    ASSERT_TRUE(Library::Utils::UnregisterResource("kestrin", 9998, 10003));
    EXPECT_EQ(LoadError(),
              "Loading scheme error. Embedded resource for description parameters scheme is not fetched!");

    // The buffers are static because a registration refers to the caller's bytes. With size 0 the
    // resource exists but does not load, which gives the second message, ending in the number
    // AppendNumber adds.
    static const char sized[] = "<Parameters/>";
    Library::Utils::RegisterResource("kestrin", 9998, 10003, sized, 0);
    EXPECT_EQ(LoadError(),
              "Loading scheme error. Embedded parameter's scheme is not loaded from resource: 10003");

    // The size is not zero, so loading succeeds and it is LoadFromText that refuses the leading
    // zero byte.
    static const char zeroFirst[] = "\0<Parameters/>";
    Library::Utils::RegisterResource("kestrin", 9998, 10003, zeroFirst, sizeof zeroFirst);
    EXPECT_EQ(
        LoadError(),
        "Loading scheme error. Could not load parameters scheme from resource file. Size of buffer is null.");

    // ParDesc is never closed, so the end tag of Parameters does not match. The size leaves out
    // the literal's own terminator.
    static const char broken[] = "<Parameters>\n<ParDesc db_name=\"lot\">\n</Parameters>";
    Library::Utils::RegisterResource("kestrin", 9998, 10003, broken, sizeof broken - 1);
    const std::string text = LoadError();
    // Checks the fixed beginning and leaves the line number and the parser's wording open.
    EXPECT_EQ(text.rfind("Loading scheme error. An error occurred while parsing parameters XML-scheme! "
                         "Invalid syntax to resource file\r\n[Line=",
                         0),
              0u)
        << text;
    // One space comes from LineReport's ", " and the other from the separator the loader passes.
    EXPECT_NE(text.find(",  Error=\""), std::string::npos) << text;
}
} // namespace
