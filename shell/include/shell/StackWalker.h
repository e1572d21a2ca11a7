#pragma once
// Walks a call stack and lists the loaded modules, reporting each through a virtual operation that a
// subclass overrides (the base writes its own lines through OnText). On Linux the modules and symbols
// come from the loader's list and the modules' dynamic symbol tables (platform/ModuleList.h), the
// frames from backtrace, source files and lines (and the names of functions that the dynamic symbols
// leave out) from the modules' debug information (platform/SourceLines.h), the names from the C++
// demangler; the walk and its repeated-frame rule are the crash report's own (platform/CrashReport.h).
// No debug-help library is loaded.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Library::Utils
{
// One frame as a stack source yields it.
struct StackFrameAddress
{
    uint64_t programCounter = 0;
    uint64_t returnAddress = 0; // 0 for the outermost frame
    uint64_t frameAddress = 0;
};

class CStackWalker
{
public:
    enum CallstackEntryType
    {
        FirstEntry = 0,
        NextEntry = 1,
        LastEntry = 2,
    };

    struct CallstackEntry
    {
        uint64_t offset = 0; // the frame's address, 0 when unknown
        uint64_t frameAddress = 0;
        std::string name;
        std::string undName;
        std::string undFullName;
        uint64_t offsetFromSymbol = 0;
        uint64_t offsetFromLine = 0;
        uint32_t lineNumber = 0;
        std::string lineFileName;
        uint32_t symType = 0;
        std::string symTypeString;
        std::string moduleName;
        uint64_t baseOfImage = 0;
        std::string loadedImageName;
    };

    // Bit value 8 of the options asks for file versions (Linux files have none: they read 0).
    // Frames taken of the calling thread's stack; a deeper stack ends its walk with "StackWalk64".
    static constexpr std::size_t MaxFrames = 4096;

    CStackWalker(uint32_t options, int processId);
    virtual ~CStackWalker();
    CStackWalker(const CStackWalker&) = delete;
    CStackWalker& operator=(const CStackWalker&) = delete;

    // Walks the calling thread's stack.
    bool WalkStack();
    // Walks the stack of another thread of the process (its kernel thread id; the calling thread's own
    // id walks the caller); false, after the module list, when the thread cannot be interrupted.
    bool WalkThreadStack(long threadId);
    // Walks the given frames, innermost first (a recorded stack, or a made-up one in tests).
    bool WalkStack(const std::vector<StackFrameAddress>& frames);

    // The symbol-type text of a symbol type number: 0 "-nosymbols-" ... 8 "Virtual", else empty.
    static std::string SymbolTypeText(uint32_t symType);

protected:
    virtual void OnModulesBegin();
    virtual void OnModule(const std::string& imagePath, const std::string& moduleName, uint64_t baseAddress,
                          uint32_t size, const std::string& symType, const std::string& pdbName,
                          uint64_t fileVersion);
    virtual void OnModulesEnd();
    virtual void OnStackBegin();
    virtual void OnStackFrame(CallstackEntryType type, const CallstackEntry& entry);
    virtual void OnStackEnd();
    virtual void OnHelperError(const std::string& text, uint32_t errorCode, uint64_t address);
    virtual void OnText(const std::string& text);

private:
    bool LoadModuleList();

    uint32_t m_options;
    int m_processId;
    bool m_modulesLoaded = false;
};
} // namespace Library::Utils
