// Transaction descriptions of a class: found by id and by name, a taken id or name refused with its
// report, removal renumbering both indexes, enumerations, text forms and equality.

#include "Containers/TransactionContainer.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
// Each container test fills a fresh container through AddAll, makes one change and then checks the
// count, the lookup by id, the lookup by name and the position against each other, so an index
// that missed the change shows up. Reports are matched as substrings of the watched log, so an
// expected text may be just a part of the logged line. The description tests need no container,
// and the last test drives the unique index alone with plain numbers as positions.
bool Has(const testsupport::LogWatch& log, const std::string& text)
{
    return testsupport::CountOf(log.Text(), text) > 0;
}

using Library::Lang;
using TS::CTransaction;
using TS::CTransactionContainer;

// The result is a named owner rather than a raw object because Add takes the pointer by reference
// and empties it on success.
std::unique_ptr<CTransaction> Description(uint16_t id, const std::string& name)
{
    auto d = std::make_unique<CTransaction>();
    d->SetTransId(id);
    d->SetTransName(name);
    return d;
}

// Returns void because the ASSERT macros leave a function with a plain return. A failure here ends
// this helper, not the calling test, which goes on with fewer rows.
void AddAll(CTransactionContainer& c, std::initializer_list<std::pair<uint16_t, const char*>> rows)
{
    for (const auto& [id, name] : rows)
    {
        auto d = Description(id, name);
        ASSERT_TRUE(c.Add(d)) << name;
        // An accepted description now belongs to the container, so the caller's pointer must be
        // null.
        ASSERT_EQ(d, nullptr);
    }
}

TEST(TransactionContainer, RefusesATakenIdOrNameWithItsReportAndLeavesTheDescriptionWithTheCaller)
{
    // Each row is offered to a container that already holds id 5 under the name OLD.
    struct Case
    {
        uint16_t id;
        const char* name;
        const char* report;
    };
    // In the id report trn1 is the refused name and trn2 the stored one. In the name report tid1
    // is the refused id and tid2 the stored one, so offering 6/OLD against 5/OLD gives
    // [tid1:6][tid2:5].
    const Case cases[] = {
        {5, "NEW",
         "[ERROR] Duplicate transaction by trans_id detected [tid:5][trn1:NEW][trn2:OLD].Possibly "
         "[Transaction].ClassShift is too small, check configuration."},
        {6, "OLD", "[ERROR] Duplicate transaction by trans_name detected [tid1:6][tid2:5][trn:OLD]."},
        // Both keys taken: only the identifier's report.
        {5, "OLD", "[ERROR] Duplicate transaction by trans_id detected [tid:5][trn1:OLD][trn2:OLD]"},
    };
    for (const Case& c : cases)
    {
        CTransactionContainer container;
        AddAll(container, {{5, "OLD"}});
        const testsupport::LogWatch log;
        auto refused = Description(c.id, c.name);
        EXPECT_FALSE(container.Add(refused));
        ASSERT_NE(refused, nullptr) << "the caller keeps the refused description";
        EXPECT_EQ(container.GetCount(), 1u);
        EXPECT_TRUE(Has(log, c.report)) << log.Text();
        // The stored description must survive the refusal: id 5 still leads to OLD even when the
        // refused one was called NEW.
        EXPECT_EQ(container.FindById(5)->GetTransName(), "OLD");
    }
    // An empty pointer is refused as well and adds no entry.
    std::unique_ptr<CTransaction> none;
    CTransactionContainer container;
    EXPECT_FALSE(container.Add(none));
    EXPECT_TRUE(container.IsEmpty());
}

TEST(TransactionContainer, RemovingRenumbersBothIndexes)
{
    // Removing A from position 0 moves B from 1 to 0 and C from 2 to 1. Comparing At with FindById
    // for one and with FindByName for the other shows that both indexes followed the move.
    CTransactionContainer c;
    AddAll(c, {{1, "A"}, {2, "B"}, {3, "C"}});
    // Remove returns 0 when it deleted an entry and 1 when the id is unknown.
    EXPECT_EQ(c.Remove(c.FindById(1)), 0u);
    ASSERT_EQ(c.GetCount(), 2u);
    EXPECT_EQ(c.At(0), c.FindById(2));
    EXPECT_EQ(c.At(1), c.FindByName("C"));
    EXPECT_EQ(c.FindByName("B")->GetTransId(), 2);
    EXPECT_EQ(c.FindById(1), nullptr);
    EXPECT_FALSE(c.HasName("A"));
    // Position 2 held C before the removal; a position past the end gives null.
    EXPECT_EQ(c.At(2), nullptr);
}

TEST(TransactionContainer, RemovingByAnIdWhoseGivenNameDiffersKeepsTheNameIndexInStep)
{
    CTransactionContainer c;
    AddAll(c, {{1, "A"}, {2, "B"}});
    // The caller's copy carries id 1 under another name: the stored "A" must leave the name index.
    auto other = Description(1, "ELSE");
    // The pointer passed in is not the stored object, so the entry is picked by its id alone. The
    // caller still owns this copy afterwards.
    c.Remove(other.get());
    EXPECT_EQ(c.FindByName("A"), nullptr);
    EXPECT_EQ(c.FindByName("B"), c.At(0));
    // A new id with the name A is accepted only if no stale A is left in the name index.
    auto again = Description(3, "A");
    EXPECT_TRUE(c.Add(again));
}

TEST(TransactionContainer, RemovingAnUnknownIdReportsAndChangesNothing)
{
    CTransactionContainer c;
    AddAll(c, {{1, "A"}});
    const testsupport::LogWatch log;
    // The name A is taken by the stored entry on purpose: a match by name must not delete it when
    // id 9 is unknown.
    auto absent = Description(9, "A");
    EXPECT_EQ(c.Remove(absent.get()), 1u);
    EXPECT_TRUE(Has(log, "[ERROR] Can't find transaction index for deleting [TransID=9]")) << log.Text();
    EXPECT_EQ(c.FindByName("A"), c.At(0));
}

TEST(TransactionContainer, AssignReplacesTheContentKeepsTheFirstOfADuplicateAndEmptiesTheList)
{
    CTransactionContainer c;
    AddAll(c, {{1, "OLD"}});
    // The second element repeats id 7 under a different name, so the clash is by id only. Y is
    // dropped without leaving a gap, which puts X at position 0 and Z at position 1.
    std::vector<CTransaction> list(3);
    list[0].SetTransId(7);
    list[0].SetTransName("X");
    list[1].SetTransId(7);
    list[1].SetTransName("Y");
    list[2].SetTransId(8);
    list[2].SetTransName("Z");
    const testsupport::LogWatch log;
    c.Assign(list);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(c.GetCount(), 2u);
    EXPECT_EQ(c.FindById(7)->GetTransName(), "X");
    EXPECT_EQ(c.FindByName("Z"), c.At(1));
    // The earlier content must be gone from both indexes, so it is looked up by id and by name.
    EXPECT_EQ(c.FindById(1), nullptr);
    EXPECT_EQ(c.FindByName("OLD"), nullptr);
    EXPECT_TRUE(Has(log, "[tid:7][trn1:Y][trn2:X]")) << log.Text();
}

TEST(TransactionDescription, NamesAndDefaultsKeep32Characters)
{
    // 40 characters go in, and the first 32 are kept by each of the three setters.
    const std::string longName(40, 'n');
    CTransaction d;
    d.SetTransName(longName);
    CTransaction::CField f;
    f.SetName(longName);
    f.SetDefValue(longName);
    EXPECT_EQ(d.GetTransName(), std::string(32, 'n'));
    EXPECT_EQ(f.GetName().size(), 32u);
    EXPECT_EQ(f.GetDefValue().size(), 32u);
}

TEST(TransactionDescription, EnumerationTextsMatchingAndLanguages)
{
    // Add returns the caption it replaced, or an empty string for a new value. That is why the
    // second caption for B gives back Buy.
    CTransaction::CEnumValues e;
    EXPECT_EQ(e.Add(Lang::English, "B", "Buy"), "");
    // With an empty caption the value stands in for its own text, giving S=S. The same happens for
    // a language without captions, as the Russian text below shows.
    e.Add(Lang::English, "S", "");
    EXPECT_EQ(e.Add(Lang::English, "B", "Purchase"), "Buy");
    e.Add(Lang::English, "B", "Buy");
    EXPECT_EQ(e.TextForLanguage(Lang::English), "B=Buy|S=S");
    EXPECT_EQ(e.TextForLanguage(Lang::Russian), "B=B|S=S");
    EXPECT_EQ(e.Languages(), std::set<Lang>{Lang::English});
    EXPECT_EQ(e.Count(), 2u);
    EXPECT_EQ(e.ValuesWithCaption(Lang::English), (std::set<std::string>{"B", "S"}));
    EXPECT_TRUE(e.ValuesWithCaption(Lang::Russian).empty());

    // Byte-for-byte, case-sensitive; an empty value only matches an empty or all-space value.
    EXPECT_TRUE(e.Has("B"));
    EXPECT_FALSE(e.Has("b"));
    EXPECT_FALSE(e.Has("BB"));
    EXPECT_FALSE(e.Has(""));
    // Two spaces count as a value of their own; from here on a search for the empty string finds
    // this entry, while a moment ago it found none.
    e.Add(Lang::English, "  ", "none");
    EXPECT_TRUE(e.Has(""));
    EXPECT_EQ(e.Find("")->Get(Lang::English), "none");

    // Filter keeps the values for which the predicate is true, so S goes and the order of the
    // others stays.
    e.Filter([](const CTransaction::CEnumValue& v) { return v.value != "S"; });
    EXPECT_EQ(e.TextForLanguage(Lang::English), "B=Buy|  =none");
    e.Clear();
    EXPECT_TRUE(e.Empty());
    EXPECT_TRUE(e.Languages().empty());
}

TEST(TransactionDescription, TextForms)
{
    CTransaction d;
    CTransaction::CField qty;
    qty.SetName("qty");
    qty.SetFieldInfo(12);
    EXPECT_EQ(qty.Text(), "qty(12)");
    qty.Disable();
    EXPECT_EQ(qty.Text(), "qty(12)(disabled)");
    CTransaction::CField price;
    price.SetName("price");
    price.SetFieldInfo(3);
    d.AddField(price);
    d.AddField(qty);
    EXPECT_EQ(d.FieldsText(), "price(3)|qty(12)(disabled)");
    // The classes of a tag follow the colon, joined by commas; a tag without classes still prints
    // its colon, as in (9:).
    d.AddPermittedTag(TS::CPermittedTag(7, {1, 2}));
    d.AddPermittedTag(TS::CPermittedTag(9));
    EXPECT_EQ(d.PermittedTagsText(), "(7:1,2)|(9:)");
    EXPECT_EQ(d.FindFieldByInfo(12)->GetName(), "qty");
    EXPECT_EQ(d.FindFieldByInfo(4), nullptr);
}

TEST(TransactionDescription, DisplayTextPrefersLanguageZeroThenRussianThenTheFirst)
{
    struct Case
    {
        std::vector<std::pair<Lang, const char*>> texts;
        const char* shown;
    };
    // The first row sets the preferred text last, so the choice cannot come from the order of
    // setting. A description without texts shows an empty string.
    const Case cases[] = {
        {{{Lang::English, "en"}, {Lang::Russian, "ru"}, {Lang::None, "zero"}}, "zero"},
        {{{Lang::English, "en"}, {Lang::Russian, "ru"}}, "ru"},
        {{{Lang::English, "en"}}, "en"},
        {{}, ""},
    };
    for (const Case& c : cases)
    {
        CTransaction d;
        for (const auto& [lang, text] : c.texts)
            d.GetDescription().Set(lang, text);
        EXPECT_EQ(d.DisplayDescription(), c.shown);
    }
}

TEST(TransactionDescription, EqualityComparesFieldsByNameAndIgnoresIdTextsAndTags)
{
    CTransaction a;
    a.SetTransId(1);
    a.SetTransName("T");
    CTransaction::CField x, y;
    x.SetName("x");
    y.SetName("y");
    y.SetSize(4);
    a.AddField(x);
    a.AddField(y);

    // Differs from the first description in id, text, tag and field order, and must still compare
    // equal.
    CTransaction b;
    b.SetTransId(2);
    b.SetTransName("T");
    b.GetDescription().Set(Lang::English, "other");
    b.AddPermittedTag(TS::CPermittedTag(3));
    b.AddField(y); // order does not matter
    b.AddField(x);
    EXPECT_EQ(a, b);
    EXPECT_EQ(*a.Clone(), a);

    // Each variant below starts as a copy of b, which equals a, and changes one thing, so that
    // change alone must cause the inequality: an enumeration value, the flag or a field's trim
    // setting.
    CTransaction c = b;
    c.GetFields()[0].GetEnumValues().Add(Lang::English, "v", "V");
    EXPECT_NE(a, c);
    CTransaction d = b;
    d.SetTransFlag(1);
    EXPECT_NE(a, d);
    CTransaction e = b;
    e.GetFields()[1].ClearTrim();
    EXPECT_NE(a, e);
}

TEST(UniqueIndex, KeysAreUniqueAndPositionsShiftDown)
{
    // A refused Insert keeps the first position, so "a" stays at 4 and does not become 5.
    TS::Utils::CUniqueIndex<std::string> index;
    EXPECT_TRUE(index.Insert("a", 4));
    EXPECT_FALSE(index.Insert("a", 5));
    EXPECT_EQ(index.Find("a").value(), 4u);
    index.Set("b", 7);
    // Only positions strictly above the given one move: 7 becomes 6 while 4 stays. This is the
    // step an index needs after the entry at that position is removed.
    index.ShiftDownAbove(4);
    EXPECT_EQ(index.Find("a").value(), 4u);
    EXPECT_EQ(index.Find("b").value(), 6u);
    EXPECT_TRUE(index.Erase("a"));
    EXPECT_FALSE(index.Erase("a"));
    index.Clear();
    EXPECT_FALSE(index.Contains("b"));
}
} // namespace
