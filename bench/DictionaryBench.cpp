// The security identifier dictionary over 100,000 securities in 500 classes, each security with an
// ISIN, a SEDOL, a registration number and a face unit, the dictionary declaring the usual 13 kinds.
// "PublishMap" builds and queues the 500 alerts from a collected map; "PublishAllAutoStamp" is the whole
// operation the registry offers: the walk over the securities container, the derived stamps of every
// class, then the publication. "ReadBack" feeds the 500 bodies to an online dictionary. Alert bytes per
// iteration are reported as bytes processed.

#include "Containers/Alert.h"
#include "Containers/Class.h"
#include "Containers/Dictionary.h"
#include "Containers/IdentifierPublication.h"
#include "Containers/MessageQueue.h"
#include "Containers/OnlineDictionary.h"
#include "Containers/SecurityContainer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Measures publishing security identifiers as alerts and reading them back. A single Market, built
// on first use and shared by the benchmarks, holds the classes, the securities, the configured
// dictionary and the map collected from them. Each benchmark has its own message queue: the two
// publishing ones drain it after every pass with the clock stopped, while ReadBack fills it once
// and replays the bodies.
constexpr int Classes = 500;
constexpr int Securities = 100000;

// Pads the number with zeros to the given width: ("CL", 7, 4) gives "CL0007". A number wider than
// the width is not cut.
std::string Numbered(const char* prefix, int n, int width)
{
    char text[40];
    std::snprintf(text, sizeof text, "%s%0*d", prefix, width, n);
    return text;
}

// Member order matters: the dictionary takes the address of registry, and the securities hold
// pointers into classes, so both are declared ahead of their users and destroyed after them. The
// classes vector must not be resized once securities point into it.
struct Market
{
    Market() : classes(Classes)
    {
        for (int c = 0; c < Classes; ++c)
            classes[c].SetClassCode(Numbered("CL", c, 4));
        for (int i = 0; i < Securities; ++i)
        {
            auto security = container.CreateSecurity();
            // Deals the securities out in turn, 200 to a class: 0, 500, 1000 and so on fall in
            // CL0000.
            security->SetClass(&classes[i % Classes]);
            security->SetSecCode(Numbered("SEC", i, 7));
            // The widths give each code its real length, 12 characters for the ISIN and 7 for the
            // SEDOL; security 42 gets RU0000000042 and B000042.
            security->SetIsin(Numbered("RU000", i, 7));
            security->SetSedolCode(Numbered("B", i, 6));
            security->SetRegNumber(Numbered("1-01-", i, 8) + "-A");
            security->SetFaceUnit("SUR");
            container.AddSecurity(security);
        }
        // This temporary publisher only sets up the dictionary, so it gets neither container nor
        // queue. The set-up has to stay in the dictionary, as PublishMap later uses that directly.
        TS::CIdentifierPublisher(registry, &dictionary, nullptr, nullptr).ConfigureDictionary("SECURITIES");
        for (const TS::CContainer::CElement* e = container.GetHead(); e != nullptr; e = e->GetNext())
        {
            // The cast holds because the container was filled above with securities alone.
            const auto& security = static_cast<const TS::CSecurity&>(*e->GetData());
            TS::CSecurityIdentifiers record;
            security.GetIdentifiers(record);
            // Records whose securities share a key gather in one list.
            map[security.GetKey()].push_back(std::move(record));
        }
    }

    // Takes every queued alert off the queue and answers their body bytes.
    static uint64_t Empty(TS::CMessageQueue& queue)
    {
        uint64_t bytes = 0;
        // The reader joins after the alerts were queued and counts on being given them from the
        // oldest on. Sizes are summed before Clear, and removing the reader leaves the queue as it
        // was for the next pass.
        const uint32_t reader = queue.AddReader().value();
        while (TS::CData* record = queue.Next(reader))
            bytes += static_cast<TS::CAlert*>(record)->GetBody().Size();
        queue.RemoveReader(reader);
        queue.Clear();
        return bytes;
    }

    Library::Thread::Mutex registry;
    std::vector<TS::CClass> classes;
    TS::CSecurityContainer container{500};
    TS::CDictionary dictionary{&registry};
    TS::SecurityIdentifierMap map;
};

Market& TheMarket()
{
    static Market market;
    return market;
}

void PublishMap(benchmark::State& state)
{
    Market& market = TheMarket();
    TS::CMessageQueue queue;
    uint64_t bytes = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(market.dictionary.Publish(market.map, &queue));
        // Draining stays outside the timing, yet must happen every pass, or alerts would pile up
        // and be counted again.
        state.PauseTiming();
        bytes += Market::Empty(queue);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * Securities);
    // Divides by one alert per class and pass: ten passes make 5,000 alerts.
    state.counters["body_bytes_per_alert"] = static_cast<double>(bytes) / (state.iterations() * Classes);
}
BENCHMARK(PublishMap)->Unit(benchmark::kMillisecond);

void PublishAllAutoStamp(benchmark::State& state)
{
    Market& market = TheMarket();
    TS::CMessageQueue queue;
    // Unlike the one in Market, this publisher gets the container and the queue, since it collects
    // the identifiers itself on every pass.
    TS::CIdentifierPublisher publisher(market.registry, &market.dictionary, &market.container, &queue);
    uint64_t bytes = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(publisher.PublishAllIdentifiersAutoStamp());
        state.PauseTiming();
        bytes += Market::Empty(queue);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * Securities);
}
BENCHMARK(PublishAllAutoStamp)->Unit(benchmark::kMillisecond);

void ReadBack(benchmark::State& state)
{
    Market& market = TheMarket();
    TS::CMessageQueue queue;
    // Published once, before the loop, so only the reading is timed.
    market.dictionary.Publish(market.map, &queue);
    std::vector<Library::Buffer> bodies;
    const uint32_t reader = queue.AddReader().value();
    uint64_t bytes = 0;
    while (TS::CData* record = queue.Next(reader))
    {
        bodies.push_back(static_cast<TS::CAlert*>(record)->GetBody());
        bytes += bodies.back().Size();
    }
    for (auto _ : state)
    {
        // A new dictionary each pass makes every Update start from nothing; its construction and
        // destruction are part of the time.
        TS::COnlineDictionary online;
        for (const Library::Buffer& body : bodies)
            online.Update(body.Data(), body.Size());
        benchmark::DoNotOptimize(online.HasData());
    }
    // Here bytes is the total of one pass, hence the multiplication; the publishing benchmarks add
    // theirs up pass by pass.
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
    state.SetItemsProcessed(state.iterations() * Securities);
}
BENCHMARK(ReadBack)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
