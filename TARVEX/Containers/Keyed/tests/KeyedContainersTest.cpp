// Keys and lookups of the keyed containers: truncated codes find their records, the newest record of a
// key wins the index while every record stays published, and a clear forgets everything.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Containers/KeyedContainers.h"

namespace
{
using namespace TS;

// Every record of the container in the order the element list holds them.
template <typename C> std::vector<const CData*> Records(const C& container)
{
    std::vector<const CData*> records;
    for (const CContainer::CElement* e = container.GetHead(); e != nullptr; e = e->GetNext())
        records.push_back(e->GetData());
    return records;
}

// The type is not part of the key, so tests use it to tell accounts of the same code and firm
// apart.
std::unique_ptr<CTrdAcc> Account(const std::string& code, const std::string& firm, uint32_t type = 0)
{
    auto account = std::make_unique<CTrdAcc>();
    account->SetTrdAccId(code);
    account->SetFirmId(firm);
    account->SetType(type);
    return account;
}

TEST(ContainerKeys, Order)
{
    // Each pair: (a, b) with a < b and not b < a.
    EXPECT_LT(CTrdAccKey("A1", "F2"), CTrdAccKey("A2", "F1")); // account code first
    EXPECT_LT(CTrdAccKey("A1", "F1"), CTrdAccKey("A1", "F2"));
    EXPECT_LT(CTrdAccKey("A", "Z"), CTrdAccKey("AB", "A"));      // a prefix first
    EXPECT_LT(CTrdAccKey("A\x7F", ""), CTrdAccKey("A\x80", "")); // unsigned bytes
    // The account code is cut to 12 characters, so the 14 of the first key end at L and both keys
    // are equal.
    EXPECT_EQ(CTrdAccKey("ABCDEFGHIJKLMN", "F"), CTrdAccKey("ABCDEFGHIJKL", "F"));

    // Firm, currency, tag and bank account decide in that order. In the first three lines the
    // later fields are ordered the opposite way, so comparing them too early would turn the result
    // round.
    EXPECT_LT(CPositionKey("F1", "USD", "Z", "Z"), CPositionKey("F2", "EUR", "A", "A"));
    EXPECT_LT(CPositionKey("F1", "EUR", "Z", "Z"), CPositionKey("F1", "USD", "A", "A"));
    EXPECT_LT(CPositionKey("F1", "EUR", "A", "Z"), CPositionKey("F1", "EUR", "B", "A"));
    EXPECT_LT(CPositionKey("F1", "EUR", "A", "A"), CPositionKey("F1", "EUR", "A", "B"));
    EXPECT_EQ(CPositionKey("F", "C", "ABCDE", "B"), CPositionKey("F", "C", "ABCD", "B"));

    // The second part compares as a number: 9 comes before 10, where text would put "10" first. It
    // counts only between equal codes, as the next line shows with the largest value against 0.
    EXPECT_LT(CRmPriceRangeKey("SBER", 9), CRmPriceRangeKey("SBER", 10));
    EXPECT_LT(CRmPriceRangeKey("SBER", 0xFFFFFFFF), CRmPriceRangeKey("SBERP", 0));
    EXPECT_LT(CRmPriceRangeKey("A\x7F", 0), CRmPriceRangeKey("A\x80", 0));

    // The constructor takes the firm first, but the order starts with the account: (F2, A1) comes
    // before (F1, A2). The firm decides next and the security last.
    EXPECT_LT(CFutClientPosKey("F2", "A1", "S"), CFutClientPosKey("F1", "A2", "S"));
    EXPECT_FALSE(CFutClientPosKey("F1", "A2", "S") < CFutClientPosKey("F2", "A1", "S"));
    EXPECT_LT(CFutClientPosKey("F1", "A1", "S"), CFutClientPosKey("F2", "A1", "A"));
    EXPECT_LT(CFutClientPosKey("F1", "A1", "S1"), CFutClientPosKey("F1", "A1", "S2"));
}

TEST(ContainerKeys, FixedWidthCodesStopAtTheirFirstZeroByteAndTheirWidth)
{
    // The explicit length 5 carries the zero byte into the string, and the key keeps only "AB" of
    // it. The 15 characters of the currency are cut to 12 and the tag to 4. The string comparisons
    // also rely on a terminator after a code of full width.
    const CPositionKey key(std::string("AB\0CD", 5), "CURRENCY-CODE-X", "TAGXY", "");
    EXPECT_STREQ(key.firmId, "AB");
    EXPECT_STREQ(key.currCode, "CURRENCY-COD");
    EXPECT_STREQ(key.tag, "TAGX");
    EXPECT_STREQ(key.bankAccId, "");
    EXPECT_EQ(CPositionContainer::MakeKey("AB", "CURRENCY-CODE-X", "TAGXY", ""), key);
}

TEST(TrdAccContainer, SecondAccountOfAKeyIsFoundAndBothStayPublished)
{
    CTrdAccContainer container;
    // Registered before the adds, so both accounts are pending for this reader when it asks at the
    // end.
    const uint32_t reader = container.RegisterReader();
    CContainer::CElement* first = container.AddTrdAcc(Account("ACC", "FIRM", 1));
    CContainer::CElement* second = container.AddTrdAcc(Account("ACC", "FIRM", 2));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(container.GetCount(), 2u);
    EXPECT_EQ(container.FindData("ACC", "FIRM"), second);
    ASSERT_NE(container.FindTrdAcc("ACC", "FIRM"), nullptr);
    EXPECT_EQ(container.FindTrdAcc("ACC", "FIRM")->GetType(), 2u);
    EXPECT_EQ(Records(container).size(), 2u);
    // Both elements wait for the reader.
    EXPECT_EQ(container.PopChanged(reader), first->GetId());
    // Taking over the index does not cancel the first account's pending change; the reader gets
    // both, in the order they were added.
    EXPECT_EQ(container.PopChanged(reader), second->GetId());
}

TEST(TrdAccContainer, LookupsCutCodesToTheirWidth)
{
    CTrdAccContainer container;
    container.AddTrdAcc(Account("ABCDEFGHIJKL", "FIRM"));
    struct Case
    {
        std::string code;
        std::string firm;
        bool found;
    };
    // The stored code has exactly 12 characters. A lookup with 14 is cut to the same 12 and hits,
    // while 11 characters are a different code. Letter case and the firm must match as well.
    const std::vector<Case> cases = {
        {"ABCDEFGHIJKL", "FIRM", true},  {"ABCDEFGHIJKLMN", "FIRM", true}, {"ABCDEFGHIJK", "FIRM", false},
        {"abcdefghijkl", "FIRM", false}, {"ABCDEFGHIJKL", "FIRM2", false}, {"ABCDEFGHIJKL", "", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(container.HasTrdAcc(c.code, c.firm), c.found) << c.code << "/" << c.firm;
        EXPECT_EQ(container.FindTrdAcc(c.code, c.firm) != nullptr, c.found) << c.code << "/" << c.firm;
    }
    // A null account is refused without adding an element, so the count stays at the one real
    // account.
    EXPECT_EQ(container.AddTrdAcc(nullptr), nullptr);
    EXPECT_EQ(container.GetCount(), 1u);
}

TEST(PositionContainer, TagIsCutToFourCharacters)
{
    CPositionContainer container;
    CContainer::CElement* element =
        container.AddPosition(std::make_unique<CPosition>("FIRM", "SUR", "ABCD", "BANK"));
    struct Case
    {
        std::string firm, currency, tag, bank;
        bool found;
    };
    // Only the tag is shortened here: ABCDE becomes ABCD and hits, but FIRMX stays a different
    // firm from FIRM. ABC shows that a shorter tag is not taken as a prefix.
    const std::vector<Case> cases = {
        {"FIRM", "SUR", "ABCD", "BANK", true}, {"FIRM", "SUR", "ABCDE", "BANK", true},
        {"FIRM", "SUR", "ABC", "BANK", false}, {"FIRM", "USD", "ABCD", "BANK", false},
        {"FIRM", "SUR", "ABCD", "", false},    {"FIRMX", "SUR", "ABCD", "BANK", false},
    };
    for (const Case& c : cases)
    {
        // The entry lookup gives the element and its typed record together; on a miss both are
        // null, never just one.
        const auto [found, position] = container.FindPositionEntry(c.firm, c.currency, c.tag, c.bank);
        EXPECT_EQ(found != nullptr, c.found) << c.tag;
        EXPECT_EQ(position != nullptr, c.found) << c.tag;
        if (c.found)
        {
            EXPECT_EQ(found, element);
            EXPECT_EQ(position, container.FindPosition(c.firm, c.currency, c.tag, c.bank));
        }
    }
    // A key made beforehand has its tag cut already, so this lookup reaches the same record as the
    // one by separate codes.
    EXPECT_EQ(container.FindPosition(CPositionContainer::MakeKey("FIRM", "SUR", "ABCDE", "BANK")),
              CPositionContainer::RecordOf(element));
}

TEST(PositionContainer, NewestPositionOfAKeyWinsTheIndex)
{
    CPositionContainer container;
    auto older = std::make_unique<CPosition>("F", "SUR", "T", "B");
    // The opening balances 1 and 2 mark which of the two equal keys the lookup returns.
    older->SetOpenBal(1);
    auto newer = std::make_unique<CPosition>("F", "SUR", "T", "B");
    newer->SetOpenBal(2);
    container.AddPosition(std::move(older));
    container.AddPosition(std::move(newer));
    EXPECT_EQ(container.GetCount(), 2u);
    ASSERT_NE(container.FindPosition("F", "SUR", "T", "B"), nullptr);
    EXPECT_EQ(container.FindPosition("F", "SUR", "T", "B")->GetOpenBal(), 2.0);
}

TEST(FirmContainer, FindsByCodeCutToTwelveCharacters)
{
    CFirmContainer container;
    auto firm = std::make_unique<CFirm>();
    // These 13 characters end up under the 12 of "FIRM-CODE-12". The lookup with 16 characters is
    // cut to the same code, whereas the 11 of "FIRM-CODE-1" miss.
    firm->SetFirmId("FIRM-CODE-123");
    CContainer::CElement* element = container.AddFirm(std::move(firm));
    EXPECT_EQ(container.FindData("FIRM-CODE-12"), element);
    EXPECT_EQ(container.FindData("FIRM-CODE-123456"), element);
    EXPECT_TRUE(container.HasFirm("FIRM-CODE-12"));
    EXPECT_FALSE(container.HasFirm("FIRM-CODE-1"));
    EXPECT_EQ(container.FindFirm("FIRM-CODE-12"), CFirmContainer::RecordOf(element));
    EXPECT_EQ(container.AddFirm(nullptr), nullptr);
}

TEST(KeyedContainers, ClearForgetsEveryRecordAndKeepsTheReader)
{
    CPositionContainer positions;
    CTrdAccContainer accounts;
    CFirmContainer firms;
    const uint32_t reader = accounts.RegisterReader();
    positions.AddPosition(std::make_unique<CPosition>("F", "SUR", "T", "B"));
    accounts.AddTrdAcc(Account("A", "F"));
    auto firm = std::make_unique<CFirm>();
    firm->SetFirmId("F");
    firms.AddFirm(std::move(firm));

    positions.Clear();
    accounts.Clear();
    firms.Clear();
    EXPECT_EQ(positions.FindData("F", "SUR", "T", "B"), nullptr);
    EXPECT_EQ(accounts.FindData("A", "F"), nullptr);
    EXPECT_EQ(firms.FindData("F"), nullptr);
    EXPECT_EQ(positions.GetCount() + accounts.GetCount() + firms.GetCount(), 0u);
    EXPECT_EQ(accounts.IndexSize(), 0u);
    // The account added before the clear was never read, and its pending change goes with it, so
    // the reader is not sent to an element that is gone.
    EXPECT_EQ(accounts.PopChanged(reader), NoElementId);

    CContainer::CElement* again = accounts.AddTrdAcc(Account("A", "F"));
    EXPECT_EQ(accounts.FindData("A", "F"), again);
    // The reader registered before the clear needs no second registration to get the new account.
    EXPECT_EQ(accounts.PopChanged(reader), again->GetId());
}

TEST(KeyedContainers, TypedLookupOfAnotherRecordTypeIsNull)
{
    CPositionContainer container;
    // The base class's add accepts a record of another type, so typed access has to check what an
    // element holds. The firm container's RecordOf proves that the firm is really there.
    CContainer::CElement* element = container.AddElement(std::make_unique<CFirm>());
    EXPECT_EQ(CPositionContainer::RecordOf(element), nullptr);
    EXPECT_EQ(CPositionContainer::RecordOf(nullptr), nullptr);
    EXPECT_NE(CFirmContainer::RecordOf(element), nullptr);
}

TEST(KeyedContainers, StandardContainersArePublishedAndOnlyClassesAreNot)
{
    // Asked of newly made containers, so being published does not depend on a record or a reader.
    EXPECT_TRUE(CFirmContainer().IsPublished());
    EXPECT_TRUE(CTrdAccContainer().IsPublished());
    EXPECT_TRUE(CPositionContainer().IsPublished());
}

} // namespace
