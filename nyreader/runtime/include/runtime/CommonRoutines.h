#pragma once

// Small routines of the runtime: opening a file for reading with retries, a read lock built on it,
// scoped debug messages, source file names and trimming.

#include "platform/FileHandle.h"
#include "runtime/Lock.h"

#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace libv
{

// A file name and the file it opens for reading.
struct FileStreamRecord
{
    std::string name;
    Platform::FileHandle file;
};

// Waits the pause between two attempts (milliseconds; 0 or less does not wait).
using RetryPause = std::function<void(int milliseconds)>;

// Opens the record's file for reading in up to `attempts` tries, pausing between them; each failed try
// writes an OS error line, the last one also a final error line. Raises nothing: the file tells.
void OpenFileWithRetries(FileStreamRecord& record, int attempts, int pauseMs);
// The same with the pause made by the given function instead of sleeping.
void OpenFileWithRetries(FileStreamRecord& record, int attempts, int pauseMs, const RetryPause& pause);

// A read lock over a file: locked while the file is held open for reading.
struct FReadLock : Exclusive, Noncopyable
{
    // Stores the name; opens nothing. 10 attempts, 1000 ms apart.
    explicit FReadLock(const char* fileName);
    // The same with other numbers and pause (tests).
    FReadLock(const char* fileName, int attempts, int pauseMs, RetryPause pause = {});
    ~FReadLock() override;
    // Opens the file with retries; a failure is only logged.
    void Lock() override;
    // Closes the file.
    void Unlock() override;
    // True while the file is open.
    virtual bool IsLocked();
    // The open file, for reading the locked file.
    Platform::FileHandle& File() { return m_record->file; }

private:
    std::unique_ptr<FileStreamRecord> m_record;
    int m_attempts;
    int m_pause;
    RetryPause m_pauseFunction;
};

// A scoped debug message: "<prefix>:" and what is written into `stream`, written as one debug event
// when it ends. A message above the debug level is disabled and has no stream: test `disabled` first.
class DebugMessage : Noncopyable
{
public:
    DebugMessage(const char* prefix, int level);
    ~DebugMessage();

    bool disabled;
    std::unique_ptr<std::ostringstream> stream;
};

// The message stream of the storage layer: the same as DebugMessage.
using ErrorLine = DebugMessage;

// The part of a source path after its last '\\', '/' or ':' (the whole text when it has none).
const char* SourceFileName(const char* path);

// Strips the characters of the set (bytes) from both ends of the text.
void Trim(std::string& text, const std::string& characters);

} // namespace libv
