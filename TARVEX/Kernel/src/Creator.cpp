#include "Kernel/Creator.h"

#include "Kernel/KernelManager.h"

namespace TS
{
CCreator::~CCreator() = default;

std::unique_ptr<CTSManager> CCreator::CreateTSManager(const std::string& serviceName,
                                                      const std::string& settingsPath, bool userCommand,
                                                      const std::vector<std::string>& startArguments)
{
    return std::make_unique<CTSManager>(serviceName, settingsPath, *this, userCommand, startArguments);
}

std::shared_ptr<Vesk::CPortalCreator> CCreator::CreatePortalCreator()
{
    return nullptr;
}
} // namespace TS
