// Futures client limits and positions from their CSV files, through a full CSV-mode load: the columns,
// the hundredths and price scales, the firm, security and limit-type checks, and the rows kept.

#include "FuturesRows.h"
#include "LoaderFixture.h"

#include "Kestrin/KestrinFutClientPos.h"

#include "Containers/FutClientLimit.h"
#include "Containers/WireBuffers.h"

#include "zel/RecordApi.h"

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using loaders_test::BaseSettings;
using loaders_test::LoaderFixture;
using testsupport::CountOf;
namespace LoadResult = TS::Kestrin::LoadResult;

using LimitRecords = TS::CWireBuffers<sFClientLimitEx5, &new_sFClientLimitEx5, &zero_sFClientLimitEx5>;
using PositionRecords = TS::CWireBuffers<sFClientPosEx4, &new_sFClientPosEx4, &zero_sFClientPosEx4>;
// The reader slot the tests fill wire records for.
constexpr uint32_t Reader = 19;

// Firms F1 and F2 are declared here and F9 is not, so a row of F9 is a row of an unknown firm.
// Only F1 has an account, ACC1; another account that a row names, such as ACC9 or ACC7, can exist
// after a load only if the load generated it.
testsupport::IniText FirmSettings()
{
    testsupport::IniText ini = BaseSettings();
    ini.Section("Firms").Key("F1", "FUT").Key("F2", "FUT");
    ini.Section("F1").Key("ACC1", "FUT");
    return ini;
}

// The security file is the same for every test and is written in SetUp. A test then writes its own
// futlim.csv or futpos.csv, calls Load and reads the kept rows back from Global().
class CsvFutures : public LoaderFixture
{
protected:
    // RIH6 has the price scale 2 and SIH6 the scale 0, so one price text gives different
    // mantissas. The code SIH6 is listed twice, in FUT and then in EQ; the order matters, because
    // a position row names a code without a class and the look-up gives the one added first.
    void SetUp() override
    {
        LoaderFixture::SetUp();
        dir.Write("export.csv", "CLASS_CODE;CODE;SHORTNAME;LOTSIZE;SEC_SCALE;SEC_FACE_VALUE;SEC_FACE_UNIT\n"
                                "FUT;RIH6;S;1;2;1;RUB\nFUT;SIH6;S;1;0;1;RUB\nEQ;SIH6;S;1;0;1;RUB\n");
    }

    // The rows come in the order of the accepted lines, which the tests rely on when they index
    // them. A test that loads twice calls this again after each Load.
    std::vector<const TS::CFutClientLimit*> Limits() { return gate_test::FutLimitRows(Global()); }
    std::vector<const TS::Data::CKestrinFutClientPos*> Positions()
    {
        return gate_test::FutPositionRows(Global());
    }
};

TEST_F(CsvFutures, LimitsColumnsInHundredthsAndTheChecksOfEachRow)
{
    dir.Write(
        "futlim.csv",
        "FIRMID;TRDACCID;CURRCODE;LIMIT_TYPE;CBPLIMIT;KGO;LIQUIDITY_COEFF;VARMARGIN;RISKLEVEL;GO_PLANNED\r\n"
        "F1;ACC1;SUR;money;1234,56;1,5;0.5;-2,005;;10\r\n"
        "F1;ACC9;SUR;\xea\xee\xeb\xeb\xe0\xf2\xe5\xf0\xe0\xeb;1;;;;;\r\n" // "коллатерал": upper-cased in 1251
        "F9;ACC1;SUR;MONEY;1;;;;;\r\n"
        ";ACC1;SUR;MONEY;1;;;;;\r\n"
        "F1;ACC1;SUR;CREDIT;1;;;;;\r\n"
        "F1;ACC1;SUR;MONEY;1e999;;;;;\r\n"
        "F1;ACC1;SUR;MONEY;1234,56;1,5;0.5;-2,005;;10");
    // The watch is made before Load so that its text holds the messages of that load.
    const testsupport::LogWatch log;
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    const std::string text = log.Text();
    const std::vector<const TS::CFutClientLimit*> limits = Limits();
    ASSERT_EQ(limits.size(), 3u) << "two identical rows give two records";
    const TS::CFutClientLimit& first = *limits[0];
    EXPECT_EQ(first.GetFirmId(), "F1");
    EXPECT_EQ(first.GetTrdAccId(), "ACC1");
    EXPECT_EQ(first.GetCurrCode(), "SUR");
    EXPECT_EQ(first.GetLimitType(), 0);
    // Amounts are kept as whole hundredths: 1234,56 becomes 123456, 1,5 becomes 150 and 0.5
    // becomes 50.
    EXPECT_EQ(first.GetCbpLimitHundredths(), 123456);
    EXPECT_EQ(first.GetKgoHundredths(), 150);
    EXPECT_EQ(first.GetLiquidityCoeffHundredths(), 50);
    EXPECT_EQ(first.GetVarMarginHundredths(), -201) << "half away from zero";
    // This file has no CBP_PREV_LIMIT column, and an absent column reads as 0.
    EXPECT_EQ(first.GetCbpPrevLimitHundredths(), 0);
    EXPECT_EQ(limits[1]->GetLimitType(), 5);
    EXPECT_EQ(limits[2]->GetCbpLimitHundredths(), 123456);
    // An unknown firm or type is logged as critical with the offending text alone; an empty cell
    // shows as empty brackets. A number out of range is a warning that names the file, line and
    // column.
    EXPECT_EQ(CountOf(text, "[CRITICAL] Unknown FutLim firm [F9]."), 1);
    EXPECT_EQ(CountOf(text, "[CRITICAL] Unknown FutLim firm []."), 1);
    EXPECT_EQ(CountOf(text, "[CRITICAL] Unknown FutLim type [CREDIT]."), 1);
    EXPECT_EQ(
        CountOf(text, "[WARNING] File [" + dir / "futlim.csv" +
                          "] line 7: the number [1e999] of column [CBPLIMIT] is out of range; the row is "
                          "skipped."),
        1);
    EXPECT_EQ(CountOf(text, "[INFO] Add FutLim: [F1][ACC1][0][SUR]."), 2);
    // The number logged is the column's index in the header counted from 0: FIRMID, TRDACCID,
    // CURRCODE and LIMIT_TYPE take 0 to 3, so CBPLIMIT is 4.
    EXPECT_EQ(CountOf(text, "[INFO] Future Limit Parameter [CBPLIMIT]=4."), 1);
    // The accepted row's unknown account was generated for its firm.
    EXPECT_TRUE(TS::Kestrin::GetTrdAccs(Global())->HasTrdAcc("ACC9", "F1"));
}

TEST_F(CsvFutures, EveryLimitColumnReachesTheWireRecordInHundredths)
{
    // Every amount differs from the others, so two columns swapped on the way to the record would
    // show. The columns also stand in another order than in the test above, which works because
    // they are found by name.
    dir.Write(
        "futlim.csv",
        "FIRMID;TRDACCID;CURRCODE;LIMIT_TYPE;LIQUIDITY_COEFF;KGO;CBP_PREV_LIMIT;CBPLIMIT;CBPLPLANNED;"
        "CBPLUSED;CBPLUSED_FOR_POSITIONS;ACCRUEDINT;TS_COMISSION;OPTIONS_PREMIUM;NET_OPTIONS_VALUE;"
        "REAL_VARMARGIN;VARMARGIN;RISKLEVEL;GO_PLANNED;GO_WITHOUT_ORDERS;INDICATIVE_VARMARGIN\n"
        "F1;ACC1;SUR;\xea\xee\xeb\xeb\xe0\xf2\xe5\xf0\xe0\xeb;0,5;1,5;1,01;2,02;3,03;4,04;5,05;6,06;7,07;"
        "8,08;9,09;10,1;-11,11;\xca\xd1\xd3\xd0;12,12;13,13;14,14\n"); // "коллатерал", "КСУР"
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    ASSERT_EQ(Limits().size(), 1u);
    // FillRecord is not a const method while Limits gives const pointers, hence the cast.
    TS::CFutClientLimit& limit = const_cast<TS::CFutClientLimit&>(*Limits()[0]);
    // FillRecord writes into the buffer of the slot Reader and Get returns that buffer, so the
    // fill has to come before the checks.
    ASSERT_TRUE(limit.FillRecord(Reader, 2));
    const sFClientLimitEx5& wire = *LimitRecords::Get(Reader);
    EXPECT_STREQ(wire.firmid, "F1");
    EXPECT_STREQ(wire.trdaccid, "ACC1");
    EXPECT_STREQ(wire.currency, "SUR");
    EXPECT_EQ(wire.limit_type, 5);
    // The floating-point fields carry hundredths too, not currency units: 0,5 arrives as 50.0 and
    // 10,1 as 1010.0. They are whole numbers, so comparing them for equality is exact.
    EXPECT_EQ(wire.liquidity_coeff, 50.0);
    EXPECT_EQ(wire.kgo, 150);
    EXPECT_EQ(wire.cbp_prev_limit, 101.0);
    EXPECT_EQ(wire.cbplimit, 202.0);
    EXPECT_EQ(wire.cbplplanned, 303.0);
    EXPECT_EQ(wire.cbplused, 404.0);
    EXPECT_EQ(wire.cbplused_for_positions, 505.0);
    EXPECT_EQ(wire.accruedint, 606.0);
    EXPECT_EQ(wire.ts_comission, 707.0);
    EXPECT_EQ(wire.options_premium, 808.0);
    EXPECT_EQ(wire.net_option_value, 909.0);
    EXPECT_EQ(wire.real_vm, 1010.0);
    EXPECT_EQ(wire.varmargin, -1111.0);
    // The risk level is a word in the file and a number on the wire; this word gives 2.
    EXPECT_EQ(wire.risk_level, 2);
    EXPECT_EQ(wire.go_planned, 1212.0);
    EXPECT_EQ(wire.go_without_orders, 1313.0);
    EXPECT_EQ(wire.indicative_varmargin, 1414.0);
    EXPECT_EQ(wire.cbplused_for_orders, 0.0) << "the file has no column for it";
}

TEST_F(CsvFutures, WithoutAutoGeneratedAccountsTheFuturesFilesAddNoAccount)
{
    // This replaces the whole foparams.data, so the common futures and options settings are
    // written again after the switch.
    dir.Write("desc/foparams.data", "[General]\nAutoGenerateAccounts=0\n" + loaders_test::FutOptSettings());
    // Neither account is in the settings. The files also show which columns a row can do without:
    // the limit has no currency or type, the position no quantities.
    dir.Write("futlim.csv", "FIRMID;TRDACCID;CBPLIMIT\nF1;NEWLIM;1\n");
    dir.Write("futpos.csv", "FIRMID;SECCODE;TRDACCID\nF1;RIH6;NEWPOS\n");
    const testsupport::LogWatch log;
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    EXPECT_FALSE(gate->IsAutoGenerateAccounts());
    // With generation off the rows are still kept; only their accounts are not created.
    EXPECT_EQ(Limits().size(), 1u);
    EXPECT_EQ(Positions().size(), 1u);
    EXPECT_EQ(TS::Kestrin::GetTrdAccs(Global())->GetCount(), 1u) << "only ACC1 of the settings";
    EXPECT_EQ(CountOf(log.Text(), "Add auto-generated TrdAcc"), 0);
}

TEST_F(CsvFutures, LimitsWithoutFirmOrTypeColumnsAndAMissingFile)
{
    // Without a FIRMID column each row reads an empty firm and is refused, hence one message for
    // each of the two rows.
    dir.Write("futlim.csv", "TRDACCID;CBPLIMIT\nACC1;1\nACC2;2\n");
    const testsupport::LogWatch log;
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    EXPECT_EQ(CountOf(log.Text(), "[CRITICAL] Unknown FutLim firm []."), 2);
    EXPECT_TRUE(Limits().empty());

    // The file is overwritten and loaded again in the same test. F2 is accepted because the
    // settings declare it, though it has no account there.
    dir.Write("futlim.csv", "FIRMID;TRDACCID;CBPLIMIT\nF1;A1;1\nF2;A2;2");
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    ASSERT_EQ(Limits().size(), 2u);
    EXPECT_EQ(Limits()[1]->GetLimitType(), 0) << "without the column every type is 0";

    std::filesystem::remove(dir / "futlim.csv");
    const testsupport::LogWatch missing;
    // A missing limits file is logged as an error and a warning, yet the load itself still reports
    // Started.
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    EXPECT_EQ(CountOf(missing.Text(), "[ERROR] Unable to open file [" + dir / "futlim.csv" + "]."), 1);
    EXPECT_EQ(CountOf(missing.Text(), "[WARNING] Fill future limits failed!"), 1);
}

TEST_F(CsvFutures, PositionsColumnsScalesAndChecks)
{
    dir.Write(
        "futpos.csv",
        "FIRMID;SECCODE;TRDACCID;START_BUY;START_SELL;START_NET;TODAY_BUY;TODAY_SELL;TOTAL_NET;OPEN_BUYS;"
        "OPEN_SELLS;VARMARGIN;REAL_VARMARGIN;TOTAL_VARMARGIN;POSITIONVALUE;CBPLPLANNED;AVRPOSNPRICE;PREMIUM\n"
        "F1;RIH6;ACC7;1;2;-3;4;5;6x;7;8;12,34;1;2;3;4;101,25;0,005\n"
        "F1;SIH6;ACC1;;;;;;;;;;;;;;101,25;\n"
        "F9;RIH6;ACC1\n"
        "F1;LKOH;ACC1\n"
        "F1;RIH6;ACC7;9");
    const testsupport::LogWatch log;
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    const std::string text = log.Text();
    const auto positions = Positions();
    ASSERT_EQ(positions.size(), 3u);
    const TS::Data::CKestrinFutClientPos& p = *positions[0];
    EXPECT_EQ(p.GetSecCode(), "RIH6");
    EXPECT_EQ(p.GetTrdAccId(), "ACC7");
    EXPECT_EQ(p.GetStartBuy(), 1);
    EXPECT_EQ(p.GetStartNet(), -3);
    EXPECT_EQ(p.GetTotalNet(), 6);
    EXPECT_EQ(p.GetOpenBuys(), 7);
    EXPECT_EQ(p.GetOpenSells(), 8);
    EXPECT_EQ(p.GetVarMargin(), 1234);
    // Amounts are scaled even when written without decimals: 1 becomes 100 and CBPLPLANNED 4
    // becomes 400. Quantities are left as they are.
    EXPECT_EQ(p.GetRealVarMargin(), 100);
    EXPECT_EQ(p.GetPlannedAmount(), 400);
    EXPECT_EQ(p.GetPremium(), 1) << "0.005 rounds half away from zero to 1 hundredth";
    // The average price uses the scale of the security, not fixed hundredths: 101,25 at the scale
    // 2 of RIH6 is 10125.
    EXPECT_EQ(p.GetAvgPosPrice(), 10125);
    EXPECT_EQ(p.GetAvgPosPriceScale(), 2);
    // Every column on the wire: quantities as they are, amounts and the average price as mantissas.
    ASSERT_TRUE(const_cast<TS::Data::CKestrinFutClientPos&>(p).FillRecord(Reader, 8));
    const sFClientPosEx4& wire = *PositionRecords::Get(Reader);
    EXPECT_STREQ(wire.firmid, "F1");
    EXPECT_STREQ(wire.trdaccid, "ACC7");
    EXPECT_STREQ(wire.seccode, "RIH6");
    EXPECT_EQ(wire.startbuy, 1u);
    EXPECT_EQ(wire.startsell, 2u);
    // The start net quantity is negative here, so it is compared through a signed 32-bit cast.
    EXPECT_EQ(static_cast<int32_t>(wire.startnet), -3);
    EXPECT_EQ(wire.todaybuy, 4u);
    EXPECT_EQ(wire.todaysell, 5u);
    EXPECT_EQ(wire.totalnet, 6u) << "the leading digits of 6x";
    EXPECT_EQ(wire.openbuys, 7u);
    EXPECT_EQ(wire.opensells, 8u);
    EXPECT_EQ(wire.varmargin, 1234.0);
    EXPECT_EQ(wire.real_vm, 100.0);
    // The wire name differs from the file's: TOTAL_VARMARGIN 2 goes to cl_vm as 200.
    EXPECT_EQ(wire.cl_vm, 200.0);
    EXPECT_EQ(wire.positionvalue, 300.0);
    EXPECT_EQ(wire.cbplplanned, 400.0);
    EXPECT_EQ(wire.avrposnprice, 10125);
    EXPECT_EQ(wire.premium, 1.0);
    // Both positions are filled through the one slot Reader, so the checks of the first record
    // have to stay above this fill.
    ASSERT_TRUE(const_cast<TS::Data::CKestrinFutClientPos&>(*positions[1]).FillRecord(Reader, 2));
    EXPECT_EQ(PositionRecords::Get(Reader)->avrposnprice, 101) << "at the price scale 0 of SIH6";
    EXPECT_STREQ(PositionRecords::Get(Reader)->trdaccid, "ACC1");
    // SIH6 exists in FUT and EQ: the code look-up gives the first added, of scale 0.
    EXPECT_EQ(positions[1]->GetSecurity()->GetClass()->GetClassCode(), "FUT");
    EXPECT_EQ(positions[1]->GetAvgPosPrice(), 101);
    EXPECT_EQ(CountOf(text, "[CRITICAL] Unknown FutPos firm [F9]."), 1);
    EXPECT_EQ(CountOf(text, "[CRITICAL] Unknown FutPos security [LKOH]."), 1);
    EXPECT_EQ(CountOf(text, "[INFO] Add FutPos: [RIH6][ACC7][F1]."), 2);
    // Two positions of one key both stay; the index names the later one.
    const TS::CFutClientPos* indexed =
        TS::Kestrin::GetFutPos(Global())->FindFutClientPos("F1", "ACC7", "RIH6");
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(indexed->GetStartBuy(), 9);
    // A position row generates its unknown account just as a limit row does.
    EXPECT_TRUE(TS::Kestrin::GetTrdAccs(Global())->HasTrdAcc("ACC7", "F1"));
}

// A quantity that does not fit 32 bits refuses its row, naming the file, line, column and cell, instead of
// going out as 2147483647; the other rows stay.
TEST_F(CsvFutures, AQuantityBeyond32BitsRefusesItsRowNamingLineAndColumn)
{
    dir.Write("futpos.csv", "FIRMID;SECCODE;TRDACCID;START_BUY;TOTAL_NET\n"
                            "F1;RIH6;ACC1;99999999999999999999999;1\n"
                            "F1;RIH6;ACC2;1;-2147483649\n"
                            "F1;RIH6;ACC3;2147483647;-2147483648\n");
    const testsupport::LogWatch log;
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    const std::string text = log.Text();
    const std::string file = "File [" + dir / "futpos.csv" + "] line ";
    EXPECT_EQ(
        CountOf(text, file + "2: the number [99999999999999999999999] of column [START_BUY] is out of range; "
                             "the row is skipped."),
        1)
        << text;
    EXPECT_EQ(CountOf(text, file + "3: the number [-2147483649] of column [TOTAL_NET] is out of range"), 1)
        << text;
    // One bad quantity drops the whole row, though the other quantity in it is valid.
    const auto positions = Positions();
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0]->GetTrdAccId(), "ACC3");
    EXPECT_EQ(positions[0]->GetStartBuy(), 2147483647);
}

TEST_F(CsvFutures, ALimitOrPositionWithoutATradeAccountIsSkippedNamingItsLine)
{
    dir.Write("futlim.csv", "FIRMID;TRDACCID;CBPLIMIT\nF1;;1\nF1;ACC1;2\n");
    dir.Write("futpos.csv", "FIRMID;SECCODE;TRDACCID;TODAY_BUY\nF1;RIH6;;1\nF1;RIH6;ACC1;2\n");
    dir.Write("nocolumn.csv", "FIRMID;CBPLIMIT\nF1;1\n");
    const testsupport::LogWatch log;
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[WARNING] File [" + dir / "futlim.csv" +
                                "] line 2: the limit of firm [F1] has no trade account (TRDACCID); the row "
                                "is skipped."),
              1)
        << text;
    EXPECT_EQ(CountOf(text, "[WARNING] File [" + dir / "futpos.csv" +
                                "] line 2: the position of firm [F1] in [RIH6] has no trade account "
                                "(TRDACCID); the row is skipped."),
              1)
        << text;
    ASSERT_EQ(Limits().size(), 1u);
    EXPECT_EQ(Limits()[0]->GetCbpLimitHundredths(), 200);
    ASSERT_EQ(Positions().size(), 1u);
    EXPECT_EQ(Positions()[0]->GetTodayBuy(), 2);
    EXPECT_FALSE(TS::Kestrin::GetTrdAccs(Global())->HasTrdAcc("", "F1")) << "no account without a code";

    // A file without the column skips every row the same way.
    std::filesystem::rename(dir / "nocolumn.csv", dir / "futlim.csv");
    // The rename replaced the earlier futlim.csv. The first load already logged this message once,
    // so the second load gets a watch of its own to count from zero.
    const testsupport::LogWatch again;
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    EXPECT_EQ(CountOf(again.Text(), "the limit of firm [F1] has no trade account (TRDACCID)"), 1)
        << again.Text();
    EXPECT_TRUE(Limits().empty());
}

TEST_F(CsvFutures, APositionWithoutASecurityColumnIsRejected)
{
    // An absent SECCODE column reads as an empty code, which no security has, so the row is
    // refused as one with an unknown security.
    dir.Write("futpos.csv", "FIRMID;TRDACCID\nF1;A\n");
    const testsupport::LogWatch log;
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    EXPECT_EQ(CountOf(log.Text(), "[CRITICAL] Unknown FutPos security []."), 1);
    EXPECT_TRUE(Positions().empty());
}
} // namespace
