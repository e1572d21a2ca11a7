#pragma once

// Source file, line and function of a code address of this process, from the debug information of the
// module that holds it (DWARF line tables and the full symbol table, read through libdw). Thread-safe;
// it reads files and allocates, so never inside a signal handler. A library of its own
// (kestrin_platform_lines), so that only the program that walks stacks depends on libdw.

#include <cstdint>
#include <string>

namespace Platform
{

struct SourceLine
{
    std::string file;     // full path of the source file; empty when the module has no line table
    unsigned line = 0;    // 0 when unknown
    std::string function; // raw name of the function from the full symbol table; empty when unknown
};

// What the debug information tells of the address; false when no module holds it. Modules loaded after
// the first call are found too.
bool LookUpSourceLine(uintptr_t address, SourceLine& found);

// Reads the running program's line tables and hands them to the crash handler (SetProgramLines), so
// that a crash report gives the source lines of the program's frames; false when the program has none.
// Called once, when crash handling is installed.
bool LoadProgramLines();

} // namespace Platform
