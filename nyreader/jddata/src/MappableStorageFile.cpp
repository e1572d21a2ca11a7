/*
 * Keeps one file open under a fixed path and hands out memory views of it. Open comes first;
 * CreateMapping then makes the file long enough and sets the mapped flag, and MapPtr or
 * MapPrivatePtr yields views that the caller gives back through UnmapPtr. The views themselves are
 * not tracked here, so the caller must keep each pointer with its length. Open, Size, Status and
 * Read tell of failure through their results, while the calls that map, unmap, clear and close
 * throw CEmptyError.
 */
#include "jddata/MappableStorageFile.h"

#include "platform/SharedView.h"
#include "platform/SystemText.h"
#include "runtime/Errors.h"

#include <algorithm>
#include <cerrno>
#include <string>

// The memory trace's registration of views. Referenced weakly: programs that carry the reader without
// the runtime's logs (the fuzzers and benchmarks) have no memory trace, and their views go unrecorded.
extern "C"
{
    void* memTraceAddPtr(void* block, uint64_t size, const char* sourcePath, int line) __attribute__((weak));
    void* memTraceDelPtr(void* block) __attribute__((weak));
}

namespace
{
// "title:label<value>label<value>..." as the storage's errors read.
[[noreturn]] void Raise(const std::string& title,
                        std::initializer_list<std::pair<const char*, std::string>> labels)
{
    // Each label brings its own opening bracket and only the closing one is added here: title "T"
    // with label "end<" and value "5" reads "T:end<5>".
    std::string text = title + ":";
    for (const auto& [label, value] : labels)
        text.append(label).append(value).append(">");
    // The text goes through "%s", so a percent sign in a path is not taken for a format.
    throw CEmptyError("%s", text.c_str());
}
} // namespace

WinMappableStorageFile::WinMappableStorageFile(const char* path) : m_path(path ? path : "") {}

WinMappableStorageFile::~WinMappableStorageFile()
{
    // The unchecked close is used because Close can throw, and an exception leaving a destructor
    // ends the program.
    m_file.Close();
}

uint64_t WinMappableStorageFile::AllocationGranularity()
{
    return Platform::ViewGranularity();
}

// Puts the system error number into error and returns true when it is 0. An empty path is refused
// before the file now open is touched; after that point the old file is closed, so a failed
// reopening leaves nothing open.
bool WinMappableStorageFile::Open(int mode, int& error)
{
    if (m_path.empty())
    {
        error = EINVAL;
        return false;
    }
    m_mode = mode;
    m_file.Close();
    m_mapped = false;
    using Platform::FileAccess;
    using Platform::FileCreation;
    FileAccess access = FileAccess::ReadWrite;
    FileCreation creation = FileCreation::MustExist;
    switch (mode)
    {
    case CreateEmpty:
        creation = FileCreation::CreateOrTruncate;
        break;
    case OpenOrCreate:
        creation = FileCreation::CreateOrOpen;
        break;
    case ReadOnly:
        access = FileAccess::Read;
        break;
    // Other modes, OpenExisting among them, keep the defaults set above: read and write, and the
    // file must exist.
    default:
        break;
    }
    // Read-only (the server's files): opened without waiting, as a pipe opened for reading would wait
    // for a writer; only a regular file is mapped.
    const bool readOnly = mode == ReadOnly;
    error = m_file.Open(m_path, access, creation, readOnly);
    Platform::FileStatus status{};
    if (error == 0 && readOnly && (error = m_file.Status(status)) == 0 &&
        status.type != Platform::FileType::Regular)
        error = EINVAL;
    if (error != 0)
        m_file.Close();
    return error == 0;
}

void WinMappableStorageFile::OpenOrRaise()
{
    int error = 0;
    if (!Open(OpenOrCreate, error))
        Raise("MappableStorageFile open CreateFile",
              {{"name()<", m_path}, {"error.message().c_str()<", Platform::SystemErrorText(error)}});
}

// Gives 0 for a closed file and a failed query as well as for an empty file; Status tells them
// apart.
uint64_t WinMappableStorageFile::Size() const
{
    Platform::FileStatus status;
    if (Status(status) != 0)
        return 0;
    return status.size;
}

int WinMappableStorageFile::Status(Platform::FileStatus& status) const
{
    return m_file.IsOpen() ? m_file.Status(status) : EBADF;
}

// Makes sure the file reaches end, growing it if needed, and returns whether it was empty
// beforehand. No view is made here.
bool WinMappableStorageFile::CreateMapping(uint64_t end)
{
    const uint64_t size = Size();
    const bool wasEmpty = size == 0;
    if (end > size)
    {
        // Small files double and larger ones gain a fixed step, so that not every new block
        // changes the size. With a size of 100 below GrowthStep, an end of 150 grows the file to
        // 200 and an end of 500 to 500. An empty file doubles to 0, so end decides.
        uint64_t grown = size < GrowthStep ? 2 * size : size + GrowthStep;
        grown = std::max(grown, end);
        const int error = !m_file.IsOpen() ? EBADF : IsReadOnly() ? EACCES : m_file.Truncate(grown);
        if (error != 0)
        {
            m_mapped = false;
            Raise("MappableStorageFile createMapping", {{"name().c_str()<", m_path},
                                                        {"end<", std::to_string(end)},
                                                        {"GetLastError()<", std::to_string(error)}});
        }
    }
    else if (!m_file.IsOpen())
        Raise("MappableStorageFile createMapping", {{"name().c_str()<", m_path},
                                                    {"end<", std::to_string(end)},
                                                    {"GetLastError()<", std::to_string(EBADF)}});
    m_mapped = true;
    return wasEmpty;
}

void* WinMappableStorageFile::MapPtr(uint64_t offset, std::size_t length, bool writable)
{
    return MapView(offset, length, writable ? View::Writable : View::ReadOnly);
}

void* WinMappableStorageFile::MapPrivatePtr(uint64_t offset, std::size_t length)
{
    return MapView(offset, length, View::Private);
}

// The offset must be a multiple of the granularity. A writable view asked of a file opened
// read-only is mapped read-only instead of failing, so the caller must not write through it.
void* WinMappableStorageFile::MapView(uint64_t offset, std::size_t length, View kind)
{
    void* view = nullptr;
    const int error = !m_file.IsOpen() ? EBADF
                      : kind == View::Private
                          ? Platform::MapPrivateView(m_file.Descriptor(), offset, length, view)
                          : Platform::MapSharedView(m_file.Descriptor(), offset, length,
                                                    kind == View::Writable && !IsReadOnly(), view);
    if (error != 0)
        Raise("MappableStorageFile mapPtr. Ensure offset is n multiple memory page size.",
              {{"name()<", m_path},
               {"offset<", std::to_string(offset)},
               {"n<", std::to_string(length)},
               {"GetLastError()<", std::to_string(error)}});
    // A weak function that the program does not define has a null address, so it is tested before
    // the call.
    if (memTraceAddPtr != nullptr)
        memTraceAddPtr(view, length, __FILE__, __LINE__);
    return view;
}

void WinMappableStorageFile::UnmapPtr(void* view, std::size_t length)
{
    // The trace entry goes first: once unmapped, the address may be given to another view, whose
    // entry would then be the one removed.
    if (memTraceDelPtr != nullptr)
        memTraceDelPtr(view);
    if (const int error = Platform::UnmapSharedView(view, length); error != 0)
        Raise("MappableStorageFile unmapPtr",
              {{"name()<", m_path}, {"GetLastError()<", std::to_string(error)}});
}

bool WinMappableStorageFile::Clear()
{
    // Dropped before truncating, so the flag is off even when the truncation fails and throws.
    m_mapped = false;
    const int error = m_file.IsOpen() ? m_file.Truncate(0) : EBADF;
    if (error != 0)
        Raise("MappableStorageFile clear SetEndOfFile",
              {{"name()<", m_path}, {"GetLastError()<", std::to_string(error)}});
    return true;
}

void WinMappableStorageFile::Close()
{
    m_mapped = false;
    if (!m_file.IsOpen())
        return;
    if (const int error = m_file.CloseChecked(); error != 0)
        Raise("MappableStorageFile closeHanle",
              {{"m_filePath.c_str()<", m_path}, {"GetLastError()<", std::to_string(error)}});
}

// Succeeds only when the whole length was read. If 40 of 100 bytes arrive, done is 40 and the
// result is false.
bool WinMappableStorageFile::Read(void* buffer, uint64_t offset, uint64_t length, uint64_t& done)
{
    done = 0;
    if (buffer == nullptr || length == 0 || !m_file.IsOpen())
        return false;
    std::size_t got = 0;
    const int error = Platform::ReadAt(m_file.Descriptor(), buffer, length, offset, got);
    done = got;
    return error == 0 && got == length;
}
