// Feeds arbitrary file contents to the ini reader: every read must answer without crashing or
// reading out of bounds, and a write must keep the file readable.
#include "foundation/IniFile/IniFile.h"
#include "fuzzsupport/FuzzFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
const std::string& FuzzFile()
{
    static const testsupport::TempDir folder = fuzzsupport::MemoryFolder("ini-fuzz");
    static const std::string path = folder / "fuzz.ini";
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = FuzzFile();
    fuzzsupport::WriteWhole(path, data, size);
    Library::Ini::CIniFile ini(path);
    // Every call re-reads the file, so only the first few sections and keys are read one by one.
    const auto sections = ini.GetSectionNames();
    for (size_t s = 0; s < sections.size() && s < 8; ++s)
    {
        const std::string& section = sections[s];
        const auto keys = ini.GetSectionKeys(section);
        for (size_t k = 0; k < keys.size() && k < 8; ++k)
        {
            const std::string& key = keys[k];
            (void)ini.GetString(section, key, "");
            (void)ini.GetInt(section, key, 0);
            (void)ini.IsValueCommented(section, key);
            try
            {
                (void)ini.GetInt64(section, key, 0);
            }
            catch (const std::exception&)
            {
            }
        }
        (void)ini.GetSection(section);
    }
    (void)ini.FindSections("p");
    // A write edits the read file in place; it syncs to disk, so only inputs starting with "W" take it.
    if (size > 0 && data[0] == 'W')
    {
        ini.SetString("fuzz", "key", "value");
        (void)ini.GetString("fuzz", "key", "");
    }
    return 0;
}
