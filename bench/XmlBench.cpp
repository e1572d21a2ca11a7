// XML document parse: our parser against pugixml and libxml2 on the same bytes, for generated documents
// of about 5 MB and 50 MB (UTF-8 mark, three to five element levels, attributes, indentation white
// space). Each parser is timed over parse and destruction of its tree; one extra parse per benchmark is
// made with the heap counted, giving the bytes the tree holds, the peak while parsing and the count of
// allocations. A comparison table closes the run.

#include "foundation/Xml/Parser.h"

#include "ReplacedNew.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

// ---------------------------------------------------------------------------------------------------
// Heap counting. Every allocation of the program (operator new for our parser, the allocation hooks of
// pugixml and libxml2) goes through Note/Forget. Counting is off except during the one measured parse of
// each benchmark, so the timed loops pay only the test of a flag. Block sizes are taken from the
// allocator (malloc_usable_size), the same way for all three parsers.
namespace
{
struct HeapCount
{
    int64_t live = 0;        // bytes held now, relative to the start of the count
    int64_t peak = 0;        // highest value of live since the start
    int64_t allocations = 0; // blocks obtained since the start
};

std::atomic<bool> g_counting{false};
HeapCount g_heap; // touched only while g_counting is set, by the one benchmark thread

void Note(void* block)
{
    if (block == nullptr || !g_counting.load(std::memory_order_relaxed))
        return;
    g_heap.live += static_cast<int64_t>(::malloc_usable_size(block));
    g_heap.peak = std::max(g_heap.peak, g_heap.live);
    ++g_heap.allocations;
}

void Forget(void* block)
{
    if (block == nullptr || !g_counting.load(std::memory_order_relaxed))
        return;
    g_heap.live -= static_cast<int64_t>(::malloc_usable_size(block));
}

void* CountedMalloc(size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    Note(block);
    return block;
}

void CountedFree(void* block)
{
    Forget(block);
    std::free(block);
}

void* CountedRealloc(void* block, size_t size)
{
    const bool counting = g_counting.load(std::memory_order_relaxed);
    const auto before = block != nullptr && counting ? static_cast<int64_t>(::malloc_usable_size(block)) : 0;
    void* moved = std::realloc(block, size == 0 ? 1 : size);
    if (moved != nullptr && counting)
    {
        g_heap.live += static_cast<int64_t>(::malloc_usable_size(moved)) - before;
        g_heap.peak = std::max(g_heap.peak, g_heap.live);
        ++g_heap.allocations;
    }
    return moved;
}

char* CountedStrdup(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(CountedMalloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}
} // namespace

// The program's operator new and delete count their blocks too.
void* bench::TakeBlock(size_t size) noexcept
{
    return CountedMalloc(size);
}

void bench::GiveBlock(void* block) noexcept
{
    CountedFree(block);
}

namespace
{
// ---------------------------------------------------------------------------------------------------
// The documents.

// Deterministic pseudo-random numbers (a 64-bit linear congruential generator).
class Sequence
{
public:
    explicit Sequence(uint64_t seed) : state_(seed) {}
    // A number in [low, high].
    uint32_t Next(uint32_t low, uint32_t high)
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return low + static_cast<uint32_t>((state_ >> 33) % (high - low + 1));
    }

private:
    uint64_t state_;
};

void AppendNumber(std::string& out, uint64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// A price with two decimals from a count of hundredths.
void AppendPrice(std::string& out, uint32_t hundredths)
{
    AppendNumber(out, hundredths / 100);
    out += '.';
    out += static_cast<char>('0' + hundredths / 10 % 10);
    out += static_cast<char>('0' + hundredths % 10);
}

// A price-range-like document of at least targetBytes: Exchange > Class > Security > Range, Note,
// Limits > Limit. Some securities are empty elements (three levels), some have no limits (four),
// the rest reach five. With utf8 the text starts with the UTF-8 mark and its names are UTF-8 Cyrillic,
// otherwise they are Windows-1251 bytes.
std::string MakeDocument(size_t targetBytes, bool utf8)
{
    static const char* const namesUtf8[] = {
        "\xD0\x9E\xD0\x90\xD0\x9E \xD0\x93\xD0\xB0\xD0\xB7\xD0\xBF\xD1\x80\xD0\xBE\xD0\xBC",
        "\xD0\xA1\xD0\xB1\xD0\xB5\xD1\x80\xD0\xB1\xD0\xB0\xD0\xBD\xD0\xBA",
        "\xD0\x9B\xD1\x83\xD0\xBA\xD0\xBE\xD0\xB9\xD0\xBB",
        "Norilsk Nickel",
    };
    static const char* const namesCp1251[] = {
        "\xCE\xC0\xCE \xC3\xE0\xE7\xEF\xF0\xEE\xEC",
        "\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA",
        "\xCB\xF3\xEA\xEE\xE9\xEB",
        "Norilsk Nickel",
    };
    const char* const* names = utf8 ? namesUtf8 : namesCp1251;

    Sequence random(20240305);
    std::string text;
    text.reserve(targetBytes + targetBytes / 50 + 4096);
    if (utf8)
        text += "\xEF\xBB\xBF";
    text += "<?xml version=\"1.0\" encoding=\"";
    text += utf8 ? "UTF-8" : "windows-1251";
    text += "\"?>\n<!-- synthetic price ranges -->\n<Exchange date=\"20240305\" source=\"generator\">\n";
    for (uint64_t c = 0; text.size() < targetBytes; ++c)
    {
        text += "  <Class code=\"CL";
        AppendNumber(text, c);
        text += "\" name=\"";
        text += names[c % 4];
        text += "\" board='TQBR'>\n";
        const uint32_t securities = random.Next(5, 30);
        for (uint32_t s = 0; s < securities; ++s)
        {
            text += "    <Security code=\"S";
            AppendNumber(text, c);
            text += '_';
            AppendNumber(text, s);
            text += "\" lot=\"";
            AppendNumber(text, random.Next(1, 1000));
            const uint32_t shape = random.Next(0, 9);
            if (shape == 0)
            {
                text += "\" suspended=\"1\"/>\n";
                continue;
            }
            text += "\" name=\"";
            text += names[random.Next(0, 3)];
            text += "\">\n      <Range low=\"";
            const uint32_t low = random.Next(100, 2'000'000);
            AppendPrice(text, low);
            text += "\" high=\"";
            AppendPrice(text, low + random.Next(1, 50'000));
            text += "\" step=\"0.01\"/>\n      <Note>";
            text += names[random.Next(0, 3)];
            text += " &amp; partners, lot ";
            AppendNumber(text, random.Next(1, 100));
            text += "</Note>\n";
            if (shape > 3)
            {
                text += "      <Limits>\n";
                const uint32_t limits = random.Next(1, 3);
                for (uint32_t l = 0; l < limits; ++l)
                {
                    text += "        <Limit kind=\"";
                    text += l % 2 == 0 ? "buy" : "sell";
                    text += "\" value=\"";
                    AppendNumber(text, random.Next(1, 99) * 100'000ULL);
                    text += "\"/>\n";
                }
                text += "      </Limits>\n";
            }
            text += "    </Security>\n";
        }
        text += "  </Class>\n";
    }
    text += "</Exchange>\n";
    return text;
}

struct Documents
{
    std::string utf8Small;   // about 5 MB with the UTF-8 mark
    std::string utf8Large;   // about 50 MB with the UTF-8 mark
    std::string cp1251Small; // about 5 MB of Windows-1251 bytes without a mark
};

Documents& TheDocuments()
{
    static Documents documents;
    return documents;
}

// ---------------------------------------------------------------------------------------------------
// The three parsers, each giving an owning handle of its tree (null on failure).

std::unique_ptr<Library::Xml::DocumentNode> ParseOurs(const std::string& text, std::string* error = nullptr)
{
    const Library::Xml::Buffer buffer(text.c_str());
    auto document = std::make_unique<Library::Xml::DocumentNode>();
    Library::Xml::ParseContext context(buffer, *document);
    if (!Library::Xml::Parse(context))
    {
        if (error != nullptr)
            *error = Library::Xml::ParseErrorText(context);
        return nullptr;
    }
    return document;
}

// White-space-only texts are kept, as our parser and libxml2 keep them, so all three build the same
// shape of tree.
constexpr unsigned PugiOptions = pugi::parse_default | pugi::parse_ws_pcdata;

std::unique_ptr<pugi::xml_document> ParsePugi(const std::string& text, std::string* error = nullptr)
{
    auto document = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result = document->load_buffer(text.data(), text.size(), PugiOptions);
    if (!result)
    {
        if (error != nullptr)
            *error = result.description();
        return nullptr;
    }
    return document;
}

struct XmlDocFree
{
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

XmlDocPtr ParseLibxml2(const std::string& text, std::string* error = nullptr)
{
    XmlDocPtr document(xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (document == nullptr && error != nullptr)
    {
        const xmlError* last = xmlGetLastError();
        *error = last != nullptr && last->message != nullptr ? last->message : "xmlReadMemory failed";
    }
    return document;
}

// Elements of each tree, to check that the three parsers read the same document.
size_t CountElements(const Library::Xml::Node& node)
{
    size_t count = Library::Xml::NodeCast<Library::Xml::ElementNode>(&node) != nullptr ? 1 : 0;
    for (const auto* child : node.GetChildren())
        count += CountElements(*child);
    return count;
}

size_t CountElements(const pugi::xml_node& node)
{
    size_t count = node.type() == pugi::node_element ? 1 : 0;
    for (const pugi::xml_node& child : node.children())
        count += CountElements(child);
    return count;
}

size_t CountElements(const xmlNode* first)
{
    size_t count = 0;
    for (const xmlNode* node = first; node != nullptr; node = node->next)
        count += (node->type == XML_ELEMENT_NODE ? 1 : 0) + CountElements(node->children);
    return count;
}

size_t CountElements(const xmlDoc& document)
{
    return CountElements(document.children);
}

// ---------------------------------------------------------------------------------------------------
// The benchmarks.

// One parse with the heap counted: the bytes the finished tree holds, the peak during the parse
// (parser state and the tree together), the count of blocks obtained and the elements of the tree.
struct Footprint
{
    bool parsed = false;
    HeapCount heap;
    size_t elements = 0;
};

template <typename ParseFn> Footprint MeasureHeap(ParseFn parse)
{
    Footprint footprint;
    g_heap = HeapCount{};
    g_counting.store(true, std::memory_order_relaxed);
    {
        auto tree = parse();
        footprint.heap = g_heap;
        if (tree != nullptr)
        {
            footprint.parsed = true;
            footprint.elements = CountElements(*tree);
        }
    }
    g_counting.store(false, std::memory_order_relaxed);
    return footprint;
}

// Parse and destruction of the tree, as a reader does. The counted parse comes first, untimed, so it
// also brings the heap to the state the timed parses see.
template <typename ParseFn> void RunParse(benchmark::State& state, const std::string& text, ParseFn parse)
{
    const Footprint footprint = MeasureHeap([&] { return parse(text, nullptr); });
    if (!footprint.parsed)
    {
        std::string error;
        parse(text, &error);
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
    {
        auto tree = parse(text, nullptr);
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    using benchmark::Counter;
    const auto bytes = [](int64_t value)
    { return Counter(static_cast<double>(value), Counter::kDefaults, Counter::kIs1024); };
    state.counters["input_bytes"] = bytes(static_cast<int64_t>(text.size()));
    state.counters["tree_bytes"] = bytes(footprint.heap.live);
    state.counters["peak_bytes"] = bytes(footprint.heap.peak);
    state.counters["allocs"] = Counter(static_cast<double>(footprint.heap.allocations));
    state.counters["elements"] = Counter(static_cast<double>(footprint.elements));
}

// Our parse alone: each tree is destroyed outside the timed part.
void ParseOnlyOurs(benchmark::State& state)
{
    const std::string& text = TheDocuments().utf8Small;
    if (ParseOurs(text) == nullptr)
    {
        state.SkipWithError("the document was rejected");
        return;
    }
    for (auto _ : state)
    {
        auto document = ParseOurs(text);
        benchmark::DoNotOptimize(document.get());
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

const char* const ParserNames[] = {"kestrin", "pugixml", "libxml2"};

void RegisterComparison(const char* size, const std::string& text, int iterations)
{
    const std::string prefix = std::string("XmlParse/") + size + "/";
    benchmark::internal::Benchmark* runs[] = {
        benchmark::RegisterBenchmark((prefix + ParserNames[0]).c_str(),
                                     [&text](benchmark::State& state) { RunParse(state, text, ParseOurs); }),
        benchmark::RegisterBenchmark((prefix + ParserNames[1]).c_str(),
                                     [&text](benchmark::State& state) { RunParse(state, text, ParsePugi); }),
        benchmark::RegisterBenchmark((prefix + ParserNames[2]).c_str(), [&text](benchmark::State& state)
                                     { RunParse(state, text, ParseLibxml2); }),
    };
    for (auto* run : runs)
    {
        run->Unit(benchmark::kMillisecond);
        if (iterations > 0)
            run->Iterations(iterations);
    }
}

// ---------------------------------------------------------------------------------------------------
// The closing table: the output that --benchmark_format asks for, as usual, and the figures of the
// comparison collected by name. The table goes after the console output, or to standard error when the
// output is JSON or CSV, so that standard output stays what the format promises.

struct Figures
{
    double bytesPerSecond = 0;
    double treeBytes = 0;
    double peakBytes = 0;
    double allocations = 0;
    double elements = 0;
};

class ComparisonReporter : public benchmark::BenchmarkReporter
{
public:
    // The reporter of the command line's format, which the library keeps for the process.
    ComparisonReporter() : output_(benchmark::CreateDefaultDisplayReporter()) {}

    bool ReportContext(const Context& context) override
    {
        output_->SetOutputStream(&GetOutputStream());
        output_->SetErrorStream(&GetErrorStream());
        return output_->ReportContext(context);
    }
    void Finalize() override { output_->Finalize(); }

    void ReportRuns(const std::vector<Run>& reports) override
    {
        output_->ReportRuns(reports);
        for (const Run& run : reports)
        {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            Figures& figures = figures_[run.run_name.function_name];
            figures.bytesPerSecond = Value(run, "bytes_per_second");
            figures.treeBytes = Value(run, "tree_bytes");
            figures.peakBytes = Value(run, "peak_bytes");
            figures.allocations = Value(run, "allocs");
            figures.elements = Value(run, "elements");
        }
    }

    // The table of each size whose three parsers all ran (MB = 10^6 bytes).
    void PrintComparison(const std::vector<const char*>& sizes) const
    {
        std::FILE* out = dynamic_cast<benchmark::ConsoleReporter*>(output_) != nullptr ? stdout : stderr;
        bool header = false;
        for (const char* size : sizes)
        {
            const Figures* row[3] = {};
            for (int p = 0; p < 3; ++p)
            {
                const auto found = figures_.find(std::string("XmlParse/") + size + "/" + ParserNames[p]);
                row[p] = found != figures_.end() ? &found->second : nullptr;
            }
            if (row[0] == nullptr || row[1] == nullptr || row[2] == nullptr)
                continue;
            if (!header)
            {
                std::fprintf(out, "\nXML parse comparison on the same bytes (MB = 10^6 bytes)\n");
                std::fprintf(out, "%-6s %-8s %10s %10s %10s %12s %22s %22s\n", "size", "parser", "MB/s",
                             "tree MB", "peak MB", "allocs", "ours/this speed", "ours/this peak");
                header = true;
            }
            for (int p = 0; p < 3; ++p)
            {
                const Figures& f = *row[p];
                std::fprintf(out, "%-6s %-8s %10.1f %10.1f %10.1f %12.0f %22.2f %22.2f\n", size,
                             ParserNames[p], f.bytesPerSecond / 1e6, f.treeBytes / 1e6, f.peakBytes / 1e6,
                             f.allocations, row[0]->bytesPerSecond / f.bytesPerSecond,
                             row[0]->peakBytes / f.peakBytes);
            }
            if (row[1]->elements != row[0]->elements || row[2]->elements != row[0]->elements)
                std::fprintf(out, "%-6s the parsers disagree on the element count (%.0f, %.0f, %.0f)\n", size,
                             row[0]->elements, row[1]->elements, row[2]->elements);
        }
        std::fflush(out);
    }

private:
    static double Value(const Run& run, const char* name)
    {
        const auto found = run.counters.find(name);
        return found != run.counters.end() ? found->second.value : 0.0;
    }

    benchmark::BenchmarkReporter* output_;
    std::map<std::string, Figures> figures_;
};
} // namespace

int main(int argc, char** argv)
{
    // Every parser runs on a warm heap: memory freed by one parse stays in the process for the next,
    // whichever parser ran before. Otherwise the allocator hands large blocks back to the system and
    // the next parser pays page faults for them, which makes the figures depend on the order of the runs.
    ::mallopt(M_MMAP_MAX, 0);
    ::mallopt(M_TRIM_THRESHOLD, -1);
    // The allocation hooks must be in place before either library allocates anything.
    xmlMemSetup(CountedFree, CountedMalloc, CountedRealloc, CountedStrdup);
    xmlInitParser();
    pugi::set_memory_management_functions(CountedMalloc, CountedFree);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    Documents& documents = TheDocuments();
    documents.utf8Small = MakeDocument(5'000'000, true);
    documents.utf8Large = MakeDocument(50'000'000, true);
    documents.cp1251Small = MakeDocument(5'000'000, false);

    RegisterComparison("5MB", documents.utf8Small, 0);
    // A few iterations keep the large case quick.
    RegisterComparison("50MB", documents.utf8Large, 3);
    benchmark::RegisterBenchmark("XmlParse/5MB/kestrin-cp1251", [](benchmark::State& state)
                                 { RunParse(state, TheDocuments().cp1251Small, ParseOurs); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("XmlParseOnly/5MB/kestrin", ParseOnlyOurs)->Unit(benchmark::kMillisecond);

    ComparisonReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintComparison({"5MB", "50MB"});
    benchmark::Shutdown();
    xmlCleanupParser();
    return 0;
}
