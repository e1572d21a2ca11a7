#include "shell/StackWalker.h"

#include "platform/StackTrace.h"

#include <cinttypes>
#include <cstdio>
#include <iostream>

namespace Library::Utils
{
namespace
{
constexpr std::size_t LineSize = 1024;
// Module symbols come from the dynamic symbol tables.
constexpr uint32_t ExportedSymbols = 4;

std::string Cut(std::string text)
{
    if (text.size() > LineSize - 1)
        text.resize(LineSize - 1);
    return text;
}

std::string Pointer(uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%016" PRIX64, value);
    return text;
}

std::string FileNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

CStackWalker::CStackWalker(uint32_t options, int processId) : m_options(options), m_processId(processId) {}

CStackWalker::~CStackWalker() = default;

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
    const std::vector<Platform::ModuleInfo> modules = Platform::LoadedModules();
    for (const Platform::ModuleInfo& module : modules)
        OnModule(module.path, FileNameOf(module.path), module.base, static_cast<uint32_t>(module.size),
                 SymbolTypeText(ExportedSymbols), module.path, 0);
    OnModulesEnd();
    m_modulesLoaded = !modules.empty();
    return m_modulesLoaded;
}

bool CStackWalker::WalkStack()
{
    const std::vector<uintptr_t> addresses = Platform::CaptureStack(1);
    std::vector<StackFrameAddress> frames;
    for (std::size_t i = 0; i < addresses.size(); ++i)
        frames.push_back({addresses[i], i + 1 < addresses.size() ? addresses[i + 1] : 0, 0});
    return WalkStack(frames);
}

bool CStackWalker::WalkStack(const std::vector<StackFrameAddress>& frames)
{
    LoadModuleList();
    OnStackBegin();
    uint32_t repeated = 0;
    std::size_t reported = 0;
    uint64_t lastCounter = 0;
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        const StackFrameAddress& frame = frames[i];
        if (frame.programCounter == frame.returnAddress)
        {
            if (repeated > MaxRepeatedFrames)
            {
                OnHelperError("StackWalk64-Endless-CallStack!", 0, frame.programCounter);
                OnStackEnd();
                if (reported != 0)
                    OnStackFrame(LastEntry, CallstackEntry{});
                return true;
            }
            ++repeated;
        }
        else
            repeated = 0;
        lastCounter = frame.programCounter;
        CallstackEntry entry;
        entry.offset = frame.programCounter;
        entry.frameAddress = frame.frameAddress;
        if (entry.offset != 0)
        {
            const Platform::FrameSymbol symbol =
                Platform::DescribeAddress(static_cast<uintptr_t>(entry.offset));
            entry.name = Cut(symbol.symbol);
            entry.undName = Cut(symbol.nameOnly);
            entry.undFullName = Cut(symbol.fullName);
            entry.offsetFromSymbol = symbol.offset;
            entry.symType = ExportedSymbols;
            entry.symTypeString = SymbolTypeText(ExportedSymbols);
            entry.loadedImageName = symbol.module;
            entry.moduleName = FileNameOf(symbol.module);
            entry.baseOfImage = symbol.moduleBase;
        }
        OnStackFrame(i == 0 ? FirstEntry : NextEntry, entry);
        ++reported;
        if (frame.returnAddress == 0)
        {
            OnStackFrame(LastEntry, entry);
            OnStackEnd();
            return true;
        }
    }
    OnHelperError("StackWalk64", 0, lastCounter);
    OnStackEnd();
    if (reported != 0)
        OnStackFrame(LastEntry, CallstackEntry{});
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
    const std::string& name = !entry.undFullName.empty() ? entry.undFullName
                              : !entry.undName.empty()   ? entry.undName
                              : !entry.name.empty()      ? entry.name
                                                         : std::string("(function-name not available)");
    const std::string module = entry.moduleName.empty() ? "(module-name not available)" : entry.moduleName;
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
