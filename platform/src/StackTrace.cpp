#include "platform/StackTrace.h"

#include "platform/Program.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <cstdlib>
#include <memory>

namespace Platform
{
namespace
{
std::string ModuleFile(const dl_phdr_info* info)
{
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0')
        return ProgramPath();
    return info->dlpi_name;
}

// The span of the object's loadable segments, relocated.
void LoadedSpan(const dl_phdr_info* info, uintptr_t& low, uintptr_t& high)
{
    low = UINTPTR_MAX;
    high = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        low = start < low ? start : low;
        high = start + segment.p_memsz > high ? start + segment.p_memsz : high;
    }
}
} // namespace

std::vector<ModuleInfo> LoadedModules()
{
    std::vector<ModuleInfo> modules;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data)
        {
            uintptr_t low = 0;
            uintptr_t high = 0;
            LoadedSpan(info, low, high);
            if (high > low)
                static_cast<std::vector<ModuleInfo>*>(data)->push_back({ModuleFile(info), low, high - low});
            return 0;
        },
        &modules);
    return modules;
}

bool FindSegment(uintptr_t address, SegmentHit& hit)
{
    struct Search
    {
        uintptr_t address;
        SegmentHit* hit;
        bool found;
    } search{address, &hit, false};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data)
        {
            auto* s = static_cast<Search*>(data);
            unsigned loadable = 0;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
            {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD)
                    continue;
                ++loadable;
                const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (s->address >= start && s->address - start < segment.p_memsz)
                {
                    s->hit->segment = loadable;
                    s->hit->offset = s->address - start;
                    s->hit->module =
                        info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name : nullptr;
                    s->found = true;
                    return 1;
                }
            }
            return 0;
        },
        &search);
    return search.found;
}

LogicalAddress GetLogicalAddress(uintptr_t address)
{
    SegmentHit hit;
    if (!FindSegment(address, hit))
        return {};
    return {true, hit.segment, hit.offset, hit.module != nullptr ? std::string(hit.module) : ProgramPath()};
}

std::string Demangle(const std::string& symbol)
{
    if (symbol.empty())
        return {};
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : symbol;
}

std::string NameWithoutParameters(const std::string& name)
{
    // The parameter list is the last balanced "(...)" group that is not part of the name itself
    // ("operator()" keeps its own parentheses).
    int depth = 0;
    for (std::size_t i = name.size(); i-- > 0;)
    {
        if (name[i] == ')')
            ++depth;
        else if (name[i] == '(' && --depth == 0)
        {
            if (i >= 8 && name.compare(i - 8, 8, "operator") == 0)
                continue;
            return name.substr(0, i);
        }
    }
    return name;
}

FrameSymbol DescribeAddress(uintptr_t address)
{
    FrameSymbol frame;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(address), &info) == 0)
        return frame;
    frame.module = ModulePathOf(reinterpret_cast<const void*>(address));
    frame.moduleBase = reinterpret_cast<uintptr_t>(info.dli_fbase);
    if (info.dli_sname != nullptr)
    {
        frame.symbol = info.dli_sname;
        frame.fullName = Demangle(frame.symbol);
        frame.nameOnly = NameWithoutParameters(frame.fullName);
        frame.offset = address - reinterpret_cast<uintptr_t>(info.dli_saddr);
    }
    return frame;
}

std::vector<uintptr_t> CaptureStack(std::size_t skip, std::size_t max)
{
    std::vector<void*> frames(max + skip + 1);
    const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    std::vector<uintptr_t> result;
    // Frame 0 is this function.
    for (int i = static_cast<int>(skip) + 1; i < count && result.size() < max; ++i)
        result.push_back(reinterpret_cast<uintptr_t>(frames[static_cast<std::size_t>(i)]));
    return result;
}

} // namespace Platform
