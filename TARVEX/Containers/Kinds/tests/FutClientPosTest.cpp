// The futures client position: codes cut to 12 characters, its key, its data-log line per level and
// what the trading server receives for it through libzel.so in change passes only.

#include "Containers/FutClientPos.h"
#include "Containers/Security.h"
#include "DataLogLevelScope.h"

#include "testsupport/ZelRecordLoopback.h"

#include "zel/RecordApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using Record = tsim::ProtocolPeer::Record;

using TS::Testing::DataLogLevelScope;

// A position of firm "FIRM_0123456789" (15 characters), account ACC1, security SiZ6, quantities 1 to 6
// with start net and total net negative.
void FillPosition(TS::CFutClientPos& pos, TS::CSecurity& security)
{
    security.SetSecCode("SiZ6");
    // Fifteen characters, of which the position keeps the first twelve, "FIRM_0123456".
    pos.SetFirmId("FIRM_0123456789");
    pos.SetTrdAccId("ACC1");
    pos.SetSecurity(&security);
    // The six quantities differ in size, so a pair swapped in the log line or in the sent record
    // is noticed; the negative nets check that the sign survives.
    pos.SetStartBuy(1);
    pos.SetStartSell(2);
    pos.SetStartNet(-3);
    pos.SetTodayBuy(4);
    pos.SetTodaySell(5);
    pos.SetTotalNet(-6);
}

class FutClientPosTest : public ::testing::Test
{
protected:
    void SetUp() override { FillPosition(pos, security); }
    // Declared before pos and so destroyed after it, because the position keeps the pointer it is
    // given.
    TS::CSecurity security;
    TS::CFutClientPos pos;
};

TEST_F(FutClientPosTest, CodesAreCutToTwelveAndTheKeyNamesFirmAccountAndSecurity)
{
    EXPECT_EQ(pos.GetFirmId(), "FIRM_0123456");
    EXPECT_EQ(pos.MakeKey(), TS::CFutClientPos::Key("FIRM_0123456", "ACC1", "SiZ6"));
    TS::CSecurity other;
    // A null pointer is ignored and the earlier security stays, whereas another security replaces
    // it.
    pos.SetSecurity(nullptr);
    EXPECT_EQ(pos.GetSecurity(), &security);
    pos.SetSecurity(&other);
    EXPECT_EQ(pos.GetSecurity(), &other);
}

TEST(FutClientPosAlone, WithoutASecurityTheCodeIsEmptyInsteadOfACrash)
{
    TS::CFutClientPos pos;
    EXPECT_EQ(pos.MakeKey(), TS::CFutClientPos::Key("", "", ""));
    std::string text;
    pos.ToDataLog(text);
    // rfind from position 0 is a prefix test: the three codes must be empty, and the numbers after
    // them are left open.
    EXPECT_EQ(text.rfind("FutClientPos: [][][]", 0), 0u);
}

struct LevelCase
{
    uint16_t level;
    const char* expected;
};

class FutClientPosLevels : public FutClientPosTest, public ::testing::WithParamInterface<LevelCase>
{
};

// The line does not follow the order of the setters: after the codes come start net -3, today's
// buy 4 and sell 5, and at level 0 also start sell 2, start buy 1 and total net -6.
TEST_P(FutClientPosLevels, TheDataLogLineHasTheFieldsOfTheLevel)
{
    const DataLogLevelScope scope(GetParam().level);
    std::string text;
    pos.ToDataLog(text);
    EXPECT_EQ(text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FutClientPosLevels,
    ::testing::Values(LevelCase{0, "FutClientPos: [FIRM_0123456][ACC1][SiZ6][-3][4][5][2][1][-6]"},
                      LevelCase{1, "FutClientPos: [FIRM_0123456][ACC1][SiZ6][-3][4][5]"},
                      LevelCase{2, "FutClientPos: [FIRM_0123456][ACC1][SiZ6][-3][4][5]"}));

class FutClientPosAtSimulator : public zel_loopback::RecordApiLoopback
{
protected:
    void SetUp() override
    {
        // This override hides the base class's SetUp, which has to be called explicitly for the
        // loopback to be set up.
        RecordApiLoopback::SetUp();
        FillPosition(pos, security);
    }
    TS::CSecurity security;
    TS::CFutClientPos pos;
};

TEST_F(FutClientPosAtSimulator, FullPassesSendNothingAndChangePassesSendTheWholeRecord)
{
    // In these passes FillRecord reports no record, yet SendRecord returns true: nothing to send
    // is not a failure.
    for (uint16_t pack : {1, 4})
    {
        EXPECT_FALSE(pos.FillRecord(0, pack)) << pack;
        EXPECT_TRUE(pos.SendRecord(0, handle, pack)) << pack;
    }
    for (uint16_t pack : {2, 8})
    {
        ASSERT_TRUE(pos.FillRecord(pack, pack)) << pack;
        ASSERT_TRUE(pos.SendRecord(pack, handle, pack)) << pack;
    }
    // Four passes ran, but just the two of kinds 2 and 8 filled a record, hence two arrivals.
    const auto records = Arrived(2);
    ASSERT_EQ(records.size(), 2u);
    for (const Record& r : records)
    {
        ASSERT_EQ(r.id, 219);
        ZELF_FCLIENT_POS_EX4 sent{};
        // The copy is bounded by the smaller size, so a longer record cannot overrun the structure
        // and a shorter one leaves the rest zero.
        std::memcpy(&sent, r.record.data(), std::min(sizeof sent, r.record.size()));
        EXPECT_STREQ(sent.firmid, "FIRM_0123456");
        EXPECT_STREQ(sent.trdaccid, "ACC1");
        EXPECT_STREQ(sent.seccode, "SiZ6");
        EXPECT_EQ(static_cast<int32_t>(sent.startbuy), 1);
        EXPECT_EQ(static_cast<int32_t>(sent.startsell), 2);
        // The cast makes the comparison signed, so -3 matches whatever the signedness of the
        // field.
        EXPECT_EQ(static_cast<int32_t>(sent.startnet), -3);
        EXPECT_EQ(static_cast<int32_t>(sent.todaybuy), 4);
        EXPECT_EQ(static_cast<int32_t>(sent.todaysell), 5);
        EXPECT_EQ(static_cast<int32_t>(sent.totalnet), -6);
        // FillPosition sets no value for this field or the next, and they must arrive as zero.
        EXPECT_EQ(sent.openbuys, 0u);
        EXPECT_EQ(sent.varmargin, 0.0);
    }
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}

TEST_F(FutClientPosAtSimulator, ASendOnAClosedConnectionFailsThePass)
{
    // The fill must succeed first, so that the false below comes from the send on the wrong
    // handle.
    ASSERT_TRUE(pos.FillRecord(1, 2));
    EXPECT_FALSE(pos.SendRecord(1, handle + 1, 2));
}
} // namespace
