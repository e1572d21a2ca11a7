// Handing messages to a diagnostics log, for every reporting thread: CSyslog::Submit stamps a message
// and pushes it into the writer's inbox, waking the writer only when it waits. Also the urgency masks
// that the message builders read to mute a level, and the console echo and microseconds switches.
#include "foundation/Syslog/Syslog.h"

#include "SyslogStamp.h"
#include "foundation/Syslog/MessageCatalog.h"
#include "foundation/Thread/Thread.h"

namespace
{
// The calling thread's id, asked of the system once per thread: submitting is a hot path and the
// query is a system call.
uint32_t SubmitterId()
{
    static thread_local const uint32_t id = Library::Thread::CurrentThreadId();
    return id;
}
} // namespace

uint32_t SyslogStamp::CallingThreadId()
{
    return SubmitterId();
}

void CSyslog::Submit(std::unique_ptr<CSyslogData> message, CSyslog& log)
{
    if (!message || message->IsDisabled())
        return;
    message->SetSubmitted(Library::Utils::CDateTime::Now(), SubmitterId());
    log.Enqueue(std::move(message));
    // A busy writer finds the message by itself; only a waiting one is woken.
    if (log.m_writerIdle.load())
        log.m_wake.Set();
}

void CSyslog::Enqueue(std::unique_ptr<CSyslogData> message)
{
    if (IsStopRequested() || m_closing.load())
        return; // the log is stopping: dropped, as callers of a closing log expect
    if (m_writerFailed.load())
    {
        // No writer is left to write it; it is counted and reported when the log closes.
        ++m_lostLines;
        return;
    }
    // Once the writer has drained the inbox for the last time, the inbox refuses the message and it is
    // dropped here, as one submitted after the stop.
    m_inbox.Push(message);
}

uint32_t CSyslog::GetUrgencyMask(SyslogLevel level) const
{
    switch (level)
    {
    case SyslogLevel::Error:
        return m_errorMask.load(std::memory_order_relaxed);
    case SyslogLevel::Info:
        return m_infoMask.load(std::memory_order_relaxed);
    case SyslogLevel::Warning:
        return m_warningMask.load(std::memory_order_relaxed);
    case SyslogLevel::Debug:
        return m_debugMask.load(std::memory_order_relaxed);
    case SyslogLevel::Unknown:
        break;
    }
    return 0;
}

uint32_t CSyslog::GetLevelMask(const CSyslogData& message) const
{
    const uint32_t level = message.GetLevel();
    if (level < static_cast<uint32_t>(SyslogLevel::Error) ||
        level > static_cast<uint32_t>(SyslogLevel::Debug))
        return 0;
    return GetUrgencyMask(static_cast<SyslogLevel>(level));
}

bool CSyslog::IsUrgencyEnabled(uint32_t severity, uint32_t mask)
{
    if (mask == 0)
        return false;
    switch (static_cast<SyslogSeverity>(severity))
    {
    case SyslogSeverity::Low:
        return (mask & SyslogUrgencyLow) != 0;
    case SyslogSeverity::Normal:
        return (mask & SyslogUrgencyNormal) != 0;
    case SyslogSeverity::High:
        return (mask & SyslogUrgencyHigh) != 0;
    case SyslogSeverity::Undefined:
        break;
    }
    return false;
}

void CSyslog::EnableConsoleEcho()
{
    m_consoleEcho = true;
}

void CSyslog::DisableConsoleEcho()
{
    m_consoleEcho = false;
}

void CSyslog::EnableMicroseconds()
{
    m_microseconds = true;
}
