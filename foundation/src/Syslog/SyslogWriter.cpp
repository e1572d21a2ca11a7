// The diagnostics log's writer thread (CSyslog::Poll), one per log: takes the submitted messages from
// the inbox in batches, has their lines rendered and writes each batch to the file in one write; drains
// what was submitted before a stop and writes the started and stopped lines. Flush waits on its
// progress, for callers that need their messages in the file.
#include "foundation/Syslog/Syslog.h"

#include "foundation/Thread/ExceptionHandlers.h"
#include "platform/ThreadName.h"

#include <chrono>
#include <exception>
#include <mutex>

namespace
{
const char* const StartedLine = "Syslog poller thread is started.";
const char* const StoppedLine = "Syslog poller thread is stopped.";
const char* const ExceptionLine = "[CRITICAL] Syslog poller thread exception caught.";

// How long the idle writer waits for a message before it looks at the stop flag again.
constexpr unsigned IdleWaitMs = 1000;
// How long the writer, having found the queue empty after a batch, waits for more before it announces
// that it is idle: while it is not idle submitters do not wake it, so a steady stream of messages is
// written in batches instead of costing the submitting thread a wake-up per message.
constexpr unsigned LingerMs = 2;
// How many messages ahead of the one being rendered the writer asks the cache for.
constexpr std::size_t PrefetchAhead = 4;

// Asks the cache for a message's first lines: its fields and the parameters of a short message.
void PrefetchMessage(const CSyslogData* message)
{
    const char* const at = reinterpret_cast<const char*>(message);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    __builtin_prefetch(at + 128);
}
} // namespace

void CSyslog::Run()
{
    Platform::SetCurrentThreadName("Syslog poller");
    Poll();
}

std::size_t CSyslog::TakeBatch()
{
    TakeInbox(false);
    while (!m_queue.Empty() && m_batch.size() < BatchSize)
    {
        m_batch.push_back(m_queue.Pop());
        m_batchWaiting.push_back(m_queue.Size());
    }
    if (!m_batch.empty())
        m_waiting = m_batchWaiting.back();
    return m_batch.size();
}

void CSyslog::TakeInbox(bool last)
{
    std::size_t dropped = 0;
    if (last)
        m_inbox.Close(m_queue, dropped);
    else
        m_inbox.TakeAll(m_queue, dropped);
    if (dropped == 0)
        return;
    // Out of memory for the queue's room: the messages are counted and reported like lines that could
    // not be rendered, and the writer goes on; a flush no longer waits for them.
    m_lostLines += dropped;
    WriteLine(ExceptionLine);
    CountDone(dropped, true);
}

void CSyslog::Poll()
{
    Library::SEH::InstallExceptionHandlers();
    WriteLine(StartedLine);
    {
        std::lock_guard guard(m_progressMutex);
        m_writerStarted = true;
    }
    m_writerRunning.store(true);
    m_progress.notify_all();
    try
    {
        // Room for a whole batch is made once, so that taking messages never allocates.
        m_batch.reserve(BatchSize);
        m_batchWaiting.reserve(BatchSize);
        m_batchText.resize(BatchTextSize);
        bool lingered = true;
        while (!IsStopRequested() && !m_closing.load())
        {
            if (TakeBatch() != 0)
            {
                WriteBatch();
                CheckFilePlace();
                lingered = false;
                continue;
            }
            if (!lingered)
            {
                m_wake.Wait(LingerMs);
                lingered = true;
                continue;
            }
            // Announce the wait before the last look at the queue, so a submitter either sees the
            // announcement and wakes the writer, or its message is found by that look.
            m_writerIdle.store(true);
            if (TakeBatch() != 0)
            {
                m_writerIdle.store(false);
                WriteBatch();
                lingered = false;
                continue;
            }
            m_wake.Wait(IdleWaitMs);
            m_writerIdle.store(false);
            // An idle second is the moment to look whether the file written to is still where it was
            // opened.
            CheckFilePlace();
        }
        // Drain: whatever reached the inbox before the stop is written before the stopped line; a
        // message submitted later is refused.
        TakeInbox(true);
        while (TakeBatch() != 0)
            WriteBatch();
        WriteLine(StoppedLine);
    }
    catch (const std::exception&)
    {
        m_writerFailed = true;
        WriteLine(ExceptionLine);
        WriteLine(StoppedLine);
    }
    m_writerRunning.store(false);
    {
        std::lock_guard guard(m_progressMutex);
        m_writerAlive = false;
    }
    m_progress.notify_all();
}

void CSyslog::WriteBatch()
{
    // The lines of the batch go into one buffer and reach the file in one write and one flush. A
    // message that cannot be rendered (out of memory, say) is counted and reported after the lines
    // before it; the writer goes on with the next one.
    m_batchUsed = 0;
    m_batchLines = 0;
    for (std::size_t i = 0; i < m_batch.size(); ++i)
    {
        // A backlog's messages are no longer in the cache: those a few messages ahead are asked for now.
        if (i + PrefetchAhead < m_batch.size())
            PrefetchMessage(m_batch[i + PrefetchAhead].get());
        try
        {
            RenderMessage(*m_batch[i], m_batchWaiting[i]);
        }
        catch (...)
        {
            WriteRendered();
            ++m_lostLines;
            WriteLine(ExceptionLine);
        }
        m_batch[i].reset();
    }
    WriteRendered();
    m_placeCheckPending = true;
    const std::size_t count = m_batch.size();
    m_batch.clear();
    m_batchWaiting.clear();
    CountDone(count, m_waiting == 0);
}

void CSyslog::CountDone(std::size_t count, bool drained)
{
    const uint64_t processed = m_processed.fetch_add(count) + count;
    // Flush waiters are rare: the lock and the wake-up are paid only when one waits, and then only when
    // the queue has drained (every waiter's target is reached) or every 1024 lines under steady load.
    if (m_flushWaiters.load() > 0 && (drained || processed % 1024 < count))
    {
        {
            std::lock_guard guard(m_progressMutex);
        }
        m_progress.notify_all();
    }
}

void CSyslog::WriteRendered()
{
    if (m_batchUsed == 0)
        return;
    std::lock_guard guard(m_fileLock);
    if (m_file || m_fileBroken) // not closed
    {
        ReportLostLines();
        if (!WriteBytes(m_batchText.data(), m_batchUsed))
            m_lostLines += m_batchLines;
    }
    m_batchUsed = 0;
    m_batchLines = 0;
}

bool CSyslog::Flush(unsigned ms)
{
    const uint64_t target = m_inbox.Pushed();
    m_flushWaiters.fetch_add(1);
    std::unique_lock lock(m_progressMutex);
    const auto done = [&] { return m_processed.load() >= target || !m_writerAlive; };
    if (ms == 0)
        m_progress.wait(lock, done);
    else
        m_progress.wait_for(lock, std::chrono::milliseconds(ms), done);
    m_flushWaiters.fetch_sub(1);
    return m_processed.load() >= target;
}

uint64_t CSyslog::GetLostLineCount() const
{
    return m_lostLines.load();
}
