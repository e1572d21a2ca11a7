#include "shell/CrashDumpSettings.h"

#include "Messages.h"
#include "shell/EnvironmentSnapshot.h"
#include "shell/Registry.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/Utils/DateTime.h"
#include "platform/CrashHandler.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>

namespace Library
{
namespace
{
namespace fs = std::filesystem;

constexpr const char* ReportingKey = "Software\\Microsoft\\Windows\\Windows Error Reporting";
constexpr uint32_t FullDumpType = 2;
constexpr uint32_t DumpsKept = 10;

struct DumpSettings
{
    uint32_t type = 0;
    uint32_t count = 0;
    std::string folder;
};

// Writes the three values in order, stopping at the first that fails.
bool WriteSettings(const Registry::CKey& key, const std::string& folder)
{
    return Registry::WriteDword(key, "DumpType", FullDumpType) &&
           Registry::WriteDword(key, "DumpCount", DumpsKept) &&
           Registry::WriteExpandString(key, "DumpFolder", folder);
}

// A value that cannot be read counts as 0 or empty (its warning is the registry's).
DumpSettings ReadSettings(const Registry::CKey& key)
{
    DumpSettings settings;
    Registry::ReadDword(key, "DumpType", settings.type);
    Registry::ReadDword(key, "DumpCount", settings.count);
    Registry::ReadString(key, "DumpFolder", settings.folder);
    return settings;
}

// The text with each %NAME% replaced by the variable's value, as the system expands such a value; a
// variable that is not set stays as written.
std::string Expanded(const std::string& text)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size())
    {
        const std::size_t open = text.find('%', at);
        const std::size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
        if (close == std::string::npos)
            break;
        const std::string name = text.substr(open + 1, close - open - 1);
        const std::string value = name.empty() ? std::string() : Env::GetEnvironmentVariable(name);
        out += text.substr(at, open - at);
        if (value.empty())
        {
            // Not a variable: the first '%' stays, the second may open one.
            out += '%';
            at = open + 1;
            continue;
        }
        out += value;
        at = close + 1;
    }
    return out + text.substr(std::min(at, text.size()));
}

// Says which stored values a reset replaces with the defaults, so that an operator's choice is not
// undone without a word.
void ReportReset(const DumpSettings& stored, const std::string& programFolder)
{
    std::string changes;
    if (stored.type != FullDumpType)
        changes += "[DumpType='" + std::to_string(stored.type) + "'->'" + std::to_string(FullDumpType) + "']";
    if (stored.count != DumpsKept)
        changes += "[DumpCount='" + std::to_string(stored.count) + "'->'" + std::to_string(DumpsKept) + "']";
    if (stored.folder != programFolder)
        changes += "[DumpFolder='" + stored.folder + "'->'" + programFolder + "']";
    if (!changes.empty())
        Shell::PostWarning(Syslog::Warning::WarningFreeText,
                           "[WER] The dump settings are reset to the defaults " + changes);
}

void PostActivated(const char* how, const DumpSettings& settings)
{
    Shell::PostInfo(Syslog::Info::WerActivated, how, settings.type, settings.count, settings.folder);
}

// Makes sure the settings exist and reports them; the settings when they were found or made, nothing
// otherwise.
std::optional<DumpSettings> ActivateSettings(bool reset)
{
    // The store is the gateway's own: the key the system would hold is made there on first use.
    const Registry::KeyPtr reporting =
        Registry::OpenKeyPath(Registry::RootKey::LocalMachine, ReportingKey, true, false);
    if (!reporting)
    {
        Shell::PostWarning(Syslog::Warning::WerCouldNotActivate, "Registry key missing");
        return std::nullopt;
    }
    const std::string subkey = "LocalDumps\\" + FileUtils::GetModuleFileName();
    const std::string programFolder = FileUtils::GetModuleDirectory();
    // Absent on a first start: it is made below, and its activation line says so.
    Registry::KeyPtr dumps = Registry::OpenKeyPath(*reporting, subkey, false, reset, Registry::Absent::Quiet);
    if (!dumps)
    {
        dumps = Registry::OpenKeyPath(*reporting, subkey, true, true);
        if (!dumps)
        {
            Shell::PostWarning(Syslog::Warning::WerCouldNotActivate, "Could not create registry key");
            return std::nullopt;
        }
        if (!WriteSettings(*dumps, programFolder))
        {
            Shell::PostWarning(Syslog::Warning::WerCouldNotActivate, "Could not set registry key value");
            return std::nullopt;
        }
        const DumpSettings made{FullDumpType, DumpsKept, programFolder};
        PostActivated("Successfully", made);
        return made;
    }
    if (reset)
        ReportReset(ReadSettings(*dumps), programFolder);
    if (reset && !WriteSettings(*dumps, programFolder))
        Shell::PostWarning(Syslog::Warning::WerCouldNotActivate, "Could not reset registry key value");
    const DumpSettings stored = ReadSettings(*dumps);
    PostActivated(reset ? "Again" : "Already", stored);
    return stored;
}

// The creation time of a dump in UTC, as the time its file was last written (a dump is written once).
std::string DumpTimeText(const fs::directory_entry& entry)
{
    std::error_code error;
    const fs::file_time_type written = entry.last_write_time(error);
    if (error)
        return Utils::CDateTime().Format(Utils::CDateTime::CompactMs);
    const auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    return Utils::CDateTime(seconds.count(), static_cast<uint32_t>(nanoseconds.count()))
        .Format(Utils::CDateTime::CompactMs);
}

// Info 83 for every dump of this program in the folder, in name order; Warning 25 when it is absent.
void ReportDumps(const std::string& folder, const std::string& programFileName)
{
    if (!FileUtils::DirectoryExists(folder))
    {
        Shell::PostWarning(Syslog::Warning::DumpFolderAbsent, folder);
        return;
    }
    std::vector<fs::directory_entry> dumps;
    std::error_code error;
    for (fs::directory_iterator it(FileUtils::GetFullPath(folder), error), end; !error && it != end;
         it.increment(error))
    {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (!it->is_directory(typeError) && name.starts_with(programFileName) && name.ends_with(".dmp"))
            dumps.push_back(*it);
    }
    std::sort(dumps.begin(), dumps.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& dump : dumps)
    {
        std::error_code sizeError;
        const uintmax_t size = fs::file_size(dump.path(), sizeError);
        const uint64_t megabytes = sizeError ? 0 : static_cast<uint64_t>(size) >> 20;
        // An empty folder (a DumpFolder that could not be read) stands for the program's folder.
        const std::string name = dump.path().filename().string();
        Shell::PostInfo(Syslog::Info::CurModuleDumpDetected, folder.empty() ? name : folder + "/" + name,
                        DumpTimeText(dump), megabytes);
    }
}
// The gateway's own dumps follow the settings: they go to the dump folder (the program's folder when
// it is empty; a relative one is taken below it), which keeps at most DumpCount of them (0: all), and
// a DumpType other than a full dump keeps them small whatever the settings file asks for.
void ApplySettings(const DumpSettings& settings)
{
    const std::string folder = FileUtils::GetFullPath(Expanded(settings.folder));
    if (!Platform::SetDumpPlace(folder, settings.count))
        Shell::PostWarning(Syslog::Warning::WerCouldNotActivate,
                           "Dump folder '" + folder + "' cannot be used; dumps stay in '" +
                               fs::path(Platform::DumpPrefix()).parent_path().string() + "'");
    if (settings.type != FullDumpType)
        Platform::SetFullDumps(false);
}
} // namespace

std::vector<std::string> SystemDumpFolders()
{
    struct Place
    {
        const char* variable;
        const char* tail;
    };
    static constexpr Place places[] = {
        {"LOCALAPPDATA", "/CrashDumps"},
        {"LOCALAPPDATA", "/Microsoft/Windows/WER"},
        {"LOCALAPPDATA", "/Microsoft/Windows/WER/ReportArchive"},
        {"PROGRAMDATA", "/Microsoft/Windows/WER/ReportArchive"},
        {"ALLUSERSPROFILE", "/Microsoft/Windows/WER/ReportQueue"},
    };
    std::vector<std::string> folders;
    for (const Place& place : places)
        if (const std::string root = Env::GetEnvironmentVariable(place.variable); !root.empty())
            folders.push_back(root + place.tail);
    return folders;
}

void LogCrashDumpSettings(bool reset)
{
    try
    {
        std::vector<std::string> folders = SystemDumpFolders();
        const std::optional<DumpSettings> settings = ActivateSettings(reset);
        if (settings)
            folders.push_back(Expanded(settings->folder));
        const std::string programFileName = FileUtils::GetModuleFileName();
        for (const std::string& folder : folders)
            ReportDumps(folder, programFileName);
        if (settings)
            ApplySettings(*settings);
    }
    catch (const std::exception& e)
    {
        // The program's folder could not be resolved, or memory ran out: the start goes on without.
        Shell::PostWarning(Syslog::Warning::WerCouldNotActivate, e.what());
    }
}
} // namespace Library
