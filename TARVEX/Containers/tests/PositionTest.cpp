// The money position's text form, kind names, comparison and the kinds it serves.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Containers/Position.h"
#include "DataLogLevelScope.h"

namespace
{
using TS::CPosition;
using TS::Testing::DataLogLevelScope;

constexpr uint32_t NoConnection = 1023;

CPosition SamplePosition()
{
    CPosition position("FIRM1", "SUR", "EQTV", "BANK1");
    // Amounts run 0.5, 1.5 and so on up to 12.5. They are all different, so two swapped fields
    // show in the text, and halves are exact in binary, so they print without rounding.
    double amount = 0.5;
// Expanded once per entry of the amounts list, so the order of that list decides which field gets
// which value. A new or moved entry shifts the expected texts below.
#define TS_SET_AMOUNT(Name, wire)                                                                            \
    position.Set##Name(amount);                                                                              \
    amount += 1;
    TS_POSITION_AMOUNTS(TS_SET_AMOUNT)
#undef TS_SET_AMOUNT
    position.SetDescription(Library::Lang::Russian, std::string(40, 'r'));
    // Kind 8 and the second limit flag appear at the end of the full text as [T+] and [Lmt2].
    position.SetKind(8);
    position.SetLimit2Flag(true);
    return position;
}

TEST(Position, TextFormAtEachDataLogLevel)
{
    const std::string r40(40, 'r');
    struct Case
    {
        uint16_t level;
        CPosition position;
        std::string text;
    };
    // Level 0 writes everything, level 1 stops after the first seven amounts and level 2 after the
    // four codes. A missing description leaves out its brackets entirely, while unset flags still
    // write an empty pair.
    const std::vector<Case> cases = {
        {0, CPosition(), "Position: [][][][][0][0][0][0][0][0][0][0][0][0][0][0][0][][?]"},
        {1, CPosition(), "Position: [][][][][0][0][0][0][0][0][0]"},
        {2, CPosition(), "Position: [][][][]"},
        {0, SamplePosition(),
         "Position: [FIRM1][SUR][EQTV][BANK1][0.5][1.5][2.5][3.5][4.5][5.5][6.5][" + r40 +
             "][7.5][8.5][9.5][10.5][11.5][12.5][Lmt2][T+]"},
        {1, SamplePosition(), "Position: [FIRM1][SUR][EQTV][BANK1][0.5][1.5][2.5][3.5][4.5][5.5][6.5]"},
    };
    for (const Case& c : cases)
    {
        // Restored at the end of each pass, so no case or later test inherits the level.
        DataLogLevelScope level(c.level);
        std::string text;
        c.position.ToDataLog(text);
        EXPECT_EQ(text, c.text) << "level " << c.level;
    }
}

TEST(Position, AmountsAreWrittenWithFifteenSignificantDigits)
{
    DataLogLevelScope level(1);
    CPosition position;
    // As a double this sum is 0.30000000000000004; fifteen significant digits bring it back to
    // 0.3.
    position.SetOpenBal(0.1 + 0.2);
    position.SetCurrentPos(1e20);
    position.SetPlannedPos(-1234.5);
    std::string text;
    position.ToDataLog(text);
    EXPECT_EQ(text, "Position: [][][][][0.3][1e+20][-1234.5][0][0][0][0]");
}

TEST(Position, KindNames)
{
    // The numbers without a name are included: 0, the gap from 4 to 6, and 11 just past the last
    // one.
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {0, "?"},  {1, "LIMITS"}, {2, "ASSETS"},   {3, "SECURITIES"},        {4, "?"}, {5, "?"}, {6, "?"},
        {7, "FT"}, {8, "T+"},     {9, "PROFILES"}, {10, "INTERMEDIATE_TAX"}, {11, "?"}};
    for (const auto& [kind, name] : cases)
        EXPECT_EQ(CPosition::KindName(kind), name) << kind;
}

TEST(Position, ComparisonOfCodesAndAmountsWithinAMillionth)
{
    struct Case
    {
        const char* change;
        std::function<void(CPosition&)> apply;
        bool equal;
    };
    // The steps lie on both sides of the tolerance of 0.000001: half of it still compares equal,
    // twice of it does not. Kind, flags and description take no part in the comparison.
    const std::vector<Case> cases = {
        {"balance by 0.0000005", [](CPosition& p) { p.SetOpenBal(p.GetOpenBal() + 0.0000005); }, true},
        {"balance by 0.000002", [](CPosition& p) { p.SetOpenBal(p.GetOpenBal() + 0.000002); }, false},
        {"settle balance by 0.000002", [](CPosition& p) { p.SetSettleBal(p.GetSettleBal() - 0.000002); },
         false},
        {"kind", [](CPosition& p) { p.SetKind(1); }, true},
        {"flags", [](CPosition& p) { p.SetLimit1Flag(true); }, true},
        {"description", [](CPosition& p) { p.SetDescription(Library::Lang::English, "x"); }, true},
        {"tag", [](CPosition& p) { p = CPosition("FIRM1", "SUR", "EQTW", "BANK1"); }, false},
    };
    const CPosition base = SamplePosition();
    for (const Case& c : cases)
    {
        // A fresh copy for each case, so the changes do not add up.
        CPosition changed(base);
        c.apply(changed);
        EXPECT_EQ(changed == base, c.equal) << c.change;
        EXPECT_EQ(changed != base, !c.equal) << c.change;
    }
}

TEST(Position, CodesAreCutToTheirWidths)
{
    // Three codes are cut to 12 characters and the tag to 4.
    const CPosition position("ABCDEFGHIJKLMN", "CURRENCY-CODE", "ABCDE", "BANK-ACCOUNT-1");
    EXPECT_EQ(position.GetFirmId(), "ABCDEFGHIJKL");
    EXPECT_EQ(position.GetCurrCode(), "CURRENCY-COD");
    EXPECT_EQ(position.GetTag(), "ABCD");
    EXPECT_EQ(position.GetBankAccId(), "BANK-ACCOUNT");
}

TEST(Position, ACopyHasDescriptionsOfItsOwn)
{
    // Descriptions are written at level 0 but not at level 1, so the searches below need this
    // level.
    DataLogLevelScope level(0);
    CPosition original("F", "SUR", "T", "B");
    original.SetDescription(Library::Lang::English, "first");
    CPosition copy(original);
    copy.SetDescription(Library::Lang::English, "second");
    CPosition assigned;
    assigned = original;
    // Changed after both copies were made: if either shared its descriptions with the original,
    // "third" would show in its text.
    original.SetDescription(Library::Lang::Russian, "third");
    std::string text;
    original.ToDataLog(text);
    EXPECT_NE(text.find("[first][third]"), std::string::npos) << text;
    for (const CPosition* other : {&copy, &assigned})
    {
        std::string otherText;
        other->ToDataLog(otherText);
        EXPECT_EQ(otherText.find("third"), std::string::npos) << otherText;
    }
    std::string copyText;
    copy.ToDataLog(copyText);
    EXPECT_NE(copyText.find("[second]"), std::string::npos) << copyText;
    EXPECT_EQ(CPosition().GetDescriptions().Get(Library::Lang::English), "");
}

TEST(Position, LimitFlags)
{
    CPosition position;
    position.SetLimit1Flag(true);
    position.SetLimit2Flag(true);
    // The first limit is bit 0 and the second bit 1: 1 + 2 = 3, and 2 remains once the first is
    // cleared.
    EXPECT_EQ(position.GetLimitFlags(), 3);
    position.SetLimit1Flag(false);
    EXPECT_FALSE(position.IsLimit1Set());
    EXPECT_TRUE(position.IsLimit2Set());
    EXPECT_EQ(position.GetLimitFlags(), 2);
}

TEST(Position, ServesChangeKindsOnly)
{
    struct Case
    {
        uint16_t kind;
        bool fills;
    };
    for (const Case c : std::vector<Case>{{1, false}, {2, true}, {4, false}, {8, true}, {16, false}})
    {
        CPosition position = SamplePosition();
        EXPECT_EQ(position.FillRecord(6, c.kind), c.fills) << "kind " << c.kind;
        // The fill has to come first. For kinds 2 and 8 the send then returns false with
        // NoConnection, while for a kind that FillRecord refuses it returns true.
        EXPECT_EQ(position.SendRecord(6, NoConnection, c.kind), !c.fills) << "kind " << c.kind;
    }
}

TEST(Position, AReaderThatNeverFilledSendsNothing)
{
    // Reader 19 is filled by no other test of this program.
    EXPECT_FALSE(SamplePosition().SendRecord(19, NoConnection, 2));
    // Kind 2 is filled for reader 6 in the test above, so here it is the reader number 20 that is
    // refused.
    EXPECT_FALSE(SamplePosition().FillRecord(20, 2));
    EXPECT_FALSE(SamplePosition().SendRecord(20, NoConnection, 2));
}

} // namespace
