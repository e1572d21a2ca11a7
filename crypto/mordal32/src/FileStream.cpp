// File streams: a named file opened by its rewinds, wiped (every byte 0xBE) before it is rewritten or,
// when temporary, deleted; and temporary files under the prefix "mord".

#include "Internal.h"
#include "StreamBase.h"

#include "platform/Descriptor.h"
#include "platform/FileHandle.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/WipeFile.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace
{
// Implements vStream operations on top of a Platform::FileHandle kept in the stream's file field.
// A named stream starts closed, and its reads and writes fail with EBADF until a rewind opens it:
// the read rewind opens the existing file, the write rewind replaces it with a new one. A
// temporary stream is open from the start and keeps one handle for both directions, so its rewinds
// only move or empty the file. Reads, writes and rewinds leave their system error in the thread's
// I/O error word.
constexpr unsigned char WIPE_BYTE = 0xBE;

Platform::FileHandle* FileOf(vStream* s)
{
    return static_cast<Platform::FileHandle*>(s->file);
}

// Clearing the field matters as much as closing, since a null file is how the other operations
// recognise a closed stream. The name stays, so a rewind can open the file again.
void CloseFile(vStream* s)
{
    if (Platform::FileHandle* file = FileOf(s))
    {
        file->Close();
        delete file;
        s->file = nullptr;
    }
}

// Overwrites every byte of the file with 0xBE and flushes it; 0 or the errno value.
int WipeFileContent(const std::string& path)
{
    return Platform::OverwriteFile(path, WIPE_BYTE);
}

// Wipes and deletes the file; 0 or the errno value.
int WipeAndDelete(const std::string& path)
{
    // A missing file counts as success, which lets a write rewind create a name that did not exist
    // before.
    if (!Platform::FileExists(path))
        return 0;
    // When the overwrite fails the file is not removed, and the write rewind fails with this
    // error.
    if (const int error = WipeFileContent(path))
        return error;
    return Platform::RemoveFile(path);
}

void RefreshTime(vStream* s)
{
    Platform::FileStatus status;
    std::int64_t seconds = 0;
    // Only a regular file supplies its modification time; a device, a pipe or a failed query gives
    // the current time.
    if (FileOf(s) != nullptr && FileOf(s)->Status(status) == 0 &&
        status.type == Platform::FileType::Regular &&
        Platform::DescriptorModificationTime(FileOf(s)->Descriptor(), seconds) == 0)
        s->time = seconds;
    else
        s->time = vTimeNow(nullptr);
}

int OpenFile(vStream* s, Platform::FileAccess access, Platform::FileCreation creation)
{
    // The old handle goes first, so a failed open leaves the stream closed with a count of 0, not
    // still attached to the earlier file.
    CloseFile(s);
    s->count = 0;
    if (s->name == nullptr)
    {
        mordal::SetIoError(ENOENT);
        return -1;
    }
    auto* file = new (std::nothrow) Platform::FileHandle;
    if (file == nullptr)
    {
        mordal::SetIoError(ENOMEM);
        return -1;
    }
    if (const int error = file->Open(s->name, access, creation))
    {
        delete file;
        mordal::SetIoError(error);
        return -1;
    }
    s->file = file;
    RefreshTime(s);
    mordal::SetIoError(0);
    return 0;
}

int FileRead(vStream* s, void* buffer, int n)
{
    // Both cases return 0, and only the error word tells them apart: EBADF for a closed stream, 0
    // for an empty request.
    if (FileOf(s) == nullptr || n <= 0)
    {
        mordal::SetIoError(FileOf(s) == nullptr ? EBADF : 0);
        return 0;
    }
    int error = 0;
    const auto got = static_cast<int>(FileOf(s)->Read(buffer, static_cast<std::size_t>(n), &error));
    // Counts what arrived, not what was asked for: a request for 100 bytes that yields 40 adds 40.
    s->count += got;
    mordal::SetIoError(error);
    return got;
}

int FileWrite(vStream* s, const void* buffer, int n)
{
    if (FileOf(s) == nullptr || n <= 0)
    {
        mordal::SetIoError(FileOf(s) == nullptr ? EBADF : 0);
        return 0;
    }
    int error = 0;
    const auto put = static_cast<int>(FileOf(s)->Write(buffer, static_cast<std::size_t>(n), &error));
    s->count += put;
    mordal::SetIoError(error);
    return put;
}

int FileRewindRead(vStream* s)
{
    if (s->temporary && FileOf(s) != nullptr)
    {
        // A temporary file is read back through the descriptor it was written through.
        s->count = 0;
        const int error = FileOf(s)->Seek(0, Platform::SeekFrom::Begin);
        mordal::SetIoError(error);
        return error == 0 ? 0 : -1;
    }
    // A named file is opened afresh, which puts reading back at its first byte.
    return OpenFile(s, Platform::FileAccess::Read, Platform::FileCreation::MustExist);
}

// Empties an open temporary file in place after wiping it, so that it keeps its owner-only rights.
int EmptyTemporary(vStream* s)
{
    Platform::FileHandle& file = *FileOf(s);
    Platform::FileStatus status;
    int error = file.Status(status);
    if (error == 0)
        error = file.Seek(0, Platform::SeekFrom::Begin);
    unsigned char block[4096];
    std::memset(block, WIPE_BYTE, sizeof block);
    // Overwrites the size found at the start, in blocks: 10000 bytes go as 4096, 4096 and 1808.
    for (std::uint64_t left = status.size; error == 0 && left > 0;)
    {
        const std::size_t n = left > sizeof block ? sizeof block : static_cast<std::size_t>(left);
        if (file.Write(block, n, &error) != n)
            break;
        left -= n;
    }
    if (error == 0)
        error = file.Truncate(0);
    // Truncating does not move the file position, which still stands at the old end; without this
    // seek the next write would leave a gap of zeros before it.
    if (error == 0)
        error = file.Seek(0, Platform::SeekFrom::Begin);
    s->count = 0;
    mordal::SetIoError(error);
    return error == 0 ? 0 : -1;
}

int FileRewindWrite(vStream* s)
{
    if (s->temporary && FileOf(s) != nullptr)
        return EmptyTemporary(s);
    // The stream's own handle is closed before the file under its name is wiped and deleted.
    CloseFile(s);
    if (s->name != nullptr)
        if (const int error = WipeAndDelete(s->name))
        {
            mordal::SetIoError(error);
            return -1;
        }
    // The old file has just been deleted, so MustBeNew makes the open fail if something else has
    // taken the name meanwhile. A temporary stream also needs read access, because its read rewind
    // keeps this handle.
    return OpenFile(s, s->temporary ? Platform::FileAccess::ReadWrite : Platform::FileAccess::Write,
                    Platform::FileCreation::MustBeNew);
}

int FileLength(vStream* s)
{
    if (FileOf(s) == nullptr)
    {
        mordal::SetIoError(EBADF);
        return 0;
    }
    std::int64_t here = 0;
    std::int64_t end = 0;
    // Measures what is left from the current position and then returns there: in a 1000-byte file
    // at position 300 the result is 700.
    if (FileOf(s)->Seek(0, Platform::SeekFrom::Current, &here) != 0 ||
        FileOf(s)->Seek(0, Platform::SeekFrom::End, &end) != 0 ||
        FileOf(s)->Seek(here, Platform::SeekFrom::Begin) != 0)
    {
        mordal::SetIoError(ESPIPE);
        return 0;
    }
    mordal::SetIoError(0);
    return static_cast<int>(end - here);
}

void FileClose(vStream* s)
{
    CloseFile(s);
    // Needs the name, so it comes before the stream is released. A file that is not temporary
    // stays on disk.
    if (s->temporary && s->name != nullptr)
        WipeAndDelete(s->name);
    mordal::ReleaseStream(s);
}

// Also used to turn a stream of another kind into a file stream, so every operation has to be set
// here.
void SetFileOperations(vStream* s)
{
    s->kind = V_FILE_STREAM;
    s->read = FileRead;
    s->write = FileWrite;
    s->rewind_read = FileRewindRead;
    s->rewind_write = FileRewindWrite;
    s->close = FileClose;
    s->length = FileLength;
}

// A relative name is taken in the work folder when the file is there, otherwise in the library folder.
std::string Resolve(std::string name)
{
    // Done before the test for a leading slash, so a name starting with a backslash also counts as
    // absolute.
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (name.empty() || name[0] == '/')
        return name;
    const vSettingsRecord& settings = *vSettings;
    if (!mordal::IsEmpty(settings.work_dir))
    {
        const std::string inWork = mordal::JoinPath(settings.work_dir, name.c_str());
        // Without a library folder the work path is returned even when no file is there, so a new
        // file can be created in it. With both folders set, a file missing from the work folder
        // resolves to the library path, whether or not it exists there.
        if (Platform::FileExists(inWork) || mordal::IsEmpty(settings.lib_dir))
            return inWork;
    }
    if (!mordal::IsEmpty(settings.lib_dir))
        return mordal::JoinPath(settings.lib_dir, name.c_str());
    return name;
}

// Opens a new temporary file for the stream: its name, its descriptor, the temporary flag.
bool OpenTemporary(vStream* s)
{
    auto* file = new (std::nothrow) Platform::FileHandle;
    if (file == nullptr)
        return false;
    std::string path;
    if (const int error = Platform::CreateUniqueFile(Platform::TemporaryFolder(), "mord", *file, path))
    {
        delete file;
        mordal::SetIoError(error);
        return false;
    }
    char* name = mordal::CopyText(path.c_str());
    // Without its name the file could not be found again for deletion, so it is removed at once.
    // Nothing has been written to it yet, hence no wipe.
    if (name == nullptr)
    {
        file->Close();
        Platform::RemoveFile(path);
        delete file;
        return false;
    }
    vFree(s->name);
    s->name = name;
    s->file = file;
    s->temporary = 1;
    s->count = 0;
    return true;
}
} // namespace

namespace mordal
{
bool BecomeTemporaryFile(vStream* s, const unsigned char* data, uint32_t length)
{
    // The file is built on a stand-alone stream first, so s keeps its old state if creating or
    // filling the file fails.
    vStream probe{};
    if (!OpenTemporary(&probe))
        return false;
    auto* file = static_cast<Platform::FileHandle*>(probe.file);
    int error = 0;
    if (file->Write(data, length, &error) != length)
    {
        file->Close();
        delete file;
        WipeAndDelete(probe.name);
        vFree(probe.name);
        mordal::SetIoError(error);
        return false;
    }
    vFree(s->name);
    // The handle and the name pass from probe to s, which is why probe is not closed or freed on
    // this path.
    s->file = file;
    s->name = probe.name;
    s->temporary = 1;
    // The handle stands just after the copied bytes, so later writes continue from there and the
    // count agrees with them.
    s->count = static_cast<int>(length);
    SetFileOperations(s);
    return true;
}
} // namespace mordal

extern "C"
{

    vStream* vFileStream(const char* name)
    {
        vStream* s = mordal::NewStream(V_FILE_STREAM);
        if (s == nullptr)
            return nullptr;
        SetFileOperations(s);
        // The folder is chosen once, here, and not looked up again at a rewind. A null name is
        // accepted, but opening such a stream fails with ENOENT.
        if (name != nullptr && (s->name = mordal::CopyText(Resolve(name).c_str())) == nullptr)
        {
            mordal::ReleaseStream(s);
            return nullptr;
        }
        return s;
    }

    vStream* vTempFileStream(void)
    {
        vStream* s = mordal::NewStream(V_FILE_STREAM);
        if (s == nullptr)
            return nullptr;
        SetFileOperations(s);
        if (!OpenTemporary(s))
        {
            mordal::ReleaseStream(s);
            return nullptr;
        }
        return s;
    }

} // extern "C"
