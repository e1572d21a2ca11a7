// Loading the built-in parameter description scheme (parse, descriptions, validation) as the class
// parameter creator does at its first fill, beside pugixml parsing the same bytes into its tree and
// walking the descriptions' attributes; then the lookup of a class's parameters in the loaded scheme.

#include "Containers/Parameter.h"
#include "Schemes/XmlParScheme.h"
#include "foundation/Files/Resources.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace
{
const std::vector<char>& SchemeBytes()
{
    static const std::vector<char> bytes = []
    {
        std::vector<char> text;
        Library::Utils::LoadResourceText(TS::CXmlParScheme::ResourceType, TS::CXmlParScheme::ResourceName,
                                         text);
        return text;
    }();
    return bytes;
}

void LoadBuiltInScheme(benchmark::State& state)
{
    for (auto _ : state)
    {
        TS::CXmlParScheme scheme;
        scheme.LoadEmbedded();
        benchmark::DoNotOptimize(scheme.Size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(SchemeBytes().size()));
}
BENCHMARK(LoadBuiltInScheme);

void PugixmlParseSameBytes(benchmark::State& state)
{
    const std::vector<char>& bytes = SchemeBytes();
    for (auto _ : state)
    {
        pugi::xml_document document;
        document.load_buffer(bytes.data(), bytes.size() - 1, pugi::parse_default, pugi::encoding_latin1);
        std::size_t attributes = 0;
        for (const pugi::xml_node& desc : document.child("Parameters").children("ParDesc"))
            for (const pugi::xml_attribute& attribute : desc.attributes())
                attributes += attribute.value()[0] != '\0';
        benchmark::DoNotOptimize(attributes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(PugixmlParseSameBytes);

// Fifty parameters of a class looked up and copied into elements.
void FillFiftyDescriptions(benchmark::State& state)
{
    TS::CXmlParScheme scheme;
    scheme.LoadEmbedded();
    std::vector<std::string> names;
    scheme.ForEach(
        [&](const TS::CXmlParDesc& desc)
        {
            if (names.size() < 50)
                names.push_back(desc.dbName);
        });
    for (auto _ : state)
        for (const std::string& name : names)
        {
            TS::Data::CParameter element(name);
            benchmark::DoNotOptimize(scheme.FillDescription(element));
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 50);
}
BENCHMARK(FillFiftyDescriptions);
} // namespace

BENCHMARK_MAIN();
