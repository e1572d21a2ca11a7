// Feeds arbitrary file contents to the data-file reader's ini reader: reading and every lookup must
// answer without crashing or reading out of bounds, and rewriting a section must leave its text in the
// file.
#include "runtime/Ini.h"
#include "testsupport/DiscardedRuntimeLogs.h"
#include "testsupport/TempDir.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
const std::string& FuzzFile()
{
    // In memory where the system offers it: every input is written and many are rewritten.
    static const testsupport::TempDir folder("nyini-fuzz",
                                             std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
    static const std::string path = folder / "fuzz.ini";
    return path;
}

// Section and key names taken from the input itself, so that lookups hit what was parsed.
std::vector<std::string> NamesIn(const std::string& text)
{
    std::vector<std::string> names{"", "a", "section"};
    std::size_t start = 0;
    while (start < text.size() && names.size() < 8)
    {
        const std::size_t end = text.find_first_of("[]=\n", start);
        const std::size_t length = end == std::string::npos ? text.size() - start : end - start;
        names.push_back(text.substr(start, std::min<std::size_t>(length, 64)));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return names;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = FuzzFile();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A fresh file each time: truncating one in place makes ext4 flush it to disk on close.
    std::remove(path.c_str());
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    libv::Ini ini(path);
    for (const std::string& section : NamesIn(text))
    {
        for (const std::string& key : NamesIn(text))
        {
            const std::string value = ini.GetValue(section.c_str(), key.c_str());
            std::vector<std::string> values;
            ini.GetValues(section.c_str(), key.c_str(), values);
            if (!value.empty() && (values.empty() || values.front() != value))
                std::abort(); // the first of the values is the value
            (void)ini.GetInt(section.c_str(), key.c_str(), 0);
            (void)ini.GetBool(section.c_str(), key.c_str(), false);
        }
        std::map<std::string, std::string> entries;
        ini.GetSection(section.c_str(), entries);
    }
    if (size > 0 && data[0] == 'W')
    {
        if (!ini.WriteSection("Fuzz", "key=value"))
            std::abort();
        std::ifstream in(path, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (written.find("\nkey=value\n") == std::string::npos)
            std::abort();
    }
    return 0;
}
