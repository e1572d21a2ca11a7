/*
 * Walks a call stack through a step function given by the caller, looks up module and symbol names
 * for the addresses, and formats frames and modules as text lines. WalkFrames drives the work: for
 * each accepted step it refills the one frame the caller owns, has DescribeFrame add the names and
 * passes the frame to the visitor. The visitor must copy what it wants to keep, because the next
 * step overwrites that frame.
 */
#include "platform/CrashReport.h"

#include "SafeText.h"
#include "platform/ModuleList.h"
#include "platform/ProgramSymbols.h"

#include <cstring>

namespace Platform
{
namespace
{
using Line = Detail::SafeText<1024>;

template <std::size_t N> void CopyText(char (&to)[N], const char* text)
{
    // Null text gives an empty string, and longer text is cut to N - 1 characters so that the
    // terminator fits.
    std::size_t n = 0;
    for (; text != nullptr && text[n] != '\0' && n + 1 < N; ++n)
        to[n] = text[n];
    to[n] = '\0';
}

std::size_t Deliver(const Line& line, char* out, std::size_t capacity)
{
    if (capacity == 0)
        return 0;
    // One byte is kept for the terminator: a line of 10 characters with capacity 8 delivers 7, and
    // 7 is returned.
    const std::size_t n = line.Size() < capacity ? line.Size() : capacity - 1;
    std::memcpy(out, line.Data(), n);
    out[n] = '\0';
    return n;
}
} // namespace

void DescribeFrame(CrashFrame& frame)
{
    ListedModule module;
    if (frame.address == 0 || !FindModule(frame.address, module))
        return;
    CopyText(frame.module, module.path);
    frame.moduleBase = module.base;
    uintptr_t start = 0;
    // The exported symbols first, then the program's own functions (its full symbol table).
    const char* symbol = DynamicSymbolOf(module, frame.address, start);
    // An exported name fills both symbol and function; only the lookup in the program's own table
    // can set a separate demangled text.
    const char* demangled = symbol;
    if (symbol == nullptr)
        symbol = ProgramSymbolOf(module.path, module.loadBias, frame.address, start, demangled);
    if (symbol != nullptr)
    {
        CopyText(frame.symbol, symbol);
        CopyText(frame.function, demangled);
        frame.symbolStart = start;
    }
}

void WalkFrames(bool (*next)(std::size_t index, WalkStep& step, void* context), void* context,
                FrameVisitor& visitor, CrashFrame& frame)
{
    unsigned repeated = 0;
    std::size_t reported = 0;
    uintptr_t lastCounter = 0;
    const char* reason = "StackWalk64";
    for (std::size_t index = 0;; ++index)
    {
        WalkStep step;
        if (!next(index, step, context))
            break;
        if (step.programCounter == step.returnAddress)
        {
            // The count is tested before it grows, so MaxRepeatedFrames + 1 such steps in a row
            // are still reported, and the next one ends the walk unreported.
            if (repeated > MaxRepeatedFrames)
            {
                reason = "StackWalk64-Endless-CallStack!";
                lastCounter = step.programCounter;
                break;
            }
            ++repeated;
        }
        else
            repeated = 0;
        lastCounter = step.programCounter;
        // Cleared for each step, so a failed lookup cannot leave the names of the previous frame
        // behind.
        frame = CrashFrame{};
        frame.address = step.programCounter;
        frame.frameAddress = step.frameAddress;
        if (frame.address != 0)
        {
            DescribeFrame(frame);
            visitor.Describe(frame);
        }
        visitor.Frame(index == 0 ? FrameKind::First : FrameKind::Next, frame);
        ++reported;
        if (step.returnAddress == 0)
        {
            // A zero return address marks the outermost frame, which is reported a second time as
            // Last; Stop is not called on this path.
            visitor.Frame(FrameKind::Last, frame);
            visitor.End();
            return;
        }
    }
    visitor.Stop(reason, lastCounter);
    visitor.End();
    if (reported != 0)
    {
        // After an early stop, Last carries a blank frame and follows End.
        frame = CrashFrame{};
        visitor.Frame(FrameKind::Last, frame);
    }
}

const char* ModuleSymbolType(bool hasSymbols)
{
    return hasSymbols ? "-exported-" : "-nosymbols-";
}

std::size_t FormatModuleLine(const char* path, uintptr_t base, uint64_t size, const char* symbolType,
                             uint64_t fileVersion, char* out, std::size_t capacity)
{
    Line line;
    line.Add(path).Add(" (").Hex(base, 16).Add("), size: ").Dec(size).Add(", type: '").Add(symbolType);
    // The version packs four 16-bit parts, highest first: 0x0001000200030004 prints as 1.2.3.4.
    line.Add("', fileVersion: ").Dec(fileVersion >> 48).Add(".").Dec((fileVersion >> 32) & 0xFFFF).Add(".");
    line.Dec((fileVersion >> 16) & 0xFFFF).Add(".").Dec(fileVersion & 0xFFFF);
    return Deliver(line, out, capacity);
}

std::size_t FormatFrameLine(const CrashFrame& frame, char* out, std::size_t capacity)
{
    Line line;
    line.Add("[Address=").Hex(frame.address, 16).Add("][Frame=").Hex(frame.frameAddress, 16);
    line.Add("][Module=").Add(frame.module).Add("][Source=").Add(frame.source).Add(":").Dec(frame.line);
    line.Add("][Func=\"").Add(frame.function).Add("\"]");
    return Deliver(line, out, capacity);
}

} // namespace Platform
