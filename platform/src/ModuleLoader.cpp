/*
 * Loads shared libraries by names that may be written in Windows style, and finds modules and
 * symbols that are already loaded. Load maps the name, then tries an absolute path, the program's
 * folder and last the loader's search path; Open turns the outcome of dlopen into a LoadResult. A
 * handle from Load or FindLoadedModule is a counted reference, which UnloadModule gives back.
 */
#include "platform/ModuleLoader.h"

#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <cstring>

namespace Platform
{
namespace
{

bool EndsWithDll(std::string_view name)
{
    if (name.size() < 4)
    {
        return false;
    }
    const std::string_view ext = name.substr(name.size() - 4);
    // Folding ASCII letters by hand keeps the comparison independent of the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return ext[0] == '.' && lower(ext[1]) == 'd' && lower(ext[2]) == 'l' && lower(ext[3]) == 'l';
}

std::string Join(const std::string& directory, const std::string& name)
{
    if (directory.empty())
    {
        return name;
    }
    if (directory.back() == '/')
    {
        return directory + name;
    }
    return directory + "/" + name;
}

// dlopen with the error state captured at once: dlerror() and errno belong to the calling thread but
// any later library call may change errno.
LoadResult Open(const std::string& path, bool searchPath)
{
    LoadResult result;
    result.path = path;
    // Cleared first, so that a value left by an earlier call is not taken for the cause of this
    // failure.
    errno = 0;
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the library's symbols from resolving references in libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const int error = errno;
    if (handle != nullptr)
    {
        result.status = LoadStatus::Loaded;
        result.handle = handle;
        if (searchPath)
        {
            // Report where the search path found it.
            link_map* map = nullptr;
            if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
                map->l_name[0] != '\0')
            {
                result.path = map->l_name;
            }
        }
        return result;
    }
    // Reading the message also clears it, so it is fetched once and kept.
    const char* text = dlerror();
    result.errorText = text != nullptr ? text : "";
    result.errorCode = error;
    // Sanitizer runtimes do not keep errno across dlopen; the loader's own text names the cause too.
    const std::string missing = std::strerror(ENOENT);
    // The text counts when it ends with the system's message for ENOENT, as in "libx.so: cannot
    // open shared object file: No such file or directory".
    const bool absent = error == ENOENT || (result.errorText.size() >= missing.size() &&
                                            result.errorText.compare(result.errorText.size() - missing.size(),
                                                                     missing.size(), missing) == 0);
    if (absent)
    {
        result.errorCode = ENOENT;
    }
    // Only a search can end as NotFound. Load checks that a file exists before opening it by path,
    // so a failure there is Failed even with ENOENT.
    result.status = searchPath && absent ? LoadStatus::NotFound : LoadStatus::Failed;
    return result;
}

struct LoadedSearch
{
    std::string_view fileName;
    std::string path;
};

bool SameFileName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (lower(a[i]) != lower(b[i]))
        {
            return false;
        }
    }
    return true;
}

// A nonzero return stops dl_iterate_phdr and becomes its result, so 1 means found and 0 means go
// on. Entries without a name, such as the program's own, are passed over.
int MatchLoaded(dl_phdr_info* info, size_t, void* data)
{
    if (info->dlpi_name == nullptr || *info->dlpi_name == '\0')
    {
        return 0;
    }
    const std::string_view path(info->dlpi_name);
    const auto slash = path.rfind('/');
    auto* search = static_cast<LoadedSearch*>(data);
    if (!SameFileName(slash == std::string_view::npos ? path : path.substr(slash + 1), search->fileName))
    {
        return 0;
    }
    search->path = info->dlpi_name;
    return 1;
}

} // namespace

// Turns "Plugins\Audio.DLL" into "Plugins/libaudio.so": the base name is lowercased while folders
// keep their case. A name without the .dll ending only has its backslashes changed.
std::string MapModuleName(std::string_view name)
{
    std::string mapped(name);
    for (char& c : mapped)
    {
        if (c == '\\')
        {
            c = '/';
        }
    }
    const auto slash = mapped.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view last = std::string_view(mapped).substr(start);
    // A bare ".dll" has no base name to build on, so it is left alone.
    if (!EndsWithDll(last) || last.size() == 4)
    {
        return mapped;
    }
    std::string base(last.substr(0, last.size() - 4));
    for (char& c : base)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return mapped.substr(0, start) + "lib" + base + ".so";
}

ModuleLoader::ModuleLoader() : directory_(ProgramDirectory()) {}

ModuleLoader::ModuleLoader(std::string programDirectory) : directory_(std::move(programDirectory)) {}

LoadResult ModuleLoader::Load(std::string_view name) const
{
    LoadResult result;
    const std::string mapped = MapModuleName(name);
    if (mapped.empty())
    {
        return result;
    }
    if (mapped.front() == '/')
    {
        result.path = mapped;
        // A missing file is reported with the status LoadResult starts with and the path that was
        // tried; dlopen is not called.
        if (!FileExists(mapped))
        {
            return result;
        }
        return Open(mapped, false);
    }
    const std::string beside = Join(directory_, mapped);
    // The program's folder comes before the search path, so a library beside the program wins over
    // a system one of the same name.
    if (!directory_.empty() && FileExists(beside))
    {
        return Open(beside, false);
    }
    // dlopen would take a name with a slash as relative to the working folder and search nowhere,
    // so the attempt ends here.
    if (mapped.find('/') != std::string::npos)
    {
        result.path = beside;
        return result;
    }
    LoadResult searched = Open(mapped, true);
    if (searched.status == LoadStatus::NotFound)
    {
        // Nothing was found, so the result names the place beside the program where the file was
        // expected.
        searched.path = directory_.empty() ? mapped : beside;
    }
    return searched;
}

void* FindSymbol(void* handle, const char* name)
{
    if (handle == nullptr || name == nullptr)
    {
        return nullptr;
    }
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr)
    {
        dlerror(); // clear the thread's error state
    }
    return symbol;
}

void UnloadModule(void* handle)
{
    if (handle != nullptr)
    {
        dlclose(handle);
    }
}

void* FindLoadedModule(std::string_view fileName)
{
    LoadedSearch search{fileName, {}};
    if (fileName.empty() || dl_iterate_phdr(MatchLoaded, &search) == 0)
    {
        return nullptr;
    }
    // RTLD_NOLOAD succeeds only if the module is still loaded, and then adds a reference. One
    // unloaded since the walk is thus not loaded again.
    void* handle = dlopen(search.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr)
    {
        dlerror(); // unloaded meanwhile: clear the thread's error state
    }
    return handle;
}

void* ProgramModule()
{
    // Opened once, on first use, and shared by all callers; initialisation of a local static is
    // thread-safe.
    static void* const program = dlopen(nullptr, RTLD_LAZY);
    return program;
}

void* FindGlobalSymbol(const char* name)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    // The search covers the program and the libraries in global scope. One that Open loaded with
    // RTLD_LOCAL is not searched unless something else made it global.
    void* symbol = dlsym(RTLD_DEFAULT, name);
    if (symbol == nullptr)
    {
        dlerror(); // clear the thread's error state
    }
    return symbol;
}

} // namespace Platform
