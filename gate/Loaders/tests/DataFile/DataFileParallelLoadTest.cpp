// The data-file securities built on worker threads and kept in walk order: whatever the count of workers
// and the size of their batches, a load gives what the loading thread alone gives: the same securities
// with every field and current value in the same container order, the same class currencies and kinds,
// and the same log lines in the same order, written by the loading thread.

#include "../../../Kestrin/tests/GateFixture.h"
#include "NyReaderFiles.h"
#include "SecurityFields.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using gate_test::GateFixture;
using loaders_test::SecurityFields;
namespace LoadResult = TS::Kestrin::LoadResult;

struct Spread
{
    const char* label;
    unsigned workers;
    std::size_t batch;
};

// The loading thread alone, and spreads from one security a batch to more than a walk holds.
const Spread Serial{"the loading thread alone", 1, 64};
const Spread Spreads[] = {{"2 workers, a security a batch", 2, 1},
                          {"3 workers, 5 a batch", 3, 5},
                          {"4 workers, 64 a batch", 4, 64},
                          {"2 workers, 1000 a batch", 2, 1000},
                          {"the default workers", 0, 7}};

// Server classes of every case a walk meets: a board of many securities with runs of face units and
// currencies, bonds and options among them, names in one language or two, codes repeated near and far,
// securities without an element or with an element of another class; a second server class feeding the
// same gate class with codes the first has; two server classes that disable the gate class they map to
// (each security is skipped with a warning); and a class of its own after them.
std::string MixedDescription()
{
    std::ostringstream text;
    text << "class 1 EQ\n"
            "param 1 last flags=1 scale=2 name.9=Last|L\n"
            "param 2 prevprice flags=1 scale=2 name.9=Previous|P\n"
            "param 3 waprice flags=1 scale=2 name.9=Weighted|W\n"
            "param 4 settledate name.9=Settle|S\n"
            "param 5 numtrades name.9=Trades|T\n";
    const char* const units[] = {"RUB", "RUB", "RUB", "USD", "RUB", "", "EUR", "EUR"};
    for (int i = 0; i < 300; ++i)
    {
        const std::string code = i % 37 == 36 ? "S" + std::to_string(i - 30) : "S" + std::to_string(i);
        text << "security " << i + 1 << ' ' << code << " ISIN=RU" << i << " scale=" << i % 4
             << " lot_size=" << 1 + i % 10 << " min_step=" << i % 7;
        if (units[(i / 3) % 8][0] != 0)
            text << " face_unit=" << units[(i / 3) % 8];
        if (i % 11 < 5)
            text << " trade_currency=" << (i % 11 < 3 ? "RUB" : "CNY");
        if (i % 9 == 4)
            text << " sec_type=2 accruedint=" << i * 13 << " accruedIntScale=2 couponvalue=" << i * 1.5
                 << " couponperiod=182 nextcoupon=20270101";
        else if (i % 9 == 7)
            text << " sec_type=4 specific_flags=" << (i % 2 != 0 ? 4 : 0) << " option_strike=" << i * 100
                 << " expdate=20270317 base_sec_code=S" << i - 1 << " base_class_code=EQ";
        else
            text << " sec_type=1";
        text << " \"name.25=Sh" << i << "|Long " << i << '"';
        if (i % 2 == 0)
            text << " \"name.9=Short" << i << "|English " << i << '"';
        text << '\n';
    }
    text << "class 2 EQX\n"
            "param 1 last flags=1 scale=2 name.9=Last|L\n"
            "param 2 prevprice flags=1 scale=2 name.9=Previous|P\n"
            "param 3 waprice flags=1 scale=2 name.9=Weighted|W\n"
            "param 4 settledate name.9=Settle|S\n"
            "param 5 numtrades name.9=Trades|T\n";
    for (int i = 0; i < 40; ++i)
        text << "security " << 400 + i << " S" << i * 9 << "X" << (i % 4 == 0 ? "" : "Y")
             << " face_unit=GBP\n";
    text << "class 3 D1\nparam 1 last flags=1 name.9=Last|L\n";
    for (int i = 0; i < 20; ++i)
        text << "security " << 500 + i << " D" << i << '\n';
    text << "class 4 D2\nparam 1 last flags=0 name.9=Last|L\nsecurity 530 DD\n";
    text << "class 5 TAIL\nparam 1 last flags=1 name.9=Last|L\n";
    for (int i = 0; i < 30; ++i)
        text << "security " << 600 + i << " T" << i << " face_unit=" << (i % 5 == 0 ? "CHF" : "RUB") << '\n';
    // Elements: most of the board, of its own class; a few of another class; the tail's, and one
    // beyond every security so that the ones between have an element of no class.
    for (int i = 0; i < 300; ++i)
    {
        if (i % 13 == 5)
            continue;
        text << "element " << i + 1 << ' ' << (i % 29 == 3 ? 5 : 1)
             << " double.0=" << (i % 6 == 0 ? 0.0 : 10.25 + i) << " double.1=" << 9.5 + i
             << " double.2=" << (i % 4 == 0 ? 0.0 : 1.0 + i) << " int.3=20261217"
             << " int.4=" << i << '\n';
    }
    for (int i = 0; i < 30; i += 2)
        text << "element " << 600 + i << " 5 double.0=" << i + 0.5 << '\n';
    text << "element 700 1\n";
    return text.str();
}

// What one load left: its result, the log lines it wrote, the securities in container order, each
// class's currencies and kind.
struct LoadOutcome
{
    uint8_t result = 0;
    std::vector<std::string> log;
    std::vector<std::string> securities;
    std::vector<std::string> classes;
};

class DataFileParallelLoad : public GateFixture
{
protected:
    void Prepare()
    {
        gate_test::WriteDataFiles(dir, MixedDescription());
        testsupport::IniText settings;
        settings.Section("Export")
            .Key("ExportMode", "ny")
            .Key("classes", dir / "class.ny")
            .Key("dynparams", dir / "data.ny")
            .Key("alerts", dir / "alert.ny")
            .Key("PrevPriceBackup", "waprice")
            .Section("Classes")
            .Key("EQ", "")
            .Key("EQX", "")
            .Key("D1", "")
            .Key("D2", "")
            .Key("TAIL", "")
            .Section("SecurityClassCodeMapping")
            .Key("EQ", "EQ")
            .Key("EQX", "EQ")
            .Key("D1", "DK")
            .Key("D2", "DK");
        Make(settings, {}, gate_test::LoadReaderCopy(dir));
    }

    LoadOutcome LoadWith(const Spread& spread)
    {
        gate->SetDataFileSpread(spread.workers, spread.batch);
        LoadOutcome outcome;
        const testsupport::LogWatch log;
        outcome.result = gate->Load();
        outcome.log = testsupport::LogLinesWithoutTime(log.Text());
        TS::CKestrinSecurityContainer* securities = TS::Kestrin::GetSecurities(Global());
        for (auto* element = securities->GetHead(); element != nullptr; element = element->GetNext())
            outcome.securities.push_back(
                SecurityFields(dynamic_cast<const TS::CKestrinSecurity&>(*element->GetData())));
        TS::CClassContainer* classes = TS::Kestrin::GetClasses(Global());
        for (auto* element = classes->GetHead(); element != nullptr; element = element->GetNext())
            if (const auto* cls = dynamic_cast<const TS::Data::CKestrinClass*>(element->GetData()))
            {
                std::string text = cls->GetClassCode() + " kind " + std::to_string(cls->GetKind()) + ":";
                for (const std::string& currency : cls->GetCurrencies())
                    text += " [" + currency + "]";
                outcome.classes.push_back(text);
            }
        return outcome;
    }
};

TEST_F(DataFileParallelLoad, EverySpreadLoadsWhatTheLoadingThreadAloneLoads)
{
    Prepare();
    const LoadOutcome serial = LoadWith(Serial);
    ASSERT_EQ(serial.result, LoadResult::Started);
    // The data set holds what it is meant to: duplicates dropped, the disabled class skipped.
    ASSERT_GT(serial.securities.size(), 300u);
    ASSERT_LT(serial.securities.size(), 370u);
    const auto skipped = std::count_if(
        serial.log.begin(), serial.log.end(),
        [](const std::string& line) { return line.find("OnSecurity: Skip class: D") != std::string::npos; });
    EXPECT_EQ(skipped, 21);
    for (const Spread& spread : Spreads)
    {
        SCOPED_TRACE(spread.label);
        // Twice each: a reload finds the blocks the last load left.
        for (int load = 0; load < 2; ++load)
        {
            const LoadOutcome outcome = LoadWith(spread);
            EXPECT_EQ(outcome.result, serial.result);
            testsupport::ExpectSameLines(outcome.log, serial.log, "log");
            testsupport::ExpectSameLines(outcome.securities, serial.securities, "securities");
            testsupport::ExpectSameLines(outcome.classes, serial.classes, "classes");
        }
    }
    // And the loading thread alone again after the spreads.
    const LoadOutcome again = LoadWith(Serial);
    testsupport::ExpectSameLines(again.securities, serial.securities, "securities");
}
} // namespace
