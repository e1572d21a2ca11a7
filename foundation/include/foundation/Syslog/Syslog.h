#pragma once
// The diagnostics log: accepts diagnostic messages from any thread, queues them and writes them on a
// writer thread of its own into a text file, one line per message: a fixed header, then the catalog
// text of the message with its parameters. Settings choose the file and, per level, which catalog
// severities are written. Raw lines and blocks can also be written at once, bypassing the queue.

#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/FoundationSettings.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Syslog/SyslogInbox.h"
#include "foundation/Syslog/SyslogQueue.h"
#include "foundation/Thread/Event.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Thread/Thread.h"
#include "foundation/Utils/DateTime.h"
#include "platform/LogFile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

class CMsgDiagElem;

// The key of [Files] that says how many earlier log files are kept.
inline constexpr const char* LogDepthKey = Library::Ini::FoundationSettings::LogDepth.key;

// Urgency mask bits, one per catalog severity.
inline constexpr uint32_t SyslogUrgencyLow = 2;
inline constexpr uint32_t SyslogUrgencyNormal = 4;
inline constexpr uint32_t SyslogUrgencyHigh = 8;

// Mask of a list of urgency words: "LOW" adds 2, "NORMAL" 4, "HIGH" 8; "NONE" makes the whole mask 0
// and ends the reading; other words are ignored. Words are compared exactly.
uint32_t ParseUrgencyMask(const std::vector<std::string>& words);

class CSyslog : public Library::Thread::Mutex, private Library::Thread::Thread
{
public:
    class CSyslogScheme;

    // An idle log: no file, no catalog, all masks 0 (every builder mutes its message).
    CSyslog();
    // Stops accepting messages, lets the writer write what is queued and its stopped line, then closes.
    ~CSyslog() override;

    // Sets the log up from the settings file <base name>.ini in the program's folder: the file from
    // `section`.LogFileName (default "logs\<default file name or base name.log>"), the LogDepth rotation
    // (at most 1000 copies; a larger value is logged as overridden) and the urgency masks from [Files];
    // loads the built-in catalog and starts the writer. An empty base name means the module's (`module`,
    // or the executable when null). When it answers true the writer runs and its started line is in the
    // file. False when the log is unusable (the reason is written to the file when it could be opened);
    // a second call on a running log is refused.
    bool Init(Library::FileUtils::ModuleHandle module, const std::string& baseName,
              const std::string& section, const std::string& defaultFileName);
    // The full path of the log file Init opens for the same arguments, as the settings file names it now.
    static std::string LogFilePathFor(Library::FileUtils::ModuleHandle module, const std::string& baseName,
                                      const std::string& section, const std::string& defaultFileName);

    // The one way to hand a message to a log; takes it over in every case. A muted message, or one
    // submitted while the log stops, is destroyed unwritten.
    static void Submit(std::unique_ptr<CSyslogData> message, CSyslog& log);

    // Urgency mask of a level; 0 for any level other than Error, Info, Warning, Debug.
    uint32_t GetUrgencyMask(SyslogLevel level) const;
    uint32_t GetLevelMask(const CSyslogData& message) const;
    // True when the mask has the severity's bit (Low 2, Normal 4, High 8); Undefined never is.
    static bool IsUrgencyEnabled(uint32_t severity, uint32_t mask);

    // Everything written to the file for a queued message is also printed to standard output, one line a
    // message, each ended by its line feed.
    void EnableConsoleEcho();
    // Stops the echo for the messages rendered from now on.
    void DisableConsoleEcho();
    // Six fraction digits in the header instead of three.
    void EnableMicroseconds();

    // Writes a line (header with the current time and thread, then the text) at once and flushes.
    // Nothing happens without an open file or with a null text.
    void WriteLine(const char* text);
    // Writes a line feed and the text at once, without header, and flushes.
    void WriteBlock(const char* text);

    // The message's catalog text with its parameters, without header, whatever the masks say; empty
    // without a catalog or an entry for the message.
    std::string FormatMessageText(const CSyslogData& message) const;
    // Renders an entry's text with a message's parameters into `out`, and to standard output when
    // `echo` is set: each piece's literal text, then its placeholder's parameter when there is one.
    // The new value of an encoded setting (Info 73, {3}) is always shown masked.
    static void FormatParams(bool echo, const CMsgDiagElem& entry, const CSyslogData& message,
                             std::ostream& out);
    static void AppendParams(const CMsgDiagElem& entry, const CSyslogData& message, std::string& out);

    // Header of a queued message's line ("\n05 Mar 24 09:07:02.045<tid=01234><W>(000): "): day, month
    // abbreviation, two-digit year, time with 3 (or 6) fraction digits, the submitting thread, the level
    // letter and the number of messages still waiting.
    static std::string FormatHeader(const Library::Utils::CDateTime& stamp, uint32_t threadId, char letter,
                                    std::size_t waiting, bool microseconds);

    // Waits until every message submitted before the call has been written or dropped by the writer,
    // at most `ms` milliseconds (0 waits without limit). False on time-out, or at once when messages
    // are waiting but no writer runs.
    bool Flush(unsigned ms = 0);

    // Lines that could not be written (a failed file, a message that could not be rendered, messages
    // refused after the writer ended) and not reported in the file yet.
    uint64_t GetLostLineCount() const;

    // Whether the log takes its lines now: its writer runs, its file took the last write and is still
    // at its name.
    bool TakesLines() const;
    // Reports a text that must reach someone (a loss of a log's lines): as Error 63 to this log, and
    // also to standard error and the system's event log while the log does not take its lines.
    void ReportWithFallback(const std::string& text);
    // The name under which the log reports to the event log (the service's); the settings' base name
    // until it is set.
    void SetEventSource(const std::string& name);

    const std::string& GetSettingsFileName() const { return m_settingsFileName; }
    const std::string& GetLogFileName() const { return m_logFileName; }
    uint32_t GetLogDepth() const { return m_logDepth; }
    // Whether Init shifts the log files by the depth (true at first): only the process that owns the
    // logs does, a side verb appends to the file as it is.
    void SetFileRotation(bool rotate) { m_rotateFiles = rotate; }
    // Why the last Init failed (the system's reason for the log file); empty after a successful one.
    const std::string& GetSetupError() const { return m_setupError; }
    // The loaded catalog; null before a successful Init.
    const CSyslogScheme* GetScheme() const { return m_scheme.get(); }

protected:
    // The queue step of Submit: the message joins the writer's inbox unless the log stops or its writer
    // failed (then it is counted lost).
    void Enqueue(std::unique_ptr<CSyslogData> message);

private:
    // Queues the warning that names a refused LogDepth and the depth used in its place.
    void ReportDepthOverride(const std::string& warning);
    bool Setup(Library::FileUtils::ModuleHandle module, const std::string& baseName,
               const std::string& section, const std::string& defaultFileName);
    void Run() override;
    // The writer thread's body.
    void Poll();
    // Takes what the inbox holds into the writer's queue; the last take closes the inbox to later
    // messages. Messages it had no room for are counted lost and reported.
    void TakeInbox(bool last);
    // Takes what the inbox holds into the writer's queue, then moves up to BatchSize of the oldest
    // messages into the batch, oldest first, each with the number still waiting after it was taken (for
    // its header); answers how many.
    std::size_t TakeBatch();
    // Renders the batch's lines into one buffer and writes them in one write, then counts them done.
    void WriteBatch();
    // Counts messages written or dropped for Flush, and wakes its waiters when the queue has drained.
    void CountDone(std::size_t count, bool drained);
    // Appends the message's line (header and text, line feeds as CR LF) to the batch's buffer when its
    // level and severity are written.
    void RenderMessage(const CSyslogData& message, std::size_t waiting);
    // Room for `size` more characters at the end of the batch's buffer; answers where they go.
    char* BatchRoom(std::size_t size)
    {
        if (m_batchText.size() - m_batchUsed < size)
            m_batchText.resize(std::max(m_batchText.size() * 2, m_batchUsed + size));
        return m_batchText.data() + m_batchUsed;
    }
    // An entry's pieces as a line writes them: their texts with line feeds as CR LF, each padded to
    // whole words in one buffer.
    struct LineForm
    {
        struct Piece
        {
            std::size_t offset;
            std::size_t size;
            int64_t placeholder;
        };
        std::string text;
        std::vector<Piece> pieces;
    };
    // The entry's line form, made at its first line (writer thread only).
    const LineForm& FindLineForm(const CMsgDiagElem& entry);
    // Appends the entry's text with the message's parameters, as AppendParams, to the batch's buffer.
    void AppendLineText(const CMsgDiagElem& entry, const CSyslogData& message);
    // Prints the line rendered from `start` on to standard output, its line feeds as rendered.
    void EchoLine(std::size_t start);
    // Writes the header of FormatHeader at `at` (room for SyslogHeader::MaxLength characters) and answers
    // its end; the text of the last second is reused.
    char* AppendHeader(char* at, const Library::Utils::CDateTime& stamp, uint32_t threadId, char letter,
                       std::size_t waiting);
    // Writes and flushes the rendered lines (unless the log is closed); lines that fail are counted lost.
    void WriteRendered();
    // Releases the catalog and the file and destroys what is still queued.
    void Close();

    // File output, all under m_fileLock. Line feeds reach the file as CR LF.
    bool WriteToFile(const std::string& text);
    bool WriteBytes(const char* bytes, std::size_t size);
    bool EnsureFileOpen();
    void ReportLostLines();
    // Says once, on standard error and in the event log, when the open file is no longer at its name
    // (it or its folder was removed or renamed): its lines go where no one reads them. Looks when lines
    // were written since it last looked, at most once a second (writer thread only).
    void CheckFilePlace();
    // Writes the text to standard error and the event log.
    void ReportOutsideTheFile(const std::string& text);
    void WriteDirect(const char* text, bool withHeader);

    std::unique_ptr<CSyslogScheme> m_scheme;
    std::string m_settingsFileName;
    std::string m_logFileName;
    std::unique_ptr<Platform::LogFile> m_file;
    uint32_t m_logDepth = 0;
    bool m_rotateFiles = true;
    std::string m_setupError;
    std::atomic<bool> m_microseconds{false};
    std::atomic<bool> m_consoleEcho{false};
    std::atomic<uint32_t> m_infoMask{0};
    std::atomic<uint32_t> m_errorMask{0};
    std::atomic<uint32_t> m_warningMask{0};
    std::atomic<uint32_t> m_debugMask{0};
    std::atomic<bool> m_closing{false};

    // Wakes the writer when a message arrives while it waits, or a stop is requested.
    Library::Thread::Event m_wake{true, true};
    std::atomic<bool> m_writerIdle{false};
    // Serialises every write to the file (re-entrant, so a crash report on the writer thread goes on).
    std::recursive_mutex m_fileLock;
    // The file failed and is to be opened again before the next write.
    bool m_fileBroken = false;
    std::atomic<uint64_t> m_lostLines{0};
    // Set when the writer ended early; later messages are counted as lost instead of queued.
    std::atomic<bool> m_writerFailed{false};
    // The writer runs and has written its started line.
    std::atomic<bool> m_writerRunning{false};
    // The last write to the file failed.
    std::atomic<bool> m_fileFailing{false};
    // The open file is no longer at its name (said once).
    std::atomic<bool> m_fileMoved{false};
    std::string m_eventSource; // under m_fileLock
    // When CheckFilePlace last looked, and whether lines were written since (writer thread only).
    uint32_t m_placeCheckedTick = 0;
    bool m_placeCheckPending = false;

    // Progress of the writer, for Flush.
    std::mutex m_progressMutex;
    std::condition_variable m_progress;
    // The submitted messages; on a cache line of its own.
    CSyslogInbox m_inbox;
    // From here on the writer's own data, on lines apart from those the submitters read.
    alignas(64) std::size_t m_waiting = 0; // writer thread only
    // The writer's batch, its buffer and the last header second (writer thread only).
    static constexpr std::size_t BatchSize = 256;
    std::vector<std::unique_ptr<CSyslogData>> m_batch;
    std::vector<std::size_t> m_batchWaiting;
    // The rendered lines are m_batchText's first m_batchUsed characters; its size only grows.
    static constexpr std::size_t BatchTextSize = 64 * 1024;
    std::string m_batchText;
    std::size_t m_batchUsed = 0;
    std::unordered_map<const CMsgDiagElem*, LineForm> m_lineForms;
    std::size_t m_batchLines = 0;
    bool m_headerSecondKnown = false;
    int64_t m_headerSecond = 0;
    std::string m_headerSecondText;
    CSyslogQueue m_queue; // writer thread only: taken from the inbox, not in a batch yet
    std::atomic<uint64_t> m_processed{0};
    std::atomic<int> m_flushWaiters{0};
    bool m_writerAlive = false;   // under m_progressMutex
    bool m_writerStarted = false; // under m_progressMutex: the started line is written
};

// The gateway's global diagnostics log, constructed before main and destroyed after it returns.
extern CSyslog g_Syslog;

// WriteLine and WriteBlock on the global log (crash handler, process-dump report).
void SyslogWriteDirect(const char* text);
void SyslogWriteBlock(const char* text);
