// The diagnostics log's life and the global log: a log is built idle, and its destruction stops the
// writer after it has written what was queued, then closes the log. `g_Syslog` is the log every part
// of the gateway reports to; the crash handler and the process-dump report write to it at once through
// SyslogWriteDirect and SyslogWriteBlock. Setting a log up is in SyslogSetup.cpp, submitting in
// SyslogSubmit.cpp, the writer thread in SyslogWriter.cpp, rendering lines in SyslogRender.cpp and the
// file in SyslogFile.cpp.
#include "foundation/Syslog/Syslog.h"

#include "foundation/Syslog/MessageCatalog.h"
#include "foundation/Utils/StringUtils.h"

#include <mutex>

CSyslog g_Syslog;

CSyslog::CSyslog() : m_settingsFileName(Library::FileUtils::GetModuleBaseName() + ".ini")
{
    // The writer may still use it while the global log drains at exit, so it must outlive the log.
    (void)Library::Utils::MaskedValue();
}

CSyslog::~CSyslog()
{
    m_closing.exchange(true);
    StopAndJoin([this] { m_wake.Set(); });
    Close();
}

void CSyslog::Close()
{
    m_lineForms.clear();
    // What a failed writer left, and what was submitted since: the inbox refuses anything later.
    CSyslogQueue left;
    left.Swap(m_queue);
    std::size_t dropped = 0;
    m_inbox.Close(left, dropped);
    m_lostLines += left.Size() + dropped;
    uint64_t unreported = 0;
    {
        std::lock_guard guard(m_fileLock);
        ReportLostLines();
        unreported = m_lostLines.load();
        const bool wasOpen = m_file || m_fileBroken;
        m_file.reset();
        m_fileBroken = false;
        if (!wasOpen)
            unreported = 0; // never set up: nothing was meant for a file
    }
    // A loss the file never took (a disk full to the end) is said where someone reads it.
    if (unreported != 0)
        ReportOutsideTheFile("[CRITICAL] The diagnostics log " + m_logFileName + " lost " +
                             std::to_string(unreported) + " line(s) that it could not write.");
    m_scheme.reset();
}

void SyslogWriteDirect(const char* text)
{
    g_Syslog.WriteLine(text);
}

void SyslogWriteBlock(const char* text)
{
    g_Syslog.WriteBlock(text);
}
