/*
 * Turns the stack of a thread into readable text on standard error, with a list of the loaded
 * modules before it. Return addresses are captured first and linked into steps, each knowing the
 * address it returns to. The platform's frame walk pulls these steps one by one and sends back
 * events, which an adapter turns into calls of the walker's own operations for frames, errors and
 * the end. The module list is written ahead of a stack until one listing has found a module, and
 * is then not repeated.
 */
#include "shell/StackWalker.h"

#include "platform/CrashReport.h"
#include "platform/ModuleList.h"
#include "platform/SourceLines.h"
#include "platform/StackTrace.h"
#include "platform/ThreadIdentity.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>

namespace Library::Utils
{
namespace
{
// Counts a terminating byte, so a text keeps at most 1023 characters.
constexpr std::size_t LineSize = 1024;
// Module symbols come from the dynamic symbol tables.
constexpr uint32_t ExportedSymbols = 4;

std::string Cut(std::string text)
{
    if (text.size() > LineSize - 1)
        text.resize(LineSize - 1);
    return text;
}

// Sixteen upper-case hexadecimal digits with leading zeros: 4096 becomes 0000000000001000.
std::string Pointer(uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%016" PRIX64, value);
    return text;
}

// The steps of a stack taken as return addresses: each frame returns into the next one; a stack as deep
// as the frames taken is not followed to its end.
std::vector<StackFrameAddress> StepsOf(const std::vector<uintptr_t>& addresses, std::size_t taken)
{
    // For the addresses A, B, C the return addresses are B, C and 0, where 0 says that the stack
    // ends there. The frame address is not known from a capture and stays 0.
    std::vector<StackFrameAddress> frames;
    for (std::size_t i = 0; i < addresses.size(); ++i)
        frames.push_back({addresses[i], i + 1 < addresses.size() ? addresses[i + 1] : 0, 0});
    // As many addresses as were asked for means the stack may go on, so the last step gets the
    // largest address in place of 0. A stack of exactly that depth cannot be told apart and is
    // marked too.
    if (!frames.empty() && addresses.size() == taken)
        frames.back().returnAddress = UINT64_MAX;
    return frames;
}

// "/usr/lib/libm.so" gives "libm.so"; a path without a slash comes back whole.
std::string FileNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

CStackWalker::CStackWalker(uint32_t options, int processId) : m_options(options), m_processId(processId) {}

CStackWalker::~CStackWalker() = default;

// The type is the index into the table: 4 gives "-exported-", and 9 or more gives an empty text.
std::string CStackWalker::SymbolTypeText(uint32_t symType)
{
    static const char* const texts[] = {"-nosymbols-", "COFF", "CV",  "PDB",    "-exported-",
                                        "-deferred-",  "SYM",  "DIA", "Virtual"};
    return symType < std::size(texts) ? texts[symType] : "";
}

bool CStackWalker::LoadModuleList()
{
    if (m_modulesLoaded)
        return true;
    OnModulesBegin();
    // Carries the walker and the count through the untyped context pointer, since the callback
    // captures nothing.
    struct Listing
    {
        CStackWalker* walker;
        std::size_t count;
    } listing{this, 0};
    Platform::ForEachModule(
        [](const Platform::ListedModule& module, void* context)
        {
            auto* list = static_cast<Listing*>(context);
            // The path also stands as the symbol file, and the version is passed as 0, which
            // leaves it out of the printed line.
            list->walker->OnModule(module.path, FileNameOf(module.path), module.base,
                                   static_cast<uint32_t>(module.size),
                                   Platform::ModuleSymbolType(module.symbolCount != 0), module.path, 0);
            ++list->count;
            return true;
        },
        &listing);
    OnModulesEnd();
    // An empty listing does not count as loaded, so the next walk tries again.
    m_modulesLoaded = listing.count != 0;
    return m_modulesLoaded;
}

bool CStackWalker::WalkStack()
{
    // The same limit goes to the capture and to StepsOf, which needs it to recognise a stack that
    // was cut.
    return WalkStack(StepsOf(Platform::CaptureStack(1, MaxFrames), MaxFrames));
}

// The calling thread takes its own stack directly. When another thread's stack cannot be captured,
// the module list is still written, but no call stack follows and the result is false.
bool CStackWalker::WalkThreadStack(long threadId)
{
    if (threadId == static_cast<long>(Platform::CurrentThreadId()))
        return WalkStack();
    std::vector<uintptr_t> addresses;
    if (!Platform::CaptureThreadStack(threadId, addresses, MaxFrames))
    {
        LoadModuleList();
        return false;
    }
    return WalkStack(StepsOf(addresses, MaxFrames));
}

namespace
{
// Hands the platform's walk events to the walker's operations, with the frame record in its own form.
class WalkerEvents : public Platform::FrameVisitor
{
public:
    using Report = std::function<void(CStackWalker::CallstackEntryType, const CStackWalker::CallstackEntry*,
                                      const char* stopReason, uint64_t address)>;
    // The report gets one of three shapes: an entry for a frame, no entry but a reason for a walk
    // that stopped, and neither for the end. WalkStack tells them apart by these null pointers.
    explicit WalkerEvents(Report report) : m_report(std::move(report)) {}

    // The source line and, for a function that the dynamic symbol table does not name, its name from
    // the debug information; then the demangled name.
    void Describe(Platform::CrashFrame& frame) override
    {
        // A return address points after its call: the call's line is the one before it.
        const uintptr_t lookup = m_described++ == 0 ? frame.address : frame.address - 1;
        Platform::SourceLine source;
        if (Platform::LookUpSourceLine(lookup, source))
        {
            Copy(frame.source, source.file);
            frame.line = source.line;
            if (frame.symbol[0] == '\0')
                Copy(frame.symbol, source.function);
        }
        // Comes last because the symbol may have been filled in from the debug information just
        // above.
        Copy(frame.function, Platform::Demangle(frame.symbol));
    }
    // A frame with address 0 carries only its two addresses; OnStackFrame prints nothing for it.
    void Frame(Platform::FrameKind kind, const Platform::CrashFrame& frame) override
    {
        CStackWalker::CallstackEntry entry;
        entry.offset = frame.address;
        entry.frameAddress = frame.frameAddress;
        if (frame.address != 0)
        {
            entry.name = frame.symbol;
            entry.undFullName = frame.function;
            entry.undName = Platform::NameWithoutParameters(entry.undFullName);
            // An address of 0x401050 in a symbol starting at 0x401000 gives 0x50. Without a known
            // start the offset is 0.
            entry.offsetFromSymbol = frame.symbolStart != 0 ? frame.address - frame.symbolStart : 0;
            entry.symType = ExportedSymbols;
            entry.symTypeString = CStackWalker::SymbolTypeText(ExportedSymbols);
            entry.loadedImageName = frame.module;
            entry.moduleName = FileNameOf(entry.loadedImageName);
            entry.baseOfImage = frame.moduleBase;
            entry.lineFileName = frame.source;
            entry.lineNumber = frame.line;
        }
        // The kind is converted by number, so the platform's enumeration and CallstackEntryType
        // must keep matching values.
        m_report(static_cast<CStackWalker::CallstackEntryType>(kind), &entry, nullptr, 0);
    }
    void Stop(const char* reason, uintptr_t address) override
    {
        m_report(CStackWalker::NextEntry, nullptr, reason, address);
    }
    void End() override { m_report(CStackWalker::NextEntry, nullptr, nullptr, 0); }

private:
    template <std::size_t N> static void Copy(char (&to)[N], const std::string& text)
    {
        // One place is kept for the terminator: a buffer of 8 takes "function" as "functio".
        const std::size_t n = std::min(text.size(), N - 1);
        text.copy(to, n);
        to[n] = '\0';
    }

    Report m_report;
    // Counts the frames described, so that only the first is looked up at its own address. Each
    // walk makes a new object and so starts from 0.
    std::size_t m_described = 0;
};
} // namespace

// Returns true even when the walk stopped early; that shows only in the text, through
// OnHelperError.
bool CStackWalker::WalkStack(const std::vector<StackFrameAddress>& frames)
{
    LoadModuleList();
    OnStackBegin();
    WalkerEvents events(
        [this](CallstackEntryType type, const CallstackEntry* entry, const char* stopReason, uint64_t address)
        {
            if (entry != nullptr)
                OnStackFrame(type, *entry);
            else if (stopReason != nullptr)
                OnHelperError(stopReason, 0, address);
            else
                OnStackEnd();
        });
    // One record serves all frames of the walk, and its text buffers lie on the heap, not on the
    // stack.
    auto frame = std::make_unique<Platform::CrashFrame>();
    Platform::WalkFrames(
        [](std::size_t index, Platform::WalkStep& step, void* context)
        {
            const auto& steps = *static_cast<const std::vector<StackFrameAddress>*>(context);
            // Past the last step there is nothing to hand out: with three steps, index 3 ends the
            // supply.
            if (index >= steps.size())
                return false;
            step.programCounter = steps[index].programCounter;
            step.returnAddress = steps[index].returnAddress;
            step.frameAddress = steps[index].frameAddress;
            return true;
        },
        const_cast<std::vector<StackFrameAddress>*>(&frames), events, *frame);
    return true;
}

void CStackWalker::OnModulesBegin()
{
    OnText(">>============ Module List ============");
}

void CStackWalker::OnModule(const std::string& imagePath, const std::string& moduleName, uint64_t baseAddress,
                            uint32_t size, const std::string& symType, const std::string& pdbName,
                            uint64_t fileVersion)
{
    std::string text = imagePath + ":" + moduleName + " (" + Pointer(baseAddress) +
                       "), size: " + std::to_string(size) + ", SymType: '" + symType + "', PDB: '" + pdbName +
                       "'";
    // The version packs four numbers of 16 bits, the highest first: 0x0001000200030004 prints as
    // 1.2.3.4.
    if (fileVersion != 0)
        text += ", fileVersion: " + std::to_string(fileVersion >> 48) + "." +
                std::to_string((fileVersion >> 32) & 0xFFFF) + "." +
                std::to_string((fileVersion >> 16) & 0xFFFF) + "." + std::to_string(fileVersion & 0xFFFF);
    OnText(Cut(text + "\n"));
}

void CStackWalker::OnModulesEnd()
{
    OnText("<<============ Module List ============");
}

void CStackWalker::OnStackBegin()
{
    OnText(">>============ Call Stack ============");
}

void CStackWalker::OnStackFrame(CallstackEntryType type, const CallstackEntry& entry)
{
    if (type == LastEntry || entry.offset == 0)
        return;
    // The fullest name available wins, from the demangled one with parameters down to the raw
    // symbol. The last choice is a temporary, so the whole expression yields one, which the
    // reference keeps alive until the function ends.
    const std::string& name = !entry.undFullName.empty() ? entry.undFullName
                              : !entry.undName.empty()   ? entry.undName
                              : !entry.name.empty()      ? entry.name
                                                         : std::string("(function-name not available)");
    const std::string module = entry.moduleName.empty() ? "(module-name not available)" : entry.moduleName;
    // Without a source file the line gives address and module instead, so the place can still be
    // looked up. With one it reads like "main.cpp (42): run()" and leaves both out.
    if (entry.lineFileName.empty())
        OnText(Cut(Pointer(entry.offset) + " (" + module + "): (filename not available): " + name + "\n"));
    else
        OnText(Cut(entry.lineFileName + " (" + std::to_string(entry.lineNumber) + "): " + name + "\n"));
}

void CStackWalker::OnStackEnd()
{
    OnText("<<============ Call Stack ============");
}

void CStackWalker::OnHelperError(const std::string& text, uint32_t errorCode, uint64_t address)
{
    OnText(Cut("ERROR: " + text + ", GetLastError: " + std::to_string(errorCode) +
               " (Address: " + Pointer(address) + ")\n"));
}

void CStackWalker::OnText(const std::string& text)
{
    // There is no debugger output channel; standard error stands in for it.
    std::cerr << text;
}
} // namespace Library::Utils
