/*
 * Runs futures limit and position records through a whole gate load and checks the rows, the
 * accounts and the log lines that come out. A test fills the fixture's limits and positions, or
 * the raw bytes that replace them, before it calls LoadDataFiles, which writes the files, makes
 * the gate and loads it. Each log watch is made before the load, so that its text holds what the
 * load reports. Rows are then read back from the gate's containers and compared with the records,
 * with rounding, skipped records and cut files covered along the way.
 */
#include "DataFileGateFixture.h"
#include "FuturesRows.h"

#include "Containers/FutClientLimit.h"
#include "Containers/KeyedContainers.h"
#include "Kestrin/KestrinFutClientPos.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using gate_test::DataFileGateFixture;
using testsupport::CountOf;
namespace LoadResult = TS::Kestrin::LoadResult;

// The limit is given in hundredths, as the file holds it: 500.0 here reads back as 500 from
// GetCbpLimitHundredths. Fields not set here keep the plan's defaults until a test sets them.
nygen::FutLimitPlan PlannedLimit(const std::string& firm, const std::string& account, double cbplimit)
{
    nygen::FutLimitPlan plan;
    plan.firmid = firm;
    plan.trdaccid = account;
    plan.currcode = "SUR";
    plan.cbplimit = cbplimit;
    return plan;
}

// Sets just the three codes that identify a position; a test that checks quantities or amounts
// sets them on the returned plan.
nygen::FutPositionPlan PlannedPosition(const std::string& firm, const std::string& account,
                                       const std::string& secCode)
{
    nygen::FutPositionPlan plan;
    plan.firmid = firm;
    plan.trdaccid = account;
    plan.seccode = secCode;
    return plan;
}

// Reads the loaded rows back for the tests. Both helpers go through Global(), so call them after
// LoadDataFiles has made the gate.
class DataFileFutures : public DataFileGateFixture
{
protected:
    std::vector<const TS::CFutClientLimit*> Limits() { return gate_test::FutLimitRows(Global()); }
    std::vector<const TS::Data::CKestrinFutClientPos*> Positions()
    {
        return gate_test::FutPositionRows(Global());
    }
};

// Gives nearly every field a different value, so that a getter wired to a neighbouring field fails
// its check.
TEST_F(DataFileFutures, ALimitTakesEveryFieldAsHundredthsAndItsLimitAsThePreviousOne)
{
    nygen::FutLimitPlan plan = PlannedLimit("MC0001", "SPBFUT0001", 500.0);
    plan.cbp_prev_limit = 42.0; // not read: the limit stands for it
    plan.limit_type = 7;        // no type code has it: taken as the file gives it
    plan.liquidity_coeff = 1.4;
    // The one amount here that is scaled up on the way in: 1.5 becomes 150 hundredths, while
    // liquidity_coeff 1.4 counts as hundredths already and rounds to 1.
    plan.kgo = 1.5;
    plan.cbplused = 250.5;
    // Just under the half, so it must round down to 99; together with 250.5, which gives 251, it
    // rules out both truncation and rounding up.
    plan.cbplplanned = 99.49;
    plan.cbplused_for_positions = 12;
    plan.cbplused_for_orders = 13;
    plan.accruedint = 14;
    plan.ts_comission = 15;
    plan.options_premium = 16;
    // A negative half tells the rounding rules apart: half up gives -17, while rounding away from
    // zero would give -18.
    plan.net_options_value = -17.5;
    plan.real_varmargin = 18;
    plan.varmargin = 19;
    plan.risk_level = 2;
    limits = {plan};
    const testsupport::LogWatch log;
    ASSERT_EQ(LoadDataFiles(), LoadResult::Started) << log.Text();

    const auto found = Limits();
    // Has to stop the test on failure, because the first row is dereferenced next.
    ASSERT_EQ(found.size(), 1u) << log.Text();
    const TS::CFutClientLimit& limit = *found[0];
    EXPECT_EQ(limit.GetFirmId(), "MC0001");
    EXPECT_EQ(limit.GetTrdAccId(), "SPBFUT0001");
    EXPECT_EQ(limit.GetCurrCode(), "SUR");
    EXPECT_EQ(limit.GetLimitType(), 7);
    EXPECT_EQ(limit.GetCbpLimitHundredths(), 500);
    EXPECT_EQ(limit.GetCbpPrevLimitHundredths(), 500);
    EXPECT_EQ(limit.GetLiquidityCoeffHundredths(), 1);
    EXPECT_EQ(limit.GetKgoHundredths(), 150);
    EXPECT_EQ(limit.GetCbplUsedHundredths(), 251); // half up
    EXPECT_EQ(limit.GetCbplPlannedHundredths(), 99);
    EXPECT_EQ(limit.GetCbplUsedForPositionsHundredths(), 12);
    EXPECT_EQ(limit.GetCbplUsedForOrdersHundredths(), 13);
    // This getter answers in whole units and not in hundredths, so the 14 of the file reads as
    // 0.14.
    EXPECT_DOUBLE_EQ(limit.GetAccruedInt(), 0.14);
    EXPECT_EQ(limit.GetTsComissionHundredths(), 15);
    EXPECT_EQ(limit.GetOptionsPremiumHundredths(), 16);
    EXPECT_EQ(limit.GetNetOptionValueHundredths(), -17); // half up, toward plus infinity
    EXPECT_EQ(limit.GetRealVmHundredths(), 18);
    EXPECT_EQ(limit.GetVarMarginHundredths(), 19);
    EXPECT_EQ(limit.GetRiskLevel(), 2u);
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[INFO] Add FutLim: [MC0001][SPBFUT0001][7][SUR]."), 1) << text;
    // The account the limit names is generated for its firm.
    EXPECT_NE(TS::Kestrin::GetTrdAccs(Global())->FindTrdAcc("SPBFUT0001", "MC0001"), nullptr);
}

// The start-of-day inputs differ from today's on purpose: had the loader read them, the row would
// show 3, 4 and -1 in place of 7, 2 and 5.
TEST_F(DataFileFutures, APositionTakesTodaysQuantitiesForTheStartOfDayAndItsAmountsAsTheyAre)
{
    nygen::FutPositionPlan plan = PlannedPosition("MC0001", "SPBFUT0001", "SBER");
    plan.start_buy = 3; // the start-of-day fields are not read
    plan.start_sell = 4;
    plan.start_net = -1;
    plan.today_buy = 7;
    plan.today_sell = 2;
    plan.total_net = 5;
    plan.open_buys = 11;
    plan.open_sells = 12;
    // The two margins lie on either side of the half: 1234.4 rounds to 1234 and 1234.5 to 1235.
    plan.varmargin = 1234.4;
    plan.real_varmargin = 1234.5;
    plan.total_varmargin = -3;
    plan.positionvalue = 100;
    // Kept as a whole number beside a scale taken from the security: 10125 at scale 2 stands for
    // 101.25.
    plan.avrposnprice = 10125;
    plan.cbplplanned = 6;
    plan.premium = 8;
    positions = {plan};
    const testsupport::LogWatch log;
    ASSERT_EQ(LoadDataFiles(), LoadResult::Started) << log.Text();

    const auto found = Positions();
    ASSERT_EQ(found.size(), 1u) << log.Text();
    const TS::Data::CKestrinFutClientPos& position = *found[0];
    EXPECT_EQ(position.GetFirmId(), "MC0001");
    EXPECT_EQ(position.GetTrdAccId(), "SPBFUT0001");
    EXPECT_EQ(position.GetSecCode(), "SBER");
    EXPECT_EQ(position.GetStartBuy(), 7);
    EXPECT_EQ(position.GetTodayBuy(), 7);
    EXPECT_EQ(position.GetStartSell(), 2);
    EXPECT_EQ(position.GetTodaySell(), 2);
    EXPECT_EQ(position.GetStartNet(), 5);
    EXPECT_EQ(position.GetTotalNet(), 5);
    EXPECT_EQ(position.GetOpenBuys(), 11);
    EXPECT_EQ(position.GetOpenSells(), 12);
    EXPECT_EQ(position.GetVarMargin(), 1234);
    EXPECT_EQ(position.GetRealVarMargin(), 1235);
    EXPECT_EQ(position.GetTotalVarMargin(), -3);
    EXPECT_EQ(position.GetPositionValue(), 100);
    EXPECT_EQ(position.GetAvgPosPrice(), 10125);
    EXPECT_EQ(position.GetAvgPosPriceScale(), 2); // the price scale of SBER
    EXPECT_EQ(position.GetPlannedAmount(), 6);
    EXPECT_EQ(position.GetPremium(), 8);
    EXPECT_EQ(CountOf(log.Text(), "[INFO] Add FutPos: [SBER][SPBFUT0001][MC0001]."), 1) << log.Text();
    EXPECT_NE(TS::Kestrin::GetTrdAccs(Global())->FindTrdAcc("SPBFUT0001", "MC0001"), nullptr);
}

// Records the gate cannot take are each reported and skipped; the walk goes on with the next one.
TEST_F(DataFileFutures, RecordsOfUnknownFirmsSecuritiesOrWithoutAnAccountAreSkipped)
{
    // 1e300 is finite but far beyond the range of a 64-bit integer, so it cannot be converted to
    // hundredths.
    nygen::FutLimitPlan huge = PlannedLimit("MC0001", "SPBFUT0003", 1.0);
    huge.varmargin = 1e300;
    // NaN answers false to every ordered comparison, so it exercises a different case from a value
    // that is merely too large.
    nygen::FutLimitPlan notANumber = PlannedLimit("MC0001", "SPBFUT0004", 1.0);
    notANumber.kgo = std::numeric_limits<double>::quiet_NaN();
    // The order matters: the messages below name records by position, counted from 1, and the good
    // record comes last to show that the walk passed all four bad ones.
    limits = {PlannedLimit("NOFIRM", "SPBFUT0001", 1.0), PlannedLimit("MC0001", "", 2.0), huge, notANumber,
              PlannedLimit("MC0001", "SPBFUT0002", 3.0)};
    nygen::FutPositionPlan price = PlannedPosition("MC0001", "SPBFUT0005", "SBER");
    price.avrposnprice = std::numeric_limits<double>::infinity();
    positions = {PlannedPosition("NOFIRM", "SPBFUT0001", "SBER"),
                 PlannedPosition("MC0001", "SPBFUT0001", "NOSUCH"), PlannedPosition("MC0001", "", "SBER"),
                 price, PlannedPosition("MC0001", "SPBFUT0002", "GAZP")};
    const testsupport::LogWatch log;
    ASSERT_EQ(LoadDataFiles(), LoadResult::Started);

    const std::string text = log.Text();
    const std::string limitsFile = "File [" + dir / "flimit.ny" + "] record ";
    const std::string positionsFile = "File [" + dir / "fclipos.ny" + "] record ";
    // The texts for numeric fields stop at the opening bracket, so the test does not depend on how
    // the number is printed.
    const std::string expected[] = {
        "[CRITICAL] Unknown FutLim firm [NOFIRM].",
        limitsFile + "2: the limit of firm [MC0001] has no trade account (trdaccid); the record is skipped.",
        limitsFile + "3: the limit's varmargin [",
        limitsFile + "4: the limit's kgo [",
        "[CRITICAL] Unknown FutPos firm [NOFIRM].",
        "[CRITICAL] Unknown FutPos security [NOSUCH].",
        positionsFile + "3: the position of firm [MC0001] in [SBER] has no trade account (trdaccid)",
        positionsFile + "4: the position's avrposnprice [",
    };
    // Exactly one match each: a record neither goes unreported nor is reported twice.
    for (const std::string& line : expected)
        EXPECT_EQ(CountOf(text, line), 1) << line << "\n" << text;
    const auto found = Limits();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->GetTrdAccId(), "SPBFUT0002");
    const auto held = Positions();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]->GetSecCode(), "GAZP");
    // GAZP has price scale 0 in the class file, so the scale follows the security and is not a
    // fixed 2.
    EXPECT_EQ(held[0]->GetAvgPosPriceScale(), 0);
    // Eight records were skipped, yet no warning about the futures fill itself may appear.
    EXPECT_EQ(CountOf(text, "[WARNING] Fill future"), 0) << text;
}

// A file the server left cut inside a record: the whole records before the cut are taken, the piece is
// reported with the file and the record it belongs to.
TEST_F(DataFileFutures, AFileCutInsideARecordKeepsTheWholeRecordsAndNamesThePiece)
{
    // Two whole records and then 100 filler bytes, fewer than the 216 a record takes, so the cut
    // falls in record 3.
    limitBytes =
        nygen::FutLimitsBytes({PlannedLimit("MC0001", "A1", 1.0), PlannedLimit("MC0001", "A2", 2.0)}) +
        std::string(100, '\x7f');
    // One record of 168 bytes cut to its first 160, so the file holds no whole record and no
    // position may come out of it.
    positionBytes = nygen::FutPositionsBytes({PlannedPosition("MC0001", "A1", "SBER")}).substr(0, 160);
    const testsupport::LogWatch log;
    ASSERT_EQ(LoadDataFiles(), LoadResult::Started);

    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "File [" + dir / "flimit.ny" +
                                "] ends 100 bytes into record 3 of 216 bytes; the piece is not read."),
              1)
        << text;
    EXPECT_EQ(CountOf(text, "File [" + dir / "fclipos.ny" +
                                "] ends 160 bytes into record 1 of 168 bytes; the piece is not read."),
              1)
        << text;
    EXPECT_EQ(Limits().size(), 2u);
    EXPECT_EQ(Positions().size(), 0u);
}

// Turning generation off affects the accounts alone: the limit and the position are still loaded,
// though the accounts they name are not found.
TEST_F(DataFileFutures, WithoutAccountGenerationNoAccountIsAdded)
{
    // Must be set before the load, which passes it on when it makes the gate.
    futOpt = testsupport::IniText().Section("General").Key("AutoGenerateAccounts", "0").Text();
    limits = {PlannedLimit("MC0001", "SPBFUT0001", 1.0)};
    positions = {PlannedPosition("MC0001", "SPBFUT0002", "SBER")};
    ASSERT_EQ(LoadDataFiles(), LoadResult::Started);

    EXPECT_EQ(Limits().size(), 1u);
    EXPECT_EQ(Positions().size(), 1u);
    EXPECT_EQ(TS::Kestrin::GetTrdAccs(Global())->FindTrdAcc("SPBFUT0001", "MC0001"), nullptr);
    EXPECT_EQ(TS::Kestrin::GetTrdAccs(Global())->FindTrdAcc("SPBFUT0002", "MC0001"), nullptr);
}

// A firm code is the file's text: its control bytes reach the log escaped, on the warning's own line.
TEST_F(DataFileFutures, FirmCodesWithControlBytesAreLoggedEscaped)
{
    limits = {PlannedLimit("NO\r\nFIRM", "SPBFUT0001", 1.0)};
    // The adjacent literals join into X, the escape byte 0x1B and [2J, a sequence that would clear
    // a terminal showing the log unescaped.
    positions = {PlannedPosition("X\x1B"
                                 "[2J",
                                 "SPBFUT0001", "SBER")};
    const testsupport::LogWatch log;
    ASSERT_EQ(LoadDataFiles(), LoadResult::Started);

    const std::string text = log.Text();
    // The doubled backslashes match a literal backslash and letter in the log, not the control
    // bytes themselves.
    EXPECT_EQ(CountOf(text, "[CRITICAL] Unknown FutLim firm [NO\\r\\nFIRM]."), 1) << text;
    EXPECT_EQ(CountOf(text, "[CRITICAL] Unknown FutPos firm [X\\x1B[2J]."), 1) << text;
    // A raw line break before FIRM would mean the code had split the warning across two lines.
    EXPECT_EQ(CountOf(text, "\r\nFIRM"), 0) << text;
}
} // namespace
