#pragma once

// The lines of a crash report and the walk of a call stack, shared by the fatal-signal handler and by
// the program's stack walker, so that both write the same report. Nothing here allocates or locks:
// the handler runs it on the faulting thread.
//
//   <path> (00007F0000000000), size: 4096, type: '-exported-', fileVersion: 0.0.0.0
//   [Address=00005555555551A9][Frame=00007FFFFFFFE000][Module=/opt/gw/kestrin][Source=:0][Func="main"]

#include <cstddef>
#include <cstdint>

namespace Platform
{

// One frame of a walk, cleared before each frame. Texts are cut at their buffer.
struct CrashFrame
{
    uintptr_t address = 0; // the frame's program counter, 0 when unknown
    uintptr_t frameAddress = 0;
    uintptr_t moduleBase = 0;
    uintptr_t symbolStart = 0;
    unsigned line = 0;
    char module[1024] = {};   // loaded image path
    char symbol[1024] = {};   // raw symbol name
    char function[1024] = {}; // the name to show: demangled where that was possible, else the raw one
    char source[1024] = {};   // source file, empty when unknown
};

enum class FrameKind
{
    First = 0,
    Next = 1,
    Last = 2,
};

// One step of a stack as its source yields it.
struct WalkStep
{
    uintptr_t programCounter = 0;
    uintptr_t returnAddress = 0; // 0 for the outermost frame
    uintptr_t frameAddress = 0;
};

// Receives the walk's events, in the order of the stack walk of the debug-help library: the frames, a
// stop (with its reason) or the last frame, and the end.
class FrameVisitor
{
public:
    virtual ~FrameVisitor() = default;
    // Adds what the module list cannot tell (a demangled name, the source line); may be left as it is.
    virtual void Describe(CrashFrame&) {}
    virtual void Frame(FrameKind kind, const CrashFrame& frame) = 0;
    virtual void Stop(const char* reason, uintptr_t address) = 0;
    virtual void End() = 0;
};

// A run of frames whose program counter equals their return address longer than this ends the walk
// (a corrupt, endless stack): 101 such frames are reported, the 102nd stops it.
inline constexpr unsigned MaxRepeatedFrames = 100;

// Walks the steps that `next` yields (false: the stack cannot be followed further) and reports them:
//   every frame as First or Next, described from the loaded modules;
//   a frame whose return address is 0: Last (with that frame), then End;
//   the repeated-frame rule: Stop("StackWalk64-Endless-CallStack!"), End, then Last when any frame was
//   reported; `next` failing: the same with "StackWalk64".
// `frame` is the room for the frame record (4 KiB: a signal handler keeps it out of its small stack).
void WalkFrames(bool (*next)(std::size_t index, WalkStep& step, void* context), void* context,
                FrameVisitor& visitor, CrashFrame& frame);

// Fills the frame's module and raw symbol from the loaded modules (function = the raw symbol, demangled
// for the program's own functions).
void DescribeFrame(CrashFrame& frame);

// The symbol-type text of the module list: "-exported-" for a module with a dynamic symbol table,
// "-nosymbols-" without one.
const char* ModuleSymbolType(bool hasSymbols);

// A module line of the report, without line end; answers its length (cut at the size).
std::size_t FormatModuleLine(const char* path, uintptr_t base, uint64_t size, const char* symbolType,
                             uint64_t fileVersion, char* out, std::size_t capacity);
// A frame line of the report, without line end.
std::size_t FormatFrameLine(const CrashFrame& frame, char* out, std::size_t capacity);

// The lines that frame the parts of the report.
inline constexpr const char* ModuleListBegin = "------------- Module list (begin) ---------------";
inline constexpr const char* ModuleListEnd = "------------- Module list (end) ---------------";
inline constexpr const char* CallStackBegin = "------------- Call stack (begin) ---------------";
inline constexpr const char* CallStackEnd = "-------------- Call stack (end) ----------------";

} // namespace Platform
