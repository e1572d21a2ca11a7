// The diagnostics log's file: every write to it, under the file lock, with line feeds as CR LF; the
// file opened again after a failed write; the count of lost lines reported in the file; and the lines
// and blocks written at once (WriteLine, WriteBlock) for the crash handler, the process-dump report and
// the log's own start, stop and failure lines.
#include "foundation/Syslog/Syslog.h"

#include "SyslogStamp.h"

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Utils/Calendar.h"
#include "platform/EventLog.h"

#include <cstdio>
#include <exception>

namespace
{
// The text with every line feed written as CR LF, as the log file keeps Windows line ends.
std::string WithCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text)
    {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// Header of a line written at once: the current time and the writing thread.
std::string DirectLineHeader()
{
    const auto now = Library::Utils::CDateTime::Now();
    const std::tm tm = SyslogStamp::Breakdown(now);
    char header[64];
    std::snprintf(header, sizeof header, "\n%02d %s %02d %02d:%02d:%02d.%03d<tid=%05u>: ", tm.tm_mday,
                  SyslogStamp::MonthText(tm), (tm.tm_year + 1900) % 100, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(now.Millisecond()), SyslogStamp::CallingThreadId());
    return header;
}
} // namespace

bool CSyslog::EnsureFileOpen()
{
    if (m_file)
        return true;
    if (!m_fileBroken)
        return false;
    // The file failed before: open it again (a full disk may have room now, a removed file is made anew).
    auto file = std::make_unique<Platform::LogFile>();
    if (file->Open(m_logFileName) != 0)
        return false;
    m_file = std::move(file);
    m_fileBroken = false;
    return true;
}

bool CSyslog::WriteToFile(const std::string& text)
{
    if (!EnsureFileOpen())
        return false;
    const std::string bytes = WithCrLf(text);
    return WriteBytes(bytes.data(), bytes.size());
}

bool CSyslog::WriteBytes(const char* bytes, std::size_t size)
{
    if (!EnsureFileOpen())
        return false;
    if (m_file->Append(bytes, size) == 0)
    {
        m_fileFailing.store(false);
        return true;
    }
    m_file.reset();
    m_fileBroken = true;
    m_fileFailing.store(true);
    return false;
}

bool CSyslog::TakesLines() const
{
    return m_writerRunning.load() && !m_closing.load() && !m_fileFailing.load() && !m_fileMoved.load();
}

void CSyslog::ReportWithFallback(const std::string& text)
{
    Submit(AppendSyslogParam(NewSyslogError(Syslog::Error::ErrorFreeText, *this), text), *this);
    if (!TakesLines())
        ReportOutsideTheFile(text);
}

void CSyslog::SetEventSource(const std::string& name)
{
    std::lock_guard guard(m_fileLock);
    m_eventSource = name;
}

void CSyslog::ReportOutsideTheFile(const std::string& text)
{
    std::string source;
    {
        std::lock_guard guard(m_fileLock);
        source = m_eventSource;
    }
    if (source.empty())
        source = Library::FileUtils::GetModuleBaseName();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    Platform::ReportEvent(source, {text});
}

void CSyslog::CheckFilePlace()
{
    constexpr uint32_t PeriodMs = 1000;
    if (!m_placeCheckPending || !Library::Utils::TicksElapsed(m_placeCheckedTick, PeriodMs))
        return;
    m_placeCheckPending = false;
    m_placeCheckedTick = Library::Utils::GetTickCount();
    std::string text;
    {
        std::lock_guard guard(m_fileLock);
        if (!m_file || m_fileMoved.load() || m_file->IsAt(m_logFileName))
            return;
        m_fileMoved.store(true);
        text = "[CRITICAL] The diagnostics log " + m_logFileName +
               " is no longer at its name (it or its folder was removed or renamed): its lines go on into a "
               "file that no one can open, until the gateway starts again.";
    }
    ReportOutsideTheFile(text);
}

void CSyslog::ReportLostLines()
{
    const uint64_t lost = m_lostLines.load();
    if (lost == 0)
        return;
    char text[96];
    std::snprintf(text, sizeof text, "[CRITICAL] Syslog lost %llu line(s).",
                  static_cast<unsigned long long>(lost));
    if (WriteToFile(DirectLineHeader() + text))
        m_lostLines -= lost;
}

void CSyslog::WriteDirect(const char* text, bool withHeader)
{
    if (!text)
        return;
    try
    {
        std::string line = withHeader ? DirectLineHeader() : std::string("\n");
        line += text;
        std::lock_guard guard(m_fileLock);
        if (!m_file && !m_fileBroken)
            return;
        ReportLostLines();
        if (!WriteToFile(line))
            ++m_lostLines;
    }
    catch (const std::exception&)
    {
        ++m_lostLines;
    }
}

void CSyslog::WriteLine(const char* text)
{
    WriteDirect(text, true);
}

void CSyslog::WriteBlock(const char* text)
{
    WriteDirect(text, false);
}
