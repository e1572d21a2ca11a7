/*
 * Small helpers for the rest of the runtime: opening a file for reading with repeated attempts, a
 * lock object that holds such a file open, a debug line collected in a stream and logged on
 * destruction, and two text functions. FReadLock passes its attempts, pause and pause function to
 * OpenFileWithRetries.
 */
#include "runtime/CommonRoutines.h"

#include "runtime/Log.h"

#include "platform/SystemText.h"

#include <chrono>
#include <thread>

namespace libv
{
namespace
{
void Sleep(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
} // namespace

void OpenFileWithRetries(FileStreamRecord& record, int attempts, int pauseMs)
{
    OpenFileWithRetries(record, attempts, pauseMs, Sleep);
}

void OpenFileWithRetries(FileStreamRecord& record, int attempts, int pauseMs, const RetryPause& pause)
{
    if (attempts < 1)
        return;
    for (int attempt = 1;;)
    {
        const int failure =
            record.file.Open(record.name, Platform::FileAccess::Read, Platform::FileCreation::MustExist);
        if (failure == 0)
            return;
        // Open hands its error code back, so it is stored as the last system error before the log
        // call runs.
        Platform::SetLastSystemError(failure);
        oserrori_ex(__FILE__, __LINE__, "Can't read file <name=%s><attempt=%d>", record.name.c_str(),
                    attempt);
        ++attempt;
        if (pause)
            pause(pauseMs);
        if (attempt > attempts)
            break;
    }
    error("(%s at %d) Can't read file <name=%s>", SourceFileName(__FILE__), __LINE__, record.name.c_str());
}

FReadLock::FReadLock(const char* fileName) : FReadLock(fileName, 10, 1000) {}

FReadLock::FReadLock(const char* fileName, int attempts, int pauseMs, RetryPause pause)
    : m_record(std::make_unique<FileStreamRecord>()), m_attempts(attempts), m_pause(pauseMs),
      m_pauseFunction(pause ? std::move(pause) : RetryPause(Sleep))
{
    m_record->name = fileName != nullptr ? fileName : "";
}

FReadLock::~FReadLock() = default;

void FReadLock::Lock()
{
    // Locking a held lock: the file stays open and nothing is logged.
    if (m_record->file.IsOpen())
        return;
    // Returns no result; IsLocked tells whether the file was opened.
    OpenFileWithRetries(*m_record, m_attempts, m_pause, m_pauseFunction);
}

void FReadLock::Unlock()
{
    m_record->file.Close();
}

bool FReadLock::IsLocked()
{
    return m_record->file.IsOpen();
}

// Level 0 is never disabled; with a debug level of 2, a message of level 3 is, and then no stream
// is created.
DebugMessage::DebugMessage(const char* prefix, int level) : disabled(level != 0 && level > GetDebugLevel())
{
    if (disabled)
        return;
    stream = std::make_unique<std::ostringstream>();
    *stream << (prefix != nullptr ? prefix : "") << ':';
}

DebugMessage::~DebugMessage()
{
    // Logged at level 0 because the constructor has already checked the level.
    if (!disabled && stream)
        devent(0, "%s", stream->str().c_str());
}

const char* SourceFileName(const char* path)
{
    if (path == nullptr)
        return "";
    const char* name = path;
    // A colon also ends a prefix, so "C:a.cpp" gives "a.cpp"; a path that ends in a separator
    // gives an empty name.
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    return name;
}

void Trim(std::string& text, const std::string& characters)
{
    const std::size_t last = text.find_last_not_of(characters);
    // Nothing was found to keep: the text is empty or made up entirely of the listed characters.
    if (last == std::string::npos)
    {
        if (!characters.empty())
            text.clear();
        return;
    }
    // The tail goes first, while last is still a valid index: trimming spaces from "  ab " finds
    // last = 3, leaves "  ab", then removes the two in front.
    text.erase(last + 1);
    text.erase(0, text.find_first_not_of(characters));
}

} // namespace libv
