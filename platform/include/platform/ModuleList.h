#pragma once

// The loaded modules as a crash report needs them, read without calling into the loader: dl_iterate_phdr
// and dladdr take the loader's lock, which a faulting thread (or one stopped in the middle of a load)
// may hold. The list is the loader's debugger interface (_r_debug), which any module load, by any
// library of the process, keeps up to date; each module's segments come from its program headers and
// its symbols from its dynamic symbol table, both as mapped in memory. Nothing here allocates, locks or
// changes state, so every function may run inside a signal handler.

#include <cstddef>
#include <cstdint>

namespace Platform
{

struct ListedModule
{
    static constexpr std::size_t MaxSegments = 16;
    struct Segment
    {
        uintptr_t start = 0; // relocated address of a loadable segment
        uintptr_t size = 0;  // its size in memory
    };

    const char* path = "";  // full path of the file (the program's own path for the program)
    uintptr_t base = 0;     // lowest loaded address
    uintptr_t size = 0;     // span of its loadable segments
    uintptr_t loadBias = 0; // the loader's relocation of the file's addresses
    Segment segments[MaxSegments];
    std::size_t segmentCount = 0;
    // The dynamic symbol table as it lies in memory (symbolCount 0 when there is none).
    const void* symbols = nullptr;
    const char* names = nullptr;
    std::size_t namesSize = 0;
    std::size_t symbolCount = 0;
};

// Calls `visit` for every loaded module in load order, the program first, until it answers false.
void ForEachModule(bool (*visit)(const ListedModule& module, void* context), void* context);

// The module whose loadable segments hold the address; false when none does.
bool FindModule(uintptr_t address, ListedModule& module);

// The loadable segment (1-based, in program-header order) and the offset of the address within it;
// false, with both 0, outside the module's segments.
bool SegmentOf(const ListedModule& module, uintptr_t address, unsigned& segment, uintptr_t& offset);

// The raw name of the function symbol of the module's dynamic symbol table that holds the address, with
// its start in `start`; null when none holds it.
const char* DynamicSymbolOf(const ListedModule& module, uintptr_t address, uintptr_t& start);

} // namespace Platform
