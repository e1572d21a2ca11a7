/*
 * Counts the bytes and lines that could not be written to one file and reports them in runs. The
 * first loss opens a run and is reported at once, further losses only add to the counts, EndRun
 * reports the run's sum, and Close gives the total. Messages are built under m_lock but sent after
 * its release, so a slow report does not block other callers.
 */
#include "foundation/Files/LossLedger.h"

#include "foundation/Syslog/Syslog.h"
#include "platform/SystemText.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace Library::BinaryFile
{
namespace
{
std::string Amount(uint64_t bytes, uint64_t lines)
{
    return std::to_string(bytes) + " bytes (" + std::to_string(lines) + (lines == 1 ? " line)" : " lines)");
}

std::string Reason(int error)
{
    // The writer passes ECANCELED when a stop cut its wait short, which the system's own text
    // would not explain.
    if (error == ECANCELED)
        return "a stop ended the wait for the file";
    return error != 0 ? Platform::SystemErrorText(error) : std::string("unknown error");
}
} // namespace

CLossLedger::CLossLedger(std::string fileName) : m_fileName(std::move(fileName)) {}

CLossLedger::~CLossLedger()
{
    // Reports the total if the owner has not called Close; after a reported Close this does
    // nothing.
    Close();
}

void CLossLedger::Lost(uint64_t bytes, uint64_t lines, int error)
{
    // An empty loss must not open a run.
    if (bytes == 0 && lines == 0)
        return;
    std::string text;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_runBytes += bytes;
        m_runLines += lines;
        m_totalBytes += bytes;
        m_totalLines += lines;
        // exchange returns the earlier state, so only the call that opens the run goes on to
        // report.
        if (m_losing.exchange(true, std::memory_order_acq_rel))
            return; // the run was named when it began
        text = "Unable to write file '" + m_fileName + "' [" + Reason(error) + "]: " + Amount(bytes, lines) +
               " were lost; later lines may be lost too until its writes work again";
    }
    g_Syslog.ReportWithFallback(text);
}

void CLossLedger::Lost(std::string_view lost, int error)
{
    Lost(lost.size(), LinesIn(lost), error);
}

void CLossLedger::EndRun()
{
    std::string text;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (!m_losing.exchange(false, std::memory_order_acq_rel))
            return;
        text = "Writing file '" + m_fileName + "' works again: " + Amount(m_runBytes, m_runLines) +
               " were lost while its writes failed";
        // Only the run's counts restart; the totals stay for Close.
        m_runBytes = 0;
        m_runLines = 0;
    }
    g_Syslog.ReportWithFallback(text);
}

void CLossLedger::Close()
{
    std::string text;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        // Without a loss nothing is reported and m_closed stays false, so a later Close can still
        // report.
        if (m_closed || (m_totalBytes == 0 && m_totalLines == 0))
            return;
        m_closed = true;
        text = "File '" + m_fileName + "' closed: " + Amount(m_totalBytes, m_totalLines) +
               " were lost in all" + (m_losing.load() ? "; its writes still failed at the close" : "");
    }
    g_Syslog.ReportWithFallback(text);
}

uint64_t CLossLedger::LostBytes() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_totalBytes;
}

uint64_t CLossLedger::LostLines() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_totalLines;
}

uint64_t CLossLedger::LinesIn(std::string_view bytes)
{
    if (bytes.empty())
        return 0;
    const auto feeds = static_cast<uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    // A last line without a line feed counts too: "a\nb" has one feed and gives 2, and "a\nb\n"
    // also gives 2.
    return feeds + (bytes.back() == '\n' ? 0 : 1);
}
} // namespace Library::BinaryFile
