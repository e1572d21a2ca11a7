/*
 * Moves log lines from their callers to one file through a queue and a writer thread. Write copies
 * a line into the queue; Run takes lines out in order and hands them to WriteOut, which also
 * echoes them when standard output is a terminal. ResetFile opens the file and starts the thread;
 * Stop joins the thread before closing the file, and a later Init or ResetFile can start again.
 * The queue lock and the core lock are never held together, so queuing a line does not wait for
 * file output.
 */
#include "Log/LoggerCore.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/LogFile.h"
#include "platform/Terminal.h"

#include <exception>
#include <new>

namespace norv
{
inline namespace zel_internal
{

CLoggerCore::CLoggerCore(uint32_t flushIntervalMs)
    : m_stdoutIsTerminal(Platform::StandardOutputIsTerminal()), m_interval(flushIntervalMs),
      m_nextFlush(Platform::MonotonicNow())
{
}

CLoggerCore::~CLoggerCore()
{
    try
    {
        Stop(STOP_AFTER_QUEUE);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "printout logger: stop failed: %s\n", e.what());
    }
    // Stop returns early when no writer exists, for instance after the thread failed to start, so
    // a file still open is closed here.
    std::lock_guard core(m_coreLock);
    if (m_file != nullptr)
        std::fclose(m_file);
    m_file = nullptr;
}

std::error_code CLoggerCore::Init(const std::string& path)
{
    std::error_code result;
    {
        std::lock_guard core(m_coreLock);
        if (m_file != nullptr && path == m_fileName)
            return {};
    }
    result = ResetFile(path);
    // A missing folder is the one error that earns a second try. The result of MakeFolders is
    // ignored because the second open reports whatever is still wrong.
    if (result == std::errc::no_such_file_or_directory)
    {
        std::string failed;
        bool made = false;
        static_cast<void>(Platform::MakeFolders(Platform::FolderOf(path), 0777, failed, made));
        result = ResetFile(path);
    }
    // ResetFile has already closed the previous file, so a writer left from an earlier path is
    // ended here.
    if (result)
        Stop(STOP_AFTER_QUEUE);
    return result;
}

std::error_code CLoggerCore::ResetFile(const std::string& path)
{
    int error = 0;
    std::FILE* opened = Platform::OpenLogStream(path, error);
    {
        std::lock_guard core(m_coreLock);
        if (m_file != nullptr)
            std::fclose(m_file);
        m_file = opened;
        m_fileName = opened != nullptr ? path : std::string();
    }
    {
        // m_fileOpen repeats the state of m_file under the queue lock, so Write can test it
        // without taking the core lock.
        std::lock_guard queue(m_queueLock);
        m_fileOpen = opened != nullptr;
        if (opened == nullptr)
            return std::error_code(error, std::generic_category());
        if (!m_writer.joinable())
        {
            // Must leave its stopping value, which is also the initial one, or the new writer
            // would end at the first empty queue.
            m_stopMode = STOP_RUNNING;
            m_writer = std::thread([this] { Run(); }); // a failure raises std::system_error
        }
    }
    return {};
}

std::string CLoggerCore::FileName() const
{
    std::lock_guard core(m_coreLock);
    return m_fileName;
}

bool CLoggerCore::Write(const char* bytes, size_t length)
{
    bool wasEmpty = false;
    {
        std::lock_guard queue(m_queueLock);
        if (!m_fileOpen || m_stopMode != STOP_RUNNING)
            return false;
        try
        {
            wasEmpty = m_queue.empty();
            m_queue.emplace_back(bytes, bytes + length);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }
    // The writer waits only on an empty queue; behind other lines it finds this one without a wake-up.
    if (wasEmpty)
        m_wake.notify_one();
    return true;
}

size_t CLoggerCore::Stop(int32_t mode)
{
    if (mode == STOP_RUNNING)
        return 0;
    size_t discarded = 0;
    {
        std::lock_guard queue(m_queueLock);
        if (!m_writer.joinable())
            return 0;
        m_stopMode = mode;
        if (mode == STOP_NOW)
        {
            // A line the writer has already moved out is not counted here and is still written
            // before the join.
            discarded = m_queue.size();
            m_queue.clear();
        }
    }
    m_wake.notify_all();
    // Joined without the queue lock, since the writer must take that lock again to see the stop
    // mode.
    m_writer.join(); // from the writer itself this raises resource_deadlock_would_occur
    {
        std::lock_guard queue(m_queueLock);
        m_writer = std::thread();
        m_fileOpen = false;
    }
    std::lock_guard core(m_coreLock);
    if (m_file != nullptr)
        std::fclose(m_file);
    m_file = nullptr;
    m_fileName.clear();
    return discarded;
}

void CLoggerCore::WriteOut(const std::vector<char>& line, bool flush)
{
    std::lock_guard core(m_coreLock);
    if (m_file != nullptr)
    {
        std::fwrite(line.data(), 1, line.size(), m_file);
        if (flush)
            std::fflush(m_file);
    }
    if (m_stdoutIsTerminal)
        std::fwrite(line.data(), 1, line.size(), stdout);
}

void CLoggerCore::FlushFile()
{
    std::lock_guard core(m_coreLock);
    if (m_file != nullptr)
        std::fflush(m_file);
}

void CLoggerCore::Run()
{
    std::unique_lock queue(m_queueLock);
    for (;;)
    {
        const bool work = m_wake.wait_until(
            queue, m_nextFlush, [this] { return m_stopMode != STOP_RUNNING || !m_queue.empty(); });
        if (work)
        {
            if (m_stopMode == STOP_NOW)
                break;
            if (m_queue.empty()) // and stopping after the queue
                break;
            // Moved out so that the lock can be released during output and callers can go on
            // queuing.
            std::vector<char> line = std::move(m_queue.front());
            m_queue.pop_front();
            queue.unlock();
            const auto now = Platform::MonotonicNow();
            // With a 100 ms interval and the next flush due at 500, a line at 450 stays pending
            // until the wait times out at 500. A line handled at 520 with that flush still due is
            // flushed at once, along with earlier ones, and the next is due at 620.
            m_flushPending = now < m_nextFlush;
            if (!m_flushPending)
                m_nextFlush = now + m_interval;
            WriteOut(line, !m_flushPending);
        }
        else
        {
            queue.unlock();
            m_nextFlush += m_interval;
            if (m_flushPending)
            {
                m_flushPending = false;
                FlushFile();
            }
        }
        queue.lock();
    }
}

} // namespace zel_internal
} // namespace norv
