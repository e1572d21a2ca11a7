// Filling securities' wire records for one reader, as a data portal's passes do: the description record
// of 10,000 securities of six kinds (the record chosen by kind, names, two legs for spreads), and the
// change fill of the current parameters with one value changed per security. Both reuse the reader's
// buffers, so no record is allocated per fill.

#include "Containers/Class.h"
#include "Containers/Security.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int Securities = 10000;
constexpr uint32_t Reader = 0;

struct Universe
{
    Universe()
    {
        cls.SetClassCode("TQBR");
        cls.SetKind(1);
        TS::Data::CParameter lot("lotsize");
        TS::Data::CParameter strike("strike");
        strike.flags = 1;
        cls.GetParDescs().push_back(lot);
        cls.GetParDescs().push_back(strike);
        const uint16_t kinds[] = {1, 2, 3, 5, 7, 9};
        for (int i = 0; i < Securities; ++i)
        {
            auto s = std::make_unique<TS::CSecurity>();
            s->SetClass(&cls);
            s->SetSecCode("S" + std::to_string(i));
            s->SetSecType(kinds[i % 6]);
            s->SetScale(2);
            s->SetName("\xD1\xE1\xE5\xF0", "\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA", Library::Lang::Russian);
            s->SetLotSize(i);
            if (kinds[i % 6] == 5)
            {
                auto legs = std::make_unique<TS::CSecurityLegs>();
                for (int leg = 0; leg < 2; ++leg)
                {
                    auto l = std::make_unique<TS::CSecurityLeg>();
                    l->SetClassCode("SPBFUT");
                    l->SetSecCode("L" + std::to_string(leg));
                    legs->AddLeg(std::move(l));
                }
                s->SetLegs(std::move(legs));
            }
            securities.push_back(std::move(s));
        }
    }
    TS::CClass cls;
    std::vector<std::unique_ptr<TS::CSecurity>> securities;
};

Universe& TheUniverse()
{
    static Universe universe;
    return universe;
}

void DescriptionFills(benchmark::State& state)
{
    Universe& u = TheUniverse();
    for (auto _ : state)
        for (auto& s : u.securities)
            benchmark::DoNotOptimize(s->FillRecord(Reader, TS::PackType::FullKind1));
    state.SetItemsProcessed(state.iterations() * Securities);
}
BENCHMARK(DescriptionFills)->Unit(benchmark::kMillisecond);

void ChangeFills(benchmark::State& state)
{
    Universe& u = TheUniverse();
    for (auto& s : u.securities)
    {
        s->FillRecord(Reader, TS::PackType::FullKind1);
        s->FillRecord(Reader, TS::PackType::ChangeKind1);
    }
    int round = 0;
    for (auto _ : state)
    {
        ++round;
        for (auto& s : u.securities)
        {
            s->SetLotSize(round);
            benchmark::DoNotOptimize(s->FillRecord(Reader, TS::PackType::ChangeKind1));
        }
    }
    state.SetItemsProcessed(state.iterations() * Securities);
}
BENCHMARK(ChangeFills)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
