#include "DataFileGateFixture.h"
#include "Loaders/FileLoaders.h"

#include "Containers/FutClientLimit.h"
#include "Containers/KeyedContainers.h"
#include "Containers/PriceRangeAlerts.h"
#include "Containers/PriceRangeAlertsEx.h"
#include "Containers/PriceRangeContainers.h"
#include "Kestrin/KestrinFutClientPos.h"
#include "Kestrin/KestrinSecurity.h"
#include "foundation/Utils/AlertFieldStream.h"
#include "foundation/Utils/Decimal.h"

#include <filesystem>
#include <functional>
#include <string>

namespace
{
using gate_test::AlertOf;
using gate_test::DataFileGateFixture;
using Library::Utils::CDecimal32;
using Library::Utils::CDecimal64;
using testsupport::CountOf;
namespace LoadResult = TS::Kestrin::LoadResult;

TS::CAlertRmPriceRangeFond BoardRange(const std::string& secCode, uint16_t scale, int64_t rtl)
{
    TS::CAlertRmPriceRangeFond alert("TQBR", secCode, 1, scale);
    alert.SetDiscount(CDecimal32(125, 1));
    alert.SetRtlRub(CDecimal64(rtl, scale));
    alert.SetCurrCode("SUR");
    return alert;
}

TS::CAlertPriceRangeFondEx BoardRangeEx(int64_t rtl)
{
    TS::CAlertPriceRangeFondEx alert("TQBR", "SBER", "SUR", 1);
    alert.SetRtlRub(CDecimal64(rtl, 2));
    return alert;
}

nygen::FutLimitPlan AccountLimit(const std::string& account, double cbplimit)
{
    nygen::FutLimitPlan plan;
    plan.firmid = "MC0001";
    plan.trdaccid = account;
    plan.currcode = "SUR";
    plan.cbplimit = cbplimit;
    return plan;
}

nygen::FutPositionPlan AccountPosition(const std::string& account, const std::string& secCode,
                                       int32_t todayBuy)
{
    nygen::FutPositionPlan plan;
    plan.firmid = "MC0001";
    plan.trdaccid = account;
    plan.seccode = secCode;
    plan.today_buy = todayBuy;
    return plan;
}

class DataFileFullLoad : public DataFileGateFixture
{
protected:
    TS::CRmPriceRangeContainer& Ranges() { return *TS::Kestrin::GetPriceRanges(Global()); }
    TS::CRmPriceRangeExContainer& RangesEx() { return *TS::Kestrin::GetPriceRangesEx(Global()); }
    const TS::CFutClientLimit* FirstLimit()
    {
        const auto* e = TS::Kestrin::GetFutLim(Global())->GetHead();
        return e == nullptr ? nullptr : dynamic_cast<const TS::CFutClientLimit*>(e->GetData());
    }
    const TS::Data::CKestrinFutClientPos* FirstPosition()
    {
        const auto* e = TS::Kestrin::GetFutPos(Global())->GetHead();
        return e == nullptr ? nullptr : dynamic_cast<const TS::Data::CKestrinFutClientPos*>(e->GetData());
    }
    // The first whole-number current value of the TQBR security; -1 where it has no values of its own.
    int32_t OwnValue(const char* code)
    {
        const auto* security = dynamic_cast<const TS::CKestrinSecurity*>(
            TS::Kestrin::GetSecurities(Global())->FindBySecCode(code));
        return security != nullptr && security->HasOwnCurrentParams() ? security->GetCurrentParams().ldata[0]
                                                                      : -1;
    }
    // The gate's loaders run `step` in the middle of a load, once the exchange's price ranges are due:
    // after the reader opened the current-data file and before the securities.
    void DuringTheLoad(std::function<void()> step)
    {
        TS::Kestrin::CFileLoaders loaders = TS::Kestrin::DefaultFileLoaders();
        loaders.msePriceRanges = [step = std::move(step)](const TS::Kestrin::CLoaderInputs&)
        {
            step();
            return true;
        };
        gate->SetLoaders(loaders);
    }
};

// One consistent server data set through the whole load, then a reload after the server rewrote its
// alerts and futures files: every container holds the new content and nothing of the old.
TEST_F(DataFileFullLoad, TheServersAlertsAndFuturesFilesFillTheirContainersAndAReloadReplacesThem)
{
    alerts = {AlertOf(BoardRange("SBER", 2, 10025)), AlertOf(BoardRange("GAZP", 0, 150)),
              AlertOf(BoardRangeEx(10025))};
    limits = {AccountLimit("SPBFUT0001", 500.0)};
    positions = {AccountPosition("SPBFUT0001", "SBER", 7)};
    const testsupport::LogWatch log;
    ASSERT_EQ(LoadDataFiles(), LoadResult::Started);

    std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[INFO] TS started succesfully."), 1) << text;
    for (const char* failure : {"[ERROR]", "[WARNING] Fill", "[CRITICAL]"})
        EXPECT_EQ(CountOf(text, failure), 0) << failure << "\n" << text;
    ASSERT_EQ(Ranges().GetCount(), 2u);
    // Each range is at the price scale of its own security as the class file gives it.
    EXPECT_EQ(Ranges().FindAlert("SBER", 1)->GetRtlRub(), CDecimal64(10025, 2));
    EXPECT_EQ(Ranges().FindAlert("GAZP", 1)->GetRtlRub(), CDecimal64(150, 0));
    ASSERT_EQ(RangesEx().GetCount(), 1u);
    EXPECT_EQ(RangesEx().FindAlert(BoardRangeEx(0).GetDataId())->GetRtlRub(), CDecimal64(10025, 2));
    ASSERT_EQ(TS::Kestrin::GetFutLim(Global())->GetCount(), 1u);
    EXPECT_EQ(FirstLimit()->GetCbpLimitHundredths(), 500);
    ASSERT_EQ(TS::Kestrin::GetFutPos(Global())->GetCount(), 1u);
    EXPECT_EQ(FirstPosition()->GetSecurity(), TS::Kestrin::GetSecurities(Global())->FindBySecCode("SBER"));
    EXPECT_EQ(FirstPosition()->GetStartBuy(), 7);
    EXPECT_NE(TS::Kestrin::GetTrdAccs(Global())->FindTrdAcc("SPBFUT0001", "MC0001"), nullptr);

    dir.Write("alert.ny", nygen::AlertFileBytes({AlertOf(BoardRangeEx(9999))}));
    dir.Write("flimit.ny", nygen::FutLimitsBytes({AccountLimit("SPBFUT0002", 600.0)}));
    dir.Write("fclipos.ny", nygen::FutPositionsBytes({AccountPosition("SPBFUT0002", "GAZP", 3)}));
    const testsupport::LogWatch reload;
    ASSERT_TRUE(gate->Reload());

    text = reload.Text();
    EXPECT_EQ(CountOf(text, "[ERROR]"), 0) << text;
    EXPECT_EQ(Ranges().GetCount(), 0u);
    ASSERT_EQ(RangesEx().GetCount(), 1u);
    EXPECT_EQ(RangesEx().FindAlert(BoardRangeEx(0).GetDataId())->GetRtlRub(), CDecimal64(9999, 2));
    ASSERT_EQ(TS::Kestrin::GetFutLim(Global())->GetCount(), 1u);
    EXPECT_EQ(FirstLimit()->GetTrdAccId(), "SPBFUT0002");
    EXPECT_EQ(FirstLimit()->GetCbpPrevLimitHundredths(), 600);
    ASSERT_EQ(TS::Kestrin::GetFutPos(Global())->GetCount(), 1u);
    EXPECT_EQ(FirstPosition()->GetSecCode(), "GAZP");
    EXPECT_EQ(FirstPosition()->GetAvgPosPriceScale(), 0);
}
// The server's reset empties data.ny while a load reads it (here as soon as the exchange's price ranges
// are read, after the reader opened the file and before the securities): the gateway goes on, the load
// names the file, the securities come without current values, and the next load reads them back.
TEST_F(DataFileFullLoad, ACurrentDataFileEmptiedDuringALoadIsNamedAndTheNextLoadReadsItBack)
{
    ASSERT_EQ(LoadDataFiles(), LoadResult::Started);
    bool empty = true;
    DuringTheLoad(
        [&]
        {
            if (empty)
                std::filesystem::resize_file(dir / "data.ny", 0);
        });
    {
        const testsupport::LogWatch log;
        ASSERT_TRUE(gate->Reload());
        const std::string text = log.Text();
        EXPECT_EQ(CountOf(text, "[ERROR] OnSecurity: Unable to read the current values of TQBR SBER"), 1)
            << text;
        EXPECT_EQ(CountOf(text, "Current-data file '" + (dir / "data.ny") + "' was shortened while read"), 1)
            << text;
        EXPECT_EQ(CountOf(text, "[ERROR]"), 1) << text;
        EXPECT_EQ(OwnValue("SBER"), -1);
        EXPECT_EQ(OwnValue("GAZP"), -1);
    }
    empty = false;
    gate_test::WriteDataFiles(dir, description);
    const testsupport::LogWatch log;
    ASSERT_TRUE(gate->Reload());
    EXPECT_EQ(CountOf(log.Text(), "[ERROR]"), 0) << log.Text();
    EXPECT_EQ(OwnValue("SBER"), 100);
    EXPECT_EQ(OwnValue("GAZP"), 5);
}

// The server replaces data.ny by another file while a load reads it (a new file renamed over the name):
// the gateway goes on, the load names the file and the change, and the next load reads the new file.
TEST_F(DataFileFullLoad, ACurrentDataFileReplacedDuringALoadIsNamedAndTheNextLoadReadsTheNewOne)
{
    ASSERT_EQ(LoadDataFiles(), LoadResult::Started);
    std::string replaced = description;
    replaced.replace(replaced.find("int.0=100"), 9, "int.0=700");
    const testsupport::TempDir other("replaced");
    gate_test::WriteDataFiles(other, replaced);
    bool replace = true;
    DuringTheLoad(
        [&]
        {
            if (replace)
                std::filesystem::rename(other / "data.ny", dir / "data.ny");
            replace = false;
        });
    {
        const testsupport::LogWatch log;
        ASSERT_TRUE(gate->Reload());
        const std::string text = log.Text();
        EXPECT_EQ(CountOf(text, "Current-data file '" + (dir / "data.ny") + "' was replaced while read"), 1)
            << text;
        EXPECT_EQ(CountOf(text, "[ERROR] OnSecurity: Unable to read the current values of TQBR SBER"), 1)
            << text;
    }
    const testsupport::LogWatch log;
    ASSERT_TRUE(gate->Reload());
    EXPECT_EQ(CountOf(log.Text(), "[ERROR]"), 0) << log.Text();
    EXPECT_EQ(OwnValue("SBER"), 700);
    EXPECT_EQ(OwnValue("GAZP"), 5);
}

// The server appends index pages to data.ny while a load reads it (its head's current index page and
// page count move and the file grows): no change of file, every security gets its current values.
TEST_F(DataFileFullLoad, IndexPagesAppendedDuringALoadLoseNoSecuritysValues)
{
    nygen::Description described = gate_test::Describe(description);
    described.data.indexPageCapacity = 64; // one change record a page
    const auto withRecords = [&](int32_t records)
    {
        nygen::DataFilePlan plan = described.data;
        for (int32_t i = 0; i < records; ++i)
        {
            nygen::ChangePlan change;
            change.number = i;
            change.class_id = 1;
            change.sec_id = 1 + static_cast<uint32_t>(i) % 2;
            change.mask = {0x01};
            change.values4 = {static_cast<uint32_t>(i)};
            plan.changes.push_back(change);
        }
        return nygen::DataFileBytes(plan);
    };
    ASSERT_EQ(LoadDataFiles(), LoadResult::Started);
    dir.Write("data.ny", withRecords(1));
    int32_t records = 1;
    DuringTheLoad([&] { testsupport::OverwriteFile(dir / "data.ny", withRecords(++records)); });
    for (int load = 0; load < 2; ++load)
    {
        SCOPED_TRACE(load);
        const testsupport::LogWatch log;
        ASSERT_TRUE(gate->Reload());
        EXPECT_EQ(CountOf(log.Text(), "[ERROR]"), 0) << log.Text();
        EXPECT_EQ(OwnValue("SBER"), 100);
        EXPECT_EQ(OwnValue("GAZP"), 5);
    }
    EXPECT_EQ(records, 3);
}

// The server's reset left data.ny empty before the gateway starts: the load starts (it does not answer
// that the files cannot be read, which is never retried), the securities come without current values,
// and nothing is written into the server's file.
TEST_F(DataFileFullLoad, AnEmptyCurrentDataFileAtTheStartLoadsTheSecuritiesWithoutValues)
{
    gate_test::WriteDataFiles(dir, description);
    dir.Write("alert.ny", nygen::AlertFileBytes(alerts));
    dir.Write("flimit.ny", nygen::FutLimitsBytes(limits));
    dir.Write("fclipos.ny", nygen::FutPositionsBytes(positions));
    std::filesystem::resize_file(dir / "data.ny", 0);
    Make(Settings(), futOpt, gate_test::LoadReaderCopy(dir));
    const testsupport::LogWatch log;
    ASSERT_EQ(gate->Load(), LoadResult::Started) << log.Text();
    const auto* sber = dynamic_cast<const TS::CKestrinSecurity*>(
        TS::Kestrin::GetSecurities(Global())->FindBySecCode("SBER"));
    ASSERT_NE(sber, nullptr) << log.Text();
    EXPECT_FALSE(sber->HasOwnCurrentParams());
    EXPECT_EQ(std::filesystem::file_size(dir / "data.ny"), 0u);
}
} // namespace
