// The class parameter creator over 500 classes of 100 parameters each: every class has its own ".dsc"
// file, the gateway settings name them all, and a client-specific scheme marks some parameters. Measured
// once with the schemes loaded inside the loop (a creator's whole life, as at a gateway load) and once
// with them loaded before it (the per-class work alone: reading the files, looking up and copying the
// descriptions, applying the client scheme).

#include "Containers/Class.h"
#include "Schemes/ClassParCreator.h"
#include "Schemes/XmlParScheme.h"
#include "foundation/Files/FileUtils.h"
#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t ClassCount = 500;
constexpr std::size_t ParametersPerClass = 100;

// The settings, the class files and the client scheme in a temporary folder, with the classes they name.
class Fixture
{
public:
    Fixture()
    {
        Library::FileUtils::SetModuleDirectoryOverride(m_dir.Path());
        const std::vector<std::string> names = SchemeNames();
        testsupport::IniText settings;
        settings.Section("Files").Key("ClientParSchemeFileName", "clientspecific.xml");
        settings.Section("Classes");
        for (std::size_t c = 0; c < ClassCount; ++c)
        {
            const std::string code = "CLS" + std::to_string(c);
            testsupport::IniText dsc;
            dsc.Section("Security Dynamic Parameters");
            // Each class lists the same parameters in its own order.
            for (std::size_t p = 0; p < ParametersPerClass; ++p)
                dsc.Key(names[(p + c) % ParametersPerClass], "");
            dsc.WriteTo(m_dir, code + ".dsc");
            settings.Key(code, code + ".dsc");
            m_classes.push_back(std::make_unique<TS::CClass>());
            m_classes.back()->SetClassCode(code);
            m_pointers.push_back(m_classes.back().get());
        }
        m_settings = settings.WriteTo(m_dir, "gateway.ini");
        std::string client = "<Parameters>";
        for (std::size_t p = 0; p < ParametersPerClass; p += 5)
            client +=
                "<ParDesc db_name=\"" + names[p] + "\" Advanced=\"" + (p % 10 == 0 ? "Y" : "N") + "\"/>";
        m_dir.Write("clientspecific.xml", client + "</Parameters>");
    }
    ~Fixture() { Library::FileUtils::SetModuleDirectoryOverride(""); }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    const std::vector<TS::CClass*>& Classes() const { return m_pointers; }
    const std::string& Settings() const { return m_settings; }
    void ClearClasses()
    {
        for (TS::CClass* cls : m_pointers)
            cls->GetParDescs().clear();
    }

private:
    // The first ParametersPerClass names of the built-in scheme.
    static std::vector<std::string> SchemeNames()
    {
        TS::CXmlParScheme scheme;
        scheme.LoadEmbedded();
        std::vector<std::string> names;
        scheme.ForEach(
            [&](const TS::CXmlParDesc& desc)
            {
                if (names.size() < ParametersPerClass)
                    names.push_back(desc.dbName);
            });
        if (names.size() < ParametersPerClass)
            throw std::runtime_error("the built-in scheme holds fewer than 100 descriptions");
        return names;
    }

    testsupport::TempDir m_dir{"classpar-bench"};
    std::vector<std::unique_ptr<TS::CClass>> m_classes;
    std::vector<TS::CClass*> m_pointers;
    std::string m_settings;
};

void Report(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ClassCount * ParametersPerClass));
    state.counters["classes"] = static_cast<double>(ClassCount);
    state.counters["parameters"] = static_cast<double>(ParametersPerClass);
}

void CreateAllWithSchemeLoad(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state)
    {
        state.PauseTiming();
        fixture.ClearClasses();
        state.ResumeTiming();
        TS::CClassParCreator creator(nullptr);
        if (!creator.CreateAll(fixture.Classes(), fixture.Settings()))
            state.SkipWithError("CreateAll failed");
    }
    Report(state);
}
BENCHMARK(CreateAllWithSchemeLoad)->Unit(benchmark::kMillisecond);

void CreateAllSchemesLoaded(benchmark::State& state)
{
    Fixture fixture;
    TS::CClassParCreator creator(nullptr);
    if (!creator.CreateAll(fixture.Classes(), fixture.Settings()))
        state.SkipWithError("CreateAll failed");
    for (auto _ : state)
    {
        state.PauseTiming();
        fixture.ClearClasses();
        state.ResumeTiming();
        if (!creator.CreateAll(fixture.Classes(), fixture.Settings()))
            state.SkipWithError("CreateAll failed");
    }
    Report(state);
}
BENCHMARK(CreateAllSchemesLoaded)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
