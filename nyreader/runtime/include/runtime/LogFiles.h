#pragma once
// Log-file records and their rotation: the rotation settings of a settings file, the rotation of a
// file created on an earlier day, the creation of the file and its folders, and the providers through
// which text reaches a file or an open output stream.

#include "runtime/File.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

namespace libv
{
class IStreamProvider
{
public:
    virtual ~IStreamProvider() = default;
    // Whether text can be written.
    virtual bool IsOpen() = 0;
    // Writes all the bytes; true when all were written.
    virtual bool Write(const char* data, size_t size) = 0;
    // How many bytes of the last Write that failed reached the target; Unknown when it cannot tell.
    static constexpr size_t Unknown = SIZE_MAX;
    virtual size_t KeptOfFailedWrite() const { return Unknown; }
};

// Appends to a file: every write goes to the file's end, also after another process wrote to it.
class FileStreamProvider : public IStreamProvider
{
public:
    FileStreamProvider() = default;
    FileStreamProvider(const FileStreamProvider&) = delete;
    FileStreamProvider& operator=(const FileStreamProvider&) = delete;
    ~FileStreamProvider() override;
    bool IsOpen() override { return m_file.IsOpen(); }
    bool Write(const char* data, size_t size) override;
    size_t KeptOfFailedWrite() const override { return m_kept; }
    // Opens the file for appending (WinFile::OpenForAppend); while the provider lasts, rotation knows
    // that this process holds the file.
    bool OpenForAppend(const std::string& path);
    WinFile& File() { return m_file; }

private:
    // Takes the file off the list of those this process holds.
    void LetGo();

    WinFile m_file;
    size_t m_kept = 0;
    bool m_held = false;
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
};

// Writes to an output stream it does not own.
struct LinkedStreamProvider : IStreamProvider
{
    explicit LinkedStreamProvider(std::ostream* out) : stream(out) {}
    bool IsOpen() override { return stream != nullptr && stream->good(); }
    bool Write(const char* data, size_t size) override;
    std::ostream* stream;
};
} // namespace libv

// One log file: its rotation settings, where its text goes, the writers' lock and its full path.
struct EVENTS
{
    static constexpr std::size_t PathCapacity = 257;
    bool rotate = false;
    int32_t rotateCount = 0;
    std::unique_ptr<libv::IStreamProvider> provider;
    std::recursive_mutex lock;
    char path[PathCapacity] = {};
    // Writes that failed in a row and the lines they lost (under the lock): a run of failures is
    // reported at its first write and at its end, with the lines lost in that run.
    bool failing = false;
    uint64_t lost = 0;
    // The file's last bytes written end inside a line (a write failed in its middle): the next line
    // starts on a line of its own.
    bool torn = false;
};

extern "C"
{
    // Creates every missing folder above the file; reports and raises std::filesystem::filesystem_error
    // when the file system refuses. A null path does nothing.
    void create_tree(const char* path);
}

namespace libv
{
// Makes the folders, opens or creates the file for appending, sets its last-write time when `touch`.
bool create_file(IFile* file, const char* path, bool touch);
// Renames (replacing the target) in up to 5 tries 500 ms apart, reporting each failure but the last;
// the 5th failure raises std::filesystem::filesystem_error "rename".
void rename_file(std::string from, std::string to);
// Deletes (a missing file counts as deleted) with the tries of rename_file; raises "remove".
void delete_file(std::string path);
// Shifts the copies name.1 .. name.<count-1> up by one and moves the file to name.1; count 0 deletes.
void rotate_file(const char* name, int count);
// Applies one "<filename>,<count>" rotate value to the record when it names the record's file; a count
// that is no whole number, or above 999, is reported as an invalid rotate option and changes nothing.
void parse_rotate_option(std::string option, EVENTS& record);
// Fills the record's rotate flag and count from [logfile] rotate or [files] logdepth.
void read_rotate_settings(EVENTS& record, const char* settings);
// Reads the settings and rotates the file when it was created on an earlier day; true when rotated. A
// file another log (of this process or another one) holds open is left as it is, and so reported.
bool rotate_if_new_day(EVENTS& record, const char* settings);
// Makes the record's provider a file provider appending to its path (holding the file's shared lock),
// or null when the file cannot be opened; the caller reports that (one line per failed opening).
void open_file_stream(EVENTS& record);
// Makes the record's provider a linked provider on the stream, or null when the stream is not good.
void link_stream(EVENTS& record, std::ostream* stream);

// The creation time (seconds since 1970, UTC) of a file: 0 done, else the errno value.
using CreationTimeSource = std::function<int(const std::string& path, int64_t& seconds)>;
// Replaces where rotation reads creation times (tests; the file system's birth time by default).
void SetCreationTimeSource(CreationTimeSource source);
// The pause between two tries of rename_file and delete_file (milliseconds).
using FileRetryPause = std::function<void(int milliseconds)>;
// Replaces the pause (tests; a sleep by default).
void SetFileRetryPause(FileRetryPause pause);
} // namespace libv
