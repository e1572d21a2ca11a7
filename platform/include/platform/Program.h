#pragma once

// The running program and the modules loaded into it: their files and folders. The program's file is
// read from /proc/self/exe here and nowhere else.

#include <string>

namespace Platform
{

// Full path of the running program's file; empty when unknown.
std::string ProgramPath();

// Folder of the running program, without a trailing slash; empty when unknown.
std::string ProgramDirectory();

// Full path of the loaded module (program or shared library) that contains the address; the program's
// own path for an address inside it; empty when no module contains it.
std::string ModulePathOf(const void* address);

// Folder of ModulePathOf, without a trailing slash; empty when unknown. A library uses it with one of
// its own functions to find its own folder.
std::string ModuleDirectoryOf(const void* address);

// Full path of the module behind a dlopen handle; the program's own path for the program's handle;
// empty when the handle is unknown.
std::string ModulePathOfHandle(void* handle);

// Stops the process for a debugger (SIGTRAP); without one attached the process ends with a core dump.
void BreakIntoDebugger() noexcept;

// Ends the process at once with the exit code: no destructors, no handlers, no flushing of streams.
[[noreturn]] void ExitAtOnce(int code) noexcept;

// True when the address lies inside the program's own file (not a shared library); false for an
// address that belongs to no loaded module (heap, stack).
bool IsInProgram(const void* address) noexcept;

} // namespace Platform
