#pragma once

// The loaded modules and the call stack of the running process, from the standard facilities: the ELF
// program headers of every loaded object (dl_iterate_phdr), backtrace, dladdr and the C++ demangler.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Platform
{

struct ModuleInfo
{
    std::string path;     // full path of the file (the program's own for the program)
    uintptr_t base = 0;   // lowest loaded address
    std::size_t size = 0; // span of its loadable segments
};

// Every loaded module in load order, the program first.
std::vector<ModuleInfo> LoadedModules();

// Where an address lies: the module's file, its loadable segment (1-based, in program-header order) and
// the offset within that segment. `found` is false (segment and offset 0, empty path) outside every
// module.
struct LogicalAddress
{
    bool found = false;
    unsigned segment = 0;
    uintptr_t offset = 0;
    std::string module;
};
LogicalAddress GetLogicalAddress(uintptr_t address);

// The same lookup without allocating (usable while a crash is reported): the segment and offset, and the
// module's name from the loader's list, null for the program itself (whose entry has no name). False
// outside every module.
struct SegmentHit
{
    unsigned segment = 0;
    uintptr_t offset = 0;
    const char* module = nullptr;
};
bool FindSegment(uintptr_t address, SegmentHit& hit);

// What the dynamic symbol tables tell about one code address.
struct FrameSymbol
{
    std::string module; // file of the module that holds it; empty when none
    uintptr_t moduleBase = 0;
    std::string symbol;   // raw (mangled) name of the nearest exported symbol; empty when none
    std::string fullName; // demangled name with its parameters; the raw name when it is not mangled
    std::string nameOnly; // fullName without its parameter list
    uintptr_t offset = 0; // from the symbol's start
};
FrameSymbol DescribeAddress(uintptr_t address);

// The demangled form of a C++ symbol name; the name itself when it is not a mangled name.
std::string Demangle(const std::string& symbol);
// A demangled name without its parameter list and qualifiers after it ("a::b(int) const" -> "a::b").
std::string NameWithoutParameters(const std::string& name);

// Return addresses of the calling thread, innermost first, leaving out `skip` frames of its own
// callers; at most `max`.
std::vector<uintptr_t> CaptureStack(std::size_t skip = 0, std::size_t max = 128);

} // namespace Platform
