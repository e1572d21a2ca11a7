/*
 * Gathers facts about the machine, the process and its account, and posts them to the log as text.
 * CollectSnapshotFacts queries the platform once per fact and fills a SnapshotFacts, which
 * BuildSysInfoText turns into the message without further queries; LogSysInfo joins the two. A
 * fact that cannot be obtained mostly stays at its default or drops its line, so one failure does
 * not cost the rest of the snapshot. Memory and disk space have their own log calls, and the byte
 * scaling and free space helpers serve both the snapshot and those calls.
 */
#include "shell/EnvironmentSnapshot.h"

#include "Messages.h"
#include "shell/Registry.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/Utils/LastError.h"
#include "platform/Clock.h"
#include "platform/Entropy.h"
#include "platform/FileHandle.h"
#include "platform/Files.h"
#include "platform/SystemFacts.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>

namespace Library::Utils
{
// Calls the callback exactly once, with the largest unit that gives a non-zero whole number. The
// shift rounds down: 1610612736 bytes (1.5 times 2^30) are passed as 1 and "Gb", while 1048575,
// one short of 2^20, stays a plain byte count.
void ScaleByteCount(uint64_t count, const std::function<void(uint64_t, const char*)>& callback)
{
    static const std::array<std::pair<unsigned, const char*>, 2> units = {{{30, "Gb"}, {20, "Mb"}}};
    for (const auto& [shift, unit] : units)
        if ((count >> shift) != 0)
        {
            callback(count >> shift, unit);
            return;
        }
    callback(count, "b");
}

std::string ScaledByteCount(uint64_t count)
{
    std::string text;
    // The callback runs before ScaleByteCount returns, so capturing the local text by reference is
    // valid. 5242880 gives "5Mb" and 0 gives "0b".
    ScaleByteCount(count, [&text](uint64_t value, const char* unit) { text = std::to_string(value) + unit; });
    return text;
}
} // namespace Library::Utils

namespace Library::FileUtils
{
// Returns 0 for a path that cannot be resolved and for a failed query as well as for a full disk;
// callers cannot tell these apart.
uint64_t GetAvailableSpace(const std::string& path)
{
    const std::string full = GetFullPathOrEmpty(path);
    if (full.empty())
        return 0;
    // The nearest existing folder of the path answers for it.
    std::filesystem::path probe(full);
    std::error_code ec;
    // For /var/log/a/b.log with only /var/log present, the probe climbs two levels and stops
    // there. The root test is needed because the root's parent is the root itself, which would
    // keep the loop running.
    while (!probe.empty() && !std::filesystem::exists(probe, ec) && probe != probe.root_path())
        probe = probe.parent_path();
    uint64_t bytes = 0;
    if (Platform::FreeDiskBytes(probe.string(), bytes) != 0)
        return 0;
    return bytes;
}
} // namespace Library::FileUtils

namespace Library::Env
{
namespace
{
uint32_t Number(const std::string& text)
{
    // Reading stops at the first character that is no digit, so "0-45-generic" gives 0 and
    // "15-rc1" gives 15. Text without leading digits, or a number too large for 32 bits, leaves
    // the 0.
    uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A mount table field with its octal escapes ("\\040" for a blank) decoded.
std::string Unescaped(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i)
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1])) != 0)
        {
            // In "my\040disk" the three digits "040" are octal for 32, a blank. Skipping 3 here,
            // plus the loop's own step, passes over all four characters of the escape.
            text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        }
        else
            text += field[i];
    return text;
}

// Whether the block device is a fixed disk (or a part of one): not removable, not a loop, RAM or
// network block device. `deviceFolder` is its folder among the kernel's block devices.
bool IsFixedDisk(const std::filesystem::path& deviceFolder)
{
    std::error_code ec;
    // The entries of the block device folder are usually links; the real path is needed because a
    // partition's folder lies inside that of its disk.
    const std::filesystem::path real = std::filesystem::canonical(deviceFolder, ec);
    if (ec)
        return false;
    const std::string name = real.filename().string();
    for (const char* notADisk : {"loop", "ram", "zram", "nbd"})
        if (name.rfind(notADisk, 0) == 0)
            return false;
    // Only the whole disk has a "removable" file, so for a partition such as sda/sda1 the parent
    // folder sda is asked. If the file is missing or holds no number, the device does not count as
    // fixed.
    const std::filesystem::path disk =
        std::filesystem::exists(real / "partition", ec) ? real.parent_path() : real;
    std::string text;
    if (Platform::ReadWholeFile((disk / "removable").string(), text) != 0)
        return false;
    std::istringstream removable(text);
    int value = 1;
    return removable >> value && value == 0;
}

std::string FormatText(const char* format, const std::string& text, int code)
{
    char line[600];
    // The format has to take the text first and the code second; a format without a place for the
    // code simply ignores it. Longer results are cut to 599 characters.
    std::snprintf(line, sizeof line, format, text.c_str(), code);
    return line;
}

void PostVolumeFailure(const std::string& text)
{
    Shell::PostWarning(Syslog::Warning::SysInfoFailure, text);
}
} // namespace

// Walks the mount table and returns the mount path and free bytes of each fixed disk volume, in
// table order. A table that does not open gives a warning and an empty list; later failures post a
// warning and still return what was found up to then.
std::vector<std::pair<std::string, uint64_t>> FixedVolumes(const VolumeSources& sources)
{
    std::vector<std::pair<std::string, uint64_t>> volumes;
    Platform::FileHandle table;
    if (const int error =
            table.Open(sources.mounts, Platform::FileAccess::Read, Platform::FileCreation::MustExist))
    {
        char text[96];
        std::snprintf(text, sizeof text, "Could not find any volumes. ErrorCode: %d.", error);
        PostVolumeFailure(text);
        return volumes;
    }
    std::string lines;
    // The error is kept and reported after the loop, so the lines that were read before it still
    // count.
    const int readError = table.ReadToEnd(lines);
    std::istringstream in(lines);
    std::set<std::string> devices;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string device;
        std::string mount;
        // A line with fewer than two fields, an empty one included, ends the walk.
        if (!(fields >> device >> mount))
        {
            PostVolumeFailure(FormatText("Could not iterate volume '%s'.", line, 0));
            return volumes;
        }
        // Only block devices are volumes; pseudo and network file systems name none.
        if (device.empty() || device[0] != '/')
            continue;
        std::error_code ec;
        const std::filesystem::path real = std::filesystem::canonical(Unescaped(device), ec);
        // When the device does not resolve, real is empty and this path is just the block device
        // folder itself. The test below therefore has to look at ec before it asks whether the
        // path exists.
        const std::filesystem::path folder = std::filesystem::path(sources.blockDevices) / real.filename();
        // A device that does not resolve to a block device of this machine (a network share's "//host/x",
        // a stale /dev/mapper entry) is no fixed volume: it is passed over and the walk goes on.
        if (ec || !std::filesystem::exists(folder, ec))
            continue;
        // The first mount path of each volume stands for it.
        if (!IsFixedDisk(folder) || !devices.insert(real.string()).second)
            continue;
        const std::string path = Unescaped(mount);
        uint64_t bytes = 0;
        // The device is already in the set here, so if its first mount path cannot be measured, a
        // later mount of the same device is not tried.
        if (Platform::FreeDiskBytes(path, bytes) != 0)
            continue;
        volumes.emplace_back(path, bytes);
    }
    if (readError != 0)
    {
        char text[96];
        std::snprintf(text, sizeof text, "Could not get next volume info. ErrorCode: %d.", readError);
        PostVolumeFailure(text);
    }
    return volumes;
}

namespace
{
// The codes are the ones ProcessorArchitectureName turns back into names, so the two have to
// change together: "x86_64" gives 9 and then "x64". An unknown machine gives 0xFFFF, whose name is
// empty.
uint16_t ArchitectureOf(const std::string& machine)
{
    if (machine == "x86_64")
        return 9;
    if (machine == "aarch64")
        return 12;
    // Matches i386 to i686 and the like; the length test comes first, so the indexing and substr
    // stay within the text.
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        return 0;
    if (machine.compare(0, 3, "arm") == 0)
        return 5;
    return 0xFFFF;
}

// Warning 21 for a failed check of the process's rights; the check then answers false.
bool TokenCheckFailed(const char* method, const char* step, int error)
{
    Shell::PostWarning(Syslog::Warning::ProcessTokenCheckFailed, method,
                       std::string(step) + Library::Utils::GetErrorText(error));
    return false;
}

bool InGroup(const char* name)
{
    constexpr const char* Method = "Library::Env::IsUserInAdminGroup";
    bool member = false;
    // The platform call sets this to the step that failed, and the warning text is built from it.
    const char* step = "";
    // A group that does not exist is no failure; a group database that cannot be read is.
    if (const int error = Platform::ProcessInGroup(name, member, step))
        return TokenCheckFailed(Method, (std::string(step) + " failed - ").c_str(), error);
    return member;
}

// The registry's Fault Tolerant Heap switch: a non-zero DWORD "Enabled"; none when the key does not open
// (a key the store does not hold, the normal case on Linux, leaves the line out without a warning).
std::optional<bool> FaultTolerantHeapSwitch()
{
    try
    {
        const Library::Registry::KeyPtr key = Library::Registry::OpenKeyPath(
            Library::Registry::RootKey::LocalMachine, "Software\\Microsoft\\FTH", false, false,
            Library::Registry::Absent::Quiet);
        if (!key)
            return std::nullopt;
        uint32_t enabled = 0;
        // A key that opens but has no readable "Enabled" counts as switched off and is logged as
        // "Disabled."; only an absent key or an exception leaves the line out.
        return Library::Registry::ReadDword(*key, "Enabled", enabled) && enabled != 0;
    }
    catch (const std::exception& e)
    {
        Shell::PostWarning(Syslog::Warning::SysInfoFailure,
                           std::string("Could not read the registry: ") + e.what());
        return std::nullopt;
    }
}

// The bias as the stream writes a double by default: six significant digits, no trailing zeros.
std::string Hours(int32_t biasSeconds)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point a dot whatever the global locale is: 19800
    // seconds give "5.5" and -10800 give "-3".
    out.imbue(std::locale::classic());
    out << biasSeconds / 3600.0;
    return out.str();
}
} // namespace

std::string ProcessorArchitectureName(uint16_t architecture)
{
    switch (architecture)
    {
    case 0:
        return "x86";
    case 5:
        return "ARM";
    case 6:
        return "Itanium";
    case 9:
        return "x64";
    case 12:
        return "ARM64";
    default:
        return {};
    }
}

// Only the first two letters count, in lower case: "ru_RU.UTF-8" gives 1049, while "C" or an empty
// name gives 0.
uint32_t LocaleIdOf(const std::string& name)
{
    if (name.compare(0, 2, "ru") == 0)
        return 1049;
    if (name.compare(0, 2, "en") == 0)
        return 1033;
    return 0;
}

std::string GetComputerName()
{
    // The buffer starts zeroed and its last byte is never offered to gethostname, so even a name
    // that fills the rest is terminated.
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

// A variable that is unset and one that is set to nothing both come back empty.
std::string GetEnvironmentVariable(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::string(value) : std::string();
}

std::string GetUserName()
{
    return Platform::EffectiveUserName();
}

bool IsProcessElevated()
{
    return Platform::IsSuperUser();
}

bool IsRunAsAdmin()
{
    return Platform::IsSuperUser();
}

bool IsUserInAdminGroup()
{
    // The groups are asked only when the process is not the superuser, and "wheel" only when
    // "sudo" did not match. A failed check posts its warning and counts as no membership.
    return Platform::IsSuperUser() || InGroup("sudo") || InGroup("wheel");
}

// Returns the available physical memory first and the address space still free to this process
// second, both in bytes.
std::pair<uint64_t, uint64_t> GetMemoryStatus()
{
    const uint64_t physical = Platform::AvailableMemoryBytes();
    uint64_t space = uint64_t{1} << 47; // the user address space of x86-64
    uint64_t limit = 0;
    // A limit on the process's address space counts only when it is below the 2^47 bytes. With a
    // limit of 4 GiB and 1 GiB in use, 3 GiB are left.
    if (Platform::AddressSpaceLimit(limit) && limit < space)
        space = limit;
    const uint64_t used = Platform::UsedAddressSpaceBytes();
    // The comparison keeps the unsigned subtraction from wrapping to a huge number when more is in
    // use than the limit allows.
    return {physical, space > used ? space - used : 0};
}

uint64_t GetAvailableVirtualMemory()
{
    return GetMemoryStatus().second;
}

uint64_t GetInitialAvailableVirtualMemory()
{
    // The value is taken on the first call and returned unchanged from then on, so that call has
    // to come early for it to describe the start of the process.
    static const uint64_t initial = GetAvailableVirtualMemory();
    return initial;
}

SnapshotFacts CollectSnapshotFacts()
{
    SnapshotFacts facts;
    facts.computerName = GetComputerName();
    std::uint64_t upTime = 0;
    if (Platform::MillisecondsSinceBoot(upTime))
        facts.upTimeMs = upTime;
    Platform::KernelName system;
    if (Platform::KernelNameOf(system))
    {
        facts.systemName = system.system;
        facts.release = system.release;
        facts.architecture = ArchitectureOf(system.machine);
        // A release such as "6.8.0-45-generic" is split at its dots into 6, 8 and "0-45-generic",
        // the last of which Number reads as build 0.
        std::istringstream numbers(facts.release);
        std::string part;
        std::getline(numbers, part, '.');
        facts.majorVersion = Number(part);
        std::getline(numbers, part, '.');
        facts.minorVersion = Number(part);
        std::getline(numbers, part, '.');
        facts.build = Number(part);
    }
    // This is the width of the program's own pointers, not the kernel's: a 32-bit build on a
    // 64-bit kernel reports 32bit.
    facts.is64Bit = sizeof(void*) == 8;
    const std::string lang = GetEnvironmentVariable("LANG");
    facts.systemLcid = LocaleIdOf(lang);
    // A non-empty LC_ALL overrides LANG for the user's locale, while the system's locale is taken
    // from LANG alone.
    facts.userLcid =
        LocaleIdOf(GetEnvironmentVariable("LC_ALL").empty() ? lang : GetEnvironmentVariable("LC_ALL"));
    facts.cpuCount = Platform::OnlineProcessors();
    facts.cpuIdentifier = Platform::ProcessorModelName();
    facts.volumes = FixedVolumes();
    // Resolving the folder can throw; catching it here leaves the folder empty and lets the
    // remaining facts be collected.
    try
    {
        facts.moduleDirectory = Library::FileUtils::GetModuleDirectory();
    }
    catch (const std::exception& e)
    {
        Shell::PostWarning(Syslog::Warning::SysInfoFailure,
                           std::string("Could not resolve the program's folder: ") + e.what());
    }
    facts.moduleName = Library::FileUtils::GetModuleFileName();
    facts.account = GetUserName();
    facts.userInAdminGroup = IsUserInAdminGroup();
    facts.runAsAdmin = IsRunAsAdmin();
    facts.elevated = IsProcessElevated();
    facts.faultTolerantHeap = FaultTolerantHeapSwitch();
    tm local{};
    // tm_gmtoff counts seconds east of UTC and the bias has the opposite sign: a zone three hours
    // ahead gives 10800 there and -10800 here, logged as "-3 hours".
    if (Platform::ToLocalTime(Platform::WallClockNow().seconds, local))
        facts.biasSeconds = static_cast<int32_t>(-local.tm_gmtoff);
    return facts;
}

std::string BuildSysInfoText(const SnapshotFacts& facts)
{
    std::string text = "\n";
    text += "ServerName: " + facts.computerName + "\n";
    // A day has 86400000 ms and the division drops the remainder, so 100000000 ms are shown as 1
    // days, with the exact count beside it.
    text += "Up time: " + std::to_string(facts.upTimeMs / 86400000) + " days (" +
            std::to_string(facts.upTimeMs) + " ms)\n";
    text += "OS: " + facts.systemName + " " + std::to_string(facts.majorVersion) + "." +
            std::to_string(facts.minorVersion) + " " + facts.release + " build " +
            std::to_string(facts.build) + " [" + (facts.is64Bit ? "64" : "32") + "bit]\n";
    text += "DefLCIDs: " + std::to_string(facts.systemLcid) + "." + std::to_string(facts.userLcid) + ".\n";
    text += "CPUs: " + std::to_string(facts.cpuCount) + " x " + facts.cpuIdentifier + " [" +
            ProcessorArchitectureName(facts.architecture) + "]\n";
    for (const auto& [mount, freeBytes] : facts.volumes)
        if (!mount.empty())
            text += "Free space on disk " + mount + ": " + Library::Utils::ScaledByteCount(freeBytes) + "\n";
    text += "Current module directory: \"" + facts.moduleDirectory + "\", module name: \"" +
            facts.moduleName + "\"\n";
    // Without an account name the whole line is left out, the rights with it.
    if (!facts.account.empty())
        text += "Started on behalf of: " + facts.account + " (" +
                (facts.userInAdminGroup ? "local administrator" : "restricted user") + ") " +
                (facts.runAsAdmin ? "[RunAsAdmin]" : "") + (facts.elevated ? "[Elevated]" : "") + "\n";
    if (facts.faultTolerantHeap)
        text += std::string("Fault Tolerant Heap: ") + (*facts.faultTolerantHeap ? "Enabled." : "Disabled.") +
                "\n";
    text += "UTC bias: " + Hours(facts.biasSeconds) + " hours.";
    return text;
}

void LogSysInfo()
{
    Shell::PostInfo(Syslog::Info::SysInfo, BuildSysInfoText(CollectSnapshotFacts()));
}

void LogMemoryStatus()
{
    const auto [physical, available] = GetMemoryStatus();
    Shell::PostInfo(Syslog::Info::MemoryStatus, static_cast<unsigned long long>(physical),
                    static_cast<unsigned long long>(available));
}

void LogFreeSpace()
{
    const std::string path = g_Syslog.GetLogFileName();
    const std::string full = Library::FileUtils::GetFullPathOrEmpty(path);
    const std::string root = std::filesystem::path(full).root_path().string();
    // A log path that cannot be resolved gives an empty root and 0 bytes, and the message is
    // posted all the same. The callback runs before the call returns, so holding root by reference
    // is valid.
    Library::Utils::ScaleByteCount(Library::FileUtils::GetAvailableSpace(path),
                                   [&root](uint64_t amount, const char* unit) {
                                       Shell::PostInfo(Syslog::Info::FreeSpaceDisk, root,
                                                       static_cast<unsigned long long>(amount), unit);
                                   });
}
} // namespace Library::Env
