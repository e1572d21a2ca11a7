// Feeds arbitrary file contents to the client-specific scheme reader: a load reads entries or throws the
// scheme error, never anything else, and never crashes or reads out of bounds. What was read is then
// applied to probe parameters: only the advanced bit of a matching parameter may change, and the lookup
// by identifier and by name must agree with the entries found.
#include "Containers/Parameter.h"
#include "NameTables/ParserErrors.h"
#include "Schemes/ClientParScheme.h"
#include "fuzzsupport/FuzzFiles.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
const std::string& FuzzFile()
{
    static const testsupport::TempDir folder = fuzzsupport::MemoryFolder("clientscheme-fuzz");
    static const std::string path = folder / "clientspecific.xml";
    return path;
}

// Info numbers and names the seed documents use, and the edges of the identifier's range.
constexpr std::array<uint32_t, 8> ProbeInfos = {0, 1, 2, 7, 69, 255, 65535, 4294967295u};
constexpr std::array<const char*, 5> ProbeNames = {"", "lot", "LOT", "last", "tradingstatus"};

// Applies the scheme to one probe parameter and checks what changed against the entries it holds.
void Probe(const TS::CClientParScheme& scheme, uint32_t info, const char* name, uint16_t flags)
{
    TS::Data::CParameter element(name);
    element.par_info = info;
    element.flags = flags;
    const TS::Data::CParameter before = element;
    const bool applied = scheme.Apply(element);

    const TS::CClientParDescContainer& entries = scheme.Descriptions();
    const TS::CXmlClientParDescPtr byId = entries.FindById(info);
    const TS::CXmlClientParDescPtr byName = byId ? nullptr : entries.FindByName(name);
    if (byId && byId->identifier != info)
        __builtin_trap();
    if (byName && byName->name != name)
        __builtin_trap();
    // Every entry is known by a non-zero identifier or a non-empty name.
    for (const auto& entry : {byId, byName})
        if (entry && entry->identifier == 0 && entry->name.empty())
            __builtin_trap();
    // An entry with an identifier applies only through it; a name-only entry applies through its name.
    const bool matched = byId != nullptr || (byName != nullptr && byName->identifier == 0);
    const bool expectApplied = matched || byName == nullptr;
    if (applied != expectApplied)
        __builtin_trap();

    constexpr uint16_t advancedBit = TS::CXmlClientParDesc::AdvancedFlag;
    const TS::CXmlClientParDescPtr& entry = byId ? byId : byName;
    uint16_t expected = before.flags;
    if (matched && entry->advancedGiven)
        expected = entry->advanced ? static_cast<uint16_t>(expected | advancedBit)
                                   : static_cast<uint16_t>(expected & ~advancedBit);
    if (element.flags != expected)
        __builtin_trap();
    // Nothing but the flags may change.
    element.flags = before.flags;
    if (!(element == before))
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = FuzzFile();
    fuzzsupport::WriteWhole(path, data, size);

    TS::CClientParScheme scheme;
    try
    {
        scheme.Load(path);
    }
    catch (const TS::Exception::ExLogParser& error)
    {
        // Entries read before the failure stay; they are probed like those of a whole load.
        if (error.Kind() != TS::Exception::ParsingError && error.Kind() != TS::Exception::LoadingSchemeError)
            __builtin_trap();
    }
    for (const uint32_t info : ProbeInfos)
        for (const char* name : ProbeNames)
        {
            Probe(scheme, info, name, 0x0000);
            Probe(scheme, info, name, 0xFFFF);
        }
    return 0;
}
