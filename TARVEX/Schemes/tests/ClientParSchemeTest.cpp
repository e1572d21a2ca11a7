// The client-specific scheme: reading its file and setting or clearing the advanced bit of elements.
#include "Schemes/ClientParScheme.h"
#include "Containers/Parameter.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace
{
// Registration has to happen before the tests run, so the call sits in the initializer of a
// namespace-scope constant. googletest takes ownership of the environment, which is why nothing
// here deletes it.
const auto* const globalLog = ::testing::AddGlobalTestEnvironment(new testsupport::LogCapture::Environment);

// Turns the outcome of a load into one string, with "" for success, so a table can hold good and
// bad documents in the same column. Each call builds its own scheme. Only ExLogParser is caught;
// another exception type escapes and fails the test.
std::string LoadError(const std::string& path)
{
    TS::CClientParScheme scheme;
    try
    {
        scheme.Load(path);
    }
    catch (const TS::Exception::ExLogParser& error)
    {
        return error.what();
    }
    return "";
}

TEST(ClientParSchemeFile, MalformedDocumentsFailWithTheirTexts)
{
    const testsupport::TempDir dir("client");
    // Number and flag are judged differently: "7x" loads because leading digits are enough, while
    // Advanced accepts "Y" and "N" but not "y". A bad Id is an error even beside a usable db_name,
    // as the "abc" row shows, and zero is refused like text without digits. Element names are
    // matched with their exact case.
    const struct
    {
        const char* document;
        std::string error;
    } cases[] = {
        {"<Parameters/>", ""},
        {"<Parameters><ParDesc Id=\"69\" Advanced=\"N\"/><ParDesc db_name=\"lot\" "
         "Advanced=\"Y\"/></Parameters>",
         ""},
        {"<Parameters><ParDesc Id=\"7x\"/></Parameters>", ""},
        {"<Parameters><ParDesc db_name=\"lot\" Advanced=\"y\"/></Parameters>",
         "Parsing error. Invalid value \"y\" specified for attribute \"Advanced\""},
        {"<Parameters><ParDesc Id=\"0\"/></Parameters>",
         "Parsing error. Invalid value \"0\" specified for attribute \"Id\""},
        {"<Parameters><ParDesc Id=\"abc\" db_name=\"lot\"/></Parameters>",
         "Parsing error. Invalid value \"abc\" specified for attribute \"Id\""},
        {"<Parameters><ParDesc Advanced=\"Y\"/></Parameters>",
         "Parsing error. Invalid param node. Neither \"Id\" nor \"db_name\" attribute is specified."},
        {"<Parameters><Param Id=\"1\"/></Parameters>", "Parsing error. Unknown xml node \"Param\""},
        {"<Parameters><pardesc Id=\"1\"/></Parameters>", "Parsing error. Unknown xml node \"pardesc\""},
        {"<Root><ParDesc Id=\"1\"/></Root>", "Parsing error. Unknown xml node \"Root\""},
        {"<Parameters><ParDesc Id=\"1\"></Parameters>", "..."}, // syntax: checked below by its beginning
    };
    // Gives every case its own file, case0.xml, case1.xml and so on; the path is kept because the
    // syntax error text quotes it.
    int index = 0;
    for (const auto& c : cases)
    {
        const std::string path = dir.Write("case" + std::to_string(index++) + ".xml", c.document);
        const std::string error = LoadError(path);
        if (c.error == "...")
        {
            // rfind with start position 0 can match only at the very beginning, so a result of 0
            // means "starts with". The parser's own wording follows the opening quote and is
            // deliberately left out of the comparison.
            EXPECT_EQ(
                error.rfind("Loading scheme error. There are some xml errors! Invalid syntax in file '" +
                                path + "'\r\n[Line=1, Error=\"",
                            0),
                0u)
                << error;
            continue;
        }
        EXPECT_EQ(error, c.error) << c.document;
    }
}

TEST(ClientParSchemeFile, EmptyOrMissingFileCannotBeMapped)
{
    const testsupport::TempDir dir("client");
    const std::string empty = dir.Write("empty.xml", "");
    // An empty file exists but has nothing to map, so it carries ENODATA, where the missing one
    // below carries ENOENT. Using the errno names keeps the expected number right on platforms
    // that number them differently.
    EXPECT_EQ(LoadError(empty), "Loading scheme error. Loading xml client transaction scheme file \"" +
                                    empty + "\" is failed. GetLastError=" + std::to_string(ENODATA));
    const std::string missing = dir / "missing.xml";
    EXPECT_EQ(LoadError(missing), "Loading scheme error. Loading xml client transaction scheme file \"" +
                                      missing + "\" is failed. GetLastError=" + std::to_string(ENOENT));
}

TEST(ClientParSchemeFile, EntriesBeforeTheRootAreNotReadAndLaterIdsReplaceEarlier)
{
    const testsupport::TempDir dir("client");
    TS::CClientParScheme scheme;
    // The outer ParDesc with Id 5 encloses the root element, and reading starts only at
    // Parameters, so 5 is neither stored nor reported as an error. Inside, identifier 69 comes
    // twice; the second entry replaces the first whole, leaving name "x" and the advanced setting
    // off.
    scheme.Load(dir.Write("scheme.xml",
                          "<ParDesc Id=\"5\"><Parameters><ParDesc Id=\"69\" Advanced=\"Y\"/>"
                          "<ParDesc Id=\"69\" db_name=\"x\" Advanced=\"N\"/></Parameters></ParDesc>"));
    EXPECT_EQ(scheme.Descriptions().FindById(5), nullptr);
    const auto entry = scheme.Descriptions().FindById(69);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, "x");
    EXPECT_FALSE(entry->advanced);
    // Compares pointers: both lookups must lead to the same entry object, not to two equal ones.
    EXPECT_EQ(scheme.Descriptions().FindByName("x"), entry);
    // A second load starts empty.
    scheme.Load(dir.Write("other.xml", "<Parameters/>"));
    EXPECT_EQ(scheme.Descriptions().FindById(69), nullptr);
}

TEST(ClientParSchemeFile, IdIsReadAsA32BitUnsignedNumber)
{
    const testsupport::TempDir dir("client");
    // A number past 32 bits stays at the largest identifier instead of wrapping onto a small one.
    const struct
    {
        const char* id;
        uint32_t identifier;
    } cases[] = {
        {"7x", 7},
        {" \t69", 69},
        {"+69", 69},
        {"4294967295", 4294967295u},
        {"4294967296", 4294967295u},
        {"4294967297", 4294967295u},
        {"18446744073709551617", 4294967295u},
        {"-1", 4294967295u},
        {"-4294967295", 1},
        {"-4294967297", 4294967295u},
    };
    for (const auto& c : cases)
    {
        TS::CClientParScheme scheme;
        scheme.Load(dir.Write("id.xml", std::string("<Parameters><ParDesc Id=\"") + c.id +
                                            "\" db_name=\"p\"/></Parameters>"));
        // The entry is fetched by name first because the identifier is the value in question; the
        // identifier lookup afterwards shows that the entry is also stored under the converted
        // number.
        const auto entry = scheme.Descriptions().FindByName("p");
        ASSERT_NE(entry, nullptr) << c.id;
        EXPECT_EQ(entry->identifier, c.identifier) << c.id;
        EXPECT_EQ(scheme.Descriptions().FindById(c.identifier), entry) << c.id;
    }
}

// Builds an element from what these tests vary: par_info is compared with the Id of an entry,
// db_name with its name, and flags holds the advanced bit 0x8000.
TS::Data::CParameter Element(const std::string& dbName, uint32_t info, uint16_t flags)
{
    TS::Data::CParameter element(dbName);
    element.par_info = info;
    element.flags = flags;
    return element;
}

TEST(ClientParSchemeApply, MatchesByInfoNumberFirstThenByExactName)
{
    const testsupport::TempDir dir("client");
    TS::CClientParScheme scheme;
    scheme.Load(dir.Write("scheme.xml", "<Parameters>"
                                        "<ParDesc Id=\"69\" db_name=\"lot\" Advanced=\"Y\"/>"
                                        "<ParDesc db_name=\"last\" Advanced=\"N\"/>"
                                        "<ParDesc db_name=\"LOTSIZE\" Advanced=\"Y\"/>"
                                        "<ParDesc db_name=\"qty\"/>"
                                        "</Parameters>"));
    // Only bit 0x8000 may change: 0x0010 becomes 0x8010 when set, and 0x8001 becomes 0x0001 when
    // cleared. The answer does not say whether something changed, since an element without an
    // entry also gives true. It is false for "lot" with info 80: the name leads to an entry that
    // carries Id 69, and such an entry applies by number alone.
    const struct
    {
        const char* what;
        TS::Data::CParameter element;
        uint16_t flags;
        bool answer;
    } cases[] = {
        {"info 69 sets the bit", Element("other", 69, 0x0010), 0x8010, true},
        {"already set stays set", Element("other", 69, 0x8001), 0x8001, true},
        {"name of an entry with an id does not apply", Element("lot", 80, 0x0001), 0x0001, false},
        {"name with info 0", Element("last", 0, 0x8001), 0x0001, true},
        {"name with another info", Element("last", 12, 0x8000), 0x0000, true},
        {"name case counts", Element("lotsize", 81, 0x0000), 0x0000, true},
        {"no advanced setting", Element("qty", 139, 0x8001), 0x8001, true},
        {"no entry", Element("bid", 11, 0x0005), 0x0005, true},
    };
    for (const auto& c : cases)
    {
        // Apply changes its argument in place and the table is const, so each round works on a
        // copy.
        TS::Data::CParameter element = c.element;
        EXPECT_EQ(scheme.Apply(element), c.answer) << c.what;
        EXPECT_EQ(element.flags, c.flags) << c.what;
    }
}

TEST(ClientParSchemeApply, ReportsEachChangeWithTheSystemsWords)
{
    const testsupport::TempDir dir("client");
    TS::CClientParScheme scheme;
    scheme.Load(dir.Write("scheme.xml", "<Parameters><ParDesc Id=\"69\" Advanced=\"Y\"/>"
                                        "<ParDesc db_name=\"lot\" Advanced=\"N\"/></Parameters>"));
    // The watch is created ahead of both Apply calls and read after them, so both messages fall
    // within it.
    const testsupport::LogWatch log;
    TS::Data::CParameter last = Element("last", 69, 0);
    TS::Data::CParameter lot = Element("lot", 80, 0x8000);
    scheme.Apply(last);
    scheme.Apply(lot);
    const std::string text = log.Text();
    // The brackets show the element's own info number and name. The entry with Id 69 has no
    // db_name, so "last" can come only from the element. Turning the bit on is reported with the
    // word Reset, and turning it off, below, with Set.
    EXPECT_EQ(testsupport::CountOf(
                  text, "ClientSpecific made action [Reset Advanced Flag] on parameter [69][last]"),
              1);
    EXPECT_EQ(
        testsupport::CountOf(text, "ClientSpecific made action [Set Advanced Flag] on parameter [80][lot]"),
        1);
}

TEST(ClientParDescContainer, AddSkipsUnsetKeysAndFindPrefersTheIdentifier)
{
    // Each entry has just one key: byId keeps an empty name and byName keeps identifier 0. Add
    // must leave such unset keys out of the lookups, otherwise searching for "" or 0 would return
    // them.
    TS::CClientParDescContainer container;
    auto byId = std::make_shared<TS::CXmlClientParDesc>();
    byId->identifier = 7;
    auto byName = std::make_shared<TS::CXmlClientParDesc>();
    byName->name = "lot";
    container.Add(byId);
    container.Add(byName);
    EXPECT_EQ(container.FindByName(""), nullptr);
    EXPECT_EQ(container.FindById(0), nullptr);
    // Both keys match here, 7 in one entry and "lot" in the other, and the identifier decides.
    // With 8, which nobody has, the search falls back to the name, compared with case.
    EXPECT_EQ(container.Find(7, "lot"), byId);
    EXPECT_EQ(container.Find(8, "lot"), byName);
    EXPECT_EQ(container.Find(8, "LOT"), nullptr);
    container.AddById(byName); // identifier 0 is stored like any other
    EXPECT_EQ(container.FindById(0), byName);
    container.Clear();
    // Both keys found an entry before Clear, so null here means that both lookups were emptied.
    EXPECT_EQ(container.Find(7, "lot"), nullptr);
}
} // namespace
