// The diagnostics log: queue, writer thread, file output and the global log.
#include "foundation/Syslog/Syslog.h"

#include "foundation/Files/Resources.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/IniFile/SettingsSections.h"
#include "foundation/Syslog/MessageCatalog.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/SyslogHeader.h"
#include "foundation/Thread/ExceptionHandlers.h"
#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/Format.h"
#include "foundation/Utils/StringUtils.h"
#include "platform/SystemText.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>

CSyslog g_Syslog;

namespace
{
const char* const StartedLine = "Syslog poller thread is started.";
const char* const StoppedLine = "Syslog poller thread is stopped.";
const char* const ExceptionLine = "[CRITICAL] Syslog poller thread exception caught.";
const char* const DefaultUrgency = "HIGH|LOW|NORMAL";

// How long the idle writer waits for a message before it looks at the stop flag again.
constexpr unsigned IdleWaitMs = 1000;
// How long the writer, having found the queue empty after a batch, waits for more before it announces
// that it is idle: while it is not idle submitters do not wake it, so a steady stream of messages is
// written in batches instead of costing the submitting thread a wake-up per message.
constexpr unsigned LingerMs = 2;
// How many messages ahead of the one being rendered the writer asks the cache for.
constexpr std::size_t PrefetchAhead = 4;
// Most older copies a log keeps: every start-up tries as many renames before the log begins. A larger
// value is refused and this one used; a negative one, or no number, keeps none.
constexpr common::Range LogDepthRange{0, 1000};

// Asks the cache for a message's first lines: its fields and the parameters of a short message.
void PrefetchMessage(const CSyslogData* message)
{
    const char* const at = reinterpret_cast<const char*>(message);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    __builtin_prefetch(at + 128);
}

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

// The calling thread's id, asked of the system once per thread: submitting is a hot path and the
// query is a system call.
uint32_t SubmitterId()
{
    static thread_local const uint32_t id = Library::Thread::CurrentThreadId();
    return id;
}

// Placeholders that carry a secret whatever the caller passes: the new value of an encoded setting
// (Info 73 RZEncodeValue, {3}) is never written in the clear.
bool IsMaskedPlaceholder(uint32_t id, int64_t placeholder)
{
    return id == MakeSyslogId(SyslogLevel::Info, Syslog::Info::RZEncodeValue) && placeholder == 3;
}

// Broken-down fields of a stamp; all zero when it cannot be broken down.
std::tm Breakdown(const Library::Utils::CDateTime& stamp)
{
    std::tm tm{};
    if (!Library::Utils::GmTime(stamp.Seconds(), tm))
        tm = std::tm{};
    return tm;
}

const char* MonthText(const std::tm& tm)
{
    const char* month = Library::Utils::MonthAbbrev(static_cast<uint32_t>(tm.tm_mon));
    return month ? month : "";
}

// Header of a line written at once: the current time and the writing thread.
std::string DirectLineHeader()
{
    const auto now = Library::Utils::CDateTime::Now();
    const std::tm tm = Breakdown(now);
    char header[64];
    std::snprintf(header, sizeof header, "\n%02d %s %02d %02d:%02d:%02d.%03d<tid=%05u>: ", tm.tm_mday,
                  MonthText(tm), (tm.tm_year + 1900) % 100, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(now.Millisecond()), SubmitterId());
    return header;
}
} // namespace

uint32_t ParseUrgencyMask(const std::vector<std::string>& words)
{
    uint32_t mask = 0;
    for (const std::string& word : words)
    {
        if (word == "NONE")
            return 0;
        if (word == "LOW")
            mask |= SyslogUrgencyLow;
        else if (word == "NORMAL")
            mask |= SyslogUrgencyNormal;
        else if (word == "HIGH")
            mask |= SyslogUrgencyHigh;
    }
    return mask;
}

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

bool CSyslog::Init(Library::FileUtils::ModuleHandle module, const std::string& baseName,
                   const std::string& section, const std::string& defaultFileName)
{
    if (IsRunning() || m_closing.load())
        return false;
    // A failure of the file system or the settings is a failed set-up, reported where it can be.
    try
    {
        return Setup(module, baseName, section, defaultFileName);
    }
    catch (const std::exception& e)
    {
        m_setupError = e.what();
        WriteLine(e.what());
        return false;
    }
}

bool CSyslog::Setup(Library::FileUtils::ModuleHandle module, const std::string& baseName,
                    const std::string& section, const std::string& defaultFileName)
{

    std::string base = baseName;
    if (base.empty())
        base = module ? Library::FileUtils::GetModuleBaseNameByHandle(module)
                      : Library::FileUtils::GetModuleBaseName();
    m_settingsFileName = base + ".ini";
    const Library::Ini::CIniFile settings(Library::FileUtils::GetFullPath(m_settingsFileName));

    const std::string defaultName = defaultFileName.empty() ? base + ".log" : defaultFileName;
    m_logFileName =
        Library::FileUtils::GetFullPath(settings.GetString(section, "LogFileName", "logs\\" + defaultName));
    m_setupError.clear();
    Library::FileUtils::CreateDirectories(m_logFileName);

    // Read uncut: the warning names the value as written.
    std::string depthWarning;
    if (const std::optional<int64_t> depth =
            settings.GetRanged(Library::Ini::Sections::Files, LogDepthKey, 0, LogDepthRange, depthWarning))
        m_logDepth = static_cast<uint32_t>(*depth);
    else
    {
        const int64_t used = common::NearestAllowed(
            settings.GetString(Library::Ini::Sections::Files, LogDepthKey, std::string()), LogDepthRange, 0);
        m_logDepth = static_cast<uint32_t>(used);
        depthWarning += "; " + std::to_string(used) + " used";
    }
    if (m_logDepth != 0 && m_rotateFiles)
        Library::FileUtils::RotateFiles(m_logFileName, m_logDepth);

    {
        std::lock_guard guard(m_fileLock);
        m_file = std::make_unique<Platform::LogFile>();
        m_fileBroken = false;
        if (const int error = m_file->Open(m_logFileName))
        {
            m_setupError = Platform::SystemErrorText(error);
            m_file.reset();
            return false;
        }
    }

    if (!m_scheme)
    {
        char line[Library::Utils::FormatBufSize];
        if (!Library::Utils::ResourceExists(SyslogCatalogResourceType, SyslogCatalogResourceId, nullptr))
        {
            WriteLine(Library::Utils::FormatBuf(
                line, "Embedded syslog resource isn't exists [ResType=%u][ResID=%u]",
                unsigned{SyslogCatalogResourceType}, unsigned{SyslogCatalogResourceId}));
            return false;
        }
        std::vector<char> text;
        if (!Library::Utils::LoadResourceText(SyslogCatalogResourceType, SyslogCatalogResourceId, text,
                                              nullptr) ||
            text.empty())
        {
            WriteLine(Library::Utils::FormatBuf(line, "Embedded syslog resource isn't fetched [ResID=%u]",
                                                unsigned{SyslogCatalogResourceId}));
            return false;
        }
        auto scheme = std::make_unique<CSyslogScheme>();
        try
        {
            if (!scheme->Parse(std::string(text.data())))
            {
                WriteLine("Could not load and parse syslog's joint scheme from resource file.");
                return false;
            }
        }
        catch (const std::exception& e)
        {
            WriteLine(e.what());
            return false;
        }
        m_scheme = std::move(scheme);
    }

    std::vector<std::string> words;
    const auto readMask = [&](const char* key, const char* defaultValue)
    {
        Library::Utils::Split('|', settings.GetString(Library::Ini::Sections::Files, key, defaultValue),
                              words);
        return ParseUrgencyMask(words);
    };
    m_errorMask = readMask("ErrMsgUrgency", DefaultUrgency);
    m_warningMask = readMask("WrnMsgUrgency", DefaultUrgency);
    m_infoMask = readMask("InfoMsgUrgency", DefaultUrgency);
    m_debugMask = readMask("DebugMsgUrgency", "");
    if (!depthWarning.empty())
        ReportDepthOverride(depthWarning);

    m_writerFailed = false;
    {
        std::lock_guard guard(m_progressMutex);
        m_writerAlive = true;
    }
    m_writerStarted = false;
    if (!Start())
    {
        std::lock_guard guard(m_progressMutex);
        m_writerAlive = false;
        return false;
    }
    // The started line is in the file when Init returns, ahead of anything the caller does next.
    std::unique_lock lock(m_progressMutex);
    m_progress.wait(lock, [this] { return m_writerStarted || !m_writerAlive; });
    return true;
}

// The warning naming the file, section, key, value and range of a refused LogDepth, on this log: queued
// once the masks are set, it is the first message the writer writes.
void CSyslog::ReportDepthOverride(const std::string& warning)
{
    Submit(AppendSyslogParam(NewSyslogWarning(Syslog::Warning::WarningFreeText, *this), warning), *this);
}

// ---------------------------------------------------------------------------------------------------
// Submitting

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

// ---------------------------------------------------------------------------------------------------
// The writer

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

void CSyslog::RenderMessage(const CSyslogData& message, std::size_t waiting)
{
    if (!m_scheme)
        return;
    const CMsgDiagElem* entry = m_scheme->Find(message.GetId());
    if (!entry || !IsUrgencyEnabled(entry->severity, GetLevelMask(message)))
        return;

    const std::size_t start = m_batchUsed;
    try
    {
        // The header's leading line feed reaches the file as CR LF, as every line feed of the line.
        char* at = BatchRoom(1 + SyslogHeader::MaxLength);
        *at++ = '\r';
        at = AppendHeader(at, message.GetStamp(), message.GetThreadId(),
                          SyslogLevelLetter(message.GetLevel()), waiting);
        m_batchUsed = static_cast<std::size_t>(at - m_batchText.data());
        AppendLineText(*entry, message);
    }
    catch (...)
    {
        m_batchUsed = start;
        throw;
    }
    if (m_consoleEcho)
        EchoLine(start);
    ++m_batchLines;
}

namespace
{
// Whether `words` words of the text hold a line feed: a byte of a word XOR line feeds is zero exactly
// where the text has one.
bool HasLineFeed(const char* text, std::size_t words)
{
    constexpr uint64_t Feeds = 0x0A0A0A0A0A0A0A0AULL;
    constexpr uint64_t Ones = 0x0101010101010101ULL;
    constexpr uint64_t Highs = 0x8080808080808080ULL;
    for (std::size_t i = 0; i < words; ++i, text += 8)
    {
        uint64_t word = 0;
        std::memcpy(&word, text, 8);
        word ^= Feeds;
        if (((word - Ones) & ~word & Highs) != 0)
            return true;
    }
    return false;
}

// Copies `size` characters a word at a time: the source is readable and the target has room up to the
// next multiple of 8 past them. Answers the end of the characters.
char* PutWords(char* at, const char* text, std::size_t size)
{
    for (std::size_t i = 0; i < size; i += 8)
        std::memcpy(at + i, text + i, 8);
    return at + size;
}

// Copies the text to `at` with each line feed as CR LF (room for twice its size); answers the end.
char* PutCrLf(char* at, const char* text, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
    {
        if (text[i] == '\n')
            *at++ = '\r';
        *at++ = text[i];
    }
    return at;
}
} // namespace

const CSyslog::LineForm& CSyslog::FindLineForm(const CMsgDiagElem& entry)
{
    const auto found = m_lineForms.find(&entry);
    if (found != m_lineForms.end())
        return found->second;
    // Each piece's text as the file gets it, padded to whole words, so that a line copies it in words.
    LineForm form;
    std::size_t size = 0;
    for (const auto& piece : entry.pieces)
        size += 2 * piece.text.size() + 8;
    form.text.assign(size, '\0');
    std::size_t offset = 0;
    for (const auto& piece : entry.pieces)
    {
        char* const start = form.text.data() + offset;
        const auto length =
            static_cast<std::size_t>(PutCrLf(start, piece.text.data(), piece.text.size()) - start);
        form.pieces.push_back({offset, length, piece.placeholder});
        offset += (length + 8) & ~std::size_t{7};
    }
    return m_lineForms.emplace(&entry, std::move(form)).first->second;
}

void CSyslog::AppendLineText(const CMsgDiagElem& entry, const CSyslogData& message)
{
    // As AppendParams, written straight into the batch's buffer with line feeds as CR LF: the pieces in
    // their written form, a text checked for line feeds a word at a time, a number written as it is.
    // One look at the buffer's room serves a piece and its value.
    const LineForm& form = FindLineForm(entry);
    constexpr std::size_t Gathered = 16;
    const CSyslogData::CParamData* params[Gathered];
    const std::size_t gathered = message.GatherParams(params, Gathered);
    const bool masks = message.GetId() == MakeSyslogId(SyslogLevel::Info, Syslog::Info::RZEncodeValue);
    for (const LineForm::Piece& piece : form.pieces)
    {
        const CSyslogData::CParamData* param = nullptr;
        if (piece.placeholder > 0)
        {
            const auto index = static_cast<std::size_t>(piece.placeholder - 1);
            param = index < gathered ? params[index] : message.FindParam(index);
        }
        const std::string* masked = nullptr;
        std::size_t room = piece.size + 8;
        if (param)
        {
            if (masks && IsMaskedPlaceholder(message.GetId(), piece.placeholder))
                masked = &Library::Utils::MaskedValue();
            room += masked ? 2 * masked->size() : 2 * param->MaxTextSize() + 8;
        }
        char* at = PutWords(BatchRoom(room), form.text.data() + piece.offset, piece.size);
        if (masked)
            at = PutCrLf(at, masked->data(), masked->size());
        else if (param && param->Type() == SyslogParamType::String)
        {
            const char* text = param->GetText();
            if (HasLineFeed(text, param->PaddedTextSize() / 8))
                at = PutCrLf(at, text, param->TextLength());
            else
                at = PutWords(at, text, param->TextLength());
        }
        else if (param && param->Type() == SyslogParamType::Char)
        {
            const char c = param->GetChar();
            at = PutCrLf(at, &c, 1);
        }
        else if (param)
            at = param->PutText(at);
        m_batchUsed = static_cast<std::size_t>(at - m_batchText.data());
    }
}

void CSyslog::EchoLine(std::size_t start)
{
    // The console gets the line as it was rendered: each CR put before a line feed is left out, and the
    // line feed that leads a line in the file ends it on the console (no empty first line, and the last
    // line ends).
    std::string text;
    text.reserve(m_batchUsed - start + 1);
    const char* line = m_batchText.data();
    for (std::size_t i = start; i < m_batchUsed; ++i)
    {
        if (line[i] == '\r' && i + 1 < m_batchUsed && line[i + 1] == '\n')
            continue;
        text.push_back(line[i]);
    }
    if (!text.empty() && text.front() == '\n')
        text.erase(0, 1);
    text.push_back('\n');
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
}

char* CSyslog::AppendHeader(char* at, const Library::Utils::CDateTime& stamp, uint32_t threadId, char letter,
                            std::size_t waiting)
{
    // Lines come many to a second: the text of the last second is kept.
    if (!m_headerSecondKnown || stamp.Seconds() != m_headerSecond)
    {
        const std::tm tm = Breakdown(stamp);
        char text[64];
        const int length =
            std::snprintf(text, sizeof text, "\n%02d %s %02d %02d:%02d:%02d.", tm.tm_mday, MonthText(tm),
                          (tm.tm_year + 1900) % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
        m_headerSecondText.assign(
            text, length > 0 ? std::min(static_cast<std::size_t>(length), sizeof text - 1) : 0);
        m_headerSecond = stamp.Seconds();
        m_headerSecondKnown = true;
    }
    const bool microseconds = m_microseconds;
    const auto fraction = static_cast<uint32_t>(microseconds ? stamp.Microsecond() : stamp.Millisecond());
    return SyslogHeader::PutLineHeader(at, m_headerSecondText, fraction, microseconds, threadId, letter,
                                       waiting);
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

// ---------------------------------------------------------------------------------------------------
// Rendering

void CSyslog::AppendParams(const CMsgDiagElem& entry, const CSyslogData& message, std::string& out)
{
    // The parameters are found in one walk of the message; a placeholder beyond them looks its own up.
    constexpr std::size_t Gathered = 16;
    const CSyslogData::CParamData* params[Gathered];
    const std::size_t gathered = message.GatherParams(params, Gathered);
    for (const auto& piece : entry.pieces)
    {
        out += piece.text;
        if (piece.placeholder <= 0)
            continue;
        const auto index = static_cast<std::size_t>(piece.placeholder - 1);
        const auto* param = index < gathered ? params[index] : message.FindParam(index);
        if (!param)
            continue;
        if (IsMaskedPlaceholder(message.GetId(), piece.placeholder))
            out += Library::Utils::MaskedValue();
        else
            param->AppendText(out);
    }
}

void CSyslog::FormatParams(bool echo, const CMsgDiagElem& entry, const CSyslogData& message,
                           std::ostream& out)
{
    std::string text;
    AppendParams(entry, message, text);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (echo)
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string CSyslog::FormatMessageText(const CSyslogData& message) const
{
    std::string text;
    if (m_scheme)
    {
        if (const CMsgDiagElem* entry = m_scheme->Find(message.GetId()))
            AppendParams(*entry, message, text);
    }
    return text;
}

std::string CSyslog::FormatHeader(const Library::Utils::CDateTime& stamp, uint32_t threadId, char letter,
                                  std::size_t waiting, bool microseconds)
{
    const std::tm tm = Breakdown(stamp);
    const int fraction = static_cast<int>(microseconds ? stamp.Microsecond() : stamp.Millisecond());
    char header[64];
    std::snprintf(header, sizeof header,
                  "\n%02d %s %02d %02d:%02d:%02d.%0*d<tid=%05u><%c>(%03zu): ", tm.tm_mday, MonthText(tm),
                  (tm.tm_year + 1900) % 100, tm.tm_hour, tm.tm_min, tm.tm_sec, microseconds ? 6 : 3, fraction,
                  threadId, letter, waiting);
    return header;
}

// ---------------------------------------------------------------------------------------------------
// File output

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
        return true;
    m_file.reset();
    m_fileBroken = true;
    return false;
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

void CSyslog::Close()
{
    m_lineForms.clear();
    // What a failed writer left, and what was submitted since: the inbox refuses anything later.
    CSyslogQueue left;
    left.Swap(m_queue);
    std::size_t dropped = 0;
    m_inbox.Close(left, dropped);
    m_lostLines += left.Size() + dropped;
    {
        std::lock_guard guard(m_fileLock);
        ReportLostLines();
        m_file.reset();
        m_fileBroken = false;
    }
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
