// Reading a class file of 100,000 securities in 100 classes, every security through its accessors, in
// bytes per second beside a plain read of the same file's bytes in the same run (the ceiling of
// what a read of the file can reach on this machine).
#include "ClassesReader.h"
#include "nygen/ClassFile.h"
#include "nyreader/NyReaderRecords.h"
#include "runtime/Log.h"
#include "testsupport/DiscardedRuntimeLogs.h"
#include "testsupport/TempDir.h"

#include "PlainRead.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Times a load of a generated class file followed by a visit to each security, and beside it a
// plain read of the same file. Whichever benchmark runs first builds the file through TheFixture,
// before its timed loop, and both then share that copy. The visit calls Touch, which adds what it
// reads to g_touched, and the loop hands that total to DoNotOptimize so the work counts as used.
// The reader's rate takes the whole file's size once per iteration.
constexpr uint32_t Classes = 100;
constexpr uint32_t SecuritiesPerClass = 1000;

struct Fixture
{
    Fixture()
    {
        std::vector<nygen::ClassPlan> plans;
        for (uint32_t c = 0; c < Classes; ++c)
        {
            nygen::ClassPlan plan;
            plan.class_id = c + 1;
            plan.class_code = "CLASS" + std::to_string(c);
            for (uint16_t p = 1; p <= 40; ++p)
            {
                PARAMS_DESC param;
                param.par_id = p;
                std::snprintf(param.db_name, sizeof param.db_name, "param%u", p);
                param.names = {{25, "short", "long name of the parameter", ""},
                               {9, "short", "long name", ""}};
                plan.params.push_back(param);
            }
            for (uint32_t s = 0; s < SecuritiesPerClass; ++s)
            {
                SECURITY_DESC security;
                // Ids run on across the classes, so none repeats in the file: c = 2 and s = 5 give
                // id 2005, code S2005 and ISIN RU0000002005, the zero padding keeping the ISIN at
                // 12 characters.
                security.sec_id = c * SecuritiesPerClass + s;
                std::snprintf(security.sec_code, sizeof security.sec_code, "S%u", security.sec_id);
                std::snprintf(security.ISIN, sizeof security.ISIN, "RU%010u", security.sec_id);
                security.names = {{25, "short name", "the long name of the security"},
                                  {9, "short", "long name"}};
                plan.securities.push_back(security);
            }
            plans.push_back(std::move(plan));
        }
        testsupport::WriteFile(path, nygen::ClassFileBytes(plans));
        size = std::filesystem::file_size(path);
    }

    // Members are initialised in this order before the constructor body runs: path is built from
    // folder, and the body writes to path, so folder must stay declared first.
    const testsupport::TempDir folder{"nyclass-bench"};
    const std::string path = folder / "class.ny";
    std::uintmax_t size = 0;
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

std::size_t g_touched = 0;

int32_t Touch(const sClassParUnitedDesc*, const sSecurityDesc* security)
{
    // strlen walks each string to its end, so the text itself is read and not just its pointer.
    // The 25 must be one of the keys the fixture gave the security's names (25 and 9).
    g_touched += std::strlen(get_sSecurityDesc_sec_code(security)) +
                 std::strlen(get_sSecurityDesc_ISIN(security)) +
                 static_cast<std::size_t>(get_sSecurityDesc_lot_size(security)) +
                 std::strlen(get_sSecurityDesc_long_name(security, 25)) + get_sSecurityDesc_scale(security);
    return 1;
}

void BM_ClassFileThroughTheReader(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    for (auto _ : state)
    {
        // The load is repeated inside the timed loop on purpose: an iteration covers reading the
        // file and walking it, which is what the byte rate below counts.
        nyreader::Classes().InitFromFile(fixture.path.c_str());
        nyreader::Classes().ForEachSecurity(Touch);
        benchmark::DoNotOptimize(g_touched);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.size));
}
BENCHMARK(BM_ClassFileThroughTheReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClassFilePlainRead(benchmark::State& state)
{
    bench::PlainRead(state, TheFixture().path);
}
BENCHMARK(BM_ClassFilePlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
