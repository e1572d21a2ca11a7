// Feeds arbitrary file contents to the scheme file reader and then to the checks of the descriptions: a
// load reads descriptions or throws the scheme error, never anything else, and never crashes or reads out
// of bounds. Every description read is then found by its name in any letter case and copied into an
// element, which keeps the name it was asked for.
#include "Containers/Parameter.h"
#include "NameTables/ParserErrors.h"
#include "Schemes/XmlParScheme.h"
#include "fuzzsupport/FuzzFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
const std::string& FuzzFile()
{
    static const testsupport::TempDir folder = fuzzsupport::MemoryFolder("schemefile-fuzz");
    static const std::string path = folder / "scheme.xml";
    return path;
}

// ASCII letters upper-cased, every byte kept (a zero byte too).
std::string AsciiUpper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - ('a' - 'A'));
    return text;
}

void CheckDescription(const TS::CXmlParScheme& scheme, const TS::CXmlParDesc& desc)
{
    const std::string asked = AsciiUpper(desc.dbName);
    if (scheme.Find(asked) != &desc)
        __builtin_trap();
    TS::Data::CParameter element(asked);
    if (!scheme.FillDescription(element) || element.db_name != asked || element.flags != desc.flags ||
        element.scale != desc.scale || element.par_info != desc.info || element.par_info_ex != desc.infoEx)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = FuzzFile();
    fuzzsupport::WriteWhole(path, data, size);

    TS::CXmlParScheme scheme;
    try
    {
        scheme.LoadFromFile(path);
        scheme.Validate();
    }
    catch (const TS::Exception::ExLogParser& error)
    {
        // Descriptions read before the failure stay; they are checked like those of a whole load.
        if (error.Kind() != TS::Exception::ParsingError &&
            error.Kind() != TS::Exception::LoadingSchemeError &&
            error.Kind() != TS::Exception::ValidationError)
            __builtin_trap();
    }
    scheme.ForEach([&](const TS::CXmlParDesc& desc) { CheckDescription(scheme, desc); });
    return 0;
}
