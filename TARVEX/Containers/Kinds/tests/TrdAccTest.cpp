// The trade account's text form, its name tables, its comparison and the kinds it serves.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Containers/TrdAcc.h"
#include "DataLogLevelScope.h"

namespace
{
using TS::CTrdAcc;
using TS::Testing::DataLogLevelScope;

// A single filled sample account feeds most of the tests here, which compare its text form or
// change a copy and look at the effect. The text depends on the data log level, so tests that call
// ToDataLog first set the level with a DataLogLevelScope. Name tables, cuts and kinds are checked
// directly on their return values.
constexpr uint32_t NoConnection = 1023;

// Firm use is left at its default. Texts and classes are set out of order on purpose: the full
// text form prints the classes as EQOB|TQBR and the descriptions as de, en, ru.
CTrdAcc SampleAccount()
{
    CTrdAcc account;
    account.SetTrdAccId("L01-00000F00");
    account.SetFirmId("MC0001");
    account.SetBankAccId("BANK1");
    account.SetDepAccId("DEP1");
    account.SetMainTrdAccId("MAIN1");
    account.SetBankIdT0("T0");
    account.SetBankIdTPlus("TPLUS");
    account.SetDepUnitId("UNIT1");
    account.SetType(13);
    account.SetStatus(1);
    account.SetTrdAccType(23);
    account.SetFullCoveredSell(2);
    account.SetDeposit(true);
    account.SetDescription(Library::Lang::Russian, "ru");
    account.SetDescription(Library::Lang::English, "en");
    // A language number cast to the enum gives the account a third description beside the Russian
    // and English ones.
    account.SetDescription(static_cast<Library::Lang>(7), "de");
    account.SetClasses({"TQBR", "EQOB"});
    return account;
}

TEST(TrdAcc, TextFormAtEachDataLogLevel)
{
    struct Case
    {
        uint16_t level;
        CTrdAcc account;
        std::string text;
    };
    // Level 0 prints the whole account, while levels 1 and 2 stop after the first three brackets.
    // Each description adds a bracket of its own after the type, so the sample has 17 brackets and
    // the empty account 14.
    const std::vector<Case> cases = {
        {0, CTrdAcc(), "TrdAcc: [][][][?][][Allowed][][?][][][][][N][]"},
        {1, CTrdAcc(), "TrdAcc: [][][]"},
        {0, SampleAccount(),
         "TrdAcc: "
         "[L01-00000F00][MC0001][EQOB|TQBR][Broker][de][en][ru][BANK1][Suspended][DEP1][CRfT][MAIN1][T0]"
         "[TPLUS][UNIT1][Y][Deposit]"},
        {2, SampleAccount(), "TrdAcc: [L01-00000F00][MC0001][EQOB|TQBR]"},
    };
    for (const Case& c : cases)
    {
        // The level must be set before ToDataLog runs; the scope lasts for one case.
        DataLogLevelScope level(c.level);
        std::string text;
        c.account.ToDataLog(text);
        EXPECT_EQ(text, c.text) << "level " << c.level;
    }
}

TEST(TrdAcc, NameTables)
{
    // The tables are called through a plain function pointer, so one loop can cover all three.
    struct Case
    {
        const std::string& (*table)(uint32_t);
        uint32_t value;
        std::string name;
    };
    // The rows probe the edges and the gaps: type 13 is Broker and 14 is unknown, and account type
    // 11 is a gap between 10 and 12. A number without a name gives "?" and not an error.
    const std::vector<Case> cases = {
        {CTrdAcc::TypeName, 1, "General"},
        {CTrdAcc::TypeName, 4, "Emis"},
        {CTrdAcc::TypeName, 5, "?"},
        {CTrdAcc::TypeName, 6, "?"},
        {CTrdAcc::TypeName, 9, "ClientOf23"},
        {CTrdAcc::TypeName, 10, "?"},
        {CTrdAcc::TypeName, 13, "Broker"},
        {CTrdAcc::TypeName, 14, "?"},
        {CTrdAcc::TrdAccTypeName, 0, "?"},
        {CTrdAcc::TrdAccTypeName, 1, "SACT"},
        {CTrdAcc::TrdAccTypeName, 10, "SF"},
        {CTrdAcc::TrdAccTypeName, 11, "?"},
        {CTrdAcc::TrdAccTypeName, 12, "Client23"},
        {CTrdAcc::TrdAccTypeName, 23, "CRfT"},
        {CTrdAcc::TrdAccTypeName, 24, "?"},
        {CTrdAcc::StatusName, 0, "Allowed"},
        {CTrdAcc::StatusName, 2, "SuspendedForTrading"},
        {CTrdAcc::StatusName, 3, "?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.table(c.value), c.name) << c.value;
    // The texts are built once and kept.
    EXPECT_EQ(&CTrdAcc::TypeName(1), &CTrdAcc::TypeName(1));
}

TEST(TrdAcc, ComparisonLooksAtTheAccountsAttributesButNotItsKeyTypeFlagsOrClasses)
{
    // A row names one change, applies it to a copy of the sample and says whether the copy must
    // still equal the original.
    struct Case
    {
        const char* change;
        std::function<void(CTrdAcc&)> apply;
        bool equal;
    };
    // A row that expects inequality has to set a value the sample does not already hold, such as
    // status 2 against 1 or full covered sell 0 against 2. Of the descriptions only English and
    // Russian count; changing the one for language 7 leaves the accounts equal.
    const std::vector<Case> cases = {
        {"type", [](CTrdAcc& a) { a.SetType(1); }, true},
        {"codes", [](CTrdAcc& a) { a.SetTrdAccId("OTHER"), a.SetFirmId("OTHER"); }, true},
        {"flags", [](CTrdAcc& a) { a.SetEnableGTTOrder(true); }, true},
        {"classes", [](CTrdAcc& a) { a.SetClasses({"X"}); }, true},
        {"third description", [](CTrdAcc& a) { a.SetDescription(static_cast<Library::Lang>(7), "x"); }, true},
        {"kind", [](CTrdAcc& a) { a.SetTrdAccType(1); }, false},
        {"bank account", [](CTrdAcc& a) { a.SetBankAccId("B2"); }, false},
        {"status", [](CTrdAcc& a) { a.SetStatus(2); }, false},
        {"depositary account", [](CTrdAcc& a) { a.SetDepAccId("D2"); }, false},
        {"firm use", [](CTrdAcc& a) { a.SetFirmUse(1); }, false},
        {"main account", [](CTrdAcc& a) { a.SetMainTrdAccId("M2"); }, false},
        {"full covered sell", [](CTrdAcc& a) { a.SetFullCoveredSell(0); }, false},
        {"bank T0", [](CTrdAcc& a) { a.SetBankIdT0("X"); }, false},
        {"bank T+", [](CTrdAcc& a) { a.SetBankIdTPlus("X"); }, false},
        {"depositary unit", [](CTrdAcc& a) { a.SetDepUnitId("X"); }, false},
        {"English description", [](CTrdAcc& a) { a.SetDescription(Library::Lang::English, "x"); }, false},
        {"Russian description", [](CTrdAcc& a) { a.SetDescription(Library::Lang::Russian, "x"); }, false},
    };
    const CTrdAcc base = SampleAccount();
    for (const Case& c : cases)
    {
        CTrdAcc changed(base);
        c.apply(changed);
        EXPECT_EQ(changed == base, c.equal) << c.change;
        // Both operators are checked, so they cannot drift apart.
        EXPECT_EQ(changed != base, !c.equal) << c.change;
    }
}

TEST(TrdAcc, CopyKeepsEveryField)
{
    // Level 0 is needed here: at levels 1 and 2 the texts would agree on three brackets and hide a
    // field lost in the copy.
    DataLogLevelScope level(0);
    const CTrdAcc original = SampleAccount();
    const CTrdAcc copy(original);
    std::string a, b;
    original.ToDataLog(a);
    copy.ToDataLog(b);
    EXPECT_EQ(a, b);
    // Compared separately from the text form.
    EXPECT_EQ(copy.GetFirmUse(), original.GetFirmUse());
}

TEST(TrdAcc, CodesAreCutToTheirFields)
{
    // The first code has 14 characters and keeps 12; the second has 19 and keeps 17.
    CTrdAcc account;
    account.SetTrdAccId("ABCDEFGHIJKLMN");
    account.SetDepUnitId("ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(account.GetTrdAccId(), "ABCDEFGHIJKL");
    EXPECT_EQ(account.GetDepUnitId(), "ABCDEFGHIJKLMNOPQ");
    // Firm use that was not set reads as all ones, not as zero.
    EXPECT_EQ(account.GetFirmUse(), 0xFFFFFFFFu);
}

TEST(TrdAcc, ServesChangeKindsOnly)
{
    struct Case
    {
        uint16_t kind;
        bool fills;
    };
    // For each kind exactly one of the two calls returns true: FillRecord for kinds 2 and 8,
    // SendRecord for 1, 4 and 16.
    for (const Case c : std::vector<Case>{{1, false}, {2, true}, {4, false}, {8, true}, {16, false}})
    {
        // A fresh account for each kind keeps one round from affecting the next.
        CTrdAcc account = SampleAccount();
        EXPECT_EQ(account.FillRecord(5, c.kind), c.fills) << "kind " << c.kind;
        EXPECT_EQ(account.SendRecord(5, NoConnection, c.kind), !c.fills) << "kind " << c.kind;
    }
}

} // namespace
