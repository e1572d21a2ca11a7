#pragma once
// A program folder of its own with a settings file, the gate's global data and the gate over it, for
// the gate's tests. The file loaders are replaced by small fakes that add what a test asks.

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

namespace gate_test
{
// A ".dsc" file naming the parameters.
inline std::string Dsc(const std::vector<std::string>& names)
{
    testsupport::IniText text;
    text.Section("Security Dynamic Parameters");
    for (const std::string& name : names)
        text.Key(name, "");
    return text.Text();
}

// One security the fake securities loader adds: class, code, face unit, trade currency.
struct SecuritySpec
{
    std::string classCode;
    std::string secCode;
    std::string faceUnit;
    std::string tradeCurrency;
};

// Adds a gate security of the class as the securities loader does: attached to the class (or its
// clone), its currencies entered into that class.
inline bool AddSecurity(TS::Kestrin::CKestrinGlobal& global, const SecuritySpec& spec)
{
    TS::CClassContainer* classes = TS::Kestrin::GetClasses(global);
    TS::CKestrinSecurityContainer* securities = TS::Kestrin::GetSecurities(global);
    if (classes == nullptr || securities == nullptr)
        return false;
    TS::CClass* cls = classes->FindClass(spec.classCode);
    auto security = std::make_unique<TS::CKestrinSecurity>();
    security->SetSecCode(spec.secCode);
    security->SetFaceUnit(spec.faceUnit);
    security->SetTradeCurrency(spec.tradeCurrency);
    if (!security->SetClass(cls))
        return false;
    if (TS::Data::CKestrinClass* target = security->GetKestrinClass(); target != nullptr)
    {
        target->AddCurrency(spec.faceUnit);
        target->AddCurrency(spec.tradeCurrency);
    }
    std::unique_ptr<TS::CSecurity> owned = std::move(security);
    return securities->AddSecurity(owned) != nullptr;
}

class GateFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::LogCapture::Start();
        Library::FileUtils::SetModuleDirectoryOverride(dir.Path());
        dir.Write("desc/main.dsc", Dsc({"last", "lot"}));
    }
    void TearDown() override
    {
        gate.reset();
        global.reset();
        Library::FileUtils::SetModuleDirectoryOverride("");
    }

    // Writes the settings (and the futures/options file when given), then makes the global data and
    // the gate with fake loaders: the price-range file answers `mse`, the securities loader adds
    // `securities` and answers `securitiesOk`; the other loaders are the real ones.
    TS::Kestrin::CKestrinTS& Make(const testsupport::IniText& settings, const std::string& futOpt = {},
                                  std::shared_ptr<TS::Kestrin::INyReaderLibrary> reader = nullptr)
    {
        gate.reset();
        global.reset();
        settingsPath = settings.WriteTo(dir, "kestrin.ini");
        if (!futOpt.empty())
            dir.Write("desc/foparams.data", futOpt);
        global = std::make_unique<TS::Kestrin::CKestrinGlobal>(
            settingsPath, dir / "trans.mte", dir / "data.mte", nullptr, true, std::vector<std::string>{});
        gate = std::make_unique<TS::Kestrin::CKestrinTS>(global.get(), TS::Kestrin::DefaultFileLoaders(),
                                                         std::move(reader));
        TS::Kestrin::CFileLoaders loaders = TS::Kestrin::DefaultFileLoaders();
        loaders.msePriceRanges = [this](const TS::Kestrin::CLoaderInputs&) { return mse; };
        loaders.securitiesCsv = [this](const TS::Kestrin::CLoaderInputs& inputs)
        {
            for (const SecuritySpec& spec : securities)
                AddSecurity(inputs.global, spec);
            return securitiesOk;
        };
        gate->SetLoaders(loaders);
        return *gate;
    }

    TS::Kestrin::CKestrinGlobal& Global() { return *global; }

    testsupport::TempDir dir{"gate"};
    std::string settingsPath;
    bool mse = true;
    bool securitiesOk = true;
    std::vector<SecuritySpec> securities;
    std::unique_ptr<TS::Kestrin::CKestrinGlobal> global;
    std::unique_ptr<TS::Kestrin::CKestrinTS> gate;
};

// Position of the text in the log text; npos when absent.
inline std::size_t At(const std::string& log, const std::string& text)
{
    return log.find(text);
}
} // namespace gate_test
