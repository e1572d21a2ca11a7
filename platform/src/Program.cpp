/*
 * Finds which file holds the running program or a loaded module, starting from an address or a
 * dlopen handle, and offers two ways to stop the process. The loader gives the program itself an
 * empty name, so those lookups turn to ProgramPath, which reads /proc/self/exe; other names go
 * through Absolute. The directory functions cut the last part off these paths, and an empty string
 * means that nothing was found.
 */
#include "platform/Program.h"

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace Platform
{
namespace
{
// A folder without its trailing slash ("/" for the root); empty for a bare name.
std::string DirectoryPart(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // "/usr/lib/a.so" gives "/usr/lib", and "/a" gives "/", where a plain cut would leave nothing.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string Absolute(const std::string& file)
{
    if (file.empty() || file.front() == '/')
        return file;
    char resolved[PATH_MAX];
    // A relative name is resolved against the current folder, so the result is right only while
    // that is still the folder it was loaded from.
    return ::realpath(file.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}
} // namespace

std::string ProgramPath()
{
    std::vector<char> buffer(PATH_MAX);
    for (;;)
    {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0)
            return {};
        // readlink cuts a long path without an error, so a completely filled buffer may hold only
        // a part. It is doubled and read again, up to 1 MiB.
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        if (buffer.size() >= (std::size_t{1} << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string ProgramDirectory()
{
    return DirectoryPart(ProgramPath());
}

std::string ModulePathOf(const void* address)
{
    struct Search
    {
        std::uintptr_t address;
        bool found;
        bool program;
        std::string file;
    } search{reinterpret_cast<std::uintptr_t>(address), false, false, {}};
    if (address == nullptr)
        return {};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int
        {
            auto* s = static_cast<Search*>(data);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
            {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD)
                    continue;
                const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                // Subtracting after the first test keeps the comparison from overflowing, as start
                // plus size could near the top of the address space.
                if (s->address >= start && s->address - start < ph.p_memsz)
                {
                    s->found = true;
                    s->program = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
                    s->file = s->program ? std::string() : std::string(info->dlpi_name);
                    // A nonzero result ends the walk over the modules.
                    return 1;
                }
            }
            return 0;
        },
        &search);
    if (!search.found)
        return {};
    return search.program ? ProgramPath() : Absolute(search.file);
}

std::string ModuleDirectoryOf(const void* address)
{
    return DirectoryPart(ModulePathOf(address));
}

std::string ModulePathOfHandle(void* handle)
{
    link_map* map = nullptr;
    if (handle == nullptr || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
        map->l_name == nullptr)
        return {};
    // The program's own entry has an empty name.
    return map->l_name[0] == '\0' ? ProgramPath() : Absolute(map->l_name);
}

// Compares the loader's entry for the address with the program's own entry, which is looked up
// once, on the first call. No path is compared, so a renamed file makes no difference.
bool IsInProgram(const void* address) noexcept
{
    static link_map* const program = []() -> link_map*
    {
        link_map* map = nullptr;
        if (void* self = ::dlopen(nullptr, RTLD_LAZY))
        {
            if (::dlinfo(self, RTLD_DI_LINKMAP, &map) != 0)
                map = nullptr;
            ::dlclose(self);
        }
        return map;
    }();
    Dl_info info{};
    link_map* map = nullptr;
    if (address == nullptr || ::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return false;
    // Without the null test, a failed lookup of the program would match an address that has no
    // entry.
    return map != nullptr && map == program;
}

void BreakIntoDebugger() noexcept
{
    ::raise(SIGTRAP);
}

void ExitAtOnce(int code) noexcept
{
    ::_exit(code);
}

} // namespace Platform
