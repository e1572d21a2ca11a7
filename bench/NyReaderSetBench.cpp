// Reading the whole set of a generated trading server through the reader's C interface, in the gate's
// order: 100,000 securities in 100 classes, the current data of 50,000 of them with 30 values each (the
// current-data file holds at most 50,000 elements) and 100,000 change records of 30 values, 10,000
// alerts, 10,000 futures limits and 10,000 futures positions. Its bytes per second stand beside a plain
// read of the same five files' bytes in the same run (the ceiling of a read of the files on this
// machine); the counters give the peak resident memory beside the files' total size.
#include "nygen/AlertFile.h"
#include "nygen/ClassFile.h"
#include "nygen/DataFile.h"
#include "nygen/FuturesFiles.h"
#include "nyreader/NyReader.h"
#include "runtime/Log.h"
#include "testsupport/DiscardedRuntimeLogs.h"
#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include "PlainRead.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
// Generates the five data files and an ini naming them, then times loading them all and walking
// their records through callbacks, beside a plain read of the same files. The plan builders share
// one numbering, so a security's id and class agree between the class file and the current-data
// file. The fixture is built once, on first use, outside the timed loops. In an iteration the five
// loads come before the walks, and the callbacks add bytes of what they are given to g_touched.
// The ini's section name has to match the one passed to the init calls.
constexpr uint32_t Classes = 100;
constexpr uint32_t SecuritiesPerClass = 1000;
constexpr uint32_t Elements = 50000;
constexpr uint32_t ValuesPerSecurity = 30;
constexpr uint32_t Records = 10000;

std::vector<nygen::ClassPlan> ClassPlans()
{
    std::vector<nygen::ClassPlan> plans;
    for (uint32_t c = 0; c < Classes; ++c)
    {
        nygen::ClassPlan plan;
        plan.class_id = c + 1;
        plan.class_code = "CLASS" + std::to_string(c);
        // Parameter ids run from 0 to 29, the same numbers DataPlan uses for an element's values;
        // flags alternates with the parity by which DataPlan picks an int or a double.
        for (uint16_t p = 0; p < ValuesPerSecurity; ++p)
        {
            PARAMS_DESC param;
            param.par_id = p;
            param.flags = p % 2;
            std::snprintf(param.db_name, sizeof param.db_name, "param%u", p);
            param.names = {{25, "short", "long name of the parameter", ""}};
            plan.params.push_back(param);
        }
        for (uint32_t s = 0; s < SecuritiesPerClass; ++s)
        {
            SECURITY_DESC security;
            security.sec_id = c * SecuritiesPerClass + s;
            std::snprintf(security.sec_code, sizeof security.sec_code, "S%u", security.sec_id);
            security.names = {{25, "short name", "the long name of the security"}};
            plan.securities.push_back(security);
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

// Elements cover ids 0 to 49,999, which are the securities of the first 50 classes, while the
// change records cover all 100,000.
nygen::DataFilePlan DataPlan()
{
    nygen::DataFilePlan plan;
    plan.maxElements = Elements;
    plan.dataPageCapacity = 0x300000;
    plan.indexPageCapacity = 0x400000;
    for (uint32_t n = 0; n < Elements; ++n)
    {
        nygen::ElementPlan element;
        element.sec_id = n;
        // Undoes the numbering of ClassPlans: id 2005 gives 2005 / 1000 + 1 = 3, the class_id of
        // the class at index 2.
        element.class_id = n / SecuritiesPerClass + 1;
        // The counter is 8 bits wide, so ValuesPerSecurity must stay below 256 or the loop would
        // wrap and never end. Even numbers become ints and odd ones doubles: 4 holds 4, and 5
        // holds 2.5.
        for (uint8_t i = 0; i < ValuesPerSecurity; ++i)
            if (i % 2 == 0)
                element.ints[i] = i;
            else
                element.doubles[i] = i * 0.5;
        plan.elements.push_back(std::move(element));
    }
    for (uint32_t s = 0; s < Classes * SecuritiesPerClass; ++s)
    {
        nygen::ChangePlan change;
        change.number = static_cast<int32_t>(s);
        change.sec_id = s;
        change.class_id = s / SecuritiesPerClass + 1;
        // The mask has 8 + 8 + 8 + 6 = 30 bits set, matching the 15 four-byte and 15 eight-byte
        // values below. It is written out by hand, so a change of ValuesPerSecurity needs a new
        // mask too.
        change.mask = {0xFF, 0xFF, 0xFF, 0x3F};
        change.values4.assign(ValuesPerSecurity / 2, 7);
        change.values8.assign(ValuesPerSecurity / 2, 9);
        plan.changes.push_back(std::move(change));
    }
    return plan;
}

struct Fixture
{
    Fixture()
    {
        // The order matters: the ini below picks the files by index. The limits and positions are
        // default-made plans, as their number is what counts here.
        files = {folder.Write("class.ny", nygen::ClassFileBytes(ClassPlans())),
                 folder.Write("data.ny", nygen::DataFileBytes(DataPlan())),
                 folder.Write("alert.ny", nygen::AlertFileBytes(Alerts())),
                 folder.Write("flimit.ny", nygen::FutLimitsBytes(std::vector<nygen::FutLimitPlan>(Records))),
                 folder.Write("fclipos.ny",
                              nygen::FutPositionsBytes(std::vector<nygen::FutPositionPlan>(Records)))};
        // Summed before the ini is written, so the ini's own few bytes stay out of the rate.
        for (const std::string& file : files)
            size += std::filesystem::file_size(file);
        ini = folder.Write("gate.ini", testsupport::IniText()
                                           .Section("Export")
                                           .Key("classes", files[0])
                                           .Key("dynparams", files[1])
                                           .Key("alerts", files[2])
                                           .Key("flimits", files[3])
                                           .Key("fclipos", files[4])
                                           .Text());
    }
    static std::vector<nygen::AlertPlan> Alerts()
    {
        std::vector<nygen::AlertPlan> alerts(Records);
        for (nygen::AlertPlan& alert : alerts)
        {
            alert.firm_id = "FIRM";
            alert.data_id = "0123456789";
            alert.body = std::string(300, 'b');
            alert.class_codes = {"CLASS1"};
        }
        return alerts;
    }

    const testsupport::TempDir folder{"nyset-bench"};
    std::vector<std::string> files;
    std::uintmax_t size = 0;
    std::string ini;
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

std::size_t g_touched = 0;
// The reader gets this buffer as a bare pointer with no length, so it must be large enough for all
// that the call writes.
unsigned char g_last[1552];

int32_t OnSecurity(const sClassParUnitedDesc*, const sSecurityDesc* security)
{
    g_touched += std::strlen(get_sSecurityDesc_sec_code(security));
    // Half of the securities have no element in the data file, so the buffer is read after a
    // result of 1 and otherwise left alone.
    if (get_sSecurityDesc_last_dynamic_params(security, g_last) == 1)
        g_touched += g_last[0];
    return 1;
}

// Serves the change records, limits and positions alike: it reads just the first byte, so it needs
// no knowledge of the record's type.
int32_t OnRecord(const void* record)
{
    g_touched += *static_cast<const unsigned char*>(record);
    return 1;
}

int32_t OnAlert(const void* record)
{
    g_touched += get_sAlertDesc_body_size(static_cast<const sAlertDesc*>(record));
    return 1;
}

// Nests the walk of a class's securities inside the walk of classes, and turns any result but 1
// into 0 for the outer walk.
int32_t OnClass(const void* record)
{
    const auto* desc = static_cast<const sClassParUnitedDesc*>(record);
    return for_each_security_in_class(get_sClassParUnitedDesc_class_code(desc), OnSecurity) == 1 ? 1 : 0;
}

void BM_ServerSetThroughTheReader(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    const char* ini = fixture.ini.c_str();
    for (auto _ : state)
    {
        // The chain stops at the first call that does not return 1, so the error text is fetched
        // with no other reader call in between.
        const bool read =
            init_nyreader_classes(ini, "Export") == 1 && init_nyreader_dyn_params(ini, "Export") == 1 &&
            init_nyreader_alerts(ini, "Export") == 1 && init_nyreader_futlimits(ini, "Export") == 1 &&
            init_nyreader_futpositions(ini, "Export") == 1 && for_each_class(OnClass) == 1 &&
            for_each_dynamic_params(OnRecord) == 1 && for_each_alert(OnAlert) == 1 &&
            for_each_futlimit(OnRecord) == 1 && for_each_futposition(OnRecord) == 1;
        if (!read)
        {
            state.SkipWithError(get_nyreader_error());
            break;
        }
        benchmark::DoNotOptimize(g_touched);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.size));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, so 204800 shows as 200. It is the peak of the whole
    // process, and so includes the memory used to generate the files.
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["files_MB"] = static_cast<double>(fixture.size) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ServerSetThroughTheReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ServerSetPlainRead(benchmark::State& state)
{
    bench::PlainRead(state, TheFixture().files);
}
BENCHMARK(BM_ServerSetPlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
