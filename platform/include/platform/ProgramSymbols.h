#pragma once
// The program file's full symbol table (its .symtab: also the functions it does not export), read once
// before any crash so that the crash handler names the program's own functions without reading files
// or allocating.

#include <cstdint>

namespace Platform
{
// Reads the function symbols of the running program's file; false when it has none (a stripped file)
// or cannot be read. Called once, outside any signal handler; later calls do nothing.
bool LoadProgramSymbols();
// The name of the program function at the address (`path` the module's path, `loadBias` its relocation)
// and its start into `start`; null when the module is not the program or no function holds the address.
// Safe in a signal handler.
const char* ProgramSymbolOf(const char* path, uintptr_t loadBias, uintptr_t address, uintptr_t& start);
} // namespace Platform
