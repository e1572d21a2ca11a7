/*
 * Keeps a connection's text log: opening it first shifts the earlier copies up by one number, then
 * each entry is written straight to the file and flushed. create_log_file lists the copies
 * present, moves them from the highest number down and opens a new file under the plain name.
 * ConnectionLog owns the resulting stream; its mutex covers opening, closing and the whole of each
 * entry, so entries of different threads don't mix. Without an open file the writing methods do
 * nothing and return 1.
 */
#include "Log/ConnectionLog.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LogFile.h"
#include "platform/ThreadIdentity.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "System/ProcessUtils.h"

inline namespace zel_internal
{

namespace fs = std::filesystem;

namespace
{

std::string numbered(const fs::path& path, uint32_t i)
{
    return path.string() + "." + std::to_string(i);
}

// The log's file opened for appending; null when it cannot be.
std::FILE* OpenLog(const fs::path& path)
{
    int error = 0;
    return Platform::OpenLogStream(path.string(), error);
}

// The numbers of the copies of the file present beside it ("<name>.<n>", n written as the rotation
// writes it: decimal without leading zeros, 1 or more), highest first. One listing of the folder: the
// cost is that of the files present, however deep the rotation may go.
std::vector<uint32_t> present_copies(const fs::path& path)
{
    std::vector<uint32_t> copies;
    const std::string prefix = path.filename().string() + ".";
    std::error_code ec;
    // A bare file name has no parent path, so the current folder is listed instead.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        uint32_t number = 0;
        const auto [at, failure] = std::from_chars(first, last, number);
        // The whole rest of the name must be a number without a leading zero: "a.log.12" counts as
        // copy 12, while "a.log.012", "a.log.0" and "a.log.1x" are passed over. A number too large
        // for 32 bits fails the conversion and is passed over too.
        if (failure == std::errc() && at == last && *first != '0')
            copies.push_back(number);
    }
    std::sort(copies.begin(), copies.end(), std::greater<>());
    return copies;
}

} // namespace

std::FILE* create_log_file(const char* directory, uint32_t depth, const char* name)
{
    if (name == nullptr || *name == '\0')
        return nullptr;
    const fs::path dir = directory != nullptr ? fs::path(directory) : fs::path();
    if (!dir.empty() && !Platform::FolderExists(dir.string()))
    {
        std::string failed;
        bool made = false;
        // This fallback opens the bare name without shifting any copies.
        if (Platform::MakeFolders(dir.string(), 0777, failed, made) != 0)
            return OpenLog(name);
    }
    const fs::path path = dir / name;
    // Highest first, so that each copy moves onto a number already moved on; copies beyond the depth
    // stay as they are.
    for (const uint32_t i : present_copies(path))
    {
        // With depth 3 and copies 5, 3, 2 and 1 present, 5 stays, 3 is removed, 2 becomes 3 and 1
        // becomes 2, which frees number 1 for the current file.
        if (i > depth)
            continue;
        if (i == depth)
            Platform::RemoveFile(numbered(path, i));
        else
            Platform::MoveFile(numbered(path, i), numbered(path, i + 1));
    }
    if (Platform::FileExists(path.string()))
        Platform::MoveFile(path.string(), numbered(path, 1));
    return OpenLog(path);
}

void time_stamp(char* buffer)
{
    const Platform::WallTime now = Platform::WallClockNow();
    tm local{};
    Platform::ToLocalTime(now.seconds, local);
    char full[32];
    ::asctime_r(&local, full); // "Www Mmm dd hh:mm:ss yyyy\n"
    // Skips the weekday and its blank, takes the 15 characters "Mmm dd hh:mm:ss" and adds the
    // milliseconds: 123456789 ns gives ".123". With the NUL that makes 20 bytes, which the
    // caller's buffer must hold.
    std::snprintf(buffer, 20, "%.15s.%03u", full + 4,
                  static_cast<unsigned>(now.nanoseconds) / 1000000u % 1000u);
}

std::string printout_log_file_name(const std::string& directory, const std::string& name, uint32_t date,
                                   uint32_t time)
{
    // The numbers are written without padding, so a time before ten o'clock gives a shorter name:
    // 93005123 stays eight digits.
    return directory + "/" + name + "." + std::to_string(date) + "." + std::to_string(time);
}

std::string printout_log_file_name(const std::string& directory, const std::string& name)
{
    uint32_t date = 0;
    uint32_t time = 0;
    get_formated_date_time(date, time);
    return printout_log_file_name(directory, name, date, time);
}

ConnectionLog::~ConnectionLog()
{
    Close();
}

bool ConnectionLog::Open(const char* directory, uint32_t depth, const char* name)
{
    // The old stream is closed and replaced under one lock, so no entry can be written to a closed
    // stream in between.
    std::lock_guard lock(m_lock);
    if (m_file != nullptr)
        std::fclose(m_file);
    m_file = create_log_file(directory, depth, name);
    return m_file != nullptr;
}

void ConnectionLog::Close()
{
    std::lock_guard lock(m_lock);
    if (m_file != nullptr)
    {
        std::fflush(m_file);
        std::fclose(m_file);
    }
    // Null marks the log as closed, which makes a second Close, or the destructor after it,
    // harmless.
    m_file = nullptr;
}

int ConnectionLog::log(const char* format, ...)
{
    std::lock_guard lock(m_lock);
    if (m_file == nullptr)
        return 1;
    char stamp[20];
    time_stamp(stamp);
    std::fprintf(m_file, "\n%s (%llu) conn id %d: ", stamp,
                 static_cast<unsigned long long>(Platform::CurrentThreadId()),
                 m_connectionId.load(std::memory_order_relaxed));
    if (format == nullptr)
        return 0;
    // The text buffer of 20 KB is taken from the heap to spare the calling thread's stack; longer
    // text is cut at ENTRY_LIMIT.
    auto text = std::make_unique<char[]>(ENTRY_LIMIT + 1);
    va_list args;
    va_start(args, format);
    std::vsnprintf(text.get(), ENTRY_LIMIT + 1, format, args);
    va_end(args);
    std::fprintf(m_file, "%s ", text.get());
    std::fflush(m_file);
    return 1;
}

int ConnectionLog::log_hex(const char* before, const char* after, const void* bytes, uint32_t length)
{
    std::lock_guard lock(m_lock);
    if (m_file == nullptr)
        return 1;
    const auto* data = static_cast<const unsigned char*>(bytes);
    if (before != nullptr)
        std::fprintf(m_file, "\n%s", before);
    std::fprintf(m_file, "\nstart of buffer (%08X bytes)", length);
    for (uint32_t row = 0; row < length; row += 16)
    {
        // The last row may be short: for 20 bytes the second row starts at 16 and has a count of
        // 4. Its 12 missing bytes are filled with blanks so that the character column stays
        // aligned.
        const uint32_t count = length - row < 16 ? length - row : 16;
        std::fprintf(m_file, "\n%08X: ", row);
        for (uint32_t i = 0; i < 16; ++i)
        {
            if (i < count)
                std::fprintf(m_file, "%02X ", data[row + i]);
            else
                std::fputs("   ", m_file);
            if (i == 7)
                std::fputs("| ", m_file);
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            const unsigned char c = data[row + i];
            // NUL, tab, line feed and carriage return would break the row and are shown as dots;
            // other bytes are written unchanged.
            std::fputc(c == 0 || c == 9 || c == 10 || c == 13 ? '.' : c, m_file);
        }
    }
    if (after != nullptr)
        std::fprintf(m_file, "\n%s", after);
    std::fflush(m_file);
    return 1;
}

} // namespace zel_internal
