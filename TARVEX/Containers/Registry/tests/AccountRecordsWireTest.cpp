// What firms, trade accounts, money positions and futures client limits put on the wire: filled and sent
// through the real libzel.so to the simulator, and read back as the simulator decoded them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Containers/Firm.h"
#include "Containers/FutClientLimit.h"
#include "Containers/KeyedContainers.h"
#include "Containers/Position.h"
#include "Containers/ReaderPass.h"
#include "Containers/TrdAcc.h"
#include "testsupport/ZelRecordLoopback.h"
#include "zel/RecordApi.h"

namespace
{
using Record = tsim::ProtocolPeer::Record;
using namespace TS;

// Message ids that the decoded records are compared with, so that a container sending its data as
// another message type is noticed.
constexpr uint16_t FirmMessage = 87;
constexpr uint16_t TrdAccMessage = 196;
constexpr uint16_t PositionMessage = 206;
constexpr uint16_t LimitMessage = 207;

using zel_loopback::As;

class AccountRecordsWire : public zel_loopback::RecordApiLoopback
{
protected:
    // Fills and sends the record for reader 0 and answers the records the simulator decoded for it.
    std::vector<Record> Publish(CData& record, uint16_t kind, size_t expected)
    {
        // Filling comes first because SendRecord gets no data, just the reader whose filled record
        // it is to send. Both are EXPECT checks, as the ASSERT macros return without a value and
        // cannot be used in a method that returns a vector.
        EXPECT_TRUE(record.FillRecord(0, kind));
        EXPECT_TRUE(record.SendRecord(0, handle, kind));
        return Next(expected);
    }
};

// "C0000|C0001|..." codes of five characters.
CFirm::ClassCodes FiveCharacterCodes(int count)
{
    CFirm::ClassCodes codes;
    for (int i = 0; i < count; ++i)
    {
        // Adding 10000 keeps the leading zeros: i = 7 gives 10007, and without its first digit
        // C0007. The codes are distinct up to a count of 10000, since i = 10000 would give C0000
        // again.
        std::string digits = std::to_string(10000 + i); // five digits for i below 90000
        codes.insert("C" + digits.substr(1));
    }
    return codes;
}

size_t CodesIn(const std::string& chunk)
{
    // Codes are counted by their separators, so A|B|C with two bars gives three; an empty chunk is
    // handled apart, as it would otherwise count as one code.
    return chunk.empty() ? 0 : 1 + static_cast<size_t>(std::count(chunk.begin(), chunk.end(), '|'));
}

// The chunk size follows from the 900 character limit checked below: 150 codes of five characters
// and 149 bars take 899, while 151 codes would take 905 and therefore spill into a second record.
TEST_F(AccountRecordsWire, FirmGoesOutAsOneRecordPerChunkOfItsClassCodes)
{
    struct Case
    {
        int codes;
        std::vector<size_t> perRecord; // class codes in each record
    };
    const std::vector<Case> cases = {{0, {0}}, {1, {1}}, {150, {150}}, {151, {150, 1}}, {200, {150, 50}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.codes) + " class codes");
        CFirm firm;
        firm.SetFirmId("FIRM-WITH-LONG-CODE");
        firm.SetName("Broker");
        firm.SetExchange("MOEX");
        firm.SetFCF(true);
        firm.SetClasses(FiveCharacterCodes(c.codes));
        const auto records = Publish(firm, 1, c.perRecord.size());
        ASSERT_EQ(records.size(), c.perRecord.size());
        std::string joined;
        for (size_t i = 0; i < records.size(); ++i)
        {
            EXPECT_EQ(records[i].id, FirmMessage);
            const auto wire = As<ZELF_FIRM_DESC_EX>(records[i]);
            // The 19 character id arrives cut to its first 12, and it is repeated in each chunk's
            // record like the other firm fields.
            EXPECT_STREQ(wire.firmid, "FIRM-WITH-LO");
            EXPECT_STREQ(wire.firm_name, "Broker");
            EXPECT_STREQ(wire.exchange, "MOEX");
            // FCF is the one status setter called here, yet two bits are set, so a new firm
            // already has the other one on; the next test turns OA off to see value 4 alone.
            EXPECT_EQ(wire.status, 3);
            EXPECT_EQ(CodesIn(wire.class_code), c.perRecord[i]) << "record " << i;
            EXPECT_LE(std::strlen(wire.class_code), 900u);
            joined += (joined.empty() || !*wire.class_code ? "" : "|") + std::string(wire.class_code);
        }
        EXPECT_EQ(CodesIn(joined), static_cast<size_t>(c.codes));
    }
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}

TEST_F(AccountRecordsWire, FirmStatusBitTwoAloneIsSentAsFour)
{
    CFirm firm;
    firm.SetOA(false);
    firm.SetStatusBit2(true);
    const auto records = Publish(firm, 2, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(As<ZELF_FIRM_DESC_EX>(records[0]).status, 4);
}

TEST_F(AccountRecordsWire, TradeAccountCarriesItsFieldsWithNumbersCutToSixteenBits)
{
    CTrdAcc account;
    account.SetTrdAccId("L01-00000F00");
    account.SetFirmId("MC0001");
    account.SetBankAccId("BANK1");
    account.SetDepAccId("DEP1");
    account.SetMainTrdAccId("MAIN1");
    account.SetBankIdT0("T0");
    account.SetBankIdTPlus("TPLUS");
    account.SetDepUnitId("DEPUNIT-WITH-18-CH");
    // Wider than the sixteen bits on the wire, so just the low part arrives: 0x10003 becomes 3,
    // and the firm use 0x12345 below becomes 0x2345.
    account.SetType(0x10003);
    account.SetStatus(2);
    account.SetTrdAccType(16);
    account.SetFirmUse(0x12345);
    account.SetFullCoveredSell(1);
    account.SetEnableGTTOrder(true);
    account.SetDescription(Library::Lang::English, "English text");
    account.SetDescription(Library::Lang::Russian, "\xD0\xF3\xF1\xF1\xEA\xE8\xE9");
    // A language other than the two the record is checked for; its text must not end up in
    // description_en or description_ru.
    account.SetDescription(static_cast<Library::Lang>(7), "German text");
    // The wire string lists them sorted, SPBFUT before TQBR, although they are given the other way
    // round here.
    account.SetClasses({"TQBR", "SPBFUT"});

    const auto records = Publish(account, 8, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, TrdAccMessage);
    const auto wire = As<ZELF_TRD_ACC_EX4>(records[0]);
    EXPECT_STREQ(wire.trdaccid, "L01-00000F00");
    EXPECT_STREQ(wire.firmid, "MC0001");
    EXPECT_STREQ(wire.classes, "SPBFUT|TQBR");
    EXPECT_STREQ(wire.bankaccid, "BANK1");
    EXPECT_STREQ(wire.depaccid, "DEP1");
    EXPECT_STREQ(wire.maintrdaccid, "MAIN1");
    EXPECT_STREQ(wire.bankidt0, "T0");
    EXPECT_STREQ(wire.bankidtplus, "TPLUS");
    EXPECT_STREQ(wire.depunitid, "DEPUNIT-WITH-18-C");
    EXPECT_EQ(wire.type, 3);
    EXPECT_EQ(wire.status, 2);
    EXPECT_EQ(wire.trdacctype, 16);
    EXPECT_EQ(wire.firmuse, 0x2345);
    EXPECT_EQ(wire.fullcoveredsell, 1);
    EXPECT_EQ(wire.flags, 2);
    EXPECT_STREQ(wire.description_en, "English text");
    EXPECT_STREQ(wire.description_ru, "\xD0\xF3\xF1\xF1\xEA\xE8\xE9");
}

// A firm use that nobody has set goes out as 0xFFFF, which a receiver can tell from an explicit 0;
// an account without classes sends an empty string.
TEST_F(AccountRecordsWire, NewTradeAccountSendsFirmUseAllOnes)
{
    CTrdAcc account;
    const auto records = Publish(account, 2, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(As<ZELF_TRD_ACC_EX4>(records[0]).firmuse, 0xFFFF);
    EXPECT_STREQ(As<ZELF_TRD_ACC_EX4>(records[0]).classes, "");
}

TEST_F(AccountRecordsWire, PositionCarriesCodesAmountsAndDescriptionsCutToThirty)
{
    // The tag and the bank account are longer than what arrives: EQTVX comes back as its first 4
    // characters, BANK-ACCOUNT-1 as its first 12.
    CPosition position("FIRM1", "SUR", "EQTVX", "BANK-ACCOUNT-1");
    position.SetDescription(Library::Lang::English, std::string(40, 'e'));
    position.SetDescription(Library::Lang::Russian, "\xC4\xE5\xED\xFC\xE3\xE8");
    // Each amount gets its own value, 1.25, 2.25, 3.25 and so on, so two swapped fields cannot
    // pass; quarters are exact in a double.
    double amount = 1.25;
#define TS_SET_AMOUNT(Name, wire)                                                                            \
    position.Set##Name(amount);                                                                              \
    amount += 1;
    TS_POSITION_AMOUNTS(TS_SET_AMOUNT)
#undef TS_SET_AMOUNT

    const auto records = Publish(position, 8, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, PositionMessage);
    const auto wire = As<ZELF_POSITION_EX5>(records[0]);
    EXPECT_STREQ(wire.firmid, "FIRM1");
    EXPECT_STREQ(wire.currcode, "SUR");
    EXPECT_STREQ(wire.tag, "EQTV");
    EXPECT_STREQ(wire.bankaccid, "BANK-ACCOUNT");
    EXPECT_EQ(std::string(wire.description_en), std::string(30, 'e'));
    EXPECT_STREQ(wire.description_ru, "\xC4\xE5\xED\xFC\xE3\xE8");
    // Must start from the same value as the setters did, since both expansions walk the list in
    // the same order and step by 1.
    double expected = 1.25;
#define TS_CHECK_AMOUNT(Name, field)                                                                         \
    EXPECT_DOUBLE_EQ(wire.field, expected) << #field;                                                        \
    expected += 1;
    TS_POSITION_AMOUNTS(TS_CHECK_AMOUNT)
#undef TS_CHECK_AMOUNT
}

// Amounts given as doubles are multiplied by 100 and rounded to whole hundredths, halves away from
// zero: 0.125 gives 12.5 and then 13, -0.125 gives -13, and 7.5 gives 750.
TEST_F(AccountRecordsWire, FuturesClientLimitGoesOutInHundredths)
{
    CFutClientLimit limit;
    limit.SetFirmId("SPBFUT000000X");
    limit.SetTrdAccId("ACC1");
    limit.SetCurrCode("SUR");
    limit.SetLimitType(0xFFFF);
    limit.SetCbpLimit(0.125);
    limit.SetVarMargin(-0.125);
    // The integer setter takes hundredths already, so 4200 arrives as 4200 and is not multiplied
    // again.
    limit.SetCbpPrevLimit(int64_t{4200});
    limit.SetGoPlanned(7.5);
    limit.SetKgo(1.5);
    limit.SetRiskLevel(3);
    limit.SetSetTransId(0x80000000u);
    limit.SetKillTransId(9);

    const auto records = Publish(limit, 2, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, LimitMessage);
    const auto wire = As<ZELF_FCLIENT_LIMIT_EX5>(records[0]);
    EXPECT_STREQ(wire.firmid, "SPBFUT000000");
    EXPECT_STREQ(wire.trdaccid, "ACC1");
    EXPECT_STREQ(wire.currency, "SUR");
    EXPECT_EQ(wire.limit_type, 0xFFFF);
    EXPECT_EQ(wire.cbplimit, 13.0);
    EXPECT_EQ(wire.varmargin, -13.0);
    EXPECT_EQ(wire.cbp_prev_limit, 4200.0);
    EXPECT_EQ(wire.go_planned, 750.0);
    EXPECT_EQ(wire.kgo, 150);
    EXPECT_EQ(wire.risk_level, 3);
    EXPECT_EQ(wire.set_trans_id, 0x80000000u);
    EXPECT_EQ(wire.kill_trans_id, 9u);
    EXPECT_EQ(wire.sessionperiod, 0);
}

TEST_F(AccountRecordsWire, ARefilledReaderRecordCarriesNothingOfThePreviousRecord)
{
    CPosition first("FIRM1", "SUR", "EQTV", "B1");
    first.SetDescription(Library::Lang::English, "first");
    first.SetOpenBal(5);
    CPosition second("FIRM2", "USD", "", "");
    // The decoded answer is dropped; this call is here to leave reader 0's record filled, so that
    // leftovers would show where the second position has empty or zero values.
    Publish(first, 2, 1);
    const auto records = Publish(second, 2, 1);
    ASSERT_EQ(records.size(), 1u);
    const auto wire = As<ZELF_POSITION_EX5>(records[0]);
    EXPECT_STREQ(wire.firmid, "FIRM2");
    EXPECT_STREQ(wire.tag, "");
    EXPECT_STREQ(wire.description_en, "");
    EXPECT_EQ(wire.openbal, 0.0);
}

// The second account does not replace the first: lookup by key finds the newer one, while the pass
// still sends both in the order they were added.
TEST_F(AccountRecordsWire, ReaderPassSendsBothAccountsOfOneKeyAndTheirDataLogLines)
{
    CTrdAccContainer container;
    const uint32_t reader = container.RegisterReader();
    for (const char* bank : {"OLD", "NEW"})
    {
        auto account = std::make_unique<CTrdAcc>();
        account->SetTrdAccId("ACC");
        account->SetFirmId("FIRM");
        account->SetBankAccId(bank);
        container.AddTrdAcc(std::move(account));
    }
    ASSERT_EQ(container.FindTrdAcc("ACC", "FIRM")->GetBankAccId(), "NEW");

    std::vector<std::string> lines;
    ReaderPassHooks hooks;
    hooks.dataLog = [&](const CData&, const std::string& text) { lines.push_back(text); };
    ReaderPassRequest request;
    request.reader = reader;
    request.connection = handle;
    request.packType = 2;
    const ReaderPassResult result = RunReaderPass(container, request, hooks);
    EXPECT_EQ(result.status, ReaderPassStatus::Done);
    EXPECT_EQ(result.sent, 2u);

    const auto records = Arrived(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_STREQ(As<ZELF_TRD_ACC_EX4>(records[0]).bankaccid, "OLD");
    EXPECT_STREQ(As<ZELF_TRD_ACC_EX4>(records[1]).bankaccid, "NEW");
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 can match at the start alone, so this is a prefix test and the rest of
    // the line stays free.
    EXPECT_EQ(lines[0].rfind("TrdAcc: [ACC][FIRM]", 0), 0u) << lines[0];
}

} // namespace
