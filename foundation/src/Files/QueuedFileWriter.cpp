#include "foundation/Files/QueuedFileWriter.h"

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "platform/ThreadIdentity.h"
#include "platform/ThreadName.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <utility>

namespace Library::BinaryFile
{
namespace
{
const char kThreadName[] = "for queued file writes";
const char kRunMethod[] = "Library::BinaryFile::CQueuedFileWriter::run";
// The writing thread's niceness: below the threads that make the blocks, so that on a machine with few
// cores it writes when they wait, and they do not wait for it unless the queue is full.
constexpr int WriterNiceness = 10;
// The name the system, a debugger and the process listing show for the writing thread.
const char kSystemName[] = "QueuedWrites";
// Buffers of written blocks kept for the callers' next blocks.
constexpr std::size_t SpareBuffers = 2;
// How long the writer waits for the next block, once the queue is empty, before it sleeps.
constexpr auto NapPeriod = std::chrono::milliseconds(1);

void ReportException(const char* what)
{
    auto message = NewSyslogError(Syslog::Error::GeneralExceptionCaught, g_Syslog);
    message = AppendSyslogParam(std::move(message), kRunMethod);
    CSyslog::Submit(AppendSyslogParam(std::move(message), what), g_Syslog);
}
} // namespace

CQueuedFileWriter::CQueuedFileWriter(CFile& file, std::size_t maxQueuedBytes, Formatter formatter)
    : m_file(file), m_maxQueuedBytes(maxQueuedBytes), m_formatter(std::move(formatter)), m_ledger(file.Name())
{
    m_spare.reserve(SpareBuffers);
    m_threaded = Start();
}

CQueuedFileWriter::~CQueuedFileWriter()
{
    if (!m_threaded)
        return;
    StopAndJoin(
        [this]
        {
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                m_stopping = true;
            }
            m_wake.notify_all();
        });
    // A writer that ended early left its blocks: they are written here, in order.
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_queue.empty())
    {
        CWriteBlock block = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        const bool written = WriteBlock(block);
        lock.lock();
        m_failed = m_failed || !written;
    }
}

void CQueuedFileWriter::Write(std::string& block)
{
    CWriteBlock bytes;
    bytes.Append(block);
    block.clear();
    Write(bytes);
}

void CQueuedFileWriter::Write(CWriteBlock& block)
{
    if (!m_threaded)
    {
        // The callers write in turn: the bytes gathered for a write are the writer's one buffer.
        const std::lock_guard<std::mutex> guard(m_lock);
        const bool written = WriteBlock(block);
        block.Clear();
        m_failed = m_failed || !written;
        return;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    // A stopped writer never waits for the file, so the queue makes room also while the file takes none.
    m_progress.wait(lock,
                    [&] { return m_queuedBytes == 0 || m_queuedBytes + block.Size() <= m_maxQueuedBytes; });
    const std::size_t size = block.Size();
    m_queue.push_back(std::move(block));
    m_queuedBytes += size;
    ++m_handedOver;
    if (m_spare.empty())
        block = CWriteBlock();
    else
    {
        block = std::move(m_spare.back());
        m_spare.pop_back();
    }
    // A napping writer takes the block when its nap ends, unless the queue runs towards its limit.
    const bool wake = m_sleeping || m_queuedBytes >= m_maxQueuedBytes / 2;
    if (wake)
        m_sleeping = false;
    lock.unlock();
    if (wake)
        m_wake.notify_one();
}

bool CQueuedFileWriter::Flush()
{
    std::unique_lock<std::mutex> lock(m_lock);
    const uint64_t target = m_handedOver;
    if (m_written < target && m_threaded)
    {
        m_sleeping = false;
        m_wake.notify_one(); // ends a nap
    }
    m_progress.wait(lock, [&] { return m_written >= target; });
    const bool written = !m_failed;
    m_failed = false;
    return written;
}

void CQueuedFileWriter::Run()
{
    Platform::SetThreadNiceness(Library::Thread::CurrentThreadId(), WriterNiceness);
    // The frame names the thread after its log phrase; the system name is set inside it.
    Library::Thread::RunFrame(kThreadName, kRunMethod,
                              [this]
                              {
                                  Platform::SetCurrentThreadName(kSystemName);
                                  WriteQueued();
                              });
}

void CQueuedFileWriter::WriteQueued()
{
    std::unique_lock<std::mutex> lock(m_lock);
    const auto waiting = [this] { return !m_queue.empty() || m_stopping; };
    for (;;)
    {
        if (!waiting() && !m_wake.wait_for(lock, NapPeriod, waiting))
        {
            m_sleeping = true;
            m_wake.wait(lock, waiting);
            m_sleeping = false;
        }
        if (m_queue.empty())
            return; // stopping, and everything handed over is written
        // The blocks queued meanwhile go into the same write, up to GatherBytes of it; each block taken
        // leaves the queue's room to the callers at once.
        uint64_t gathered = 0;
        bool whole = true;
        m_gathered.Clear();
        do
        {
            CWriteBlock block = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            whole = Gather(block) && whole;
            const std::size_t size = block.Size();
            block.Clear();
            lock.lock();
            m_queuedBytes -= size;
            ++gathered;
            if (m_spare.size() < SpareBuffers)
                m_spare.push_back(std::move(block));
            m_progress.notify_all();
        } while (!m_queue.empty() && m_gathered.Size() < GatherBytes);
        lock.unlock();
        whole = WriteGathered() && whole;
        lock.lock();
        m_written += gathered;
        m_failed = m_failed || !whole;
        m_progress.notify_all();
    }
}

bool CQueuedFileWriter::WriteBlock(const CWriteBlock& block)
{
    m_gathered.Clear();
    const bool whole = Gather(block);
    return WriteGathered() && whole;
}

bool CQueuedFileWriter::Gather(const CWriteBlock& block)
{
    const std::size_t before = m_gathered.Size();
    try
    {
        if (m_formatter)
            m_formatter(block.View(), m_gathered);
        else
            m_gathered.Append(block.View());
        return true;
    }
    catch (const std::exception& e)
    {
        ReportException(e.what());
    }
    catch (...)
    {
        ReportException("unknown exception");
    }
    // What the formatter made of the block before it failed is not written.
    m_gathered.Truncate(before);
    return false;
}

bool CQueuedFileWriter::WriteGathered()
{
    const std::size_t size = m_gathered.Size();
    if (size == 0)
        return true;
    // Once a stop ended a wait for the file, nothing more is written: a later block that the file would
    // take at once would leave a hole in the lines before it.
    if (m_stopEndedAWait.load(std::memory_order_relaxed))
    {
        m_ledger.Lost(m_gathered.View(), ECANCELED);
        return false;
    }
    CFile::LinesWritten written;
    try
    {
        written = m_file.WriteLines(m_gathered.Data(), size, &m_stop);
    }
    catch (const std::exception& e)
    {
        ReportException(e.what());
        written.error = EIO;
    }
    catch (...)
    {
        ReportException("unknown exception");
        written.error = EIO;
    }
    if (written.error == 0)
    {
        m_ledger.Written();
        return true;
    }
    if (written.error == ECANCELED && m_stop.Raised())
        m_stopEndedAWait.store(true, std::memory_order_relaxed);
    // Only what is not in the file is lost: a write cut short by a full disk wrote the lines before.
    m_ledger.Lost(m_gathered.View().substr(written.bytes), written.error);
    return false;
}

void CQueuedFileWriter::StopWaiting()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_sleeping = false;
    }
    // A write waiting for the file gives up at once, and so does every later one the file would make wait.
    m_stop.Raise();
    m_wake.notify_all();
}
} // namespace Library::BinaryFile
