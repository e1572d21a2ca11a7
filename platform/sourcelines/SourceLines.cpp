#include "platform/SourceLines.h"

#include "platform/ProgramSymbols.h"

#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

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

// A file name of the line table as a full path: a name relative to the folder it was compiled in is
// taken from there.
std::string FullPath(const char* file, Dwfl_Line* line)
{
    std::filesystem::path path(file);
    const char* folder = dwfl_line_comp_dir(line);
    if (path.is_relative() && folder != nullptr)
        path = (std::filesystem::path(folder) / path).lexically_normal();
    return path.string();
}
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
            found.file = FullPath(file, line);
            found.line = number > 0 ? static_cast<unsigned>(number) : 0;
        }
    }
    return true;
}

bool LoadProgramLines()
{
    const std::lock_guard guard(g_lock);
    static bool loaded = false;
    if (loaded)
        return true;
    Dwfl* dwfl = dwfl_begin(&Callbacks);
    if (dwfl == nullptr)
        return false;
    dwfl_report_begin(dwfl);
    dwfl_linux_proc_report(dwfl, ::getpid());
    dwfl_report_end(dwfl, nullptr, nullptr);
    // The program is the module that holds this code (the library is linked into the program only).
    Dwfl_Module* module = dwfl_addrmodule(dwfl, reinterpret_cast<Dwarf_Addr>(&LoadProgramLines));
    // The rows of each run of code (a sequence, ended by a row of line 0) as the tables give them; the
    // runs are then put in the order of their addresses.
    struct Run
    {
        uintptr_t start;
        std::size_t first;
        std::size_t end; // past its end row
    };
    std::vector<ProgramLine> rows;
    std::vector<Run> runs;
    std::vector<std::string> files;
    std::unordered_map<std::string, uint32_t> fileIndex;
    std::unordered_map<const char*, uint32_t> seen; // a CU's file names, by their text in libdw
    const char* lastFile = nullptr;
    uint32_t lastIndex = 0;
    Dwarf_Addr bias = 0;
    for (Dwarf_Die* cu = module != nullptr ? dwfl_module_nextcu(module, nullptr, &bias) : nullptr;
         cu != nullptr; cu = dwfl_module_nextcu(module, cu, &bias))
    {
        std::size_t count = 0;
        if (dwfl_getsrclines(cu, &count) != 0)
            continue;
        std::size_t first = rows.size();
        for (std::size_t i = 0; i < count; ++i)
        {
            Dwfl_Line* line = dwfl_onesrcline(cu, i);
            Dwarf_Addr address = 0;
            int number = 0;
            const char* file =
                line != nullptr ? dwfl_lineinfo(line, &address, &number, nullptr, nullptr, nullptr) : nullptr;
            if (file == nullptr)
                continue;
            Dwarf_Addr lineBias = 0;
            bool end = false;
            if (Dwarf_Line* raw = dwfl_dwarf_line(line, &lineBias); raw != nullptr)
                dwarf_lineendsequence(raw, &end);
            if (file != lastFile)
            {
                auto [known, added] = seen.try_emplace(file, 0);
                if (added)
                {
                    auto [entry, fresh] =
                        fileIndex.try_emplace(FullPath(file, line), static_cast<uint32_t>(files.size()));
                    if (fresh)
                        files.push_back(entry->first);
                    known->second = entry->second;
                }
                lastFile = file;
                lastIndex = known->second;
            }
            const uint32_t lineNumber = end || number <= 0 ? 0 : static_cast<uint32_t>(number);
            // A row that repeats the file and line of the one before it in its run adds nothing.
            if (lineNumber != 0 && rows.size() > first && rows.back().line == lineNumber &&
                rows.back().file == lastIndex)
                continue;
            rows.push_back(ProgramLine{static_cast<uintptr_t>(address), lastIndex, lineNumber});
            if (end)
            {
                // A run of code the linker dropped lies at address 0 of the file: it is left out.
                if (rows[first].address > bias && rows[first].address <= address)
                    runs.push_back(Run{rows[first].address, first, rows.size()});
                first = rows.size();
            }
        }
    }
    dwfl_end(dwfl);
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.start < b.start; });
    std::vector<ProgramLine> lines;
    lines.reserve(rows.size());
    for (const Run& run : runs)
        lines.insert(lines.end(), rows.begin() + static_cast<std::ptrdiff_t>(run.first),
                     rows.begin() + static_cast<std::ptrdiff_t>(run.end));
    rows = {};
    loaded = !lines.empty();
    if (loaded)
        SetProgramLines(std::move(lines), std::move(files));
    return loaded;
}

} // namespace Platform
