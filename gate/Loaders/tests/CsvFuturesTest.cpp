// Futures client limits and positions from their CSV files, through a full CSV-mode load: the columns,
// the hundredths and price scales, the firm, security and limit-type checks, and the rows kept.

#include "LoaderFixture.h"

#include "Loaders/KestrinFutClientPos.h"

#include "Containers/FutClientLimit.h"

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using loaders_test::BaseSettings;
using loaders_test::LoaderFixture;
using testsupport::CountOf;
namespace LoadResult = TS::Kestrin::LoadResult;

// The firm check accepts a row when its firm is listed under Firms, so F1 and F2 pass while F9 and
// an empty firm are refused. ACC1 is declared for F1 here; ACC7 and ACC9 are not, which lets the
// tests see the load create them.
testsupport::IniText FirmSettings()
{
    testsupport::IniText ini = BaseSettings();
    ini.Section("Firms").Key("F1", "FUT").Key("F2", "FUT");
    ini.Section("F1").Key("ACC1", "FUT");
    return ini;
}

// Provides the securities that positions refer to, so a test writes just its futures file and
// calls Load. The list helpers read the gate's global containers and are therefore called after a
// load.
class CsvFutures : public LoaderFixture
{
protected:
    void SetUp() override
    {
        LoaderFixture::SetUp();
        // RIH6 has price scale 2 and SIH6 scale 0, so one price text gives two different stored
        // numbers. SIH6 stands in FUT before EQ, and the position test relies on that order;
        // swapping the rows would change which security it finds.
        dir.Write("export.csv", "CLASS_CODE;CODE;SHORTNAME;LOTSIZE;SEC_SCALE;SEC_FACE_VALUE;SEC_FACE_UNIT\n"
                                "FUT;RIH6;S;1;2;1;RUB\nFUT;SIH6;S;1;0;1;RUB\nEQ;SIH6;S;1;0;1;RUB\n");
    }

    // Walks the container's linked list from its head, so an index in the result is the order in
    // which the rows were kept. The pointers refer to the container's own records and are
    // collected again after each load. A record of another type would come back as a null pointer
    // from the cast.
    std::vector<const TS::CFutClientLimit*> Limits()
    {
        std::vector<const TS::CFutClientLimit*> found;
        for (auto* e = TS::Kestrin::GetFutLim(Global())->GetHead(); e != nullptr; e = e->GetNext())
            found.push_back(dynamic_cast<const TS::CFutClientLimit*>(e->GetData()));
        return found;
    }
    // Same walk as Limits(), over the positions. It shows every kept record, including two of one
    // key, which the index look-up cannot show.
    std::vector<const TS::Data::CKestrinFutClientPos*> Positions()
    {
        std::vector<const TS::Data::CKestrinFutClientPos*> found;
        for (auto* e = TS::Kestrin::GetFutPos(Global())->GetHead(); e != nullptr; e = e->GetNext())
            found.push_back(dynamic_cast<const TS::Data::CKestrinFutClientPos*>(e->GetData()));
        return found;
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
    const testsupport::LogWatch log;
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    const std::string text = log.Text();
    const std::vector<const TS::CFutClientLimit*> limits = Limits();
    // Asserted rather than expected, because the lines below index the vector and would read past
    // its end.
    ASSERT_EQ(limits.size(), 3u) << "two identical rows give two records";
    const TS::CFutClientLimit& first = *limits[0];
    EXPECT_EQ(first.GetFirmId(), "F1");
    EXPECT_EQ(first.GetTrdAccId(), "ACC1");
    EXPECT_EQ(first.GetCurrCode(), "SUR");
    // The cell holds "money" in lower case, so the text is upper-cased before it is matched;
    // CREDIT matches no type and its row is dropped.
    EXPECT_EQ(first.GetLimitType(), 0);
    // Both a comma and a point are taken as the decimal separator: 1234,56 becomes 123456
    // hundredths and 0.5 becomes 50.
    EXPECT_EQ(first.GetCbpLimitHundredths(), 123456);
    EXPECT_EQ(first.GetKgoHundredths(), 150);
    EXPECT_EQ(first.GetLiquidityCoeffHundredths(), 50);
    // -2,005 is -200.5 hundredths, which lies halfway between -200 and -201.
    EXPECT_EQ(first.GetVarMarginHundredths(), -201) << "half away from zero";
    // No column of this header feeds the previous limit, so it keeps 0.
    EXPECT_EQ(first.GetCbpPrevLimitHundredths(), 0);
    EXPECT_EQ(limits[1]->GetLimitType(), 5);
    EXPECT_EQ(limits[2]->GetCbpLimitHundredths(), 123456);
    EXPECT_EQ(CountOf(text, "[CRITICAL] Unknown FutLim firm [F9]."), 1);
    EXPECT_EQ(CountOf(text, "[CRITICAL] Unknown FutLim firm []."), 1);
    EXPECT_EQ(CountOf(text, "[CRITICAL] Unknown FutLim type [CREDIT]."), 1);
    EXPECT_EQ(
        CountOf(text, "[WARNING] File [" + dir / "futlim.csv" +
                          "] line 7: the number [1e999] of column [CBPLIMIT] is out of range; the row is "
                          "skipped."),
        1);
    EXPECT_EQ(CountOf(text, "[INFO] Add FutLim: [F1][ACC1][0][SUR]."), 2);
    // The number is the column's position counted from zero: FIRMID is 0 and CBPLIMIT is 4.
    EXPECT_EQ(CountOf(text, "[INFO] Future Limit Parameter [CBPLIMIT]=4."), 1);
    // The accepted row's unknown account was generated for its firm.
    EXPECT_TRUE(TS::Kestrin::GetTrdAccs(Global())->HasTrdAcc("ACC9", "F1"));
}

// Three loads in a row, each with a changed futlim.csv. A missing firm column rejects the rows, a
// missing type column does not, and a missing file still lets the gate start.
TEST_F(CsvFutures, LimitsWithoutFirmOrTypeColumnsAndAMissingFile)
{
    dir.Write("futlim.csv", "TRDACCID;CBPLIMIT\nACC1;1\nACC2;2\n");
    const testsupport::LogWatch log;
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    EXPECT_EQ(CountOf(log.Text(), "[CRITICAL] Unknown FutLim firm []."), 2);
    EXPECT_TRUE(Limits().empty());

    // F2 is listed in the settings, so both rows pass the firm check, and the second is read
    // without a line end.
    dir.Write("futlim.csv", "FIRMID;CBPLIMIT\nF1;1\nF2;2");
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    ASSERT_EQ(Limits().size(), 2u);
    EXPECT_EQ(Limits()[1]->GetLimitType(), 0) << "without the column every type is 0";

    std::filesystem::remove(dir / "futlim.csv");
    // A second watch, so the counts below cover the third load alone.
    const testsupport::LogWatch missing;
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    EXPECT_EQ(CountOf(missing.Text(), "[ERROR] Unable to open file [" + dir / "futlim.csv" + "]."), 1);
    EXPECT_EQ(CountOf(missing.Text(), "[WARNING] Fill future limits failed!"), 1);
}

TEST_F(CsvFutures, PositionsColumnsScalesAndChecks)
{
    // Five rows: a full one, one with little but a price, an unknown firm, an unknown security,
    // and a short row that ends after START_BUY. The short row is kept, with 9 as its start
    // quantity.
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
    // The cell holds "6x": the leading digits are taken and the rest is ignored, without rejecting
    // the row.
    EXPECT_EQ(p.GetTotalNet(), 6);
    EXPECT_EQ(p.GetOpenBuys(), 7);
    EXPECT_EQ(p.GetOpenSells(), 8);
    EXPECT_EQ(p.GetVarMargin(), 1234);
    EXPECT_EQ(p.GetRealVarMargin(), 100);
    EXPECT_EQ(p.GetPlannedAmount(), 400);
    EXPECT_EQ(p.GetPremium(), 1) << "0.005 rounds half away from zero to 1 hundredth";
    // The average price is stored at the security's scale, not in hundredths: 101,25 is 10125 for
    // RIH6 at scale 2 and 101 for SIH6 at scale 0.
    EXPECT_EQ(p.GetAvgPosPrice(), 10125);
    EXPECT_EQ(p.GetAvgPosPriceScale(), 2);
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
    EXPECT_TRUE(TS::Kestrin::GetTrdAccs(Global())->HasTrdAcc("ACC7", "F1"));
}

// F1 is a known firm, so it is the security check that turns the row away: the absent column reads
// as an empty code.
TEST_F(CsvFutures, APositionWithoutASecurityColumnIsRejected)
{
    dir.Write("futpos.csv", "FIRMID;TRDACCID\nF1;A\n");
    const testsupport::LogWatch log;
    ASSERT_EQ(Load(FirmSettings()), LoadResult::Started);
    EXPECT_EQ(CountOf(log.Text(), "[CRITICAL] Unknown FutPos security []."), 1);
    EXPECT_TRUE(Positions().empty());
}

TEST(KestrinFutClientPos, AveragePriceNeedsTheSecurity)
{
    // This test has no fixture and runs no load, so it starts the log capture itself before it
    // opens the watch.
    testsupport::LogCapture::Start();
    const testsupport::LogWatch log;
    TS::Data::CKestrinFutClientPos position;
    // The argument's type picks the overload: a double is a price still to be scaled, an int64_t
    // one already scaled. Both need the security for the scale and leave the price at 0 without
    // it.
    position.SetAvgPosPrice(1.5);
    position.SetAvgPosPrice(int64_t{15});
    EXPECT_EQ(position.GetAvgPosPrice(), 0);
    EXPECT_EQ(CountOf(log.Text(), "[ERROR] Unknown FutPos security to set original average price"), 1);
    EXPECT_EQ(CountOf(log.Text(), "[ERROR] Unknown FutPos security to set scaled average price"), 1);
    // Margins are kept in hundredths whatever the security, so this setter works without one and
    // stores 1234 as given.
    position.SetVarMargin(int64_t{1234});
    EXPECT_EQ(position.GetVarMargin(), 1234);
    EXPECT_FALSE(position.FillRecord(0, 1)) << "kind 1 fills nothing";
    EXPECT_TRUE(position.SendRecord(0, 0, 1)) << "and sends nothing";
}
} // namespace
