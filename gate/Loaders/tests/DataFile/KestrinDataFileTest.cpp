// The gate's load in data-file mode: classes and securities from the server's class file and current
// values from its current-data file, read through the real reader library over files nygen writes.

#include "../../../Kestrin/tests/GateFixture.h"
#include "NyReaderFiles.h"
#include "testsupport/LogCapture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
using gate_test::GateFixture;
using testsupport::CountOf;
using testsupport::IniText;
namespace LoadResult = TS::Kestrin::LoadResult;

// A board with the price parameters, a settlement date and an enumeration, two securities and their
// current values (parameter index = position in the class's list).
constexpr const char* Board = R"(class 1 TQBR
param 1 last flags=1 scale=2 name.25=Posl|P name.9=Last|L
param 2 prevprice flags=1 scale=2 name.9=Previous|Prev
param 3 waprice flags=1 scale=2 name.9=Weighted|WA
param 4 settledate flags=64 name.9=Settle|SD
param 5 status flags=8 name.9=Status|St|open name.25=Status|St|otkr
security 10 SBER ISIN=RU0009029540 reg_number=1-02 face_unit=SUR trade_currency=RUB scale=2 lot_size=10 min_step=1 sec_type=1 "name.25=Sber|SB" "name.9=Sberbank PJSC|SBER"
security 11 GAZP lot_size=1 scale=2 sec_type=1
element 10 1 double.0=12.5 double.1=11 double.2=12.25 int.3=20261217 int.4=1
element 11 1 double.1=7 double.2=7.5
)";

class GateDataFile : public GateFixture
{
protected:
    // Writes the files of the description and makes a data-file gate over them with a fresh reader.
    // `exportKeys` join the [Export] section; `more` adds the sections after it.
    TS::Kestrin::CKestrinTS&
    MakeDataFile(const nygen::Description& description, const std::function<void(IniText&)>& more = {},
                 const std::vector<std::pair<std::string, std::string>>& exportKeys = {})
    {
        gate_test::WriteDataFiles(dir, description);
        IniText settings;
        settings.Section("Export")
            .Key("ExportMode", "ny")
            .Key("classes", dir / "class.ny")
            .Key("dynparams", dir / "data.ny")
            .Key("alerts", dir / "alert.ny");
        for (const auto& [key, value] : exportKeys)
            settings.Key(key, value);
        if (more)
            more(settings);
        return Make(settings, {}, gate_test::LoadReaderCopy(dir));
    }
    TS::Kestrin::CKestrinTS&
    MakeDataFile(const std::string& description, const std::function<void(IniText&)>& more = {},
                 const std::vector<std::pair<std::string, std::string>>& exportKeys = {})
    {
        return MakeDataFile(gate_test::Describe(description), more, exportKeys);
    }

    TS::CClassContainer& Classes() { return *TS::Kestrin::GetClasses(Global()); }
    TS::CKestrinSecurityContainer& Securities() { return *TS::Kestrin::GetSecurities(Global()); }
    TS::Data::CKestrinClass* Class(const std::string& code)
    {
        return dynamic_cast<TS::Data::CKestrinClass*>(Classes().FindClass(code));
    }
    TS::CKestrinSecurity* Security(const std::string& cls, const std::string& code)
    {
        return dynamic_cast<TS::CKestrinSecurity*>(Securities().FindSecurity(cls, code));
    }
    std::size_t SecurityCount()
    {
        std::size_t count = 0;
        for (auto* e = Securities().GetHead(); e != nullptr; e = e->GetNext())
            ++count;
        return count;
    }
};

// [Classes] listing the codes, [SecurityClassCodeMapping] with the pairs given.
std::function<void(IniText&)> Listing(const std::vector<std::string>& classes,
                                      const std::vector<std::pair<std::string, std::string>>& mapping = {},
                                      const std::function<void(IniText&)>& more = {})
{
    return [=](IniText& settings)
    {
        settings.Section("Classes");
        for (const std::string& code : classes)
            settings.Key(code, "");
        settings.Section("SecurityClassCodeMapping");
        for (const auto& [from, to] : mapping)
            settings.Key(from, to);
        if (more)
            more(settings);
    };
}

TEST_F(GateDataFile, AFullLoadFromTheServerFilesFillsClassesAndSecurities)
{
    auto& gate = MakeDataFile(
        Board, Listing({"TQBR"}, {}, [](IniText& s) { s.Section("Tags").Key("TQBR", "EQTV|X"); }));
    const testsupport::LogWatch log;
    ASSERT_EQ(gate.Load(), LoadResult::Started);
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[INFO] TS started succesfully."), 1) << text;
    EXPECT_EQ(CountOf(text, "[INFO] Add security: [TQBR][SBER][RU0009029540][scale=2][lotsize=10]."), 1)
        << text;
    EXPECT_EQ(CountOf(text, "[INFO] Add security: [TQBR][GAZP][][scale=2][lotsize=1]."), 1) << text;
    EXPECT_EQ(CountOf(text, "Fill parameter values"), 0) << text;
    EXPECT_TRUE(gate.IsLoaded());

    TS::Data::CKestrinClass* board = Class("TQBR");
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->GetSourceClassCode(), "TQBR");
    EXPECT_EQ(board->GetSourceClassCodes(), std::vector<std::string>{"TQBR"});
    EXPECT_EQ(board->GetTags(), (std::vector<std::string>{"EQTV", "X"}));
    EXPECT_EQ(board->GetKind(), 1);
    EXPECT_EQ(board->GetCurrencies(), (std::set<std::string>{"", "RUB", "SUR"}));
    const std::vector<TS::Data::CParameter>& params = board->GetParDescs();
    ASSERT_EQ(params.size(), 5u);
    const struct
    {
        std::string db;
        uint8_t id;
        uint16_t flags, scale;
        std::string english, russian;
    } expected[] = {
        {"last", 1, 1, 2, "Last", "Posl"},       {"prevprice", 2, 1, 2, "Previous", ""},
        {"waprice", 3, 1, 2, "Weighted", ""},    {"settledate", 4, 64, 0, "Settle", ""},
        {"status", 5, 8, 0, "Status", "Status"},
    };
    for (std::size_t i = 0; i < params.size(); ++i)
    {
        EXPECT_EQ(params[i].db_name, expected[i].db);
        EXPECT_EQ(params[i].par_id, expected[i].id) << expected[i].db;
        EXPECT_EQ(params[i].flags, expected[i].flags) << expected[i].db;
        EXPECT_EQ(params[i].scale, expected[i].scale) << expected[i].db;
        EXPECT_EQ(params[i].long_name.Get(Library::Lang::English), expected[i].english);
        EXPECT_EQ(params[i].long_name.Get(Library::Lang::Russian), expected[i].russian);
    }
    EXPECT_EQ(params[4].JoinedEnumValues(Library::Lang::English), "open");
    EXPECT_EQ(params[4].JoinedEnumValues(Library::Lang::Russian), "otkr");

    ASSERT_EQ(SecurityCount(), 2u);
    TS::CKestrinSecurity* sber = Security("TQBR", "SBER");
    ASSERT_NE(sber, nullptr);
    EXPECT_EQ(sber->GetIsin(), "RU0009029540");
    EXPECT_EQ(sber->GetFaceUnit(), "SUR");
    EXPECT_EQ(sber->GetTradeCurrency(), "RUB");
    EXPECT_EQ(sber->GetLotSize(), 10);
    EXPECT_EQ(sber->GetScale(), 2);
    EXPECT_EQ(sber->GetSecType(), 1);
    EXPECT_TRUE(sber->HasOwnCurrentParams());
    const auto& values = sber->GetCurrentParams();
    EXPECT_EQ(values.ddata[1], 12.5) << "prevprice takes the last price";
    EXPECT_EQ(values.ddata[0], 0.0) << "the last price is not resent";
    EXPECT_EQ(values.ddata[2], 12.25);
    EXPECT_EQ(values.ldata[3], 0) << "the settlement date is cleared";
    EXPECT_EQ(values.ldata[4], 1);
    EXPECT_NE(values.mask[0], 0u);
}

TEST_F(GateDataFile, ASecurityCallbackWithoutItsRecordsStopsTheWalk)
{
    auto& gate = MakeDataFile(Board, Listing({"TQBR"}));
    const testsupport::LogWatch log;
    EXPECT_EQ(gate.OnSecurity(nullptr, nullptr), 0);
    EXPECT_EQ(
        CountOf(log.Text(),
                "[ERROR] OnSecurity: Invalid params in callback. [pClassDesc or pSecurityDesc is null]."),
        1)
        << log.Text();
    EXPECT_EQ(SecurityCount(), 0u);
}

TEST_F(GateDataFile, ThePreviousPriceComesFromTheLastPriceOrTheBackupParameter)
{
    const struct
    {
        const char* what;
        const char* element; // values of SBER: last at 0, prevprice at 1, waprice at 2
        const char* resend;
        const char* backup; // null: the default (PREVPRICE)
        double last, prev;
    } cases[] = {
        {"last 12.5 moves to prevprice and is cleared", "double.0=12.5 double.1=11", "0", nullptr, 0, 12.5},
        {"ResendLastPrice 1 keeps it", "double.0=12.5 double.1=11", "1", nullptr, 12.5, 12.5},
        {"ResendLastPrice 2 counts as off", "double.0=12.5 double.1=11", "2", nullptr, 0, 12.5},
        {"last 0: the backup parameter stands in", "double.1=11 double.2=9.75", "0", "waprice", 0, 9.75},
        {"last below 0.000001 counts as 0", "double.0=0.0000001 double.1=11 double.2=9.75", "0", "WAPRICE", 0,
         9.75},
        {"an empty backup keeps the file's prevprice", "double.1=11 double.2=9.75", "0", "", 0, 11},
        {"a backup the class lacks keeps it too", "double.1=11 double.2=9.75", "0", "nosuch", 0, 11},
        {"the default backup is prevprice itself", "double.1=11 double.2=9.75", "0", nullptr, 0, 11},
    };
    for (const auto& c : cases)
    {
        const std::string description = std::string(R"(class 1 TQBR
param 1 last flags=1 name.9=Last|L
param 2 prevprice flags=1 name.9=Previous|P
param 3 waprice flags=1 name.9=Weighted|W
security 10 SBER
element 10 1 )") + c.element + "\n";
        std::vector<std::pair<std::string, std::string>> exportKeys;
        if (c.backup != nullptr)
            exportKeys.emplace_back("PrevPriceBackup", c.backup);
        auto& gate = MakeDataFile(
            description,
            Listing({"TQBR"}, {}, [&](IniText& s) { s.Section("General").Key("ResendLastPrice", c.resend); }),
            exportKeys);
        ASSERT_EQ(gate.Load(), LoadResult::Started) << c.what;
        TS::CKestrinSecurity* sber = Security("TQBR", "SBER");
        ASSERT_NE(sber, nullptr) << c.what;
        EXPECT_EQ(sber->GetCurrentParams().ddata[0], c.last) << c.what;
        EXPECT_EQ(sber->GetCurrentParams().ddata[1], c.prev) << c.what;
    }
}

TEST_F(GateDataFile, ALastPriceAtPosition128OrBeyondSwitchesThePriceRuleOff)
{
    // 129 parameters: prevprice at 0, waprice at 1, fillers, "last" at 128; a settlement date at 2.
    nygen::Description description = gate_test::Describe(R"(class 1 TQBR
param 1 prevprice flags=1 name.9=Previous|P
param 2 waprice flags=1 name.9=Weighted|W
param 3 settledate name.9=Settle|S
security 10 SBER
element 10 1 double.0=11 double.1=9.75 int.2=20261217 double.100=1.5
)");
    std::vector<PARAMS_DESC>& params = description.classes[0].params;
    while (params.size() < 128)
    {
        PARAMS_DESC filler = params[1];
        std::snprintf(filler.db_name, sizeof filler.db_name, "filler%zu", params.size());
        params.push_back(filler);
    }
    PARAMS_DESC last = params[0];
    std::snprintf(last.db_name, sizeof last.db_name, "last");
    params.push_back(last);
    auto& gate = MakeDataFile(description, Listing({"TQBR"}), {{"PrevPriceBackup", "waprice"}});
    ASSERT_EQ(gate.Load(), LoadResult::Started);
    ASSERT_EQ(Class("TQBR")->GetParDescs().size(), 129u);
    TS::CKestrinSecurity* sber = Security("TQBR", "SBER");
    ASSERT_NE(sber, nullptr);
    EXPECT_EQ(sber->FindParameterIndex("last"), 128);
    EXPECT_EQ(sber->GetCurrentParams().ddata[0], 11) << "prevprice keeps the file's value, no backup taken";
    EXPECT_EQ(sber->GetCurrentParams().ldata[2], 0) << "the settlement date is cleared all the same";
    // No "settledate2" here: nothing is written for it, the presence mask of the filler at 100 stays.
    EXPECT_EQ(sber->GetCurrentParams().ddata[100], 1.5);
    EXPECT_NE(sber->GetCurrentParams().mask[1], 0u);
    EXPECT_TRUE(sber->HasOwnCurrentParams());
}

TEST_F(GateDataFile, TwoServerClassesMappedToOneKernelClassFeedOneGateClass)
{
    // S1 and S2 publish as K; both list X, the first that brings it wins: the X of S2 gives K neither its
    // currency nor its kind. S3 is not listed in [Classes].
    const std::string same = R"(class 1 S1
param 1 last flags=1 name.9=Last|L
security 1 X ISIN=FROM-S1 face_unit=RUB
security 2 A face_unit=RUB
class 2 S2
param 1 last flags=1 name.9=Last|L
security 4 B face_unit=RUB sec_type=3
security 3 X ISIN=FROM-S2 face_unit=CHF trade_currency=CHF sec_type=7
class 3 S3
security 5 C
element 1 1
)";
    auto& gate = MakeDataFile(same, Listing({"S1", "S2"}, {{"S1", "K"}, {"S2", "K"}}));
    testsupport::LogWatch log;
    ASSERT_EQ(gate.Load(), LoadResult::Started);
    std::string text = log.Text();
    TS::Data::CKestrinClass* k = Class("K");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(Classes().FindClass("S1"), nullptr);
    EXPECT_EQ(k->GetSourceClassCodes(), (std::vector<std::string>{"S1", "S2"}));
    EXPECT_TRUE(k->IsEnabled());
    ASSERT_EQ(SecurityCount(), 3u);
    ASSERT_NE(Security("K", "X"), nullptr);
    EXPECT_EQ(Security("K", "X")->GetIsin(), "FROM-S1");
    EXPECT_NE(Security("K", "A"), nullptr);
    EXPECT_NE(Security("K", "B"), nullptr);
    EXPECT_EQ(k->GetCurrencies(), (std::set<std::string>{"", "RUB"}));
    EXPECT_EQ(k->GetKind(), 3) << "the kind of B, the last security added";
    EXPECT_EQ(CountOf(text, "[INFO] Add security: [K][X]"), 1) << text;
    EXPECT_EQ(CountOf(text, "[WARNING] OnClass: Skip class: S3 - not in list."), 1) << text;
    EXPECT_EQ(CountOf(text, "Skip class: S1"), 0) << text;

    // Mapped to two kernel classes, the same files give each its own X: a code one gate class has is
    // still added to another.
    auto& apart = MakeDataFile(same, Listing({"S1", "S2"}, {{"S1", "K1"}, {"S2", "K2"}}));
    ASSERT_EQ(apart.Load(), LoadResult::Started);
    ASSERT_EQ(SecurityCount(), 4u);
    ASSERT_NE(Security("K1", "X"), nullptr);
    ASSERT_NE(Security("K2", "X"), nullptr);
    EXPECT_EQ(Security("K1", "X")->GetIsin(), "FROM-S1");
    EXPECT_EQ(Security("K2", "X")->GetIsin(), "FROM-S2");
    EXPECT_EQ(Security("K2", "X")->GetFaceUnit(), "CHF");
    EXPECT_EQ(Class("K2")->GetCurrencies(), (std::set<std::string>{"", "CHF", "RUB"}));
    EXPECT_EQ(Class("K2")->GetKind(), 7);
    EXPECT_NE(Security("K1", "A"), nullptr);
    EXPECT_NE(Security("K2", "B"), nullptr);

    // With other parameters the second class disables the kernel class: no security is published.
    const std::string other = R"(class 1 S1
param 1 last flags=1 name.9=Last|L
security 1 X
class 2 S2
param 1 last flags=0 name.9=Last|L
security 3 Y
element 1 1
)";
    auto& second = MakeDataFile(other, Listing({"S1", "S2"}, {{"S1", "K"}, {"S2", "K"}}));
    log = testsupport::LogWatch();
    ASSERT_EQ(second.Load(), LoadResult::Started);
    text = log.Text();
    ASSERT_NE(Class("K"), nullptr);
    EXPECT_FALSE(Class("K")->IsEnabled());
    EXPECT_EQ(SecurityCount(), 0u);
    EXPECT_EQ(CountOf(text, "[WARNING] OnClass: Skip class: S2 - not in list."), 1) << text;
    EXPECT_EQ(CountOf(text, "[WARNING] OnSecurity: Skip class: S1 - not in list."), 1) << text;
    EXPECT_EQ(CountOf(text, "[WARNING] OnSecurity: Skip class: S2 - not in list."), 1) << text;
}

TEST_F(GateDataFile, EachKindOfSecurityTakesItsOwnFields)
{
    auto& gate = MakeDataFile(R"(class 1 MIX
param 1 last flags=1 name.9=Last|L
security 1 BOND sec_type=2 scale=2 accruedint=1234 accruedIntScale=2 couponvalue=-7.9 couponperiod=182 nextcoupon=20270101 buybackdate=20280101 buybackprice=9950 yieldatprevwaprice=812.7 expdate=20300101
security 2 CALL sec_type=4 specific_flags=4 option_strike=125000 expdate=20270317 base_sec_code=RIH7 base_class_code=SPBFUT step_price_currency=USD CCY1=EUR
security 3 PUT sec_type=4 specific_flags=0 option_strike=1
security 4 RIH7 sec_type=3 expdate=20270315 base_sec_code=RTSI
security 5 USDRUB sec_type=7 CCY1=USD CCY2=RUB qty_scale_CCY1=2 qty_scale_CCY2=3 closeval=5
security 6 RTSI sec_type=9 closeval=115000 CCY1=USD
security 7 JUNK sec_type=2 couponvalue=1e300 yieldatprevwaprice=nan
element 1 1
)",
                              Listing({"MIX"}));
    ASSERT_EQ(gate.Load(), LoadResult::Started);
    TS::CKestrinSecurity* bond = Security("MIX", "BOND");
    TS::CKestrinSecurity* call = Security("MIX", "CALL");
    TS::CKestrinSecurity* put = Security("MIX", "PUT");
    TS::CKestrinSecurity* fut = Security("MIX", "RIH7");
    TS::CKestrinSecurity* cur = Security("MIX", "USDRUB");
    TS::CKestrinSecurity* idx = Security("MIX", "RTSI");
    ASSERT_TRUE(bond && call && put && fut && cur && idx);
    EXPECT_EQ(bond->GetCouponValue(), -7) << "truncated toward zero";
    EXPECT_EQ(bond->GetYieldAtPrevWaPrice(), 812);
    EXPECT_EQ(bond->GetCouponPeriod(), 182);
    EXPECT_EQ(bond->GetNextCoupon(), 20270101u);
    EXPECT_EQ(bond->GetBuyBackDate(), 20280101u);
    EXPECT_EQ(bond->GetBuyBackPrice(), 9950);
    EXPECT_EQ(bond->GetExpDate(), 0u) << "a bond has no expiry";
    EXPECT_EQ(call->GetOptionTypeValue(), 1u);
    EXPECT_EQ(put->GetOptionTypeValue(), 2u);
    EXPECT_EQ(call->GetStrike(), 125000) << "the strike is taken as the file stores it";
    EXPECT_EQ(call->GetExpDate(), 20270317u);
    EXPECT_EQ(call->GetBaseActiveSecCode(), "RIH7");
    EXPECT_EQ(call->GetBaseActiveClassCode(), "SPBFUT");
    EXPECT_EQ(call->GetStepPriceCurrency(), "USD");
    EXPECT_EQ(call->GetCcy1(), "") << "an option has no currencies";
    EXPECT_EQ(fut->GetExpDate(), 20270315u);
    EXPECT_EQ(fut->GetBaseActiveSecCode(), "RTSI");
    EXPECT_EQ(fut->GetStrike(), 0);
    EXPECT_EQ(cur->GetCcy1(), "USD");
    EXPECT_EQ(cur->GetCcy2(), "RUB");
    EXPECT_EQ(cur->GetQtyScaleCcy1(), 2);
    EXPECT_EQ(cur->GetQtyScaleCcy2(), 3);
    EXPECT_EQ(cur->GetCloseValue(), 0u);
    EXPECT_EQ(idx->GetCloseValue(), 115000u);
    EXPECT_EQ(idx->GetCcy1(), "");
    // Doubles of a damaged record without a 64-bit integer part end at the range, or at 0 for NaN.
    TS::CKestrinSecurity* junk = Security("MIX", "JUNK");
    ASSERT_NE(junk, nullptr);
    EXPECT_EQ(junk->GetCouponValue(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(junk->GetYieldAtPrevWaPrice(), 0);
    // The class ends with the kind of the last security loaded.
    EXPECT_EQ(Class("MIX")->GetKind(), 2);
}

TEST_F(GateDataFile, ReaderFilesThatCannotBeUsedStopOrOnlyReport)
{
    // No class file: Error 98 with the reader's text and result 3.
    auto& missing = MakeDataFile(Board, Listing({"TQBR"}));
    std::filesystem::remove(dir / "class.ny");
    testsupport::LogWatch log;
    EXPECT_EQ(missing.Load(), LoadResult::Failed);
    std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[ERROR] Error init nyreader: [reader for classes can not be initialized]."), 1)
        << text;
    EXPECT_EQ(CountOf(text, "[INFO] TS started succesfully."), 0);
    EXPECT_FALSE(missing.IsLoaded());

    // A parameter without any long name stops the class walk (Error 89, then Error 87); the classes
    // read before it stay and the load goes on.
    auto& unnamed = MakeDataFile(R"(class 1 A
param 1 last flags=1 name.9=Last|L
security 1 X
class 2 B
param 1 last flags=1
class 3 C
element 1 1
)",
                                 Listing({"A", "B", "C"}));
    log = testsupport::LogWatch();
    EXPECT_EQ(unnamed.Load(), LoadResult::Started);
    text = log.Text();
    EXPECT_EQ(CountOf(text, "[ERROR] OnClass: Unable to get Class params from ny ["), 1) << text;
    EXPECT_EQ(CountOf(text, "[ERROR] FillClassesDesc: Unable to get Class from ny: ["), 1) << text;
    EXPECT_NE(Class("A"), nullptr);
    EXPECT_EQ(Class("B"), nullptr);
    EXPECT_EQ(Class("C"), nullptr);
    EXPECT_NE(Security("A", "X"), nullptr);
}

// What stops the readers' start names what could not be used: the class file beside the program for an
// empty [Export] classes key (as the reader locates it), or the reader library that did not load, which
// read no file at all.
TEST_F(GateDataFile, TheReadersStartNamesTheFileOrTheLibraryThatCouldNotBeUsed)
{
    gate_test::WriteDataFiles(dir, gate_test::Describe(Board));
    IniText settings;
    settings.Section("Export")
        .Key("ExportMode", "ny")
        .Key("classes", "")
        .Key("dynparams", dir / "data.ny")
        .Section("Classes")
        .Key("TQBR", "");
    auto& located = Make(settings, {}, gate_test::LoadReaderCopy(dir));
    std::filesystem::remove(dir / "class.ny");
    testsupport::LogWatch log;
    EXPECT_EQ(located.Load(), LoadResult::Failed);
    std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[ERROR] The server data file [" + (dir / "class.ny") +
                                "] ([Export] classes) could not be read; the load stops."),
              1)
        << text;

    auto& absent = Make(settings, {}, TS::Kestrin::MakeAbsentNyReaderLibrary("no file libnyreader.so"));
    log = testsupport::LogWatch();
    EXPECT_EQ(absent.Load(), LoadResult::Failed);
    text = log.Text();
    EXPECT_EQ(CountOf(text, "[ERROR] Error init nyreader: [the data-file reader library is not available: no "
                            "file libnyreader.so]."),
              1)
        << text;
    EXPECT_EQ(CountOf(text, "could not be read"), 0) << text;
}

// Where the load passes over something it could go on without, one warning names the file and what
// was passed over: a [Classes] entry the class file does not have, futures files that are missing. The load's
// answer stays as it was.
TEST_F(GateDataFile, WhatTheLoadPassesOverIsNamedWithItsFile)
{
    auto& gate = MakeDataFile(Board, Listing({"TQBR", "NONE"}));
    const testsupport::LogWatch log;
    ASSERT_EQ(gate.Load(), LoadResult::Started);
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[WARNING] Class NONE of [Classes] is not in the class file [" +
                                (dir / "class.ny") + "]: it has no securities."),
              1)
        << text;
    EXPECT_EQ(CountOf(text, "Class TQBR of [Classes] is not"), 0) << text;
    EXPECT_EQ(CountOf(text, "[WARNING] File [" + (dir / "flimit.ny") +
                                "] ([Export] flimits) is missing: no futures limits are read from it."),
              1)
        << text;
    EXPECT_EQ(CountOf(text, "[WARNING] File [" + (dir / "fclipos.ny") +
                                "] ([Export] fclipos) is missing: no futures positions are read from it."),
              1)
        << text;
    EXPECT_NE(Security("TQBR", "SBER"), nullptr);
}

// The bytes of a file, changed in place.
static void Damage(const std::string& path, const std::function<void(std::string&)>& change)
{
    std::string bytes = testsupport::ReadFile(path);
    change(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A little-endian 32-bit number written over the bytes at the offset.
static void Put32(std::string& bytes, std::size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

TEST_F(GateDataFile, DamagedServerFilesAreReportedWithTheFileAndTheRecordAndNothingCrashes)
{
    const struct
    {
        const char* what;
        const char* file;
        std::function<void(std::string&)> change;
        std::string reader; // the reader's text in Error 98
        const char* key;
    } cases[] = {
        {"class file cut short inside its second slot", "class.ny",
         [](std::string& b) { b.resize(nygen::ClassSlotOffset(1) + 100); },
         "securitiesSize has invalid record format", "classes"},
        {"class file cut short inside its first slot", "class.ny",
         [](std::string& b) { b.resize(nygen::ClassSlotOffset(0) + 100); },
         "STORE_CLASS_DESC has an invalid record format (index=0)", "classes"},
        {"class file of an unknown version", "class.ny", [](std::string& b) { Put32(b, 13, 16); },
         "'" + (dir / "class.ny") + "' has invalid format version 0x10", "classes"},
        {"a security block past the end of the class file", "class.ny",
         [](std::string& b)
         { Put32(b, nygen::ClassSlotOffset(0) + 3440, static_cast<uint32_t>(b.size() + 4096)); },
         "securitiesSize has invalid record format", "classes"},
        {"current-data file cut short", "data.ny", [](std::string& b) { b.resize(b.size() / 2); }, "",
         "dynparams"},
    };
    // Two classes, so that the class file has a second slot before its blocks.
    const std::string boards = std::string(Board) + "class 2 SPBFUT\nparam 1 last flags=1 name.9=Last|L\n";
    for (const auto& c : cases)
    {
        // A first load from sound files; then the damaged file and a reload.
        auto& gate = MakeDataFile(boards, Listing({"TQBR", "SPBFUT"}));
        ASSERT_EQ(gate.Load(), LoadResult::Started) << c.what;
        Damage(dir / c.file, c.change);
        const testsupport::LogWatch log;
        EXPECT_FALSE(gate.Reload()) << c.what;
        const std::string text = log.Text();
        if (!c.reader.empty())
            EXPECT_EQ(CountOf(text, "[ERROR] Error init nyreader: [" + c.reader + "]."), 1) << c.what << "\n"
                                                                                            << text;
        else
            EXPECT_EQ(CountOf(text, "[ERROR] Error init nyreader: ["), 1) << c.what << "\n" << text;
        EXPECT_EQ(CountOf(text, "[ERROR] The server data file [" + (dir / c.file) + "] ([Export] " + c.key +
                                    ") could not be read; the load stops."),
                  1)
            << c.what << "\n"
            << text;
        EXPECT_FALSE(gate.IsLoaded()) << c.what;
        // The gate loads again once the file is sound.
        gate_test::WriteDataFiles(dir, boards);
        EXPECT_TRUE(gate.Reload()) << c.what;
        EXPECT_NE(Security("TQBR", "SBER"), nullptr) << c.what;
    }
}
// Each gate class gathers the currencies of its own securities, in whatever order they come: a currency
// the walk added to one class is added to the next class too, and a currency comes back after others.
TEST_F(GateDataFile, EveryClassGathersTheCurrenciesOfItsOwnSecurities)
{
    const std::string twoBoards = R"(class 1 TQBR
param 1 last flags=1 name.9=Last|L
security 10 A face_unit=RUB trade_currency=RUB
security 11 B face_unit=RUB trade_currency=USD
security 12 C face_unit=EUR trade_currency=USD
security 13 D face_unit=RUB trade_currency=RUB
class 2 TQBS
param 1 last flags=1 name.9=Last|L
security 20 E face_unit=RUB trade_currency=RUB
security 21 F face_unit=CNY trade_currency=RUB
security 22 G trade_currency=RUB
element 10 1
)";
    auto& gate = MakeDataFile(twoBoards, Listing({"TQBR", "TQBS"}));
    for (int load = 0; load < 2; ++load)
    {
        SCOPED_TRACE("load " + std::to_string(load));
        ASSERT_EQ(gate.Load(), LoadResult::Started);
        ASSERT_NE(Class("TQBR"), nullptr);
        ASSERT_NE(Class("TQBS"), nullptr);
        EXPECT_EQ(Class("TQBR")->GetCurrencies(), (std::set<std::string>{"EUR", "RUB", "USD"}));
        EXPECT_EQ(Class("TQBS")->GetCurrencies(), (std::set<std::string>{"", "CNY", "RUB"}));
    }
}

// Securities made from blocks taken a batch at a time lie in the blocks single takes would give, in
// their order, across refills of the batch; each is a fresh security, and deleted as any other.
TEST(GateDataFileSecurity, ABatchOfBlocksGivesTheBlocksOfSingleTakesInTheirOrder)
{
    for (const std::size_t count : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{130}})
    {
        SCOPED_TRACE(count);
        // Made one by one, deleted so that the pool hands their blocks out in the same order again.
        std::vector<TS::CKestrinSecurity*> single;
        for (std::size_t i = 0; i < count; ++i)
            single.push_back(new TS::CKestrinSecurity());
        std::vector<const void*> blocks(single.begin(), single.end());
        for (auto security = single.rbegin(); security != single.rend(); ++security)
            delete *security;
        std::vector<std::unique_ptr<TS::CKestrinSecurity>> made;
        {
            TS::CKestrinSecurityBlocks batch;
            for (std::size_t i = 0; i < count; ++i)
            {
                made.push_back(batch.Make());
                made.back()->SetSecCode("S" + std::to_string(i));
            }
        } // the blocks the batch did not use go back to the pool
        std::vector<const void*> batchBlocks;
        for (std::size_t i = 0; i < count; ++i)
        {
            batchBlocks.push_back(made[i].get());
            EXPECT_EQ(made[i]->GetSecCodeView(), "S" + std::to_string(i));
            EXPECT_FALSE(made[i]->HasOwnCurrentParams());
        }
        EXPECT_EQ(batchBlocks, blocks);
    }
}

// The security keeps exactly the non-zero cells of a block, wherever they lie: each slot alone with a
// double, a -0.0, an integer or both, and every slot at once, give back the block as it was set.
TEST(GateDataFileSecurity, TheKeptCurrentCellsAreTheNonZeroSlotsWhereverTheyLie)
{
    TS::Data::CKestrinClass cls("TQBR");
    cls.GetParDescs() = {TS::Data::CParameter("last")};
    TS::CKestrinSecurity security;
    security.SetSecCode("SBER");
    ASSERT_TRUE(security.SetClass(&cls));
    const auto expectKept = [&](const TS::CKestrinSecurity::CurrentParams& block, const std::string& what)
    {
        security.SetCurrentParams(block);
        const TS::CKestrinSecurity::CurrentParams kept = security.GetCurrentParams();
        EXPECT_EQ(std::memcmp(&kept, &block, sizeof block), 0) << what;
        // The take keeps the same cells and leaves the block all zero.
        TS::CKestrinSecurity taker;
        TS::CKestrinSecurity::CurrentParams taken = block;
        taker.TakeCurrentParams(taken);
        const TS::CKestrinSecurity::CurrentParams takenKept = taker.GetCurrentParams();
        EXPECT_EQ(std::memcmp(&takenKept, &block, sizeof block), 0) << what;
        const TS::CKestrinSecurity::CurrentParams zero{};
        EXPECT_EQ(std::memcmp(&taken, &zero, sizeof zero), 0) << what;
    };
    for (std::size_t slot = 0; slot < 128; ++slot)
        for (int kind = 0; kind < 4; ++kind)
        {
            TS::CKestrinSecurity::CurrentParams block{};
            block.mask[slot / 64] = uint64_t{1} << (slot % 64);
            if (kind == 0 || kind == 3)
                block.ddata[slot] = 1.5;
            if (kind == 1)
                block.ddata[slot] = -0.0;
            if (kind == 2 || kind == 3)
                block.ldata[slot] = kind == 2 ? -1 : 7;
            expectKept(block, "slot " + std::to_string(slot) + ", kind " + std::to_string(kind));
        }
    TS::CKestrinSecurity::CurrentParams full{};
    for (std::size_t slot = 0; slot < 128; ++slot)
    {
        full.ddata[slot] = slot % 2 == 0 ? static_cast<double>(slot) + 0.5 : 0.0;
        full.ldata[slot] = slot % 3 == 0 ? 0 : static_cast<int32_t>(slot);
    }
    expectKept(full, "every slot");
    expectKept(TS::CKestrinSecurity::CurrentParams{}, "an empty block");
}
} // namespace
