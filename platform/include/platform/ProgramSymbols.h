#pragma once
// The program file's full symbol table (its .symtab: also the functions it does not export) and its line
// table, read once before any crash so that the crash handler names the program's own functions, their
// source files and lines, without reading files or allocating.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
// Reads the function symbols of the running program's file and demangles their names; false when it has
// none (a stripped file) or cannot be read. Called once, outside any signal handler; later calls do
// nothing.
bool LoadProgramSymbols();
// The raw name of the program function at the address (`path` the module's path, `loadBias` its
// relocation), its demangled name into `demangled` and its start into `start`; null when the module is
// not the program or no function holds the address. Safe in a signal handler.
const char* ProgramSymbolOf(const char* path, uintptr_t loadBias, uintptr_t address, uintptr_t& start,
                            const char*& demangled);

// One row of the program's line table: the code from `address` (in this process) up to the next row's
// comes from line `line` of the file `file` (an index into the file names); line 0 ends a run of code.
struct ProgramLine
{
    uintptr_t address;
    uint32_t file;
    uint32_t line;
};
// Keeps the program's line table (rows sorted by address) and its file names for the process's life;
// the first call wins. Called outside any signal handler.
void SetProgramLines(std::vector<ProgramLine> lines, std::vector<std::string> files);
// The source file of the program address and its line into `line`; null when the table has none.
// Safe in a signal handler.
const char* ProgramLineOf(uintptr_t address, unsigned& line);
} // namespace Platform
