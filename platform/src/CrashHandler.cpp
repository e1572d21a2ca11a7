#include "platform/CrashHandler.h"
#include "platform/ProgramSymbols.h"

#include "DumpRetention.h"
#include "SafeText.h"
#include "platform/CivilTime.h"
#include "platform/CrashReport.h"
#include "platform/DumpFile.h"
#include "platform/ModuleList.h"
#include "platform/ProcessorContext.h"
#include "platform/Program.h"
#include "platform/ViewReadGuard.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>

namespace Platform
{
namespace
{
using Line = Detail::SafeText<1024>;
using Report = Detail::SafeText<2048>;

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t AltStackSize = 64 * 1024;
// Frames taken of the faulting thread's stack; a deeper stack ends its walk with "StackWalk64".
constexpr std::size_t MaxFrames = DumpScratch::MaxFrames;
constexpr int FullDumpType = 72517;

// Set once by InstallCrashHandler, read by the handler.
struct State
{
    std::atomic<int> logFd{STDERR_FILENO};
    // "<folder>/<program file name>" of the dump names, in two buffers: a new place is written into the
    // one not in use, then published, so that a dump being written never reads a half-written name.
    char dumpPrefixes[2][PATH_MAX] = {};
    std::atomic<int> dumpPrefixIndex{0};
    // The dumps of the program the dump folder keeps; 0 keeps them all.
    std::atomic<uint32_t> keepDumps{0};
    std::atomic<bool> includeStack{false};
    uint64_t initialVmBytes = 0;
    // UTC minus local time, for the time stamps of the report's lines (localtime_r may lock).
    std::atomic<int64_t> biasSeconds{0};
};
State g_state;
std::atomic<bool> g_installed{false};
std::atomic<long> g_crashingThread{0};
// Static room, since the handler may not allocate and its alternate stack is small: the stack is taken
// into the scratch's frames (then the dump writer reuses them), the walk fills the frame record.
DumpScratch g_scratch;
void** const g_frames = g_scratch.frames;
CrashFrame g_frame;
// The module list and call stack block is gathered here and written in one piece (a block larger than
// this goes in pieces of whole lines).
struct ReportBlock
{
    char text[64 * 1024];
    std::size_t size = 0;
};
ReportBlock g_block;

const char* DumpPrefixNow()
{
    return g_state.dumpPrefixes[g_state.dumpPrefixIndex.load()];
}

// Sets the prefix of the dump names (outside the handler; one writer at a time).
void StoreDumpPrefix(const std::string& prefix)
{
    static std::mutex writer;
    const std::lock_guard<std::mutex> guard(writer);
    const int next = 1 - g_state.dumpPrefixIndex.load();
    std::memset(g_state.dumpPrefixes[next], 0, sizeof g_state.dumpPrefixes[next]);
    std::strncpy(g_state.dumpPrefixes[next], prefix.c_str(), sizeof g_state.dumpPrefixes[next] - 1);
    g_state.dumpPrefixIndex.store(next);
}

long ThreadId()
{
    return ::syscall(SYS_gettid);
}

using Registers = ContextRegisters;

// Writes the pieces as one line in one system call, retrying short writes, so that a line of the
// diagnostics log's own writer (which may still be running on another thread) never lands inside it:
// a write to a file opened for appending goes in whole. writev is a plain system call here, as write.
void WriteLine(int fd, std::initializer_list<iovec> pieces)
{
    iovec parts[4];
    std::size_t count = 0;
    for (const iovec& piece : pieces)
        if (count < 4 && piece.iov_len > 0)
            parts[count++] = piece;
    std::size_t first = 0;
    while (fd >= 0 && first < count)
    {
        const ssize_t n = ::writev(fd, parts + first, static_cast<int>(count - first));
        if (n <= 0)
            return;
        std::size_t done = static_cast<std::size_t>(n);
        while (first < count && done >= parts[first].iov_len)
            done -= parts[first++].iov_len;
        if (first < count)
        {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
}

iovec Piece(const char* text, std::size_t size)
{
    return iovec{const_cast<char*>(text), size};
}

const iovec LineBreak = Piece("\r\n", 2);

// A line of the dump report, written as the diagnostics log writes a block: a line break (CR LF, as
// the log keeps Windows line ends) and the text.
void WriteBlockToLog(const char* text, std::size_t size, void*)
{
    WriteLine(g_state.logFd, {LineBreak, Piece(text, size)});
}

const char* const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The head of a line that the diagnostics log writes at once: a line break, the local time and the
// writing thread ("\r\n17 Dec 26 17:02:23.123<tid=01234>: ").
template <std::size_t N> void AddDirectLineHead(Detail::SafeText<N>& text)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const CivilTime local = CivilTimeOf(now.tv_sec - g_state.biasSeconds.load());
    text.Add("\r\n").Dec(local.day, 2).Add(" ").Add(MonthNames[(local.month - 1) % 12]).Add(" ");
    text.Dec(static_cast<uint64_t>(local.year % 100), 2).Add(" ").Dec(local.hour, 2).Add(":");
    text.Dec(local.minute, 2).Add(":").Dec(local.second, 2).Add(".");
    text.Dec(static_cast<uint64_t>(now.tv_nsec / 1000000), 3).Add("<tid=");
    text.Dec(static_cast<uint64_t>(ThreadId()), 5).Add(">: ");
}

// A line written at once with its head, ended by a line break.
void WriteDirectLine(const char* text, std::size_t size)
{
    Detail::SafeText<64> head;
    AddDirectLineHead(head);
    WriteLine(g_state.logFd, {Piece(head.Data(), head.Size()), Piece(text, size), LineBreak});
}

// Writes what the block holds and empties it.
void FlushBlock()
{
    WriteLine(g_state.logFd, {Piece(g_block.text, g_block.size)});
    g_block.size = 0;
}

// Adds the pieces to the block, writing it first when they do not fit; pieces larger than the whole
// block are written at once.
void AddToBlock(std::initializer_list<iovec> pieces)
{
    std::size_t size = 0;
    for (const iovec& piece : pieces)
        size += piece.iov_len;
    if (g_block.size + size > sizeof g_block.text)
        FlushBlock();
    if (size > sizeof g_block.text)
    {
        WriteLine(g_state.logFd, pieces);
        return;
    }
    for (const iovec& piece : pieces)
    {
        std::memcpy(g_block.text + g_block.size, piece.iov_base, piece.iov_len);
        g_block.size += piece.iov_len;
    }
}

// One line of the module list and call stack block, ended by a line break.
void WriteBlockLine(const char* text, std::size_t size)
{
    AddToBlock({Piece(text, size), LineBreak});
}

void WriteBlockLine(const char* text)
{
    WriteBlockLine(text, std::strlen(text));
}

uint64_t VirtualMemoryBytes()
{
    const int in = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return 0;
    char text[64] = {};
    const ssize_t n = ::read(in, text, sizeof text - 1);
    ::close(in);
    uint64_t pages = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + static_cast<uint64_t>(text[i] - '0');
    return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

template <std::size_t N> void AppendDumpName(Detail::SafeText<N>& text, const char* prefix, int64_t seconds)
{
    const CivilTime time = CivilTimeOf(seconds);
    text.Add(prefix).Add(".").Dec(static_cast<uint64_t>(time.year), 4).Dec(time.month, 2).Dec(time.day, 2);
    text.Dec(time.hour, 2).Dec(time.minute, 2).Dec(time.second, 2).Add(".dmp");
}

void WriteModuleList()
{
    WriteBlockLine(ModuleListBegin);
    ForEachModule(
        [](const ListedModule& module, void*)
        {
            char line[1024];
            const std::size_t n =
                FormatModuleLine(module.path, module.base, module.size,
                                 ModuleSymbolType(module.symbolCount != 0), 0, line, sizeof line);
            WriteBlockLine(line, n);
            return true;
        },
        nullptr);
    WriteBlockLine(ModuleListEnd);
}

// The faulting thread's frames: taken by backtrace (its unwinder is loaded when the handler is
// installed, and finds the unwind tables without the loader's lock), starting at the faulting
// instruction so that the handler's own frames and the signal trampoline are left out.
struct SignalStack
{
    std::size_t first = 0;
    std::size_t count = 0;
    bool complete = true;
    Registers regs;
};

SignalStack TakeSignalStack(const Registers& regs)
{
    SignalStack stack;
    stack.regs = regs;
    const int taken = ::backtrace(g_frames, static_cast<int>(MaxFrames));
    stack.count = taken > 0 ? static_cast<std::size_t>(taken) : 0;
    stack.complete = stack.count < MaxFrames;
    stack.first = stack.count;
    for (std::size_t i = 0; i < stack.count; ++i)
        if (reinterpret_cast<uintptr_t>(g_frames[i]) == regs.pc)
        {
            stack.first = i;
            break;
        }
    return stack;
}

bool NextSignalFrame(std::size_t index, WalkStep& step, void* context)
{
    const auto* stack = static_cast<const SignalStack*>(context);
    // Without the faulting address among the frames, the faulting instruction comes first and the
    // frames outside the handler follow.
    const bool pcAlone = stack->first == stack->count;
    const std::size_t first = pcAlone ? (stack->count < 3 ? stack->count : 3) : stack->first;
    auto at = [&](std::size_t i) -> uintptr_t
    {
        if (pcAlone && i == 0)
            return stack->regs.pc;
        const std::size_t slot = first + i - (pcAlone ? 1 : 0);
        return slot < stack->count ? reinterpret_cast<uintptr_t>(g_frames[slot]) : 0;
    };
    const std::size_t available = stack->count - first + (pcAlone ? 1 : 0);
    if (index >= available)
        return false;
    step.programCounter = at(index);
    step.frameAddress = index == 0 ? stack->regs.fp : 0;
    // The last frame taken is the outermost one only when the stack was taken whole; otherwise the walk
    // stops after it.
    if (index + 1 < available)
        step.returnAddress = at(index + 1);
    else
        step.returnAddress = stack->complete ? 0 : UINTPTR_MAX;
    return true;
}

class SignalFrameWriter : public FrameVisitor
{
public:
    // The source line of a program frame from the line table read at installation.
    void Describe(CrashFrame& frame) override
    {
        // A return address points after its call: the call's line is the one before it.
        const uintptr_t lookup = m_described++ == 0 ? frame.address : frame.address - 1;
        unsigned line = 0;
        if (const char* file = ProgramLineOf(lookup, line))
        {
            std::size_t n = 0;
            for (; file[n] != '\0' && n + 1 < sizeof frame.source; ++n)
                frame.source[n] = file[n];
            frame.source[n] = '\0';
            frame.line = line;
        }
    }
    void Frame(FrameKind kind, const CrashFrame& frame) override
    {
        if (kind == FrameKind::Last || frame.address == 0)
            return;
        char line[1024];
        WriteBlockLine(line, FormatFrameLine(frame, line, sizeof line));
    }
    void Stop(const char*, uintptr_t) override {}
    void End() override { WriteBlockLine(CallStackEnd); }

private:
    std::size_t m_described = 0;
};

// The module list and the call stack, as one block of the diagnostics log: a head, two line breaks,
// then the lines.
void WriteModulesAndStack(const Registers& regs)
{
    Detail::SafeText<64> head;
    AddDirectLineHead(head);
    AddToBlock({Piece(head.Data(), head.Size()), Piece("\r\n\r\n", 4)});
    WriteModuleList();
    WriteBlockLine(CallStackBegin);
    SignalStack stack = TakeSignalStack(regs);
    SignalFrameWriter writer;
    WalkFrames(&NextSignalFrame, &stack, writer, g_frame);
    FlushBlock();
}

struct DumpLines
{
    ReportLineSink sink;
    void* context;
    template <std::size_t N> void Write(const Detail::SafeText<N>& text) const
    {
        sink(text.Data(), text.Size(), context);
    }
    void Write(const char* text) const { sink(text, std::strlen(text), context); }
};

// A dump deleted because the dump folder keeps fewer, as a line of the dump report.
void ReportDeletedDump(const char* path, void* context)
{
    Report line;
    line.Add("[INFO] Old process dump file has been deleted [Path=").Add(path).Add("].");
    static_cast<const DumpLines*>(context)->Write(line);
}

void WriteDump(int signal, const siginfo_t* info, const CrashRecord& record, const void* context,
               DumpScratch& scratch, const DumpLines& lines)
{
    lines.Write("------------- Process dump (begin) ---------------");
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const char* const prefix = DumpPrefixNow();
    Detail::SafeText<PATH_MAX + 32> path;
    AppendDumpName(path, prefix, now.tv_sec);
    Detail::SafeText<PATH_MAX> folder;
    const char* slash = std::strrchr(path.Data(), '/');
    if (slash != nullptr)
        folder.Add(path.Data(), slash == path.Data() ? 1 : static_cast<std::size_t>(slash - path.Data()));
    else
        folder.Add(".");

    struct statvfs disk
    {
    };
    const uint64_t freeMb =
        ::statvfs(folder.Data(), &disk) == 0 ? (uint64_t{disk.f_bavail} * disk.f_frsize) >> 20 : 0;
    const uint64_t vm = VirtualMemoryBytes();
    const uint64_t consumedMb = vm > g_state.initialVmBytes ? (vm - g_state.initialVmBytes) >> 20 : 0;
    Report snapshot;
    snapshot.Add("[INFO] Environment snapshot [ScheduledPath=").Add(folder.Data()).Add("][FreeSpace=");
    snapshot.Dec(freeMb).Add(" MB][ConsVM=").Dec(consumedMb).Add(" MB]");
    lines.Write(snapshot);

    const int type = ChooseDumpType(g_state.includeStack, consumedMb, freeMb);
    DumpContents contents;
    contents.signal = signal;
    contents.info = info;
    contents.record = record;
    contents.context = context;
    contents.type = type;
    contents.copyStack = type == FullDumpType;
    int64_t size = 0;
    const DumpFileResult written = WriteProcessDumpFile(path.Data(), contents, scratch, size);
    const int error = errno;
    Report result;
    if (written == DumpFileResult::Written)
    {
        result.Add("[INFO] Process dump file has been saved [Path=").Add(path.Data()).Add("][Flags=");
        result.Dec(static_cast<uint64_t>(type))
            .Add("][Size(KB)=")
            .Dec(static_cast<uint64_t>(size) >> 10)
            .Add("].");
    }
    else
    {
        const char* text = ::strerrordesc_np(error);
        result.Add("[WARNING] Couldn't create process dump file [ScheduledPath=").Add(path.Data());
        result.Add("][Reason=(").Dec(static_cast<uint64_t>(error)).Add("):").Add(text != nullptr ? text : "");
        result.Add("].");
    }
    lines.Write(result);
    if (written == DumpFileResult::Written)
        Detail::PruneDumps(prefix, g_state.keepDumps.load(), scratch.buffer, sizeof scratch.buffer,
                           &ReportDeletedDump, const_cast<DumpLines*>(&lines));
    lines.Write("------------- Process dump (end) ---------------");
}

void TakeLocalTimeBias()
{
    const time_t now = ::time(nullptr);
    tm local{};
    if (::localtime_r(&now, &local) != nullptr)
        g_state.biasSeconds = -static_cast<int64_t>(local.tm_gmtoff);
}

void RestoreDefaultAndResume(int signal, const siginfo_t* info)
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // A fault happens again when the instruction is retried; a sent signal must be raised again. It
    // stays blocked until the handler returns.
    if (info == nullptr || info->si_code <= 0 || signal == SIGABRT)
        ::raise(signal);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    long expected = 0;
    const long self = ThreadId();
    if (!g_crashingThread.compare_exchange_strong(expected, self))
    {
        // A fault inside the report itself ends the process at once; a fault of another thread waits
        // for the first report, which ends the process.
        if (expected == self)
        {
            // What the block gathered before the fault still reaches the log.
            FlushBlock();
            RestoreDefaultAndResume(signal, info);
            return;
        }
        for (;;)
            ::pause();
    }
    const Registers regs = RegistersOf(context);
    const CrashRecord record = RecordOfSignal(signal, info, context);
    char text[1024];
    const std::size_t size = FormatExceptionLine(record, text, sizeof text);
    WriteDirectLine(text, size);
    WriteModulesAndStack(regs);
    WriteDump(signal, info, record, context, g_scratch, DumpLines{&WriteBlockToLog, nullptr});
    errno = savedErrno;
    RestoreDefaultAndResume(signal, info);
}

struct AltStack
{
    void* memory = nullptr;
    ~AltStack()
    {
        if (memory == nullptr)
            return;
        stack_t none{};
        none.ss_flags = SS_DISABLE;
        ::sigaltstack(&none, nullptr);
        ::munmap(memory, AltStackSize);
    }
};
} // namespace

CrashRecord RecordOfSignal(int signal, const siginfo_t* info, const void* context)
{
    CrashRecord record;
    const Registers regs = RegistersOf(context);
    record.address = regs.pc != 0      ? regs.pc
                     : info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr)
                                       : 0;
    switch (signal)
    {
    case SIGSEGV:
    case SIGBUS:
        record.code = signal == SIGSEGV ? ExceptionAccessViolation : ExceptionInPageError;
        record.paramCount = 2;
        // A signal sent by a process carries its sender, not a fault: no access and no address.
        if (info != nullptr && info->si_code > 0)
        {
            record.params[0] = (regs.error & 2) != 0 ? 1 : 0; // page-fault error bit 1: a write
            record.params[1] = reinterpret_cast<uintptr_t>(info->si_addr);
        }
        break;
    case SIGFPE:
        record.code = info != nullptr && (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF)
                          ? ExceptionIntegerDivideByZero
                          : ExceptionFloatInvalid;
        break;
    case SIGILL:
        record.code = ExceptionIllegalInstruction;
        break;
    default:
        record.code = ExceptionAbort;
        break;
    }
    return record;
}

std::size_t FormatExceptionLine(const CrashRecord& record, char* out, std::size_t size)
{
    if (size == 0)
        return 0;
    Line line;
    line.Add("Exception 0x")
        .Hex(record.code)
        .Add(" occurred at address 0x")
        .Hex(record.address, 16)
        .Add(" (");
    ListedModule module;
    unsigned segment = 0;
    uintptr_t offset = 0;
    const bool found =
        FindModule(record.address, module) && SegmentOf(module, record.address, segment, offset);
    line.Hex(segment, 2).Add(":").Hex(offset, 8).Add(" ").Add(found ? module.path : "").Add(") params:");
    for (unsigned i = 0; i < record.paramCount && i < 4; ++i)
        line.Add(i == 0 ? "" : ",").Add(" 0x").Hex(record.params[i], 8);
    const std::size_t n = line.Size() < size ? line.Size() : size - 1;
    std::memcpy(out, line.Data(), n);
    out[n] = '\0';
    return n;
}

bool EnsureAltStack()
{
    thread_local AltStack stack;
    if (stack.memory != nullptr)
        return true;
    void* memory = ::mmap(nullptr, AltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    stack_t alt{};
    alt.ss_sp = memory;
    alt.ss_size = AltStackSize;
    if (::sigaltstack(&alt, nullptr) != 0)
    {
        ::munmap(memory, AltStackSize);
        return false;
    }
    stack.memory = memory;
    return true;
}

bool InstallCrashHandler(const CrashSettings& settings)
{
    bool expected = false;
    if (!g_installed.compare_exchange_strong(expected, true))
        return false;
    if (!settings.logPath.empty())
        SetCrashReportFile(settings.logPath);
    StoreDumpPrefix(settings.dumpPrefix.empty() ? ProgramPath() : settings.dumpPrefix);
    g_state.includeStack = settings.includeStack;
    g_state.initialVmBytes = VirtualMemoryBytes();
    TakeLocalTimeBias();
    // The program's path is read once here, so that the handler does not.
    ForEachModule([](const ListedModule&, void*) { return false; }, nullptr);
    // The program's own function names, for the handler to name its frames without reading the file
    // (its line table is handed over by LoadProgramLines, which reads the debug information).
    LoadProgramSymbols();
    // The first backtrace loads the unwinder; done here so that the handler does not.
    void* warmUp[4];
    ::backtrace(warmUp, 4);
    EnsureAltStack();

    struct sigaction action
    {
    };
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : FatalSignals)
        sigaddset(&action.sa_mask, signal);
    for (const int signal : FatalSignals)
        ::sigaction(signal, &action, nullptr);
    // Guarded reads of shared views keep their bus errors; the report takes every other one.
    KeepViewReadGuardOnTop();
    return true;
}

bool SetCrashReportFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const int former = g_state.logFd.exchange(fd);
    if (former != STDERR_FILENO)
        ::close(former);
    TakeLocalTimeBias();
    return true;
}

void SetFullDumps(bool full)
{
    g_state.includeStack = full;
}

bool FullDumps()
{
    return g_state.includeStack;
}

bool SetDumpPlace(const std::string& folder, uint32_t keep)
{
    if (folder.empty())
        return false;
    std::error_code error;
    if (!std::filesystem::exists(folder, error))
    {
        if (!std::filesystem::create_directories(folder, error))
            return false;
        ::chmod(folder.c_str(), 0700);
    }
    if (!std::filesystem::is_directory(folder, error))
        return false;
    const std::string current = DumpPrefixNow()[0] != '\0' ? DumpPrefixNow() : ProgramPath();
    const std::size_t slash = current.rfind('/');
    const std::string base = slash == std::string::npos ? current : current.substr(slash + 1);
    StoreDumpPrefix((folder.back() == '/' ? folder : folder + "/") + base);
    g_state.keepDumps.store(keep);
    return true;
}

std::string DumpPrefix()
{
    return DumpPrefixNow()[0] != '\0' ? DumpPrefixNow() : ProgramPath();
}

void WriteRecordedDump(const CrashRecord& record, const void* context, ReportLineSink sink, void* sinkContext)
{
    // Without the handler installed the dumps go next to the program, as they would with it.
    if (DumpPrefixNow()[0] == '\0')
        StoreDumpPrefix(ProgramPath());
    const auto scratch = std::make_unique<DumpScratch>();
    WriteDump(0, nullptr, record, context, *scratch, DumpLines{sink, sinkContext});
}

int ChooseDumpType(bool includeStack, uint64_t consumedMb, uint64_t freeMb)
{
    return includeStack && consumedMb < freeMb / 10 ? FullDumpType : 0;
}

std::string DumpFileName(const std::string& prefix, int64_t unixSeconds)
{
    Detail::SafeText<PATH_MAX + 32> text;
    AppendDumpName(text, prefix.c_str(), unixSeconds);
    return std::string(text.Data(), text.Size());
}

} // namespace Platform
