#include "platform/SourceLines.h"

#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

namespace Platform
{
namespace
{
// Debug information comes from the modules' own files or from /usr/lib/debug by build id, never from a
// debuginfod server: a stack walk must not reach out to the network.
const Dwfl_Callbacks Callbacks = {
    dwfl_linux_proc_find_elf,
    dwfl_build_id_find_debuginfo,
    nullptr,
    nullptr,
};

// The process's modules as libdw sees them; reported again when an address lies in none of them (a
// module loaded since). Used under the lock only.
class ProcessModules
{
public:
    ~ProcessModules()
    {
        if (m_dwfl != nullptr)
            dwfl_end(m_dwfl);
    }

    Dwfl_Module* ModuleOf(Dwarf_Addr address)
    {
        if (m_dwfl == nullptr && !Report())
            return nullptr;
        Dwfl_Module* module = dwfl_addrmodule(m_dwfl, address);
        if (module == nullptr && Report())
            module = dwfl_addrmodule(m_dwfl, address);
        return module;
    }

private:
    bool Report()
    {
        if (m_dwfl == nullptr)
            m_dwfl = dwfl_begin(&Callbacks);
        if (m_dwfl == nullptr)
            return false;
        dwfl_report_begin(m_dwfl);
        const int failed = dwfl_linux_proc_report(m_dwfl, ::getpid());
        return dwfl_report_end(m_dwfl, nullptr, nullptr) == 0 && failed == 0;
    }

    Dwfl* m_dwfl = nullptr;
};

std::mutex g_lock;
} // namespace

bool LookUpSourceLine(uintptr_t address, SourceLine& found)
{
    found = SourceLine{};
    const std::lock_guard guard(g_lock);
    static ProcessModules modules;
    Dwfl_Module* module = modules.ModuleOf(address);
    if (module == nullptr)
        return false;
    if (const char* name = dwfl_module_addrname(module, address))
        found.function = name;
    if (Dwfl_Line* line = dwfl_module_getsrc(module, address))
    {
        int number = 0;
        if (const char* file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr))
        {
            // A name relative to the folder it was compiled in is given as a full path.
            std::filesystem::path path(file);
            const char* folder = dwfl_line_comp_dir(line);
            if (path.is_relative() && folder != nullptr)
                path = (std::filesystem::path(folder) / path).lexically_normal();
            found.file = path.string();
            found.line = number > 0 ? static_cast<unsigned>(number) : 0;
        }
    }
    return true;
}

} // namespace Platform
