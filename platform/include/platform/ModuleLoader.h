#pragma once

// Loading modules (shared libraries) by the names that settings files give them.
//
// Settings written for the original system name modules in their Windows form ("inerto_pr.dll",
// "mordal32_pr.DLL"); the files stay compatible, so the loader maps such a name to the Linux file:
//
//   1. Backslashes in the name become slashes.
//   2. A name whose last component ends in ".dll" (any case) stands for lib<name>.so, where <name> is
//      that component without the extension, lower-cased (ASCII). Folders before it keep their case:
//        "inerto_pr.dll"            -> "libinerto_pr.so"
//        "mordal32_pr.DLL"          -> "libmordal32_pr.so"
//        "crypto\Mordal32_PR.Dll"   -> "crypto/libmordal32_pr.so"
//      Any other name (a Linux file name such as "libfoo.so") is taken as it is.
//   3. An absolute mapped name is loaded from exactly that path.
//   4. A relative mapped name is looked for beside the program (ProgramDirectory) first;
//      when no file is there and the name has no folder part, the normal dlopen search path is used
//      (LD_LIBRARY_PATH, the run path, the system folders). A relative name with a folder part is only
//      looked for beside the program.
//
// The current directory plays no part: other threads may change it at any time.

#include "platform/Files.h"
#include "platform/Program.h"

#include <string>
#include <string_view>

namespace Platform
{

// The Linux file name for a module name, by rules 1 and 2 above.
std::string MapModuleName(std::string_view name);

enum class LoadStatus
{
    Loaded,   // handle and path are set
    NotFound, // no file by that name; path holds the place looked at first
    Failed,   // a file exists but could not be loaded; errorCode and errorText tell why
};

struct LoadResult
{
    LoadStatus status = LoadStatus::NotFound;
    void* handle = nullptr; // dlopen handle when loaded
    std::string path;       // full path of the loaded (or first looked-for) file
    int errorCode = 0;      // errno after a failed load
    std::string errorText;  // dlerror() text after a failed load
};

class ModuleLoader
{
public:
    // Uses the program's folder for rule 4.
    ModuleLoader();
    // Uses the given folder in place of the program's folder (tests, hosts that keep their modules
    // elsewhere).
    explicit ModuleLoader(std::string programDirectory);

    // Loads the module named in a setting (RTLD_NOW | RTLD_LOCAL). The handle is released with
    // UnloadModule.
    LoadResult Load(std::string_view name) const;

    const std::string& Directory() const { return directory_; }

private:
    std::string directory_;
};

// Address of an exported name of a loaded module, null when it has none.
void* FindSymbol(void* handle, const char* name);

// Releases a handle from ModuleLoader::Load or FindLoadedModule; a null handle is ignored.
void UnloadModule(void* handle);

// A new handle of a module already loaded into the process whose file name (its last path component)
// is `fileName`, compared without regard to ASCII case; null when none is loaded. Nothing is loaded.
// The handle is released with UnloadModule.
void* FindLoadedModule(std::string_view fileName);

// The handle of the program itself, for interfaces that take the program's module handle; it stays
// valid for the life of the process and is not released.
void* ProgramModule();

// Address of a name exported by any module of the process's global scope (the program and what it
// loaded globally), null when none exports it.
void* FindGlobalSymbol(const char* name);

} // namespace Platform
