/*
 * Writes the list of loaded modules and a thread's call stack as lines of text. ReportCallStack
 * builds a StackWalker for one report; WalkStack lists the modules, collects code addresses in
 * Steps and gives them to Platform::WalkFrames, which draws them through NextStep. WalkEvents
 * turns the platform's events into calls of the walker's Report methods, and these format lines
 * for the current Output. ExceptionHandlerOutput is the Output used for reports: it has its own
 * banners and sends lines to a sink, or to the event log if the sink is empty.
 */
#include "runtime/StackWalk.h"

#include "runtime/Dumps.h"
#include "runtime/Log.h"

#include "platform/CrashReport.h"
#include "platform/ModuleList.h"
#include "platform/ProcessorContext.h"
#include "platform/StackTrace.h"
#include "platform/ThreadIdentity.h"

#include "platform/SystemText.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace norv::callstack
{
namespace
{
// Frames taken of a stack; a deeper stack ends its walk with the "StackWalk64" error line.
constexpr std::size_t MaxFrames = 1024;
// The dynamic symbol tables give the names: the symbol type of every listed module.
constexpr uint32_t ExportedSymbols = 4;
// The error code of a query about a module that is not there.
constexpr int NoModule = 1114;

// N comes from the array itself, so a text that is too long is cut to N - 1 characters and the
// result is still terminated.
template <std::size_t N> void CopyText(char (&out)[N], const char* text)
{
    std::snprintf(out, N, "%s", text != nullptr ? text : "");
}

// Returns a pointer into path, not a copy: "/usr/lib/libm.so" gives "libm.so". The path must not
// be null.
const char* FileNameOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// GCC accepts the attribute in this place only on a declaration, hence the separate one; it lets
// the compiler check the arguments against the format.
std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Formatted(const char* format, ...)
{
    // Text beyond EntryTextSize - 1 characters is cut off.
    char line[EntryTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

// The stack as the walk follows it: each frame returns into the next; a stack as deep as the frames
// taken (or known only by its first frame) cannot be followed to its end.
struct Steps
{
    std::vector<uintptr_t> addresses;
    bool complete = true;
};

// For addresses {A, B}, index 0 gives A returning into B, index 1 gives B returning to 0, and
// index 2 ends the steps. If the stack is not complete, B returns to UINTPTR_MAX instead, so it
// does not look like the outermost frame.
bool NextStep(std::size_t index, Platform::WalkStep& step, void* context)
{
    const auto* steps = static_cast<const Steps*>(context);
    if (index >= steps->addresses.size())
        return false;
    step.programCounter = steps->addresses[index];
    step.frameAddress = 0;
    if (index + 1 < steps->addresses.size())
        step.returnAddress = steps->addresses[index + 1];
    else
        step.returnAddress = steps->complete ? 0 : UINTPTR_MAX;
    return true;
}
} // namespace

// Hands the platform walk's events to the walker's operations.
class WalkEvents : public Platform::FrameVisitor
{
public:
    explicit WalkEvents(StackWalker& walker) : m_walker(walker) {}

    void Describe(Platform::CrashFrame& frame) override
    {
        // Frame takes both the full and the short function name from the text filled in here.
        CopyText(frame.function, Platform::Demangle(frame.symbol).c_str());
    }
    void Frame(Platform::FrameKind kind, const Platform::CrashFrame& frame) override
    {
        // The entry is reused, and a frame without an address or module leaves fields unset, so it
        // is cleared first to keep out the previous frame's names.
        m_entry = CallStackEntry{};
        m_entry.offset = frame.address;
        m_entry.frameAddress = frame.frameAddress;
        if (frame.address != 0)
        {
            CopyText(m_entry.name, frame.symbol);
            CopyText(m_entry.undFullName, frame.function);
            CopyText(m_entry.undName, Platform::NameWithoutParameters(frame.function).c_str());
            CopyText(m_entry.lineFileName, frame.source);
            m_entry.lineNumber = frame.line;
            if (frame.module[0] != '\0')
            {
                CopyText(m_entry.moduleName, FileNameOf(frame.module));
                CopyText(m_entry.loadedImageName, frame.module);
            }
            else if (kind != Platform::FrameKind::Last)
            {
                // The error line comes out ahead of the frame's own line, which then shows an
                // empty module.
                m_walker.ReportError("SymGetModuleInfo64", NoModule, frame.address);
            }
        }
        // The cast needs FrameKind and CallStackEntryType to keep the same numeric values.
        m_walker.ReportFrame(static_cast<CallStackEntryType>(kind), m_entry);
    }
    void Stop(const char* reason, uintptr_t address) override { m_walker.ReportError(reason, 0, address); }
    // The closing banner is written here; WalkStack itself writes only the opening one.
    void End() override { m_walker.m_output->CallStackEnd(); }

private:
    StackWalker& m_walker;
    CallStackEntry m_entry;
};

void Output::ModuleListBegin()
{
    PutLine(">>=========== Module List ============");
}

void Output::ModuleLine(const char* text)
{
    PutLine(("[ModuleList] " + std::string(text)).c_str());
}

void Output::ModuleListEnd()
{
    PutLine("<<=========== Module List ============");
}

void Output::CallStackBegin()
{
    PutLine(">>============ Call Stack ============");
}

void Output::CallStackLine(const char* text)
{
    PutLine(("[CallStack] " + std::string(text)).c_str());
}

void Output::CallStackEnd()
{
    PutLine("<<============ Call Stack ============");
}

// The other Output methods all send their text through here, so this is the one place that decides
// where plain output goes.
void Output::PutLine(const char* text)
{
    std::cout << text << std::endl;
}

const char* SymbolTypeText(uint32_t symbolType)
{
    // The position is the symbol type's value, so the order must not change: 0 gives
    // "-nosymbols-", 4 gives "-exported-", and 9 or more gives an empty text.
    static const char* const texts[] = {"-nosymbols-", "COFF", "CV",  "PDB",    "-exported-",
                                        "-deferred-",  "SYM",  "DIA", "Virtual"};
    return symbolType < std::size(texts) ? texts[symbolType] : "";
}

std::string FormatFrameLine(const CallStackEntry& entry)
{
    // The full path is preferred, with the bare file name as the fallback.
    const char* module = entry.loadedImageName[0] != '\0' ? entry.loadedImageName : entry.moduleName;
    // Takes the most detailed name there is: the full name with parameters, then the short one,
    // then the raw symbol.
    const char* function = entry.undFullName[0] != '\0' ? entry.undFullName
                           : entry.undName[0] != '\0'   ? entry.undName
                                                        : entry.name;
    return Formatted("0x%016" PRIx64 "  0x%016" PRIx64 "  [Module=\"%s\"] [Source=\"%s\":%d] [Func=%s]",
                     entry.offset, entry.frameAddress, module, entry.lineFileName,
                     static_cast<int>(entry.lineNumber), function);
}

// Both arguments are ignored. The default Output prints to standard output.
StackWalker::StackWalker(int /*processId*/, void* /*processHandle*/) : m_output(std::make_shared<Output>()) {}

StackWalker::~StackWalker() = default;

void StackWalker::SetOutput(std::shared_ptr<Output> output)
{
    // A null output brings back the default, so m_output can be used without a check.
    m_output = output != nullptr ? std::move(output) : std::make_shared<Output>();
}

void StackWalker::LoadModules()
{
    m_output->ModuleListBegin();
    // Carries the walker and the count through the callback's void pointer, since the lambda
    // captures nothing.
    struct Listing
    {
        StackWalker* walker;
        std::size_t count;
    } listing{this, 0};
    Platform::ForEachModule(
        [](const Platform::ListedModule& module, void* context)
        {
            auto* list = static_cast<Listing*>(context);
            const uint32_t type = module.symbolCount != 0 ? ExportedSymbols : 0;
            // The names come from the module's own symbol table, so its path also stands as the
            // symbol file.
            list->walker->ReportModule(module.path, FileNameOf(module.path), module.base, module.size,
                                       SymbolTypeText(type), module.path);
            ++list->count;
            return true;
        },
        &listing);
    // An empty listing leaves the flag false, and the next walk tries again.
    m_modulesLoaded = listing.count != 0;
    m_output->ModuleListEnd();
}

// A context takes precedence over threadId, and a threadId of 0 means the calling thread. Returns
// false only when another thread's stack cannot be captured; the module list may have been written
// by then.
bool StackWalker::WalkStack(long threadId, const void* context)
{
    if (!m_modulesLoaded)
        LoadModules();
    Steps steps;
    if (context != nullptr)
    {
        // A saved context cannot be unwound here: its first frame is shown and the walk stops after it.
        steps.addresses.push_back(Platform::RegistersOf(context).pc);
        steps.complete = false;
    }
    else if (threadId == 0 || threadId == Platform::CurrentThreadId())
    {
        steps.addresses = Platform::CaptureStack(0, MaxFrames);
        // A capture that fills the limit counts as cut short: 1023 addresses are complete, 1024
        // are not.
        steps.complete = steps.addresses.size() < MaxFrames;
    }
    else if (!Platform::CaptureThreadStack(threadId, steps.addresses, MaxFrames))
    {
        return false;
    }
    else
    {
        steps.complete = steps.addresses.size() < MaxFrames;
    }
    // Opened only after the capture has succeeded, so a failed one leaves no banner without its
    // end.
    m_output->CallStackBegin();
    WalkEvents events(*this);
    Platform::CrashFrame frame;
    Platform::WalkFrames(&NextStep, &steps, events, frame);
    return true;
}

void StackWalker::ReportModule(const char* imagePath, const char* moduleName, uint64_t base, uint64_t size,
                               const char* symbolType, const char* symbolFile)
{
    m_output->ModuleLine(Formatted("%s:%s (0x%016" PRIX64 "), size: %d, SymType: '%s', PDB: '%s'", imagePath,
                                   moduleName, base, static_cast<int>(size), symbolType, symbolFile)
                             .c_str());
}

void StackWalker::ReportFrame(CallStackEntryType kind, const CallStackEntry& entry)
{
    // The last entry and frames without an address have nothing to show and get no line.
    if (kind == LastEntry || entry.offset == 0)
        return;
    m_output->CallStackLine(FormatFrameLine(entry).c_str());
}

void StackWalker::ReportError(const char* functionName, int errorCode, uint64_t address)
{
    // Uses PutLine directly, so error lines lack the "[CallStack]" tag that frame lines get from
    // Output::CallStackLine.
    m_output->PutLine(
        Formatted("ERROR: %s, GetLastError: %d (Address: %016" PRIX64 ")", functionName, errorCode, address)
            .c_str());
}

} // namespace norv::callstack

namespace vesk
{
ExceptionHandlerOutput::ExceptionHandlerOutput(LineSink sink) : m_sink(std::move(sink)) {}

void ExceptionHandlerOutput::ModuleListBegin()
{
    PutLine("[ModuleList] ------------- Begin -------------");
}

void ExceptionHandlerOutput::ModuleListEnd()
{
    PutLine("[ModuleList] ------------- End ---------------");
}

void ExceptionHandlerOutput::CallStackBegin()
{
    PutLine("[CallStack] ------------- Begin -------------");
    PutLine("[CallStack]            Address:              Frame:");
}

void ExceptionHandlerOutput::CallStackEnd()
{
    PutLine("[CallStack] ------------- End ---------------");
}

void ExceptionHandlerOutput::PutLine(const char* text)
{
    // The text may belong to a temporary string that ends with the call, so a sink that keeps it
    // must copy it.
    if (m_sink)
        m_sink(text);
    else
        libv::EventLogSink(text);
}
} // namespace vesk

namespace libv
{
void EventLogSink(const char* text)
{
    event("%s", text);
}

bool ReportCallStack(long threadId, const void* context, const vesk::ExceptionHandlerOutput::LineSink& sink)
{
    // Held for the whole report so that the lines of two reports do not mix; the sink therefore
    // runs with the lock taken.
    const std::lock_guard lock(DiagnosticsLock());
    norv::callstack::StackWalker walker(static_cast<int>(Platform::ProcessId()), nullptr);
    walker.SetOutput(std::make_shared<vesk::ExceptionHandlerOutput>(sink));
    return walker.WalkStack(threadId, context);
}
} // namespace libv

extern "C"
{
    void ServerStackWalk(const void* context)
    {
        // A null context reports the calling thread's whole stack, any other only its first frame.
        // The result can be dropped, as thread 0 never takes the path that returns false.
        libv::ReportCallStack(0, context, &libv::EventLogSink);
    }

    void DrawCurrentStack()
    {
        libv::ReportCallStack(0, nullptr, &libv::EventLogSink);
    }
}
