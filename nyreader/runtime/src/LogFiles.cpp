/*
 * Opens the log files, rotates them when the day has changed, and gives each log record a provider
 * to write through. Rotation settings are read into the record first; rotate_if_new_day acts on
 * them by shifting numbered copies, and open_file_stream uses the same rotate flag when it opens
 * the log. Open files are listed in g_held by device and inode, so that a refused rotation can say
 * who holds the log. File moves and deletions share one retry loop, whose pause can be replaced,
 * as can the source of creation times.
 */
#include "runtime/LogFiles.h"

#include "runtime/CommonRoutines.h"
#include "runtime/Ini.h"
#include "runtime/LocalTime.h"
#include "runtime/Log.h"
#include "runtime/Scan.h"

#include "platform/Clock.h"
#include "platform/FileAttributes.h"
#include "platform/FileHandle.h"
#include "platform/Files.h"
#include "platform/SystemText.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr int FileTries = 5;
constexpr int FileRetryMs = 500;
// The longest file name a rotate value may give.
constexpr std::size_t RotateNameLimit = 1055;
// The most rotated copies a log keeps (each one is looked for at every rotation).
constexpr int RotateCountLimit = 999;

std::mutex g_hooksMutex;
libv::CreationTimeSource g_creationTime;
libv::FileRetryPause g_retryPause;

// The files the file providers of this process hold open, by identity (one entry per provider).
std::mutex g_heldMutex;
std::vector<std::pair<std::uint64_t, std::uint64_t>> g_held;

// Compares device and inode instead of the path text, so another spelling of the same path still
// matches. A file whose status cannot be read counts as not held.
bool HeldByThisProcess(const char* path)
{
    Platform::FileStatus status;
    if (Platform::StatusOf(path, status) != 0)
        return false;
    const std::lock_guard<std::mutex> lock(g_heldMutex);
    return std::find(g_held.begin(), g_held.end(), std::make_pair(status.device, status.inode)) !=
           g_held.end();
}

int CreationTime(const std::string& path, int64_t& seconds)
{
    libv::CreationTimeSource source;
    {
        // The hook is copied under the lock and called after it is released, so a slow hook, or
        // one that sets hooks itself, does not block on g_hooksMutex.
        const std::lock_guard<std::mutex> lock(g_hooksMutex);
        source = g_creationTime;
    }
    return source ? source(path, seconds) : Platform::FileCreationTime(path, seconds);
}

void RetryPause()
{
    libv::FileRetryPause pause;
    {
        const std::lock_guard<std::mutex> lock(g_hooksMutex);
        pause = g_retryPause;
    }
    if (pause)
        pause(FileRetryMs);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(FileRetryMs));
}

// Runs the operation up to 5 times; each failure but the last is reported and followed by a pause.
template <class Operation, class Report, class Raise>
void WithRetries(Operation operation, Report report, Raise raise)
{
    // The raise callback has to throw: if it returned, the loop would go on past the last try. An
    // operation that keeps failing runs 5 times with 4 pauses of 500 ms, about 2 seconds of
    // waiting in all.
    for (int attempt = 1;; ++attempt)
    {
        const int code = operation();
        if (code == 0)
            return;
        if (attempt == FileTries)
            raise(code);
        report(code);
        RetryPause();
    }
}

// The part of a path after its last backslash or slash.
const char* FileNamePart(const char* path)
{
    // A path without a separator is returned whole, and one that ends in a separator gives an
    // empty name.
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

std::string CopyName(const char* name, int number)
{
    return std::string(name) + "." + std::to_string(number);
}

// The count of a rotate value: the text after its first comma, a whole number between its spaces; -1
// without a comma, -2 when it is no number or above the limit.
int RotateCountOf(const std::string& option)
{
    const std::size_t comma = option.find(',');
    if (comma == std::string::npos)
        return -1;
    std::string text = option.substr(comma + 1);
    libv::Trim(text, " \t\r\n");
    int count = 0;
    const char* end = text.data() + text.size();
    // The number must fill the whole text: "events.log, 3" gives 3, while "events.log,3x" stops
    // before the x and gives -2. A negative number is returned as it is, and the caller refuses
    // anything below 0.
    const auto parsed = std::from_chars(text.data(), end, count);
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end || count > RotateCountLimit)
        return -2;
    return count;
}

// Reports a rotate value that cannot be used.
void ReportInvalidRotateOption(const std::string& option)
{
    libv::ErrorWithFallback(
        "!Invalid rotate option '%s'. Expected format is '<filename>,<rotate_times>' e.g. 'events.log,3'",
        option.c_str());
}
} // namespace

namespace libv
{
FileStreamProvider::~FileStreamProvider()
{
    LetGo();
}

void FileStreamProvider::LetGo()
{
    // Makes a second call do nothing, so the destructor and a reopening can both call this.
    if (!m_held)
        return;
    m_held = false;
    const std::lock_guard<std::mutex> lock(g_heldMutex);
    const auto held = std::find(g_held.begin(), g_held.end(), std::make_pair(m_device, m_inode));
    // Erases a single entry, because another provider may hold the same file and must stay listed.
    if (held != g_held.end())
        g_held.erase(held);
}

bool FileStreamProvider::OpenForAppend(const std::string& path)
{
    // The entry of the file opened before has to go first, since m_device and m_inode are about to
    // be overwritten.
    LetGo();
    if (!m_file.OpenForAppend(path))
        return false;
    Platform::FileStatus status;
    // If the status cannot be read the file stays open but unlisted; this affects only the wording
    // of the message about a refused rotation.
    if (Platform::StatusOf(path, status) == 0)
    {
        m_device = status.device;
        m_inode = status.inode;
        m_held = true;
        const std::lock_guard<std::mutex> lock(g_heldMutex);
        g_held.emplace_back(m_device, m_inode);
    }
    return true;
}

bool FileStreamProvider::Write(const char* data, size_t size)
{
    // The file is open for appending: the system puts each write at the end of the file.
    uint64_t written = 0;
    const bool whole = m_file.WriteCounted(data, size, written);
    // Set on failure as well, so a partial write can be told from one that stored nothing.
    m_kept = static_cast<size_t>(written);
    return whole;
}

bool LinkedStreamProvider::Write(const char* data, size_t size)
{
    // A missing stream, or one already in a failed state, is refused without a write.
    if (stream == nullptr || !stream->good())
        return false;
    stream->write(data, static_cast<std::streamsize>(size));
    return !stream->fail();
}
} // namespace libv

extern "C" void create_tree(const char* path)
{
    if (path == nullptr)
        return;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // For "./events.log" the folder is ".", which needs no creating.
    const std::string last = folder.filename().string();
    if (last == "." || last == "..")
        return;
    try
    {
        // A bare name such as "events.log" has no folder part; it is reported below and thrown on
        // to the caller, like a folder that cannot be made.
        if (folder.empty())
            throw std::filesystem::filesystem_error("create_directories", folder,
                                                    std::make_error_code(std::errc::invalid_argument));
        std::string failed;
        bool made = false;
        if (const int error = Platform::MakeFolders(folder.string(), 0777, failed, made))
            throw std::filesystem::filesystem_error("cannot create directories", failed,
                                                    std::error_code(error, std::generic_category()));
    }
    catch (const std::filesystem::filesystem_error& e)
    {
        libv::ErrorWithFallback("create_tree(%s) failed. %s", path, e.what());
        throw;
    }
}

namespace libv
{
namespace
{
// create_file with the opening given; a file that does not open is reported when `report`.
template <class Opening> bool CreateWith(const char* path, bool touch, bool report, Opening open)
{
    if (path == nullptr)
    {
        libv::ErrorWithFallback("create_file failed. Invalid param: file_path is null.");
        return false;
    }
    create_tree(path);
    // Has to be asked before open(), which may create the file: only a new file takes the rights
    // of its folder, and an existing one keeps its own.
    const bool existed = Platform::FileExists(path);
    const bool opened = open();
    if (opened && !existed)
        Platform::TakeFolderRights(path);
    if (opened && touch)
    {
        // A failure here throws although the file is already open, unlike a failed opening, which
        // returns false.
        const int code = Platform::TouchFile(path);
        if (code != 0)
            throw std::filesystem::filesystem_error("last_write_time", path,
                                                    std::error_code(code, std::generic_category()));
    }
    if (!opened && report)
        libv::ErrorWithFallback("Failed to create file '%s'.", path);
    return opened;
}
} // namespace

bool create_file(IFile* file, const char* path, bool touch)
{
    return CreateWith(path, touch, true, [&] { return file->OpenAlways(path, 0); });
}

void rename_file(std::string from, std::string to)
{
    WithRetries([&] { return Platform::MoveFile(from, to); },
                [&](int code)
                {
                    libv::ErrorWithFallback("rename(%s -> %s) failed. %s", from.c_str(), to.c_str(),
                                            Platform::SystemErrorText(code).c_str());
                },
                [&](int code)
                {
                    throw std::filesystem::filesystem_error("rename", from, to,
                                                            std::error_code(code, std::generic_category()));
                });
}

void delete_file(std::string path)
{
    WithRetries(
        [&]
        {
            const int code = Platform::RemoveFile(path);
            // A file that is already gone counts as deleted, and so does a path that cannot name
            // an existing file.
            return code == ENOENT || code == ENOTDIR || code == ENAMETOOLONG ? 0 : code;
        },
        [&](int code) {
            libv::ErrorWithFallback("delete(%s) failed. %s", path.c_str(),
                                    Platform::SystemErrorText(code).c_str());
        },
        [&](int code) {
            throw std::filesystem::filesystem_error("remove", path,
                                                    std::error_code(code, std::generic_category()));
        });
}

void rotate_file(const char* name, int count)
{
    if (name == nullptr)
    {
        libv::ErrorWithFallback("rotate_file failed. Invalid param: name is null.");
        return;
    }
    // Keeping no copies means that the log itself is deleted.
    if (count == 0)
    {
        delete_file(name);
        return;
    }
    // Works from the highest number down so that no copy is moved onto one that has not moved yet.
    // With a count of 3, ".2" becomes ".3", ".1" becomes ".2", and then the log becomes ".1". Gaps
    // in the numbering are skipped.
    for (int i = count - 1; i >= 1; --i)
    {
        const std::string copy = CopyName(name, i);
        Platform::FileStatus status;
        if (Platform::StatusOf(copy, status) == 0)
            rename_file(copy, CopyName(name, i + 1));
    }
    rename_file(name, CopyName(name, 1));
}

void parse_rotate_option(std::string option, EVENTS& record)
{
    std::vector<char> name(RotateNameLimit + 1, '\0');
    int scannedCount = -1;
    // Only the name is used from this scan; RotateCountOf reads the count again from the text.
    const int scanned = pcsscanf_s(option.c_str(), "%s,%d", name.data(), name.size(), &scannedCount);
    std::string file = scanned == ScanDone ? name.data() : std::string();
    Trim(file, " \t\r\n");
    const char* own = FileNamePart(record.path);
    const std::size_t ownLength = std::strlen(own);
    if (scanned != ScanDone)
    {
        // A name longer than any log file's cannot be compared: refused as malformed.
        ReportInvalidRotateOption(option);
        return;
    }
    // Folders and letter case are ignored, and only as many characters are compared as the log's
    // own name has: "logs/EVENTS.LOG,3" applies to events.log. A value for another log leaves the
    // record alone, and its count is not checked.
    if (ownLength == 0 || ::strncasecmp(FileNamePart(file.c_str()), own, ownLength) != 0)
        return;
    // A count that is no number is refused rather than read as 0, which would delete the log.
    const int count = RotateCountOf(option);
    if (count < 0)
    {
        ReportInvalidRotateOption(option);
        return;
    }
    // When several values name this log, the last usable one wins.
    record.rotate = true;
    record.rotateCount = count;
}

void read_rotate_settings(EVENTS& record, const char* settings)
{
    // Cleared first, so a setting that has been removed from the file does not live on in the
    // record.
    record.rotate = false;
    record.rotateCount = 0;
    if (settings == nullptr || *settings == '\0')
        return;
    const Ini ini(settings);
    std::vector<std::string> values;
    ini.GetValues("logfile", "rotate", values);
    for (const std::string& value : values)
        parse_rotate_option(value, record);
    // Any rotate value, even one for another log or one that was refused, keeps the logdepth
    // setting from being used.
    if (!values.empty())
        return;
    const int depth = ini.GetInt("files", "logdepth", 0);
    if (depth > RotateCountLimit)
    {
        libv::ErrorWithFallback(
            "!Invalid logdepth %d in [files]: at most %d copies are kept. The logs are not rotated.", depth,
            RotateCountLimit);
        return;
    }
    if (depth != 0)
    {
        record.rotate = true;
        record.rotateCount = depth;
    }
}

// Returns true only when the log was moved away or deleted. File errors during the rotation itself
// leave as exceptions, after the retries.
bool rotate_if_new_day(EVENTS& record, const char* settings)
{
    read_rotate_settings(record, settings);
    if (!record.rotate || !Platform::FileExists(record.path))
        return false;
    int64_t created = 0;
    const int code = CreationTime(record.path, created);
    if (code != 0)
    {
        libv::ErrorWithFallback("GetFileCreationUtcTime(%s) failed. %s", record.path,
                                Platform::SystemErrorText(code).c_str());
        return false;
    }
    LocalTimeStamp then;
    // Seconds become ticks of 100 nanoseconds, the unit LocalTimeStampOf expects.
    LocalTimeStampOf(created * 10000000, then);
    LocalTimeStamp today;
    GetLocalTimeStamp(today);
    // Compares calendar days in local time, not elapsed hours: a log created at 23:59 is due for
    // rotation at 00:00.
    if (then.year != today.year || then.month != today.month || then.day != today.day)
    {
        // Writers hold a shared lock on an open log: the exclusive one, held while the file is moved
        // away, is refused while another process (or another record of this one) writes the file.
        Platform::FileHandle holder;
        const int opened =
            holder.Open(record.path, Platform::FileAccess::Read, Platform::FileCreation::MustExist);
        // Only a lock held elsewhere stops the rotation; if the file cannot be opened here, or
        // locking fails in another way, it goes ahead.
        if (opened == 0 && holder.TryLockExclusive() == EWOULDBLOCK)
        {
            libv::ErrorWithFallback("Info: Rotation is not started. The %s is open in %s.", record.path,
                                    HeldByThisProcess(record.path) ? "this process" : "another process");
            return false;
        }
        rotate_file(record.path, record.rotateCount);
        return true;
    }
    libv::ErrorWithFallback("Info: Rotation is not started. The creation day of the %s is %d(today).",
                            record.path, today.day);
    return false;
}

void open_file_stream(EVENTS& record)
{
    auto provider = std::make_unique<FileStreamProvider>();
    // The registry reports a file that does not open, once.
    CreateWith(record.path, record.rotate, false, [&] { return provider->OpenForAppend(record.path); });
    record.provider = std::move(provider);
    // A provider stays in the record only if it is open, so a null provider means there is nowhere
    // to write.
    if (!record.provider->IsOpen())
        record.provider.reset();
}

void link_stream(EVENTS& record, std::ostream* stream)
{
    record.provider = std::make_unique<LinkedStreamProvider>(stream);
    if (!record.provider->IsOpen())
        record.provider.reset();
}

// An empty source brings back the platform's own creation time.
void SetCreationTimeSource(CreationTimeSource source)
{
    const std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_creationTime = std::move(source);
}

// An empty pause brings back the real sleep between tries.
void SetFileRetryPause(FileRetryPause pause)
{
    const std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_retryPause = std::move(pause);
}
} // namespace libv
