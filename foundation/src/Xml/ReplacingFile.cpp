#include "Xml/ReplacingFile.h"

#include "foundation/Files/FileUtils.h"
#include "platform/ReplaceFile.h"

#include <cerrno>
#include <utility>

namespace Library::Xml::Detail
{
std::unique_ptr<Library::BinaryFile::CFile> CreateTemporaryFor(const std::string& target, bool createFolders,
                                                               std::string& temporary)
{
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
    temporary.clear();
    Platform::TemporaryFile file;
    if (const int error = file.Create(target))
    {
        errno = error;
        return nullptr;
    }
    // The caller writes through the file object, then commits or removes the file by name.
    Platform::FileHandle handle(file.Release(temporary));
    return std::make_unique<Library::BinaryFile::CFile>(temporary, std::move(handle),
                                                        Library::BinaryFile::AccessMode::Write);
}

bool ReplaceWithTemporary(const std::string& temporary, const std::string& target)
{
    if (const int error = Platform::CommitReplacement(temporary, target))
    {
        errno = error;
        return false;
    }
    return true;
}

void RemoveTemporary(const std::string& temporary) noexcept
{
    if (!temporary.empty())
        Platform::RemoveFile(temporary);
}
} // namespace Library::Xml::Detail
