#include "Xml/ReplacingFile.h"

#include "foundation/Files/FileUtils.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Library::Xml::Detail
{
namespace
{
std::atomic<unsigned> g_sequence{0};

// Flushes what was written to a file (or the entries of a folder) to disk.
bool SyncPath(const std::string& path, int flags) noexcept
{
    int fd = -1;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
} // namespace

std::unique_ptr<Library::BinaryFile::CFile> CreateTemporaryFor(const std::string& target, bool createFolders,
                                                               std::string& temporary)
{
    using namespace Library::BinaryFile;
    if (createFolders)
    {
        try
        {
            Library::FileUtils::CreateDirectories(target);
        }
        catch (const std::exception&)
        {
            // The creation below fails on its own when the folder is missing.
        }
    }
    // A name that exists already (a left-over of an earlier run) is never reused: CreateNew refuses it.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()),
                      g_sequence.fetch_add(1, std::memory_order_relaxed));
        std::string name = target + suffix;
        auto file = std::make_unique<CFile>(name, AccessMode::Write, CreationMode::CreateNew, ShareMode::Read,
                                            false, false);
        if (file->IsOpen())
        {
            temporary = std::move(name);
            return file;
        }
        if (errno != EEXIST)
            break;
    }
    temporary.clear();
    return nullptr;
}

bool ReplaceWithTemporary(const std::string& temporary, const std::string& target)
{
    if (!SyncPath(temporary, O_RDONLY) || std::rename(temporary.c_str(), target.c_str()) != 0)
    {
        const int saved = errno;
        RemoveTemporary(temporary);
        errno = saved;
        return false;
    }
    // The rename itself becomes durable with the folder's entries; a failure here loses nothing.
    const std::string folder = Library::FileUtils::ExtractFileDir(target);
    if (!folder.empty() && folder != target)
        SyncPath(folder, O_RDONLY | O_DIRECTORY);
    return true;
}

void RemoveTemporary(const std::string& temporary) noexcept
{
    if (!temporary.empty())
        ::unlink(temporary.c_str());
}
} // namespace Library::Xml::Detail
