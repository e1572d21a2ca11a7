// A security container whose writers mark every change (SetChangesMarked): a fill reads the values only
// of securities marked since the reader's last fill, and still sends only what differs from what that
// reader was last sent; each reader keeps its own state, a description fill sends everything, and a
// description that changed kind is filled again.

#include "Containers/Class.h"
#include "Containers/Security.h"
#include "Containers/SecurityContainer.h"

#include "zel/WireRecords.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using TS::CSecurity;
using TS::PackType::ChangeKind1;
using TS::PackType::FullKind1;

// What one fill of a reader's current-parameters record gave.
struct Filled
{
    bool any = false;
    std::vector<int> present;
    uint32_t lots = 0;
    std::string code;
};

// Two securities of a class with the lot size (integer) and the strike (double) as parameters: SBER
// added before the container was told that its changes are marked, LKOH after.
class SecurityChangeMarks : public ::testing::Test
{
protected:
    SecurityChangeMarks()
    {
        cls.SetClassCode("TQBR");
        cls.SetKind(1);
        cls.GetParDescs().emplace_back("lotsize");
        TS::Data::CParameter strike("strike");
        strike.flags = 1; // double
        cls.GetParDescs().push_back(strike);
        sber = Add("SBER");
        container.SetChangesMarked();
        lkoh = Add("LKOH");
        for (uint32_t& reader : readers)
            reader = container.RegisterReader();
    }

    std::pair<CSecurity*, uint64_t> Add(const std::string& code)
    {
        auto security = std::make_unique<CSecurity>();
        security->SetClass(&cls);
        security->SetSecCode(code);
        security->SetScale(2);
        security->SetLotSize(10);
        security->SetStrike(1.5);
        CSecurity* raw = security.get();
        return {raw, container.AddSecurity(security)->GetId()};
    }
    // Changes the lot size and marks the security changed, as a writer does.
    void Change(const std::pair<CSecurity*, uint64_t>& security, int lots)
    {
        security.first->SetLotSize(lots);
        container.MarkChanged(security.second);
    }
    static Filled Fill(uint32_t reader, CSecurity* security, uint16_t packType = ChangeKind1)
    {
        Filled filled;
        filled.any = security->FillRecord(reader, packType);
        const sCurrentParams& record = *CSecurity::GetCurrentParams(reader);
        for (int i = 0; i < 128; ++i)
            if (record.mask[i / 8] & (1u << (i % 8)))
                filled.present.push_back(i);
        filled.lots = record.ldata[0];
        filled.code = record.sec_code;
        return filled;
    }
    // The description, then the first values, for the reader.
    static void Describe(uint32_t reader, CSecurity* security)
    {
        ASSERT_TRUE(security->FillRecord(reader, FullKind1));
        ASSERT_EQ(Fill(reader, security).present, (std::vector<int>{0, 1}));
    }

    TS::CClass cls;
    TS::CSecurityContainer container{0};
    std::pair<CSecurity*, uint64_t> sber;
    std::pair<CSecurity*, uint64_t> lkoh;
    uint32_t readers[2] = {};
};

TEST_F(SecurityChangeMarks, OnlyMarkedValuesAreReadAndOnlyChangedOnesSent)
{
    for (const auto& security : {sber, lkoh})
    {
        SCOPED_TRACE(security.first->GetSecCode());
        const uint32_t reader = readers[0];
        Describe(reader, security.first);
        ASSERT_TRUE(security.first->GetParContainer()->TracksChangesByMarks());

        // A change left unmarked is not read; the record then carries nothing, not the last fill's.
        security.first->SetLotSize(11);
        Filled filled = Fill(reader, security.first);
        EXPECT_FALSE(filled.any);
        EXPECT_TRUE(filled.present.empty());
        EXPECT_EQ(filled.code, "");

        // Marked, it goes out with the value it has then.
        Change(security, 12);
        filled = Fill(reader, security.first);
        EXPECT_TRUE(filled.any);
        EXPECT_EQ(filled.present, (std::vector<int>{0}));
        EXPECT_EQ(filled.lots, 12u);
        EXPECT_EQ(filled.code, security.first->GetSecCode());

        // Changed and changed back, marked both times: the values are what the reader has.
        Change(security, 13);
        Change(security, 12);
        EXPECT_FALSE(Fill(reader, security.first).any);
        EXPECT_FALSE(Fill(reader, security.first).any);
    }
}

TEST_F(SecurityChangeMarks, EachReaderKeepsItsOwnMarks)
{
    for (uint32_t reader : readers)
        Describe(reader, sber.first);
    Change(sber, 20);
    const Filled first = Fill(readers[0], sber.first);
    EXPECT_EQ(first.present, (std::vector<int>{0}));
    EXPECT_EQ(first.lots, 20u);
    // The first reader's fill leaves the second reader's mark.
    const Filled second = Fill(readers[1], sber.first);
    EXPECT_EQ(second.present, (std::vector<int>{0}));
    EXPECT_EQ(second.lots, 20u);
    for (uint32_t reader : readers)
        EXPECT_FALSE(Fill(reader, sber.first).any) << reader;
}

TEST_F(SecurityChangeMarks, ADescriptionFilledAfterTheChangesSendsEveryValue)
{
    Describe(readers[0], sber.first);
    Change(sber, 30);
    ASSERT_TRUE(Fill(readers[0], sber.first).any);
    // A reader described only now gets every value, unmarked since.
    ASSERT_TRUE(sber.first->FillRecord(readers[1], FullKind1));
    const Filled late = Fill(readers[1], sber.first);
    EXPECT_EQ(late.present, (std::vector<int>{0, 1}));
    EXPECT_EQ(late.lots, 30u);
    // So does the first reader described again, nothing marked.
    ASSERT_TRUE(sber.first->FillRecord(readers[0], FullKind1));
    EXPECT_EQ(Fill(readers[0], sber.first).present, (std::vector<int>{0, 1}));
    EXPECT_FALSE(Fill(readers[0], sber.first).any);
}

// A security the reader no longer knows is filled whole in one call (its description and its values): the
// values go out all, none marked since the reader's last fill, and the next fill has nothing.
TEST_F(SecurityChangeMarks, ASecurityNewToTheReaderGoesOutWithEveryValue)
{
    for (const auto& security : {sber, lkoh})
    {
        SCOPED_TRACE(security.first->GetSecCode());
        const uint32_t reader = readers[0];
        Describe(reader, security.first);
        ASSERT_FALSE(Fill(reader, security.first).any);
        security.first->ResetDescriptionState();
        security.first->SetSendable(true);
        ASSERT_FALSE(security.first->IsKnownTo(reader));
        const Filled whole = Fill(reader, security.first, FullKind1);
        EXPECT_TRUE(whole.any);
        EXPECT_EQ(whole.present, (std::vector<int>{0, 1}));
        EXPECT_EQ(whole.lots, 10u);
        EXPECT_EQ(whole.code, security.first->GetSecCode());
        // Sent, as the pass marks it: known again, with nothing left to fill.
        security.first->MarkSent(reader);
        EXPECT_FALSE(Fill(reader, security.first).any);
    }
}

// One pass takes SBER, then LKOH; the writer changes both between the two fills.
TEST_F(SecurityChangeMarks, AChangeMadeDuringAPassGoesOutWithTheNextFillOfEachSecurity)
{
    const uint32_t reader = readers[0];
    Describe(reader, sber.first);
    Describe(reader, lkoh.first);

    EXPECT_FALSE(Fill(reader, sber.first).any);
    Change(sber, 40);
    Change(lkoh, 41);
    const Filled later = Fill(reader, lkoh.first);
    EXPECT_EQ(later.present, (std::vector<int>{0}));
    EXPECT_EQ(later.lots, 41u);

    // The next pass: SBER's change, LKOH nothing more.
    const Filled next = Fill(reader, sber.first);
    EXPECT_EQ(next.present, (std::vector<int>{0}));
    EXPECT_EQ(next.lots, 40u);
    EXPECT_FALSE(Fill(reader, lkoh.first).any);
}

// The strike's description turns integer, bound to the lot size's value, with no security marked.
TEST_F(SecurityChangeMarks, ADescriptionThatTurnedIntegerIsFilledAgain)
{
    const uint32_t reader = readers[0];
    Describe(reader, sber.first);
    TS::Data::CParameter& strike = cls.GetParDescs()[1];
    const TS::Data::CParameter& lots = cls.GetParDescs()[0];
    ASSERT_FALSE(lots.GetSendPosition().IsNull());
    strike.flags = 0;
    strike.SetSendPosition(lots.GetSendPosition().Value());

    const Filled filled = Fill(reader, sber.first);
    EXPECT_TRUE(filled.any);
    EXPECT_EQ(filled.present, (std::vector<int>{1}));
    EXPECT_EQ(CSecurity::GetCurrentParams(reader)->ldata[1], 10u);
    EXPECT_FALSE(Fill(reader, sber.first).any);
}
} // namespace
