#pragma once
// A program folder of its own with the gate's settings, a class description and the CSV files a test
// writes, the gate's global data and the gate over it with its real loaders, and a full load.

#include "Containers/KeyedContainers.h"
#include "Kestrin/KestrinClass.h"
#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/KestrinSecurity.h"
#include "Kestrin/KestrinTS.h"
#include "Loaders/FileLoaders.h"
#include "foundation/Files/FileUtils.h"
#include "testsupport/IniText.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace loaders_test
{
// The class description every test class uses: the parameters whose values the CSV loaders set.
inline std::string ClassDescription()
{
    testsupport::IniText text;
    text.Section("Security Dynamic Parameters");
    for (const char* name : {"last",       "prevprice",   "tradingphase",    "tradingstatus", "status",
                             "sectype",    "currencyid",  "optionkind",      "marg",          "ispercent",
                             "futuretype", "primarydist", "fullcoveredflag", "quotebasis",    "stepprice",
                             "steppricet", "bgonp",       "volatility",      "buydepo",       "selldepo",
                             "clprice",    "settleprice", "prevsettleprice", "optiontype"})
        text.Key(name, "");
    return text.Text();
}

// Settings with the stock class EQ, the futures class FUT and the options class OPT.
inline testsupport::IniText BaseSettings()
{
    testsupport::IniText ini;
    ini.Section("Classes").Key("EQ", "desc/main.dsc").Key("FUT", "desc/main.dsc").Key("OPT", "desc/main.dsc");
    ini.Section("Export").Key("CsvDictFileName", "export.csv");
    return ini;
}

// The futures/options file: FUT futures, OPT options, the option and limit type codes.
inline std::string FutOptSettings()
{
    return testsupport::IniText()
        .Section("FutOptClasses")
        .Key("FUT", "0")
        .Key("OPT", "1")
        .Section("BaseClassCodeMapping")
        .Key("FUT", "BASE")
        .Section("OptionTypeCodes")
        .Key("CALL", "1")
        .Key("PUT", "2")
        .Section("FutLimitTypeCodes")
        .Key("MONEY", "0")
        .Key("\xca\xce\xcb\xcb\xc0\xd2\xc5\xd0\xc0\xcb", "5") // "КОЛЛАТЕРАЛ"
        .Section("Files")
        .Key("FutLimitsFileName", "futlim.csv")
        .Key("FutPositionsFileName", "futpos.csv")
        .Text();
}

class LoaderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::LogCapture::Start();
        Library::FileUtils::SetModuleDirectoryOverride(dir.Path());
        dir.Write("desc/main.dsc", ClassDescription());
        dir.Write("desc/foparams.data", FutOptSettings());
    }
    void TearDown() override
    {
        gate.reset();
        global.reset();
        Library::FileUtils::SetModuleDirectoryOverride("");
    }

    // Writes the settings, makes the global data and the gate, and loads; answers the load's result.
    uint8_t Load(const testsupport::IniText& settings)
    {
        gate.reset();
        global.reset();
        const std::string path = settings.WriteTo(dir, "kestrin.ini");
        global = std::make_unique<TS::Kestrin::CKestrinGlobal>(path, dir / "trans.mte", dir / "data.mte",
                                                               nullptr, true, std::vector<std::string>{});
        gate = std::make_unique<TS::Kestrin::CKestrinTS>(global.get(), TS::Kestrin::DefaultFileLoaders());
        return gate->Load();
    }
    uint8_t Load() { return Load(BaseSettings()); }

    TS::Kestrin::CKestrinGlobal& Global() { return *global; }
    TS::CKestrinSecurity* Security(const std::string& classCode, const std::string& secCode)
    {
        return dynamic_cast<TS::CKestrinSecurity*>(
            TS::Kestrin::GetSecurities(*global)->FindSecurity(classCode, secCode));
    }
    uint64_t SecurityCount() { return TS::Kestrin::GetSecurities(*global)->GetCount(); }

    testsupport::TempDir dir{"loaders"};
    std::unique_ptr<TS::Kestrin::CKestrinGlobal> global;
    std::unique_ptr<TS::Kestrin::CKestrinTS> gate;
};
} // namespace loaders_test
