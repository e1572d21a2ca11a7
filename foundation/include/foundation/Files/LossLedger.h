#pragma once
// The account of what one writer of a file could not write. A run of failed writes is named when it
// begins, with the error, and says that later lines may be lost too; what the run lost is counted, in
// bytes and lines, and its total is named once when a write works again. The close names what was lost
// in the writer's whole life. Each report goes to the diagnostics log, and also to standard error and the
// event log while the diagnostics log does not take its lines (CSyslog::ReportWithFallback).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace Library::BinaryFile
{
class CLossLedger
{
public:
    explicit CLossLedger(std::string fileName);
    // Closes the ledger (Close).
    ~CLossLedger();
    CLossLedger(const CLossLedger&) = delete;
    CLossLedger& operator=(const CLossLedger&) = delete;

    // A write that lost `bytes` bytes holding `lines` lines, for `error` (an errno value; ECANCELED: a
    // stop ended the wait for the file). The first loss of a run is reported.
    void Lost(uint64_t bytes, uint64_t lines, int error);
    // The same for the bytes of `lost`, whose lines are counted (a line not ended counts too).
    void Lost(std::string_view lost, int error);
    // A write that was written whole: ends a run of losses, reporting its total.
    void Written()
    {
        if (m_losing.load(std::memory_order_acquire))
            EndRun();
    }
    // Reports what was lost in all, when anything was, and whether the writes still failed; once.
    void Close();

    // What was lost in all so far.
    uint64_t LostBytes() const;
    uint64_t LostLines() const;

    // The lines of `bytes`: its line feeds, and one more when it does not end with one.
    static uint64_t LinesIn(std::string_view bytes);

private:
    void EndRun();

    const std::string m_fileName;
    mutable std::mutex m_lock;
    std::atomic<bool> m_losing{false};
    uint64_t m_runBytes = 0;
    uint64_t m_runLines = 0;
    uint64_t m_totalBytes = 0;
    uint64_t m_totalLines = 0;
    bool m_closed = false;
};
} // namespace Library::BinaryFile
