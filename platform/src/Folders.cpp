/*
 * Finds the working and temporary folders and creates files under unused names.
 */
#include "platform/Folders.h"

#include "platform/Environment.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace Platform
{
std::string CurrentFolder()
{
    // A longer path makes getcwd fail, which gives an empty string.
    std::vector<char> buffer(4096);
    if (::getcwd(buffer.data(), buffer.size()) == nullptr)
        return {};
    return buffer.data();
}

std::string TemporaryFolder()
{
    const auto tmp = EnvironmentValue("TMPDIR");
    return tmp && !tmp->empty() ? *tmp : std::string("/tmp");
}

int CreateUniqueFile(const std::string& folder, const std::string& prefix, FileHandle& file,
                     std::string& path)
{
    std::string pattern = folder + "/" + prefix + "XXXXXX";
    // mkostemp replaces the six X in place and creates the file exclusively, so pattern holds the
    // final name afterwards.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    file = FileHandle(fd);
    path = pattern;
    return 0;
}
} // namespace Platform
