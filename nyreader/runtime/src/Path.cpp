#include "runtime/Path.h"

#include "platform/Program.h"

#include <cstring>
#include <exception>

namespace libv
{
namespace
{
// The program's folder with its trailing slash climbed `levels` folders up; the root at most.
std::string ClimbedFolder(const std::string& programPath, std::size_t levels)
{
    std::size_t end = programPath.rfind('/'); // the slash in front of the program's file name
    if (end == std::string::npos)
        return {};
    for (; levels > 0 && end > 0; --levels)
    {
        const std::size_t slash = programPath.rfind('/', end - 1);
        if (slash == std::string::npos)
            break;
        end = slash;
    }
    return programPath.substr(0, end + 1);
}
} // namespace

std::string GetModulePath()
{
    return Platform::ProgramPath();
}

std::string ResolveAgainstProgram(const std::string& programPath, const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return path;
    const std::size_t dots = path.find_first_not_of('.');
    if (dots != 0)
    {
        // "./x" is beside the program, "../x" one folder up; text between the dots and the first slash
        // is dropped. Dots that climb above the root stop there.
        const std::size_t levels = dots == std::string::npos ? path.size() - 1 : dots - 1;
        const std::size_t slash = path.find('/', dots == std::string::npos ? path.size() : dots);
        if (slash != std::string::npos)
            return ClimbedFolder(programPath, levels) + path.substr(slash + 1);
        // A lone "." or ".." names the folder itself; a dotted name without a slash (".hidden") is a
        // bare name.
        if (dots == std::string::npos)
            return ClimbedFolder(programPath, levels);
    }
    return ClimbedFolder(programPath, 0) + path;
}

int GetFullPath(char* out, std::size_t size, const char* path)
{
    if (out == nullptr || size == 0)
        return 1;
    out[0] = '\0';
    if (path == nullptr || *path == '\0')
        return 0;
    try
    {
        const std::string program = GetModulePath();
        if (program.empty())
            return 1;
        const std::string full = ResolveAgainstProgram(program, path);
        if (full.size() > FullPathLimit || full.size() >= size)
            return 1;
        std::memcpy(out, full.c_str(), full.size() + 1);
        return 0;
    }
    catch (const std::exception&)
    {
        // Memory exhausted while building the result: the empty string and 1, as the contract says.
        out[0] = '\0';
        return 1;
    }
}

} // namespace libv
