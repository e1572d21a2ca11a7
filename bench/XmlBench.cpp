// XML document parse: a synthetic price-range-like document of about 5 MB, four element levels,
// attributes and indentation white space (kept as text nodes), with and without the UTF-8 mark.

#include "foundation/Xml/Parser.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <memory>
#include <string>

namespace
{
// Builds the document; with the mark, attribute values and texts hold UTF-8 Cyrillic letters,
// otherwise Windows-1251 ones.
std::string MakeDocument(bool utf8)
{
    const std::string name = utf8 ? "\xD0\x9E\xD0\x90\xD0\x9E \xD0\x93\xD0\xB0\xD0\xB7\xD0\xBF\xD1\x80\xD0\xBE\xD0\xBC"
                                  : "\xCE\xC0\xCE \xC3\xE0\xE7\xEF\xF0\xEE\xEC";
    std::string text;
    text.reserve(5'500'000);
    if (utf8)
        text += "\xEF\xBB\xBF";
    text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- synthetic price ranges -->\n<Exchange date=\"20240305\">\n";
    for (int c = 0; text.size() < 5'000'000; ++c)
    {
        text += "  <Class code=\"CL" + std::to_string(c) + "\" name=\"" + name + "\">\n";
        for (int s = 0; s < 20; ++s)
        {
            text += "    <SECURITY code=\"S" + std::to_string(c) + "_" + std::to_string(s) + "\" name=\"" + name +
                    "\" lot='10'>\n";
            text += "      <Range low=\"101.25\" high=\"202.5\" step=\"0.01\"/>\n";
            text += "      <Note>" + name + " &amp; text</Note>\n";
            text += "      <Limits><Limit kind=\"buy\" value=\"1e6\"/><Limit kind=\"sell\" value=\"2e6\"/></Limits>\n";
            text += "    </SECURITY>\n";
        }
        text += "  </Class>\n";
    }
    text += "</Exchange>\n";
    return text;
}

// Heap held by the tree of the text.
double TreeBytes(const Library::Xml::Buffer& buffer)
{
    const size_t before = mallinfo2().uordblks;
    auto document = std::make_unique<Library::Xml::DocumentNode>();
    Library::Xml::ParseContext context(buffer, *document);
    Library::Xml::Parse(context);
    return static_cast<double>(mallinfo2().uordblks - before);
}

// Parse and destruction of the tree, as a reader does; the counters give the input size and the heap
// held by one tree.
void ParseDocument(benchmark::State& state, bool utf8)
{
    const std::string text = MakeDocument(utf8);
    const Library::Xml::Buffer buffer(text.c_str());
    for (auto _ : state)
    {
        auto document = std::make_unique<Library::Xml::DocumentNode>();
        Library::Xml::ParseContext context(buffer, *document);
        if (!Library::Xml::Parse(context))
        {
            state.SkipWithError(Library::Xml::ParseErrorText(context).c_str());
            break;
        }
        benchmark::DoNotOptimize(document->children.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["input_bytes"] = static_cast<double>(text.size());
    state.counters["tree_bytes"] = TreeBytes(buffer);
}

// The parse alone: each tree is destroyed outside the timed part.
void BM_XmlParseOnly(benchmark::State& state)
{
    const std::string text = MakeDocument(true);
    const Library::Xml::Buffer buffer(text.c_str());
    for (auto _ : state)
    {
        auto document = std::make_unique<Library::Xml::DocumentNode>();
        Library::Xml::ParseContext context(buffer, *document);
        benchmark::DoNotOptimize(Library::Xml::Parse(context));
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_XmlParseUtf8Bom(benchmark::State& state)
{
    ParseDocument(state, true);
}

void BM_XmlParseCp1251(benchmark::State& state)
{
    ParseDocument(state, false);
}
} // namespace

BENCHMARK(BM_XmlParseUtf8Bom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlParseCp1251)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlParseOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
