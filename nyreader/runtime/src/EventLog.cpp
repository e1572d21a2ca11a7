// The reporting functions of the runtime's logs: each line is assembled in the calling thread's
// buffer (header, the kind's prefix, the message, the suffix) and handed to the destinations of its kind.

#include "runtime/Log.h"

#include "LoggerHolder.h"
#include "ThreadLogState.h"
#include "runtime/Alloc.h"
#include "runtime/CommonRoutines.h"
#include "runtime/Errors.h"
#include "runtime/EventRegistry.h"
#include "runtime/LocalTime.h"
#include "runtime/Reports.h"

#include "platform/Clock.h"
#include "platform/Program.h"
#include "platform/SystemText.h"
#include "platform/ThreadIdentity.h"
#include "platform/ThreadSlot.h"
#include "runtime/FileTime.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <typeinfo>

namespace libv
{
// Counterpart of the jdalloc in Line(). jdfree takes the address of a pointer, so the block goes
// through a local variable of type void*.
void ThreadLogState::Free::operator()(char* block) const
{
    void* p = block;
    jdfree(&p);
}

// The buffer is made on first use, so a thread that only sets its mark gets none. Later calls
// return the same block, and Append relies on that when it measures how much of the line is used.
char* ThreadLogState::Line()
{
    if (!buffer)
        buffer.reset(static_cast<char*>(jdalloc(BufferSize, __FILE__, __LINE__, true)));
    return buffer.get();
}

namespace
{
// The calling thread's record, kept here for quick access. The pointer frees nothing itself; the
// slot's callback deletes the record when the thread ends.
thread_local ThreadLogState* t_threadLog = nullptr;

// Runs on the ending thread. The thread's pointer is cleared before the record goes, so that a line
// written later in the thread's end (a host's own clean-up) makes a new record, freed in turn.
void FreeThreadLog(void* state)
{
    // The pointer is cleared only if it still names the record being freed, so a newer record of
    // the same thread stays reachable.
    if (t_threadLog == state)
        t_threadLog = nullptr;
    delete static_cast<ThreadLogState*>(state);
}

// The slot is built on the first call, which the language makes safe between threads. PrepareLogs
// makes that call ahead of the first line.
Platform::ThreadSlot& ThreadLogSlot()
{
    static Platform::ThreadSlot slot(FreeThreadLog);
    return slot;
}
} // namespace

ThreadLogState& ThreadLog()
{
    if (t_threadLog == nullptr)
    {
        auto* made = new ThreadLogState;
        // From here the slot answers for the record: FreeThreadLog receives this pointer and
        // deletes it.
        ThreadLogSlot().Set(made);
        t_threadLog = made;
    }
    return *t_threadLog;
}

bool EventsLogExists()
{
    return static_cast<bool>(CurrentLogger());
}

// Each thread keeps its own file for each registry. The registry's address serves purely as a key
// and is never followed. The first request adds an empty reference, which the caller can fill
// through the result.
EventsRef& ThreadFileOf(const void* registry)
{
    auto& files = ThreadLog().files;
    for (auto& entry : files)
        if (entry.first == registry)
            return entry.second;
    files.emplace_back(registry, EventsRef());
    return files.back().second;
}
} // namespace libv

namespace
{
using libv::ThreadLogState;

// Threshold for vdevent. At 0 only level 0 lines pass.
std::atomic<int> g_debugLevel{0};
std::atomic<libv::LogObserver> g_observer{nullptr};

// Tells Deliver where a finished line goes and whether the logger is drained afterwards. netevent
// does not use it, since it writes to its file directly.
enum class Kind
{
    ErrorKind, // the logger, the errors file and console, then a drain
    EventKind, // the logger and the events console
    Report,    // the logger, then a drain
};

// Appends formatted text to the line, within its 2000 bytes; a cut line ends in "...\n".
void Append(ThreadLogState& state, const char* format, va_list args)
{
    char* line = state.Line();
    // The append position must lie in the buffer. Header and netevent set it to the buffer's start
    // before anything is added.
    if (state.append < line)
    {
        libv::ReportAssertion("Invalid getaptr or getabuf call result", __FILE__, __LINE__);
        return;
    }
    const std::size_t used = static_cast<std::size_t>(state.append - line);
    // After a cut the position stands at the limit. Later pieces, such as the closing line feed,
    // are then dropped, and the last byte stays a line feed.
    if (used >= ThreadLogState::LineLimit)
    {
        line[ThreadLogState::LineLimit - 1] = '\n';
        return;
    }
    const std::size_t room = ThreadLogState::LineLimit - used;
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(state.append, room, format, copy);
    va_end(copy);
    if (n < 0)
        return;
    // vsnprintf returns the length the whole text needs, without the terminator. With 1990 bytes
    // used the room is 10: nine characters fit, while ten count as cut. The mark then fills bytes
    // 1996 to 1999 and the position moves to 2000.
    if (static_cast<std::size_t>(n) >= room)
    {
        std::memcpy(line + ThreadLogState::LineLimit - 4, "...\n", 4);
        state.append = line + ThreadLogState::LineLimit;
        return;
    }
    state.append += n;
}

// The attribute lets the compiler check the arguments against the format. GCC takes it in this
// position on a declaration but not on a definition, hence the two.
void AppendF(ThreadLogState& state, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendF(ThreadLogState& state, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Append(state, format, args);
    va_end(args);
}

// "%e %b %y (%a) %T" in the C locale, whatever locale the host program set: "14 Dec 26 (Mon) 16:09:36".
void CLocaleStamp(const std::tm& local, char* out, std::size_t size)
{
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // A field out of range falls back to the first name instead of reading outside the table.
    const int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
    const int day = local.tm_wday >= 0 && local.tm_wday < 7 ? local.tm_wday : 0;
    // tm_year counts from 1900, so 126 gives 2026 and prints as 26.
    std::snprintf(out, size, "%2d %s %02d (%s) %02d:%02d:%02d", local.tm_mday, Months[month],
                  (local.tm_year + 1900) % 100, Days[day], local.tm_hour, local.tm_min, local.tm_sec);
}

// Starts a line: the marker, the local time, the process and thread ids, the mark and the banner.
void Header(ThreadLogState& state, const char* marker)
{
    // Going back to the start discards the thread's previous line, so whatever still needs that
    // line must be done before the next Header.
    state.append = state.Line();
    const Platform::WallTime now = Platform::WallClockNow();
    std::tm local{};
    char stamp[64] = {};
    // If the conversion fails the stamp stays empty, and the time shows just a point and the
    // milliseconds.
    if (Platform::ToLocalTime(now.seconds, local))
        CLocaleStamp(local, stamp, sizeof stamp);
    char time[80];
    // Whole milliseconds, cut and not rounded: 56,999,999 nanoseconds print as 056.
    std::snprintf(time, sizeof time, "%s.%03d", stamp, static_cast<int>(now.nanoseconds / 1000000));
    const auto pid = static_cast<int>(GetCurrentProcessIdValue());
    const auto tid = static_cast<unsigned long>(Platform::CurrentThreadId());
    if (state.mark[0] != '\0')
        AppendF(state, "%s: %s (%d:%lu:%s): %s", marker, time, pid, tid, state.mark, state.Banner());
    else
        AppendF(state, "%s: %s (%d:%lu): %s", marker, time, pid, tid, state.Banner());
}

// The host program's path, refreshed into the thread's record.
const char* ModuleName(ThreadLogState& state)
{
    std::snprintf(state.module, sizeof state.module, "%s", Platform::ProgramPath().c_str());
    return state.module;
}

// Hands the whole line to the logger as one string parameter.
void FlushToLogger(const ThreadLogState& state)
{
    // An exception from the logger stops here, so the caller of a reporting function never sees it
    // and the line still goes on to its files.
    try
    {
        // Holding the shared pointer keeps the logger alive until the message has been submitted.
        const std::shared_ptr<CLogger> logger = libv::CurrentLogger();
        if (!logger)
            return;
        auto* message = new LogMessage(SyslogLevel::Info, 1);
        message->AddString(state.buffer.get());
        SubmitLogMessage(message, *logger);
    }
    catch (const std::exception& e)
    {
        std::cerr << "aflushSysLog:: caught " << typeid(e).name() << "(" << e.what() << ")" << std::endl;
        libv::ReportUnhandledException("aflushSysLog", __FILE__, __LINE__);
    }
    catch (...)
    {
        libv::ReportUnhandledException("aflushSysLog", __FILE__, __LINE__);
    }
}

// Writes the line to one file, each line feed as CR LF, at most 2000 bytes.
void WriteTo(const libv::EventsRef& file, ThreadLogState& state)
{
    if (!file || !file->provider || !file->provider->IsOpen())
        return;
    // Room for the line, a line feed's second byte at its limit, and a line break before it.
    char out[ThreadLogState::LineLimit + 4];
    std::size_t produced = 0;
    // The limit is tested before each character, so a line feed met at 1999 brings the count to
    // 2001. With the two bytes of a line break in front that makes 2003, which the array holds.
    for (const char* p = state.buffer.get(); p < state.append && produced < ThreadLogState::LineLimit; ++p)
    {
        if (*p == '\n')
            out[produced++] = '\r';
        out[produced++] = *p;
    }
    // Held through the write and the bookkeeping after it, so that lines of different threads do
    // not mix and torn, failing and lost agree with what was written.
    const std::lock_guard<std::recursive_mutex> lock(file->lock);
    if (!file->provider || !file->provider->IsOpen())
        return;
    if (file->torn)
    {
        // A failed write left part of its line: the next line starts on a line of its own.
        std::memmove(out + 2, out, produced);
        out[0] = '\r';
        out[1] = '\n';
        produced += 2;
    }
    if (file->provider->Write(out, produced))
    {
        file->torn = false;
        // The first success after a run of failures ends the run. The news is only stored here:
        // calling error() now would overwrite the line that Deliver may still have to write
        // elsewhere.
        if (file->failing)
        {
            file->failing = false;
            state.fileTrouble = std::string("Writing to file ") + file->path + " works again; " +
                                std::to_string(file->lost) + " lines were lost.";
        }
        return;
    }
    // Read at once, before another call can change the thread's last error.
    const int code = Platform::LastSystemError();
    // If the kept amount is unknown, the line is taken as torn. If nothing was kept, the flag
    // stays as it was. Otherwise the last kept byte decides: of "abc", CR, LF, four kept bytes end
    // in CR and leave the line torn, while five complete it.
    const std::size_t kept = file->provider->KeptOfFailedWrite();
    if (kept == libv::IStreamProvider::Unknown)
        file->torn = true;
    else if (kept > 0)
        file->torn = out[std::min(kept, produced) - 1] != '\n';
    // Only the first failure of a run is reported, later ones are counted. This also ends the
    // recursion: the error line about a failing errors file fails there too, adds one to lost and
    // leaves no new report.
    if (file->failing)
    {
        ++file->lost;
        return;
    }
    // A new run of failures: its report at the end counts its own lines.
    file->lost = 1;
    file->failing = true;
    state.fileTrouble = std::string("Failed to write to file ") + file->path + ". " +
                        Platform::SystemErrorText(code) + ". Lines are lost until it can be written again.";
}

// Reports what the writes of the line just delivered left: to standard error and as an error line.
void ReportFileTrouble(ThreadLogState& state)
{
    if (state.fileTrouble.empty())
        return;
    std::string report;
    // The text is taken out before error() is called, because error() ends in this function again
    // and would otherwise find the same text each time.
    report.swap(state.fileTrouble);
    // Standard error comes first, since the errors file may be the very one that cannot be
    // written.
    std::fprintf(stderr, "%s\n", report.c_str());
    error("%s", report.c_str());
}

// Whether an error line written now by the calling thread shows anywhere: in its errors file, on the
// errors console or in the events log.
bool ErrorLineShows()
{
    using Errors = libv::Events<libv::ErrorsTlsPtr>;
    // The same test that WriteTo makes before it writes, applied to the same two error
    // destinations.
    const auto open = [](const libv::EventsRef& file)
    { return file && file->provider && file->provider->IsOpen(); };
    return open(Errors::ThreadFile()) || open(Errors::Instance().Console()) || libv::EventsLogExists();
}

// The line must be complete, as every destination reads the same buffer. Event lines are the one
// kind that leaves the logger undrained, which spares frequent lines that cost.
void Deliver(ThreadLogState& state, Kind kind)
{
    using Errors = libv::Events<libv::ErrorsTlsPtr>;
    using Eventss = libv::Events<libv::EventsTlsPtr>;
    FlushToLogger(state);
    if (kind == Kind::ErrorKind)
    {
        WriteTo(Errors::ThreadFile(), state);
        WriteTo(Errors::Instance().Console(), state);
    }
    else if (kind == Kind::EventKind)
    {
        WriteTo(Eventss::Instance().Console(), state);
    }
    if (kind != Kind::EventKind)
        if (const std::shared_ptr<CLogger> logger = libv::CurrentLogger())
            logger->Drain();
}

// The caller's message, formatted into the line; its text for an observer.
std::string Message(ThreadLogState& state, const char* format, va_list args)
{
    // Remembering the position separates the caller's text from the header before it. If the line
    // is cut, the text ends in the cut mark too.
    char* start = state.append;
    Append(state, format, args);
    // The copy is made only when someone will read it. It has to be a copy, because an observer
    // that logs would overwrite the buffer.
    if (g_observer.load() == nullptr)
        return {};
    return std::string(start, static_cast<std::size_t>(state.append - start));
}

// The note points into the caller's string, so its text is valid only during the call. An observer
// set after Message ran receives an empty text.
void Observe(const char* kind, const std::string& message, int level = 0, int lastError = 0)
{
    if (const libv::LogObserver observer = g_observer.load())
        observer(libv::LogNote{kind, message.c_str(), level, lastError});
}

// Observers are called after delivery, and file trouble is reported last, because both can start a
// new line in the same buffer.
void ErrorLine(const char* marker, const char* word, const char* kind, const char* format, va_list args)
{
    ThreadLogState& state = libv::ThreadLog();
    Header(state, marker);
    AppendF(state, "Running %s: %s: ", ModuleName(state), word);
    const std::string message = Message(state, format, args);
    AppendF(state, "\n");
    Deliver(state, Kind::ErrorKind);
    Observe(kind, message);
    ReportFileTrouble(state);
}

// The error code comes in as a parameter because building the header makes system calls that could
// change the last error. The observer gets the message and the code, but not the system's
// description.
void SystemErrorLine(bool socket, const char* sourcePath, int line, int code, const char* format,
                     va_list args)
{
    ThreadLogState& state = libv::ThreadLog();
    Header(state, socket ? "S" : "O");
    AppendF(state, "Running %s: ", ModuleName(state));
    AppendF(state, "(%s at %d) ", libv::SourceFileName(sourcePath), line);
    const std::string message = Message(state, format, args);
    const std::string text = Platform::SystemErrorText(code);
    if (socket)
        AppendF(state, "OS error description: %s.", text.c_str());
    else
        AppendF(state, " OS error description: [%d] [%s].", code, text.c_str());
    AppendF(state, "\n");
    Deliver(state, Kind::ErrorKind);
    Observe(socket ? "socerror" : "oserror", message, 0, code);
    ReportFileTrouble(state);
}

// Unlike the error lines, these carry no program path.
void EventLine(const char* marker, const char* kind, int level, const char* format, va_list args)
{
    ThreadLogState& state = libv::ThreadLog();
    Header(state, marker);
    const std::string message = Message(state, format, args);
    AppendF(state, "\n");
    Deliver(state, Kind::EventKind);
    Observe(kind, message, level);
    ReportFileTrouble(state);
}
} // namespace

extern "C"
{
    void verror(const char* format, va_list args)
    {
        ErrorLine("E", "Error", "error", format, args);
    }

    void error(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        verror(format, args);
        va_end(args);
    }

    void vwarning(const char* format, va_list args)
    {
        ErrorLine("W", "Warning", "warning", format, args);
    }

    void warning(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        vwarning(format, args);
        va_end(args);
    }

    void oserrori(const char* format, ...)
    {
        // This must stay the first statement: anything run before it could replace the error being
        // reported.
        const int code = Platform::LastSystemError();
        va_list args;
        va_start(args, format);
        SystemErrorLine(false, libv::PlacePath(), libv::PlaceLine(), code, format, args);
        va_end(args);
    }

    void oserrori_ex(const char* sourcePath, int line, const char* format, ...)
    {
        const int code = Platform::LastSystemError();
        va_list args;
        va_start(args, format);
        // The place comes from the caller here, while oserrori takes it from PlacePath and
        // PlaceLine.
        SystemErrorLine(false, sourcePath != nullptr ? sourcePath : "", line, code, format, args);
        va_end(args);
    }

    void socerrori(const char* format, ...)
    {
        const int code = Platform::LastSystemError();
        va_list args;
        va_start(args, format);
        SystemErrorLine(true, libv::PlacePath(), libv::PlaceLine(), code, format, args);
        va_end(args);
    }

    void socerrori_ex(const char* sourcePath, int line, const char* format, ...)
    {
        const int code = Platform::LastSystemError();
        va_list args;
        va_start(args, format);
        SystemErrorLine(true, sourcePath != nullptr ? sourcePath : "", line, code, format, args);
        va_end(args);
    }

    void vevent(const char* format, va_list args)
    {
        EventLine("V", "event", 0, format, args);
    }

    void event(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        vevent(format, args);
        va_end(args);
    }

    void vdevent(int level, const char* format, va_list args)
    {
        // The sign of the level does not count for the threshold: at debug level 3, levels 2 and
        // -2 are written and 4 is dropped.
        if (g_debugLevel.load() < (level < 0 ? -level : level))
            return;
        // The marker is one character counted from '0': level 3 gives "3", but level 10 gives ":"
        // and -1 gives "/".
        const char marker[2] = {static_cast<char>(static_cast<unsigned char>('0' + level)), '\0'};
        EventLine(marker, "devent", level, format, args);
    }

    void devent(int level, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        vdevent(level, format, args);
        va_end(args);
    }

    // No file trouble is reported at the end, as a line of this kind is not written to a file and
    // can leave none.
    void exc_h_print(const char* format, ...)
    {
        ThreadLogState& state = libv::ThreadLog();
        Header(state, "F");
        va_list args;
        va_start(args, format);
        const std::string message = Message(state, format, args);
        va_end(args);
        AppendF(state, "\n");
        Deliver(state, Kind::Report);
        Observe("excprint", message);
    }

    // The text is written without header or added line feed, so the caller supplies both if
    // wanted. It does not reach the logger.
    void netevent(const char* format, ...)
    {
        ThreadLogState& state = libv::ThreadLog();
        state.append = state.Line();
        va_list args;
        va_start(args, format);
        const std::string message = Message(state, format, args);
        va_end(args);
        WriteTo(libv::Events<libv::NetEventsTlsPtr>::ThreadFile(), state);
        Observe("netevent", message);
        ReportFileTrouble(state);
    }

    int SetDebugLevel(int level)
    {
        const int previous = g_debugLevel.load();
        // A negative level changes nothing, which lets a caller use it to ask for the current one.
        if (level >= 0)
            g_debugLevel.store(level);
        return previous;
    }

    int GetDebugLevel()
    {
        return g_debugLevel.load();
    }

    void util_set_mark(const char* mark)
    {
        char* own = libv::ThreadLog().mark;
        // The mark belongs to the calling thread and is cut to fit. Null clears it, and Header
        // then leaves out its field.
        std::snprintf(own, ThreadLogState::MarkSize, "%s", mark != nullptr ? mark : "");
    }

    // Returns the thread's own array, not a copy: the next util_set_mark changes it, and it is
    // gone once the thread's record is freed.
    char* getsmark()
    {
        return libv::ThreadLog().mark;
    }
}

namespace libv
{
void ErrorWithFallback(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures, and it uses up its argument list, so the second pass needs the
    // other one.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    const bool shows = ErrorLineShows();
    // Passed as an argument because the finished text may itself contain percent signs. The log
    // line is cut at its limit, whereas the copy on standard error is whole.
    error("%s", text.c_str());
    if (!shows)
        std::fprintf(stderr, "%s\n", text.c_str());
}

// There is one observer for the process. A new one replaces the old, and null turns observing off.
void SetLogObserver(LogObserver observer)
{
    g_observer.store(observer);
}

// The results are ignored: the calls are made so that what they set up on first use exists before
// the first line.
void PrepareLogs()
{
    ThreadLogSlot();
    Events<EventsTlsPtr>::Instance();
    Events<ErrorsTlsPtr>::Instance();
    Events<NetEventsTlsPtr>::Instance();
    CurrentLogger();
}
} // namespace libv
