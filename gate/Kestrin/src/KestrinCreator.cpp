/*
 * Makes the gate's own objects for the kernel: the global data, the kernel built on it and the
 * schedule controller. The global data comes first, because the other two are created from it. The
 * command words are kept here too, and decide whether a start is a user command.
 */
#include "Kestrin/KestrinCreator.h"

#include "Kernel/ScheduleControl.h"
#include "Kernel/ScheduleController.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/KestrinTS.h"
#include "NameTables/GlobalConstants.h"
#include "foundation/Utils/StringUtils.h"

#include <algorithm>
#include <new>

namespace TS::Kestrin
{
CKestrinCreator::~CKestrinCreator() = default;

std::unique_ptr<TS::CGlobalData>
CKestrinCreator::CreateGlobalData(const std::string& settingsPath, const std::string& transLogPath,
                                  const std::string& dataLogPath, bool userCommand,
                                  const std::vector<std::string>& startArguments)
{
    // When memory for the object runs out the result is a null pointer, not an exception. The
    // userCommand flag arrives in CKestrinGlobal as noFileWatching, so a user command runs without
    // file watching.
    return std::unique_ptr<TS::CGlobalData>(new (std::nothrow) CKestrinGlobal(
        settingsPath, transLogPath, dataLogPath, GetServiceStopEvent(), userCommand, startArguments));
}

std::unique_ptr<TS::Kernel::CKernelTS> CKestrinCreator::CreateKernel(TS::CGlobalData& globalData)
{
    auto* gateGlobal = dynamic_cast<CKestrinGlobal*>(&globalData);
    // Global data of another type gives no kernel, so the caller must be ready for null here as
    // well.
    if (gateGlobal == nullptr)
        return nullptr;
    return std::unique_ptr<TS::Kernel::CKernelTS>(new (std::nothrow) CKestrinTS(gateGlobal, m_loaders));
}

std::unique_ptr<TS::Kernel::IScheduleController>
CKestrinCreator::CreateScheduleController(TS::CGlobalData& globalData)
{
    return std::make_unique<TS::Schedule::CKestrinSchedule>(&globalData);
}

const std::vector<std::string>& CKestrinCreator::UserCommands()
{
    static const std::vector<std::string> commands = {std::string(TS::CommandWords::Wer),
                                                      std::string(TS::CommandWords::Parse),
                                                      std::string(TS::CommandWords::Update)};
    return commands;
}

bool CKestrinCreator::IsUserCommand(const std::vector<std::string>& arguments)
{
    // One match anywhere among the arguments is enough, and case does not matter; an empty
    // argument list gives false.
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const std::string& argument)
                       {
                           return std::any_of(UserCommands().begin(), UserCommands().end(),
                                              [&](const std::string& command)
                                              { return Library::Utils::EqualsNoCase(argument, command); });
                       });
}
} // namespace TS::Kestrin
