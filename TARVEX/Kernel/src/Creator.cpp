#include "Kernel/Creator.h"

#include "Kernel/KernelManager.h"

#include "Containers/ClientStatistic.h"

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

std::unique_ptr<IClientStatistic> CCreator::CreateStatistic(CGlobalData* /*globalData*/)
{
    return nullptr;
}
} // namespace TS
