// The gate's load lookups: adding and finding 1,000,000 money positions and 200,000 trade accounts in
// their keyed containers, beside a hash map over the same keys joined into one text (the usual
// alternative to the ordered index the containers keep); and finding 100,000 securities by class and
// security code in the security container, beside a node-based hash map over the same 32-byte keys.

#include "Containers/Class.h"
#include "Containers/KeyedContainers.h"
#include "Containers/SecurityContainer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// Sets both the number of records built and the items reported per pass, so the rates stay per
// record when it changes.
constexpr size_t PositionCount = 1000000;
constexpr size_t AccountCount = 200000;

struct PositionCodes
{
    std::string firm, currency, tag, bank;
};

// Firms of a few hundred, three currencies, four tags and a bank account per firm, shuffled.
const std::vector<PositionCodes>& Positions()
{
    // Must stay unchanged once built: BM_FindPositionHashReference keeps pointers to these
    // elements.
    static const std::vector<PositionCodes> codes = []
    {
        static const char* const currencies[] = {"SUR", "USD", "EUR"};
        static const char* const tags[] = {"EQTV", "RTOD", "CETS", "SPBF"};
        std::vector<PositionCodes> v;
        v.reserve(PositionCount);
        // Twelve positions in a row share a firm, and three currencies by four tags give each of
        // the twelve its own pair, so no key repeats even without the bank. For i = 14 the firm is
        // MC100001, the currency EUR (14 % 3 = 2), the tag EQTV (14 / 3 = 4, 4 % 4 = 0) and the
        // bank B0.
        for (size_t i = 0; v.size() < PositionCount; ++i)
            v.push_back({"MC" + std::to_string(100000 + i / 12), currencies[i % 3], tags[(i / 3) % 4],
                         "B" + std::to_string(i % 7)});
        // Records are added and looked up in this order, so neighbouring keys are not visited one
        // after another.
        std::shuffle(v.begin(), v.end(), std::mt19937_64(7));
        return v;
    }();
    return codes;
}

const std::vector<std::pair<std::string, std::string>>& Accounts()
{
    static const std::vector<std::pair<std::string, std::string>> codes = []
    {
        std::vector<std::pair<std::string, std::string>> v;
        v.reserve(AccountCount);
        // The account number alone makes the pair unique, while firms repeat every 500 accounts,
        // 400 accounts to a firm: i = 501 gives L01-10000501 with MC1001.
        for (size_t i = 0; i < AccountCount; ++i)
            v.emplace_back("L01-" + std::to_string(10000000 + i), "MC" + std::to_string(1000 + i % 500));
        std::shuffle(v.begin(), v.end(), std::mt19937_64(11));
        return v;
    }();
    return codes;
}

std::string JoinedKey(const PositionCodes& c)
{
    // The separator keeps different splits of the same letters apart: without it firm "AB" with
    // currency "C" would join to the same text as "A" with "BC".
    return c.firm + '\x01' + c.currency + '\x01' + c.tag + '\x01' + c.bank;
}

void FillPositions(TS::CPositionContainer& container)
{
    for (const PositionCodes& c : Positions())
        container.AddPosition(std::make_unique<TS::CPosition>(c.firm, c.currency, c.tag, c.bank));
}

void BM_AddPosition(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Each pass needs an empty container and fresh records, since adding gives the records
        // away. Both are made with the clock stopped, so allocating the positions is not counted
        // as the cost of adding them.
        state.PauseTiming();
        auto container = std::make_unique<TS::CPositionContainer>();
        std::vector<std::unique_ptr<TS::CPosition>> made;
        made.reserve(PositionCount);
        for (const PositionCodes& c : Positions())
            made.push_back(std::make_unique<TS::CPosition>(c.firm, c.currency, c.tag, c.bank));
        state.ResumeTiming();
        for (auto& position : made)
            benchmark::DoNotOptimize(container->AddPosition(std::move(position)));
        // Destroying the filled container is also kept off the clock, which must run again before
        // the pass ends.
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * PositionCount));
}
// The pass count is fixed because each pass prepares a million records off the clock, work that a
// count chosen from the timed part alone would not take into account.
BENCHMARK(BM_AddPosition)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FindPosition(benchmark::State& state)
{
    // The library may call this function several times while it looks for a suitable iteration
    // count; the static fills the container once for all calls. It is never deleted, so no time
    // goes into tearing it down at exit.
    static TS::CPositionContainer* container = []
    {
        auto* c = new TS::CPositionContainer();
        FillPositions(*c);
        return c;
    }();
    const auto& codes = Positions();
    size_t i = 0;
    for (auto _ : state)
    {
        // Wraps around at the end of the codes, so any iteration count works and each look-up is
        // for a key that was added.
        const PositionCodes& c = codes[i++ % codes.size()];
        benchmark::DoNotOptimize(container->FindPosition(c.firm, c.currency, c.tag, c.bank));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FindPosition);

// The same lookups in a hash map from the joined codes to the record.
void BM_FindPositionHashReference(benchmark::State& state)
{
    static const auto* index = []
    {
        auto* map = new std::unordered_map<std::string, const PositionCodes*>();
        map->reserve(PositionCount);
        // The values point into the vector behind Positions(), so the map owns its joined keys but
        // not the records.
        for (const PositionCodes& c : Positions())
            map->emplace(JoinedKey(c), &c);
        return map;
    }();
    const auto& codes = Positions();
    size_t i = 0;
    for (auto _ : state)
    {
        const PositionCodes& c = codes[i++ % codes.size()];
        // The key is joined inside the timed loop on purpose of comparison: a caller holding four
        // separate codes would have to build this text for each look-up.
        benchmark::DoNotOptimize(index->find(JoinedKey(c)));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FindPositionHashReference);

void BM_AddTrdAcc(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Same scheme as BM_AddPosition: records are made and given both codes off the clock, and
        // the timed part is the hand-over to the container.
        state.PauseTiming();
        auto container = std::make_unique<TS::CTrdAccContainer>();
        std::vector<std::unique_ptr<TS::CTrdAcc>> made;
        made.reserve(AccountCount);
        for (const auto& [account, firm] : Accounts())
        {
            made.push_back(std::make_unique<TS::CTrdAcc>());
            made.back()->SetTrdAccId(account);
            made.back()->SetFirmId(firm);
        }
        state.ResumeTiming();
        for (auto& account : made)
            benchmark::DoNotOptimize(container->AddTrdAcc(std::move(account)));
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * AccountCount));
}
BENCHMARK(BM_AddTrdAcc)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FindTrdAcc(benchmark::State& state)
{
    // Filled once and kept until the process ends, like the container in BM_FindPosition.
    static TS::CTrdAccContainer* container = []
    {
        auto* c = new TS::CTrdAccContainer();
        for (const auto& [account, firm] : Accounts())
        {
            auto record = std::make_unique<TS::CTrdAcc>();
            record->SetTrdAccId(account);
            record->SetFirmId(firm);
            c->AddTrdAcc(std::move(record));
        }
        return c;
    }();
    const auto& codes = Accounts();
    size_t i = 0;
    for (auto _ : state)
    {
        const auto& [account, firm] = codes[i++ % codes.size()];
        benchmark::DoNotOptimize(container->FindTrdAcc(account, firm));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FindTrdAcc);

void BM_FindTrdAccHashReference(benchmark::State& state)
{
    static const auto* index = []
    {
        auto* map = new std::unordered_map<std::string, size_t>();
        map->reserve(AccountCount);
        size_t n = 0;
        // The value is just a running number; the benchmark times finding the entry and does not
        // read it.
        for (const auto& [account, firm] : Accounts())
            map->emplace(account + '\x01' + firm, n++);
        return map;
    }();
    const auto& codes = Accounts();
    size_t i = 0;
    for (auto _ : state)
    {
        const auto& [account, firm] = codes[i++ % codes.size()];
        // The join must match the one used to fill the map, separator and order included, or every
        // look-up would miss.
        benchmark::DoNotOptimize(index->find(account + '\x01' + firm));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FindTrdAccHashReference);
constexpr size_t SecurityCount = 100000;

// Ten classes of 10,000 securities, in a shuffled order of look-up.
const std::vector<std::pair<std::string, std::string>>& SecurityCodes()
{
    static const std::vector<std::pair<std::string, std::string>> codes = []
    {
        std::vector<std::pair<std::string, std::string>> v;
        v.reserve(SecurityCount);
        // The class is the last digit of i and the security number is unique across all classes: i
        // = 12345 gives CLS5 and SEC1012345. BM_FindSecurity relies on the class number being a
        // single digit.
        for (size_t i = 0; i < SecurityCount; ++i)
            v.emplace_back("CLS" + std::to_string(i % 10), "SEC" + std::to_string(1000000 + i));
        std::shuffle(v.begin(), v.end(), std::mt19937_64(13));
        return v;
    }();
    return codes;
}

void BM_FindSecurity(benchmark::State& state)
{
    // Owns the classes whose raw pointers are given to the securities. Being static, it outlives
    // this call as the container does, and growing the vector moves the owners, not the classes
    // they point to.
    static std::vector<std::unique_ptr<TS::CClass>> classes;
    static TS::CSecurityContainer* container = []
    {
        auto* c = new TS::CSecurityContainer(0);
        for (int k = 0; k < 10; ++k)
        {
            classes.push_back(std::make_unique<TS::CClass>());
            classes.back()->SetClassCode("CLS" + std::to_string(k));
        }
        for (const auto& [cls, sec] : SecurityCodes())
        {
            auto security = c->CreateSecurity();
            // Turns the fourth character into an index, "CLS7" to 7, which matches because the
            // classes were made in the order 0 to 9. Class and code are both set before the
            // security is added.
            security->SetClass(classes[static_cast<size_t>(cls[3] - '0')].get());
            security->SetSecCode(sec);
            c->AddSecurity(security);
        }
        return c;
    }();
    const auto& codes = SecurityCodes();
    size_t i = 0;
    for (auto _ : state)
    {
        const auto& [cls, sec] = codes[i++ % codes.size()];
        benchmark::DoNotOptimize(container->FindData(cls, sec));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FindSecurity);

// The same look-ups in a node-based hash map from the key to the element.
void BM_FindSecurityHashReference(benchmark::State& state)
{
    static const auto* index = []
    {
        auto* map = new std::unordered_map<TS::CSecurityKey, const void*, TS::CSecurityKey::Hash>();
        // Takes the whole pair by reference because its address becomes the value; the static
        // vector behind SecurityCodes() keeps that address valid.
        for (const auto& codes : SecurityCodes())
            map->emplace(TS::CSecurityKey(codes.first, codes.second), &codes);
        return map;
    }();
    const auto& codes = SecurityCodes();
    size_t i = 0;
    for (auto _ : state)
    {
        const auto& [cls, sec] = codes[i++ % codes.size()];
        // A key is built only for codes that pass IsExact; others give end(), the same answer as a
        // miss. The check and the key's construction are both timed, as the price of starting from
        // two separate codes.
        benchmark::DoNotOptimize(TS::CSecurityKey::IsExact(cls, sec) ? index->find(TS::CSecurityKey(cls, sec))
                                                                     : index->end());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FindSecurityHashReference);
} // namespace

BENCHMARK_MAIN();
