#include "platform/SystemFacts.h"

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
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
} // namespace Platform
