/*
 * Exercises CMultiLangString as an ordered map from language to text. The central distinction is
 * between a missing language and one stored with empty text: both read as "", but only the stored
 * one counts in Has, Count and equality. Walk turns the contents into a list of (language value,
 * text) pairs, so one comparison covers order, keys and texts together. The remaining tests cover
 * replacing, appending, copying and moving.
 */
#include "foundation/Utils/MultiLangString.h"

#include "foundation/Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using Library::Lang;
using Library::Utils::CMultiLangString;

namespace
{
using Visits = std::vector<std::pair<int, std::string>>;

Visits Walk(const CMultiLangString& s)
{
    Visits v;
    s.ForEach([&](Lang lang, const std::string& text) { v.emplace_back(static_cast<int>(lang), text); });
    return v;
}
} // namespace

TEST(MultiLangString, TwoLanguageConstructionKeepsEmptyEntries)
{
    const CMultiLangString s("", "\xCE\xE1\xEB\xE8\xE3\xE0\xF6\xE8\xFF"); // Russian word in Windows-1251
    EXPECT_TRUE(s.Has(Lang::English));
    EXPECT_EQ(s.Get(Lang::English), "");
    EXPECT_EQ(s.First(), ""); // English comes first
    EXPECT_EQ(s.Count(), 2u);

    const CMultiLangString fromStrings(std::string("Bond"), std::string("B"));
    EXPECT_EQ(fromStrings.Get(Lang::English), "Bond");
    EXPECT_EQ(fromStrings.Get(Lang::Russian), "B");

    // Null pointers are accepted and stored as empty texts, so both languages exist afterwards.
    const CMultiLangString nulls(nullptr, nullptr);
    EXPECT_EQ(nulls.Count(), 2u);
    EXPECT_STREQ(nulls.GetCStr(Lang::Russian), "");
}

TEST(MultiLangString, MissingLanguagesReadAsTheSharedEmptyText)
{
    const CMultiLangString empty;
    // Addresses are compared, not texts: Get returns a reference, and for a missing language it
    // must refer to the one shared empty string.
    EXPECT_EQ(&empty.Get(Lang::English), &Library::Utils::EmptyString());
    EXPECT_EQ(&empty.First(), &Library::Utils::EmptyString());
    EXPECT_FALSE(empty.Has(Lang::English));
    EXPECT_EQ(empty.Count(), 0u); // reading created no entry
    EXPECT_STREQ(empty.GetCStr(Lang::Russian), "");
    EXPECT_EQ(empty.ToString(), "");
}

TEST(MultiLangString, OrderIsAscendingLanguageValue)
{
    // Entries go in as 25, 0, 200 and must come out sorted by number, which also decides what
    // First returns.
    CMultiLangString s(Lang::Russian, "r");
    s.Set(Lang::None, std::string("untagged"));
    s.Set(static_cast<Lang>(200), "other"); // values beyond the known ones are plain keys
    EXPECT_EQ(s.First(), "untagged");
    EXPECT_EQ(Walk(s), (Visits{{0, "untagged"}, {25, "r"}, {200, "other"}}));
    EXPECT_EQ(s.ToString(), "{0:untagged}{25:r}{200:other}");

    const CMultiLangString bond("Bond", "\xCE\xE1\xEB\xE8\xE3\xE0\xF6\xE8\xFF");
    // A hex escape takes in every hex digit that follows; the closing brace is not one, so \xFF
    // ends where it should.
    EXPECT_EQ(bond.ToString(), "{9:Bond}{25:\xCE\xE1\xEB\xE8\xE3\xE0\xF6\xE8\xFF}");
}

TEST(MultiLangString, ForEachWithEmptyFunction)
{
    const std::function<void(Lang, const std::string&)> none;
    // With no entries the function is never called, so an empty one does no harm; a single entry
    // is enough to throw.
    EXPECT_NO_THROW(CMultiLangString().ForEach(none));
    EXPECT_THROW(CMultiLangString(Lang::English, "a").ForEach(none), std::bad_function_call);
}

TEST(MultiLangString, SetAndReplace)
{
    CMultiLangString s;
    std::string previous = "untouched";
    EXPECT_TRUE(s.Replace(Lang::English, "one", previous));
    // True means the language was new. There was no earlier text then, so the output argument
    // keeps what the caller had in it.
    EXPECT_EQ(previous, "untouched");
    EXPECT_FALSE(s.Replace(Lang::English, "two", previous));
    EXPECT_EQ(previous, "one");
    EXPECT_EQ(s.Get(Lang::English), "two");

    std::string moved = "three";
    s.Set(Lang::English, std::move(moved));
    EXPECT_EQ(s.Get(Lang::English), "three");
    // Setting an empty text stores it and does not remove the language.
    s.Set(Lang::English, std::string());
    EXPECT_TRUE(s.Has(Lang::English));
    EXPECT_EQ(s.Count(), 1u);
}

TEST(MultiLangString, AppendComposesPerLanguage)
{
    CMultiLangString a(Lang::English, "A");
    a.Set(Lang::None, "keep");
    CMultiLangString b("B", "C");
    a += b;
    // English exists on both sides and is joined as "A" + "B", the untagged text has no partner
    // and stays, and Russian is created from the right side.
    EXPECT_EQ(Walk(a), (Visits{{0, "keep"}, {9, "AB"}, {25, "C"}}));

    a += a; // appending itself doubles every text
    EXPECT_EQ(Walk(a), (Visits{{0, "keepkeep"}, {9, "ABAB"}, {25, "CC"}}));
}

TEST(MultiLangString, EqualityComparesLanguagesAndBytes)
{
    // Filled in the opposite order to y, to show that insertion order does not affect equality.
    CMultiLangString x;
    x.Set(Lang::Russian, "r");
    x.Set(Lang::English, "e");
    const CMultiLangString y("e", "r");
    EXPECT_TRUE(x == y);
    EXPECT_FALSE(x != y);

    CMultiLangString z = y;
    z.Set(Lang::None, "");
    EXPECT_TRUE(z != y); // an empty entry still counts
    EXPECT_FALSE(CMultiLangString(Lang::English, "e") == CMultiLangString(Lang::Russian, "e"));
    EXPECT_FALSE(CMultiLangString(Lang::English, "e") == CMultiLangString(Lang::English, "E"));
}

TEST(MultiLangString, CopiesAreDeepMovesEmptyTheSource)
{
    CMultiLangString original("e", "r");
    CMultiLangString copy(original);
    copy.Set(Lang::English, "changed");
    EXPECT_EQ(original.Get(Lang::English), "e");

    CMultiLangString assigned(Lang::None, "gone");
    assigned = original; // replaces all entries
    EXPECT_EQ(Walk(assigned), (Visits{{9, "e"}, {25, "r"}}));
    // Self-assignment must keep both entries; clearing the target before copying would wipe the
    // source as well.
    const CMultiLangString& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.Count(), 2u);

    CMultiLangString movedInto(std::move(original));
    EXPECT_EQ(movedInto.Count(), 2u);
    EXPECT_EQ(original.Count(), 0u); // NOLINT(bugprone-use-after-move): the moved-from state is defined

    // The old untagged entry must disappear: move assignment replaces the contents and does not
    // merge them.
    CMultiLangString target(Lang::None, "old");
    target = std::move(movedInto);
    EXPECT_EQ(Walk(target), (Visits{{9, "e"}, {25, "r"}}));
    EXPECT_EQ(movedInto.Count(), 0u); // NOLINT(bugprone-use-after-move)

    // Deletion through a base pointer is supported by the virtual destructor.
    std::unique_ptr<CMultiLangString> owned = std::make_unique<CMultiLangString>(target);
    EXPECT_EQ(owned->Count(), 2u);
}
