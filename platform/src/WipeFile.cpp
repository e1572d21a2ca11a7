// Overwriting a file's old bytes in place, and a replacement that does so before the rename.

#include "platform/WipeFile.h"

#include "platform/Descriptor.h"
#include "platform/FileHandle.h"
#include "platform/Files.h"
#include "platform/ReplaceFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace Platform
{

namespace
{
// Overwrites every byte of the open file with `fill` and flushes it.
int Overwrite(FileHandle& file, unsigned char fill)
{
    FileStatus status;
    if (const int error = file.Status(status))
        return error;
    if (const int error = file.Seek(0, SeekFrom::Begin))
        return error;
    unsigned char block[4096];
    std::memset(block, fill, sizeof block);
    for (std::uint64_t left = status.size; left > 0;)
    {
        const std::size_t n = left > sizeof block ? sizeof block : static_cast<std::size_t>(left);
        int error = 0;
        if (file.Write(block, n, &error) != n)
            return error != 0 ? error : EIO;
        left -= n;
    }
    if (const int error = file.Sync())
        return error;
    return file.CloseChecked();
}
} // namespace

int OverwriteFile(const std::string& path, unsigned char fill)
{
    FileHandle file;
    if (const int error = file.Open(path, FileAccess::Write, FileCreation::MustExist))
        return error;
    return Overwrite(file, fill);
}

int ReplaceFileWiping(const std::string& path, const void* content, std::size_t size, unsigned char fill,
                      ReplacementRights rights, OldFileOutcome& outcome)
{
    outcome = OldFileOutcome{};
    TemporaryFile file;
    int error = file.Create(path);
    if (error == 0 && rights == ReplacementRights::OwnerOnly)
        error = MakeOwnerOnly(file.Path());
    else if (error == 0 && rights == ReplacementRights::NoneMayWriteIt)
        error = KeepOthersFromWriting(file.Path());
    if (error == 0)
        error = file.Write(content, size);
    if (error != 0)
        return error; // the destructor removes the temporary file
    // The old file, held open across the rename: once the new content has taken its name, its bytes are
    // overwritten before the file system frees them. A rewrite that fails leaves it whole.
    FileHandle old;
    const int opened = old.Open(file.Target(), FileAccess::Write, FileCreation::MustExist);
    if ((error = file.Commit()) != 0)
        return error;
    if (opened == ENOENT)
        return 0;
    if (opened != 0)
    {
        outcome.wipeError = opened;
        return 0;
    }
    // A file with another name (a hard link, a backup made with ln) is still that name's content: only
    // a file that the rename left without a name is overwritten.
    std::uint64_t links = 0;
    if (const int counted = DescriptorLinkCount(old.Descriptor(), links))
        outcome.wipeError = counted;
    else if (links > 0)
        outcome.otherNames = links;
    else
        outcome.wipeError = Overwrite(old, fill);
    return 0;
}

} // namespace Platform
