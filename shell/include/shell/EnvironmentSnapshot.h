#pragma once
// The environment snapshot written into the diagnostics log when the kernel manager is built and when
// the service is installed (Info 68), and the periodic memory (Info 64) and free-space (Info 65) reports.
//
// On Linux: the system's wording in the "OS:" line ("OS: Linux 6.1 6.1.0-18-amd64 build 0 [64bit]"),
// locale ids from $LANG (ru 1049, en 1033, else 0), processors from /proc/cpuinfo, one free-space line
// per fixed volume (FixedVolumes), administrator rights meaning root or membership of "sudo" or "wheel";
// the Fault Tolerant Heap line reads the registry stand-in (shell/Registry.h), which on Linux holds the
// key only where an operator made it.

#include "platform/SystemFacts.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Library::Utils
{
// Calls the callback with (count >> 30, "Gb") when that is not zero, else (count >> 20, "Mb") when that
// is not zero, else (count, "b").
void ScaleByteCount(uint64_t count, const std::function<void(uint64_t, const char*)>& callback);
// The scaled amount and its unit as one text: "5Gb".
std::string ScaledByteCount(uint64_t count);
} // namespace Library::Utils

namespace Library::FileUtils
{
// Bytes available to the caller on the disk that holds the path (resolved against the program's
// folder); 0 for an empty path or when the query fails.
uint64_t GetAvailableSpace(const std::string& path);
} // namespace Library::FileUtils

namespace Library::Env
{
// What the snapshot is made of; collected from the system, or made up by tests.
struct SnapshotFacts
{
    std::string computerName;
    uint64_t upTimeMs = 0; // milliseconds since boot, never wrapping (a 32-bit count wraps after 49.7 days)
    std::string systemName = "Linux";
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    std::string release;
    uint32_t build = 0;
    bool is64Bit = true;
    uint32_t systemLcid = 0;
    uint32_t userLcid = 0;
    uint32_t cpuCount = 0;
    std::string cpuIdentifier;
    uint16_t architecture = 0xFFFF;
    std::vector<std::pair<std::string, uint64_t>> volumes; // mount path, free bytes
    std::string moduleDirectory;
    std::string moduleName;
    std::string account;
    bool userInAdminGroup = false;
    bool runAsAdmin = false;
    bool elevated = false;
    // The Fault Tolerant Heap switch, when its registry key opens (no line otherwise).
    std::optional<bool> faultTolerantHeap;
    int32_t biasSeconds = 0; // UTC minus local time
};

// Where the volume walk looks: the mount table and the kernel's folder of block devices.
struct VolumeSources
{
    std::string mounts = Platform::MountTableFile();
    std::string blockDevices = "/sys/class/block";
};
// The fixed volumes (block devices that are not removable, nor loop, RAM or network block devices) with
// the free bytes of each, in mount order, each under its first mount path. Warning 16 ends the walk when
// the mount table cannot be read, a line of it is malformed, a device cannot be found among the block
// devices, or reading fails; what was found until then is kept.
std::vector<std::pair<std::string, uint64_t>> FixedVolumes(const VolumeSources& sources = {});

SnapshotFacts CollectSnapshotFacts();
// The snapshot text: a line feed, then one line per fact, the last without a line end.
std::string BuildSysInfoText(const SnapshotFacts& facts);
// Posts Info 68 with the snapshot of this machine and process.
void LogSysInfo();
// Info 64 with the available physical and virtual memory.
void LogMemoryStatus();
// Info 65 with the root of the diagnostics log's path and its disk's free space, scaled.
void LogFreeSpace();

// Available physical memory and available virtual address space of the process, in bytes.
std::pair<uint64_t, uint64_t> GetMemoryStatus();
uint64_t GetAvailableVirtualMemory();
// GetAvailableVirtualMemory as it was at this function's first call.
uint64_t GetInitialAvailableVirtualMemory();

// 0 "x86", 5 "ARM", 6 "Itanium", 9 "x64" (12 "ARM64" on Linux as well); other values the empty text.
std::string ProcessorArchitectureName(uint16_t architecture);
// Windows locale id of a locale name such as "ru_RU.UTF-8": ru 1049, en 1033, else 0.
uint32_t LocaleIdOf(const std::string& name);

std::string GetComputerName();
std::string GetEnvironmentVariable(const std::string& name);
std::string GetUserName();
bool IsProcessElevated();
bool IsRunAsAdmin();
bool IsUserInAdminGroup();
} // namespace Library::Env
