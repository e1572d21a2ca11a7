#include "platform/SystemFacts.h"

#include "platform/Files.h"

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

namespace Platform
{
bool KernelNameOf(KernelName& name)
{
    utsname system{};
    if (::uname(&system) != 0)
        return false;
    name.system = system.sysname;
    name.release = system.release;
    name.machine = system.machine;
    return true;
}

std::uint32_t OnlineProcessors() noexcept
{
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    return cpus > 0 ? static_cast<std::uint32_t>(cpus) : 0;
}

std::string EffectiveUserName()
{
    const passwd* user = ::getpwuid(::geteuid());
    return user != nullptr && user->pw_name != nullptr ? std::string(user->pw_name) : std::string();
}

bool IsSuperUser() noexcept
{
    return ::geteuid() == 0;
}

int ProcessInGroup(const std::string& name, bool& member, const char*& step)
{
    member = false;
    step = "getgrnam";
    errno = 0;
    const group* found = ::getgrnam(name.c_str());
    // A group that does not exist is no failure; a group database that cannot be read is.
    if (found == nullptr)
        return errno != 0 && errno != ENOENT && errno != ESRCH ? errno : 0;
    const gid_t wanted = found->gr_gid;
    step = "getgroups";
    const int size = ::getgroups(0, nullptr);
    if (size < 0)
        return errno;
    std::vector<gid_t> groups(static_cast<std::size_t>(size));
    const int count = ::getgroups(size, groups.data());
    if (count < 0)
        return errno;
    for (int i = 0; i < count && !member; ++i)
        member = groups[static_cast<std::size_t>(i)] == wanted;
    if (!member)
        member = ::getegid() == wanted;
    return 0;
}

bool AddressSpaceLimit(std::uint64_t& bytes) noexcept
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    bytes = static_cast<std::uint64_t>(limit.rlim_cur);
    return true;
}

namespace
{
// The value of "name: value" in a file of the kernel's facts: the first line that starts with the name,
// what follows its colon without the leading blanks; empty when there is none.
std::string FactValue(const char* file, const std::string& name)
{
    std::string text;
    if (ReadWholeFile(file, text) != 0)
        return {};
    for (std::size_t at = 0; at < text.size();)
    {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(at, name.size(), name) == 0)
        {
            const std::string line = text.substr(at, end - at);
            const auto colon = line.find(':');
            const std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
            const auto first = value.find_first_not_of(" \t");
            return first == std::string::npos ? std::string() : value.substr(first);
        }
        at = end + 1;
    }
    return {};
}

// A fact given in kilobytes ("1024 kB"), in bytes; 0 when it cannot be read.
std::uint64_t FactBytes(const char* file, const std::string& name)
{
    const std::string value = FactValue(file, name);
    std::uint64_t kilobytes = 0;
    std::from_chars(value.data(), value.data() + value.size(), kilobytes);
    return kilobytes * 1024;
}
} // namespace

std::uint64_t AvailableMemoryBytes()
{
    return FactBytes("/proc/meminfo", "MemAvailable");
}

std::uint64_t UsedAddressSpaceBytes()
{
    return FactBytes("/proc/self/status", "VmSize");
}

std::string ProcessorModelName()
{
    return FactValue("/proc/cpuinfo", "model name");
}

std::string MountTableFile()
{
    return "/proc/self/mounts";
}
} // namespace Platform
