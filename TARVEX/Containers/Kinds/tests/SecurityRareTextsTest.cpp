// The texts of a security that live in a block of their own: made at the first non-empty text, read as
// empty without it, and copied with the description.

#include "Containers/SecurityRareTexts.h"
#include "Containers/Class.h"
#include "Containers/Security.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using TS::CSecurity;
using TS::CSecurityRareTexts;

// One row per text, so that a single loop can put each of them through the same steps. The label
// names the row in a failure message and also serves as the value stored in the copy test.
struct RareTextCase
{
    const char* field;
    std::function<void(CSecurity&, const char*)> set;
    std::function<std::string(const CSecurity&)> get;
};

// Every text of the block with its setter and getter.
const RareTextCase RareTextCases[] = {
    {"RIC", [](CSecurity& s, const char* t) { s.SetRicCode(t); }, &CSecurity::GetRicCode},
    {"BSID", [](CSecurity& s, const char* t) { s.SetBsid(t); }, &CSecurity::GetBsid},
    {"SEDOL", [](CSecurity& s, const char* t) { s.SetSedolCode(t); }, &CSecurity::GetSedolCode},
    {"CUSIP", [](CSecurity& s, const char* t) { s.SetCusipCode(t); }, &CSecurity::GetCusipCode},
    {"stock code", [](CSecurity& s, const char* t) { s.SetStockCode(t); }, &CSecurity::GetStockCode},
    {"stock name", [](CSecurity& s, const char* t) { s.SetStockName(t); }, &CSecurity::GetStockName},
    {"step-price currency", [](CSecurity& s, const char* t) { s.SetStepPriceCurrency(t); },
     &CSecurity::GetStepPriceCurrency},
    {"tick table", [](CSecurity& s, const char* t) { s.SetTickSizeTableId(t); },
     &CSecurity::GetTickSizeTableId},
    {"base class", [](CSecurity& s, const char* t) { s.SetBaseActiveClassCode(t); },
     &CSecurity::GetBaseActiveClassCode},
    {"base security", [](CSecurity& s, const char* t) { s.SetBaseActiveSecCode(t); },
     &CSecurity::GetBaseActiveSecCode},
    {"CCY1", [](CSecurity& s, const char* t) { s.SetCcy1(t); }, &CSecurity::GetCcy1},
    {"CCY2", [](CSecurity& s, const char* t) { s.SetCcy2(t); }, &CSecurity::GetCcy2},
    {"benchmark", [](CSecurity& s, const char* t) { s.SetBenchmark(t); }, &CSecurity::GetBenchmark},
};

// Each text of the security, in the order of the table.
std::vector<std::string> RareTextsOf(const CSecurity& s)
{
    // The result lines up with the table by position, so a test can build an expected list of the
    // same length and compare whole lists; a text that leaked into a neighbour's field shows as
    // well.
    std::vector<std::string> texts;
    for (const RareTextCase& c : RareTextCases)
        texts.push_back(c.get(s));
    return texts;
}

TEST(SecurityRareTexts, TheFirstTextSetIsKeptAndTheOthersReadEmpty)
{
    for (const RareTextCase& c : RareTextCases)
    {
        // A fresh security for each row: the block has to be made by this very setter, not left
        // over from the row before.
        CSecurity s;
        c.set(s, "AB1");
        std::vector<std::string> expected(std::size(RareTextCases));
        // The loop variable is a reference into the array, so the pointer difference is the row's
        // index: 0 for RIC, 1 for BSID. A copy of the row would break this.
        expected[&c - RareTextCases] = "AB1";
        EXPECT_EQ(RareTextsOf(s), expected) << c.field;
        c.set(s, "");
        EXPECT_EQ(c.get(s), "") << c.field;
    }
}

TEST(SecurityRareTexts, AnEmptyTextMakesNoBlock)
{
    CSecurityRareTexts texts;
    texts.Assign(&CSecurityRareTexts::Fields::ricCode, "");
    // The view has four characters but begins with a null, so it counts as empty: the text ends at
    // its first null, whatever length the view gives.
    texts.Assign(&CSecurityRareTexts::Fields::ccy1, std::string_view("\0USD", 4));
    EXPECT_FALSE(texts.HasBlock());
    EXPECT_STREQ(texts.CStr(&CSecurityRareTexts::Fields::ricCode), "");
    texts.Assign(&CSecurityRareTexts::Fields::ccy1, "USD");
    EXPECT_TRUE(texts.HasBlock());
    EXPECT_EQ(texts.View(&CSecurityRareTexts::Fields::ccy1), "USD");
}

TEST(SecurityRareTexts, CopiesAndAssignmentsHoldBlocksOfTheirOwn)
{
    CSecurityRareTexts source;
    source.Assign(&CSecurityRareTexts::Fields::benchmark, "SU26238");
    CSecurityRareTexts copy(source);
    CSecurityRareTexts assigned;
    assigned = source;
    // This target already has a block with two texts, so assignment must replace the whole
    // content: the benchmark becomes the source's and the EUR that the source lacks disappears.
    CSecurityRareTexts overwritten;
    overwritten.Assign(&CSecurityRareTexts::Fields::benchmark, "OLD");
    overwritten.Assign(&CSecurityRareTexts::Fields::ccy2, "EUR");
    overwritten = source;
    // Changing the source after the copies were taken would show through in any of them that
    // shared its block.
    source.Assign(&CSecurityRareTexts::Fields::benchmark, "CHANGED");
    for (const CSecurityRareTexts* texts : {&copy, &assigned, &overwritten})
        EXPECT_EQ(texts->View(&CSecurityRareTexts::Fields::benchmark), "SU26238");
    EXPECT_EQ(overwritten.View(&CSecurityRareTexts::Fields::ccy2), "");

    CSecurityRareTexts empty;
    // Assigning from an object without a block drops the target's block rather than leaving one
    // full of empty texts.
    overwritten = empty;
    EXPECT_FALSE(overwritten.HasBlock());
    EXPECT_EQ(overwritten.View(&CSecurityRareTexts::Fields::benchmark), "");
    overwritten = overwritten;
    CSecurityRareTexts emptyCopy(empty);
    EXPECT_FALSE(emptyCopy.HasBlock());
}

TEST(SecurityRareTexts, CopyFromTakesEveryTextAndClearsWhatTheSourceLacks)
{
    CSecurity source;
    for (const RareTextCase& c : RareTextCases)
        c.set(source, c.field);
    CSecurity target;
    target.CopyFrom(source);
    std::vector<std::string> expected;
    // A setter may cut a label to its field, so the expected text is the label's beginning, as
    // long as what the source kept. The field widths need not be repeated here.
    for (const RareTextCase& c : RareTextCases)
        expected.push_back(std::string(c.field).substr(0, c.get(source).size()));
    EXPECT_EQ(RareTextsOf(target), expected);
    source.SetCcy1("EUR");
    EXPECT_EQ(target.GetCcy1(), "CCY1");

    // A source that never set any of them leaves every one empty.
    CSecurity plain;
    // Only a text outside the block is set, so the source has no block while the target still
    // holds texts from the first copy.
    plain.SetSecCode("SBER");
    target.CopyFrom(plain);
    EXPECT_EQ(RareTextsOf(target), std::vector<std::string>(std::size(RareTextCases)));
    EXPECT_EQ(target.GetSecCode(), "SBER");
}

TEST(SecurityRareTexts, TheUnderlyingTakesTheOtherSecuritysCodes)
{
    TS::CClass cls;
    cls.SetClassCode("SPBFUT");
    CSecurity underlying;
    underlying.SetClass(&cls);
    underlying.SetSecCode("RIH7");
    CSecurity option;
    // The option has no class of its own, so the class code it reports can only have come through
    // the underlying's class.
    option.SetBaseActive(underlying);
    EXPECT_EQ(option.GetBaseActiveClassCode(), "SPBFUT");
    EXPECT_EQ(option.GetBaseActiveSecCode(), "RIH7");
}
} // namespace
