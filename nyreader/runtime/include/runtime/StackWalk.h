#pragma once

// Call-stack reports of the server runtime: a walker that lists the loaded modules and a thread's
// frames, and the outputs that decide where each line goes. On Linux a thread is named by its kernel
// thread id (0: the calling thread); its frames come from the platform's stack capture (another thread
// is interrupted by a signal), its names from the modules' dynamic symbol tables.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace norv::callstack
{

inline constexpr std::size_t EntryTextSize = 1024;

// One frame as ReportFrame receives it; every text is cut at its buffer and cleared before each frame.
struct CallStackEntry
{
    uint64_t offset = 0;       // program counter
    uint64_t frameAddress = 0; // frame address, 0 when unknown
    char name[EntryTextSize] = {};
    char undName[EntryTextSize] = {};
    char undFullName[EntryTextSize] = {};
    char lineFileName[EntryTextSize] = {};
    uint32_t lineNumber = 0;
    char moduleName[EntryTextSize] = {};
    char loadedImageName[EntryTextSize] = {};
};

enum CallStackEntryType
{
    FirstEntry = 0,
    NextEntry = 1,
    LastEntry = 2,
};

// Where the walker's lines go: every operation writes its text through PutLine, which writes to
// standard output.
class Output
{
public:
    virtual ~Output() = default;
    virtual void ModuleListBegin();
    virtual void ModuleLine(const char* text);
    virtual void ModuleListEnd();
    virtual void CallStackBegin();
    virtual void CallStackLine(const char* text);
    virtual void CallStackEnd();
    // Writes the text and a line end to standard output.
    virtual void PutLine(const char* text);
};

// The symbol-type text of a module line for the symbol type number; "" past the known ones.
const char* SymbolTypeText(uint32_t symbolType);

class StackWalker
{
public:
    // Walks this process: the arguments name it as the system's walker is given it.
    StackWalker(int processId, void* processHandle);
    virtual ~StackWalker();
    StackWalker(const StackWalker&) = delete;
    StackWalker& operator=(const StackWalker&) = delete;

    // Replaces the output.
    void SetOutput(std::shared_ptr<Output> output);
    // Lists the modules (once per walker) and walks the thread's frames (0: the calling thread) from the
    // point of the call; with a processor context (a ucontext_t) its program counter is the first frame.
    // False when the walk could not start (the other thread did not answer).
    bool WalkStack(long threadId, const void* context);

protected:
    virtual void ReportModule(const char* imagePath, const char* moduleName, uint64_t base, uint64_t size,
                              const char* symbolType, const char* symbolFile);
    virtual void ReportFrame(CallStackEntryType kind, const CallStackEntry& entry);
    virtual void ReportError(const char* functionName, int errorCode, uint64_t address);

private:
    void LoadModules();
    friend class WalkEvents;

    bool m_modulesLoaded = false;
    std::shared_ptr<Output> m_output;
};

// The frame line of an entry, as the report writes it.
std::string FormatFrameLine(const CallStackEntry& entry);

} // namespace norv::callstack

namespace norv::se
{
// An output that also takes the lines of an exception report.
class Output : public callstack::Output
{
public:
    virtual void ExceptionBegin() {}
    virtual void ExceptionLine(const char* text) { PutLine(text); }
    virtual void ExceptionEnd() {}
};
} // namespace norv::se

namespace vesk
{
// The runtime's output: its own block markers, every line written unchanged to the event log.
class ExceptionHandlerOutput : public norv::se::Output
{
public:
    using LineSink = std::function<void(const char* text)>;
    explicit ExceptionHandlerOutput(LineSink sink);
    void ModuleListBegin() override;
    void ModuleListEnd() override;
    void CallStackBegin() override;
    void CallStackEnd() override;
    // Writes the text as one line through the sink.
    void PutLine(const char* text) override;
    void ExceptionBegin() override {}
    void ExceptionEnd() override {}

private:
    LineSink m_sink;
};
} // namespace vesk

namespace libv
{
// The sink of every report of the library: each line unchanged to the event log.
void EventLogSink(const char* text);
// Under the diagnostics lock, the module list and the stack of the thread (0: the calling thread) with
// the runtime's output and the sink; false when the walk could not start.
bool ReportCallStack(long threadId, const void* context, const vesk::ExceptionHandlerOutput::LineSink& sink);
} // namespace libv

extern "C"
{
    // The module list and the calling thread's stack to the event log; a processor context (a ucontext_t,
    // or null) gives the first frame.
    void ServerStackWalk(const void* context);
    // The module list and the calling thread's stack to the event log.
    void DrawCurrentStack();
}
