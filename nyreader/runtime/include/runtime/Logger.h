#pragma once
// The logger engine: message records with typed parameters, queued by any thread and written to one
// text file by the logger's worker thread ("SYSLOG"), rendered by the logger's scheme.

#include "common/SyslogParamType.h"
#include "platform/FileHandle.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class SyslogLevel : uint32_t
{
    Unknown = 0,
    Error = 1,
    Info = 2,
    Warning = 3,
    Debug = 4,
};

enum class SyslogSeverity : uint32_t
{
    Undefined = 0,
    High = 1,
    Low = 2,
    Normal = 3,
};

enum LogSchemeType : uint32_t
{
    Stamped = 0,
    Plain = 1,
};

// One parameter: a 32-byte value (a string of up to 31 characters in place, a longer one as a heap
// copy whose address is in the last 8 bytes, every other byte zero) and its type.
struct LogParam
{
    static constexpr std::size_t InlineLimit = 31;
    unsigned char value[32] = {};
    uint8_t type = 0;

    LogParam() = default;
    LogParam(const LogParam&) = delete;
    LogParam& operator=(const LogParam&) = delete;
    ~LogParam();
    // Makes the parameter a string (type 2); copies long texts to the heap.
    void SetString(const char* text);
    // Makes the parameter a number or a character of the type; the value's bytes go to its start.
    void SetScalar(SyslogParamType type, const void* bytes, std::size_t size);
    // The text of a string parameter: the heap copy when bytes 16-23 are zero and the address is set.
    const char* Text() const;

private:
    char* HeapCopy() const;
};

struct LogParamNode
{
    LogParam param;
    LogParamNode* next = nullptr;
};

// One message: level and code, submission stamp, two inline parameters and an overflow list.
struct LogMessage
{
    uint32_t threadId = 0;
    uint32_t date = 0; // day bits 0-7, month 8-15, year 16-27, weekday 28-31
    uint32_t time = 0; // milliseconds bits 0-9, seconds 10-15, minutes 16-23, hours 24-31
    uint16_t inlineCount = 0;
    uint16_t overflowCount = 0;
    uint32_t id = 0; // level in bits 24-31, code in bits 0-23
    LogParamNode* overflow = nullptr;
    LogParam params[2];

    LogMessage() = default;
    LogMessage(SyslogLevel level, uint32_t code);
    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;
    // Frees the overflow nodes and the heap copies of long strings.
    ~LogMessage();

    // Adds a string parameter; a null text adds nothing.
    void AddString(const char* text);
    // Adds a number or character parameter of the type.
    void AddScalar(SyslogParamType type, const void* bytes, std::size_t size);
    // Appends a node at the tail of the overflow list; false (nothing changed) for null.
    bool AddOverflowParam(LogParamNode* node);
    // Parameter n counted from 1, or null when there is none.
    const LogParam* Param(unsigned n) const;
    SyslogLevel Level() const { return static_cast<SyslogLevel>(id >> 24); }

private:
    LogParam& NextSlot();
};

struct MsgPiece
{
    std::string text;
    uint16_t param = 0; // 0 the text alone, n the text followed by parameter n
};

// How messages of one level are written.
struct CMsgDiagElem
{
    uint32_t code = 0;
    uint32_t level = 0;
    uint32_t severity = 0;
    std::string shortName;
    uint16_t paramCount = 0;
    std::vector<MsgPiece> pieces;
    virtual ~CMsgDiagElem() = default;
};
struct CErrMsgDiagElem : CMsgDiagElem
{
};
struct CInfoMsgDiagElem : CMsgDiagElem
{
};
struct CWarningMsgDiagElem : CMsgDiagElem
{
};
struct CDebugMsgDiagElem : CMsgDiagElem
{
};

// The four descriptors of a scheme.
struct CLogScheme
{
    explicit CLogScheme(const std::vector<MsgPiece>& pieces);
    CErrMsgDiagElem error;
    CInfoMsgDiagElem info;
    CWarningMsgDiagElem warning;
    CDebugMsgDiagElem debug;
    // The descriptor of a level, null for a level outside 1-4.
    const CMsgDiagElem* For(SyslogLevel level) const;
};

struct EVENTS;

class CLogger
{
public:
    // Opens the file for appending (not inherited by child programs) and starts the worker; throws
    // std::runtime_error "Failed to init logger." when the file cannot be opened. A write that fails
    // (a full disk) loses its message but not the later ones: the first failure of a run is reported
    // to standard error and as an error line (to the errors file of the thread that made the logger),
    // and the first write that works again reports how many messages were lost.
    CLogger(std::string name, LogSchemeType scheme);
    // Writes every queued message, stops the worker, closes the file.
    ~CLogger();
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // Writes every queued message in the calling thread, in queue order.
    void Drain();
    // Writes every queued message, then ends the worker and waits for it; later messages are refused.
    // Called by the thread that lets the logger go, so that the worker, which logs its own write
    // failures and may hold a reference meanwhile, never holds the last one.
    void Stop();
    // Queues a stamped message (or destroys it: unknown level, level off, logger stopping).
    void Push(std::unique_ptr<LogMessage> message);
    // The worker runs: the logger takes messages (false once it is stopping).
    bool Running() const { return m_running.load(); }
    // The messages lost to failed writes so far.
    uint64_t Lost() const { return m_lost.load(); }
    LogSchemeType Scheme() const { return m_scheme; }
    const std::string& Path() const { return m_path; }

private:
    bool Init();
    void Run();
    void WriteMessage(const LogMessage& message);
    void WriteParam(const LogParam& param);
    // Writes the assembled line in one write, noting a failure or the end of one.
    void WriteLine();
    // Makes the report a failed or recovered write left, outside the write lock.
    void ReportTrouble();
    void Close();
    uint32_t MaskOf(SyslogLevel level) const;

    std::deque<std::unique_ptr<LogMessage>> m_queue;
    std::string m_path;
    Platform::FileHandle m_file;
    std::string m_line;          // the message being written (under the write lock)
    bool m_failing = false;      // the last write failed (under the write lock)
    bool m_torn = false;         // the last failed write left part of its line (under the write lock)
    std::string m_troubleReport; // made under the write lock, written outside it
    std::atomic<uint64_t> m_lost{0};
    uint64_t m_lostBefore = 0;            // lost before the present run of failures (under the write lock)
    std::shared_ptr<EVENTS> m_errorsFile; // the maker's errors file, where the worker reports
    uint32_t m_masks[4] = {};             // Info, Error, Warning, Debug
    std::thread m_worker;
    std::atomic<bool> m_running{false};
    std::mutex m_queueMutex;
    std::mutex m_writeMutex; // keeps the worker and a draining thread from writing at once
    std::condition_variable m_wake;
    LogSchemeType m_scheme;
    std::unique_ptr<CLogScheme> m_descriptors;
};

// Stamps the message (date and time unless the scheme is Plain, the thread id) and queues it.
void SubmitLogMessage(LogMessage* message, CLogger& logger);
