#pragma once
// The file side of the asynchronous line logger: one open file, a queue of lines and the writer thread
// that appends them to the file and flushes it at most once per interval.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#pragma GCC visibility push(hidden)

namespace norv
{
inline namespace zel_internal
{

// How a logger stops: after writing out its queue, or at once, dropping it.
enum EStop : int32_t
{
    STOP_RUNNING = 0,
    STOP_AFTER_QUEUE = 1,
    STOP_NOW = 2,
};

class CLoggerCore
{
public:
    explicit CLoggerCore(uint32_t flushIntervalMs);
    virtual ~CLoggerCore();
    CLoggerCore(const CLoggerCore&) = delete;
    CLoggerCore& operator=(const CLoggerCore&) = delete;

    // Opens the file for appending (creating missing folders once) and starts the writer; the same
    // path again changes nothing. On failure the logger stops and the open's error is returned.
    std::error_code Init(const std::string& path);
    // Queues a copy of the bytes; false when no file is open, a stop was requested or memory ran out.
    bool Write(const char* bytes, size_t length);
    // Stops the writer (STOP_AFTER_QUEUE or STOP_NOW) and closes the file; the number of queued lines
    // that STOP_NOW discarded, else 0.
    size_t Stop(int32_t mode);
    // Replaces the open file by the path's (null when it cannot be opened), starting the writer if needed.
    std::error_code ResetFile(const std::string& path);

    // The path of the open file; empty when none is open.
    std::string FileName() const;

private:
    void Run();
    void WriteOut(const std::vector<char>& line, bool flush);
    void FlushFile();

    mutable std::mutex m_coreLock; // guards m_fileName, m_file
    std::string m_fileName;
    std::FILE* m_file = nullptr;
    const bool m_stdoutIsTerminal;

    std::mutex m_queueLock; // guards m_queue, m_stopMode, m_fileOpen
    std::deque<std::vector<char>> m_queue;
    int32_t m_stopMode = STOP_AFTER_QUEUE;
    bool m_fileOpen = false;
    std::condition_variable m_wake;

    const std::chrono::milliseconds m_interval;
    std::chrono::steady_clock::time_point m_nextFlush; // writer thread only
    bool m_flushPending = false;                       // writer thread only

    std::thread m_writer; // started by ResetFile, joined by Stop
};

} // namespace zel_internal
} // namespace norv

#pragma GCC visibility pop
