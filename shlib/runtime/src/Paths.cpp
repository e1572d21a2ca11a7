/*
 * Takes paths apart and joins them as plain text, asking the file system only in the two existence
 * tests. The splitting functions accept both '/' and '\' as separators, while joining and
 * normalising work with '/' alone. CombinePath builds its path in strings and passes it through
 * Normalise before anything reaches the caller's buffer; shorter copies go through CopyText.
 */
#include "shlib/Paths.h"

#include "platform/Files.h"
#include "shlib/Text.h"

#include <cstring>
#include <string>
#include <vector>

namespace shlib
{
namespace
{
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

const char* LastSeparator(const char* path)
{
    const char* last = nullptr;
    for (const char* p = path; *p != '\0'; ++p)
        if (IsSeparator(*p))
            last = p;
    return last;
}

// Removes "." steps and resolves ".." against the step before it (never above the root of an absolute
// path; a relative path keeps the ".." it cannot resolve).
std::string Normalise(const std::string& path)
{
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> steps;
    size_t start = 0;
    // The bound is inclusive, so a path ending in '/' gives one last empty step, which is dropped
    // below.
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string step = path.substr(start, end - start);
        if (step == "..")
        {
            // A kept ".." is not removed by the next one: "../../a" stays as it is, while
            // "a/../../b" becomes "../b".
            if (!steps.empty() && steps.back() != "..")
                steps.pop_back();
            else if (!absolute)
                steps.push_back(step);
        }
        else if (!step.empty() && step != ".")
            steps.push_back(step);
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < steps.size(); ++i)
    {
        if (i > 0)
            result += '/';
        result += steps[i];
    }
    if (result.empty())
        result.push_back('.'); // not `= "."`: gcc 12 at -O2 warns falsely of overlapping copies (-Wrestrict)
    return result;
}
} // namespace

bool FileExists(const char* path)
{
    Platform::FileStatus status;
    // Anything that exists and is not a folder counts as a file.
    return path != nullptr && Platform::StatusOf(path, status) == 0 &&
           status.type != Platform::FileType::Folder;
}

bool IsDirectory(const char* path)
{
    return path != nullptr && Platform::FolderExists(path);
}

void CutToDirectory(char* path)
{
    if (path == nullptr)
        return;
    // "a/b" becomes "a" and "/a" becomes an empty text; a path without a separator stays whole.
    if (const char* last = LastSeparator(path))
        path[last - path] = '\0';
}

const char* FileNamePart(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const char* name = path;
    // A colon also ends the directory part, so "c:name" gives "name"; a path ending in a separator
    // gives the empty text at its end, not null.
    for (const char* p = path; *p != '\0'; ++p)
        if (IsSeparator(*p) || *p == ':')
            name = p + 1;
    return name;
}

void SplitPath(const char* path, char* directory, size_t directorySize, char* name, size_t nameSize)
{
    if (path == nullptr)
        path = "";
    const char* last = LastSeparator(path);
    if (last == nullptr)
    {
        CopyText(directory, directorySize, "");
        CopyText(name, nameSize, path);
        return;
    }
    CopyText(directory, directorySize, std::string(path, last).c_str());
    CopyText(name, nameSize, last + 1);
}

bool CombinePath(char* buffer, size_t size, const char* directory, const char* file)
{
    const std::string dir = directory == nullptr ? "" : directory;
    const std::string name = file == nullptr ? "" : file;
    if (dir.empty() && name.empty())
        return false;
    std::string joined;
    if (name.empty())
        joined = dir;
    else if (dir.empty() || name[0] == '/')
        joined = name;
    else
        joined = dir + "/" + name;
    const std::string result = Normalise(joined);
    // The path is written whole or not at all, since a cut one would name another file; the buffer
    // is left empty then.
    if (buffer == nullptr || result.size() + 1 > size)
    {
        CopyText(buffer, size, "");
        return false;
    }
    std::memcpy(buffer, result.c_str(), result.size() + 1);
    return true;
}
} // namespace shlib
