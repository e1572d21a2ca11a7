// The program's constant texts.

#include "NameTables/GlobalConstants.h"

#include "foundation/Utils/Format.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace
{
TEST(GlobalConstantsTest, VersionAndProductName)
{
    EXPECT_EQ(TS::KernelVersion, "13.0.0");
    // Ties the text to the numeric version, so that changing one without the other fails here.
    EXPECT_EQ(TS::KernelVersion, Library::Utils::VersionToString(TS::KernelVersionNumber));
    // constexpr forces the formatting to happen at compile time. Parts of three, two and one
    // digits check that the width of each is worked out separately.
    constexpr TS::Detail::VersionText wide = TS::Detail::FormatVersion({255, 10, 9});
    // The view is made with the stored size, so the comparison does not depend on a closing zero.
    EXPECT_EQ(std::string_view(wide.text, wide.size), Library::Utils::VersionToString({255, 10, 9}));
    EXPECT_EQ(TS::KernelProductName, "Tarvex");
}

// Every group holds exactly its words, name by name and in order.
TEST(GlobalConstantsTest, GroupsHoldTheirWordsInOrder)
{
    using Words = std::vector<std::string_view>;
    struct Group
    {
        const char* name;
        // The span views the program's own array without copying it.
        std::span<const std::string_view> words;
        Words expected;
    };
    const Group groups[] = {
        {"CommandWords", TS::CommandWords::All, {"parse", "wer", "update", "fromversion", "syncdict"}},
        {"SettingsWords", TS::SettingsWords::All, {"Files", "General", "pt_connect", "Transaction"}},
        {"ClientParSchemeWords",
         TS::ClientParSchemeWords::All,
         {"Parameters", "ParDesc", "Id", "db_name", "Advanced"}},
    };
    for (const Group& g : groups)
    {
        SCOPED_TRACE(g.name);
        // std::span has no equality operator, so the words are copied into a vector, which
        // compares count, order and content.
        EXPECT_EQ(Words(g.words.begin(), g.words.end()), g.expected);
    }
    // The constant is named after its value.
    EXPECT_EQ(TS::CommandWords::FromVersion, "fromversion");
}

} // namespace
