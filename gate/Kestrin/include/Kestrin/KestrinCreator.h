#pragma once
// The gate's object factory: the kernel runtime makes the gate's global data, the gate kernel object,
// the portal managers (the kernel's own) and the schedule controller through it.

#include "Kernel/Creator.h"
#include "Kestrin/KestrinTS.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TS::Kestrin
{
class CKestrinCreator : public TS::CCreator
{
public:
    // The gate kernel objects it makes run the loaders given (the program's: DefaultFileLoaders).
    explicit CKestrinCreator(CFileLoaders loaders) : m_loaders(std::move(loaders)) {}
    ~CKestrinCreator() override;

    // A CKestrinGlobal over the paths with the factory's stop event; a user command watches no files.
    std::unique_ptr<TS::CGlobalData>
    CreateGlobalData(const std::string& settingsPath, const std::string& transLogPath,
                     const std::string& dataLogPath, bool userCommand,
                     const std::vector<std::string>& startArguments) override;
    // A CKestrinTS over the global data; null when it is not the gate's global data.
    std::unique_ptr<TS::Kernel::CKernelTS> CreateKernel(TS::CGlobalData& globalData) override;
    // The gate's schedule controller, which has no timed actions of its own.
    std::unique_ptr<TS::Kernel::IScheduleController>
    CreateScheduleController(TS::CGlobalData& globalData) override;

    // The arguments that make a start a user command: "wer", "parse" and "update" (the program hands
    // this list to its service).
    static const std::vector<std::string>& UserCommands();
    // True when an argument equals one of the user commands, letter case ignored.
    static bool IsUserCommand(const std::vector<std::string>& arguments);

private:
    CFileLoaders m_loaders;
};
} // namespace TS::Kestrin
