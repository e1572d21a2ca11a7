// Feeds arbitrary contents to the futures-limits and futures-positions files: every walk ends, hands
// out only whole records and every accessor of a record stays inside it.

#include "FuturesFiles.h"
#include "nyreader/NyReaderRecords.h"
#include "testsupport/DiscardedRuntimeLogs.h"
#include "testsupport/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
// The folder is created on first use and shared by every later input in the process, so each run
// overwrites the same three files.
const testsupport::TempDir& Folder()
{
    static const testsupport::TempDir folder("nyfut-fuzz",
                                             std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
    return folder;
}

// Truncation drops what a longer earlier input left behind. The stream closes as the function
// returns, so the bytes are written out before a caller uses the path.
std::string Write(const std::string& name, const uint8_t* data, std::size_t size)
{
    const std::string path = Folder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

// The section name here must match the one passed to both Init calls.
std::string Settings(const std::string& limits, const std::string& positions)
{
    const std::string path = Folder() / "settings.ini";
    std::ofstream out(path, std::ios::trunc);
    out << "[Export]\nflimits=" << limits << "\nfclipos=" << positions << "\n";
    return path;
}

// The volatile sums keep the accessor reads from being optimized away; strlen runs up to each
// terminator, so a text lacking one is read past its field.
int32_t OnLimit(const void* record)
{
    const auto* limit = static_cast<const sFutLimit*>(record);
    volatile std::size_t sum = std::strlen(get_sFutLimit_firmid(limit)) +
                               std::strlen(get_sFutLimit_trdaccid(limit)) +
                               std::strlen(get_sFutLimit_currcode(limit));
    volatile double value = get_sFutLimit_indicative_varmargin(limit) + get_sFutLimit_risk_level(limit);
    (void)sum;
    (void)value;
    // The callback's answer depends on the record, so the walk meets both 1 and 2, whereas
    // OnPosition always answers 1.
    return get_sFutLimit_limit_type(limit) == 2 ? 2 : 1;
}

int32_t OnPosition(const void* record)
{
    const auto* position = static_cast<const sFutPosition*>(record);
    volatile std::size_t sum = std::strlen(get_sFutPosition_firmid(position)) +
                               std::strlen(get_sFutPosition_trdaccid(position)) +
                               std::strlen(get_sFutPosition_seccode(position));
    volatile double value =
        get_sFutPosition_premium(position) + static_cast<double>(get_sFutPosition_open_sells(position));
    (void)sum;
    (void)value;
    return 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // A size of 5 gives 2 bytes to the limits and 3 to the positions; sizes 0 and 1 leave the
    // limits file empty.
    const std::size_t half = size / 2;
    const std::string settings =
        Settings(Write("flimit.ny", data, half), Write("fclipos.ny", data + half, size - half));
    try
    {
        // An exception from any of these four calls skips the rest, so a limits file that fails to
        // load also keeps the positions from being walked.
        nyreader::FutLimits().Init(settings, "Export");
        nyreader::FutPositions().Init(settings, "Export");
        nyreader::FutLimits().Walk(OnLimit);
        nyreader::FutPositions().Walk(OnPosition);
    }
    catch (const std::exception& e)
    {
        // A failure must carry a text: an empty message traps, any other ends the input normally.
        if (e.what()[0] == 0)
            __builtin_trap();
    }
    return 0;
}
