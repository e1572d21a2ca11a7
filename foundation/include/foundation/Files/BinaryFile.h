#pragma once
// A locked wrapper over one open file, and the whole-file read built on it.

#include "foundation/Thread/Mutex.h"
#include "foundation/Utils/Buffer.h"
#include "platform/FileHandle.h"
#include "platform/StopSwitch.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Library::BinaryFile
{

// Flag set: the rights the file is opened with.
enum class AccessMode : uint32_t
{
    None = 0,
    Read = 1,
    Write = 2,
};

// Flag set: what others may do with the file while it is open. Linux has no mandatory sharing
// modes; the value is kept for callers and not enforced.
enum class ShareMode : uint32_t
{
    None = 0,
    Read = 1,
    Write = 2,
};

constexpr AccessMode operator|(AccessMode a, AccessMode b) noexcept
{
    return static_cast<AccessMode>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr ShareMode operator|(ShareMode a, ShareMode b) noexcept
{
    return static_cast<ShareMode>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

// Any other value makes the open fail.
enum class CreationMode : uint32_t
{
    CreateNew = 0,    // fails when the file exists
    CreateAlways = 1, // creates or truncates
    OpenExisting = 2,
    OpenAlways = 3,       // opens or creates
    TruncateExisting = 4, // the file must exist; needs the Write right
};

// Any other value counts as Begin.
enum class SeekOrigin : uint32_t
{
    Begin = 0,
    Current = 1,
    End = 2,
};

// One open file. Each read and write call holds the object's lock for its duration, so one object
// may be shared between threads; the position, truncation and size operations do not lock. A failed
// open leaves an object that is not open, whose reads and writes do nothing. A relative name is
// resolved against the program's folder.
class CFile : private Library::Thread::Mutex
{
public:
    CFile(const std::string& name, AccessMode access, CreationMode creation, ShareMode share, bool seekToEnd,
          bool createFolders);
    // Shares Read only and creates no folders.
    CFile(const std::string& name, AccessMode access, CreationMode creation, bool seekToEnd);
    // Takes over a file that is open already (a temporary file, say) under its name.
    CFile(const std::string& name, Platform::FileHandle file, AccessMode access);
    ~CFile() override;

    bool IsOpen() const noexcept { return m_file.IsOpen(); }
    const std::string& Name() const noexcept { return m_name; }

    // Reads at the current position until `count` bytes arrived, a read failed or the end of the
    // file; returns the bytes read.
    std::size_t ReadSome(void* destination, std::size_t count);
    // Reads `count` bytes into a fresh buffer that replaces `buffer` when all of them arrived (or
    // `count` is 0); otherwise, and when the file is not open, `buffer` is cleared.
    void ReadAll(Library::Buffer& buffer, std::size_t count);

    // True when all bytes were written.
    bool Write(const void* data, std::size_t count);
    bool Write(const std::string& text);
    bool Write(const Library::Buffer& buffer);
    // Writes until everything is written or a write fails; returns the bytes written.
    std::size_t WriteSome(const void* data, std::size_t count);
    // The same, with the errno value of the failure in `error` (0 when all was written; EBADF when the
    // file is not open for writing). With `stop`, a write that would wait for the file (a full pipe) gives
    // up once the switch is raised (ECANCELED).
    std::size_t WriteSome(const void* data, std::size_t count, int& error,
                          const Platform::StopSwitch* stop = nullptr);

    // What a write of lines left in the file.
    struct LinesWritten
    {
        std::size_t bytes = 0; // the bytes of the text that are in the file
        int error = 0;         // the errno value of the failure; 0 when all was written
    };
    // Writes a text of whole lines (each ending with a line feed) and never leaves a torn line for the
    // next write to continue: when the write stops part-way through a line, the file is cut back to the
    // end of the last whole line written; a file that cannot be cut (a pipe) keeps the torn line, and the
    // next WriteLines begins with a line feed that ends it. `stop` as for WriteSome.
    LinesWritten WriteLines(const void* data, std::size_t count, const Platform::StopSwitch* stop = nullptr);

    // Whether the file's name still names the open file (it, or its folder, was not removed or renamed).
    bool IsAtItsName() const;

    // Answer whether the file is open.
    bool SeekToBegin();
    bool SeekToEnd();
    // True when the move succeeded.
    bool Seek(SeekOrigin origin, int64_t offset);
    // Sets the end of the file at the current position.
    bool Truncate();
    // Size in bytes; 0 when not open or the query fails.
    uint64_t Size() const;

private:
    void Open(AccessMode access, CreationMode creation, bool seekToEnd, bool createFolders);

    // Cuts the torn end of a line that the last write left (`torn` bytes before the position) off the file;
    // false when the file cannot be cut.
    bool CutTornLine(std::size_t torn);

    std::string m_name;
    Platform::FileHandle m_file;
    bool m_canRead = false;
    bool m_canWrite = false;
    // A torn line stays at the end of the file (under the lock).
    bool m_tornLine = false;
};

// The complete content of a file (the name resolved against the program's folder). Throws
// std::runtime_error "Library::BinaryFile::GetFileBuffer(<name>) unable to open file [<system text>]"
// when it cannot be opened; a read that stops short gives an empty buffer.
Library::Buffer GetFileBuffer(const std::string& name);

} // namespace Library::BinaryFile
