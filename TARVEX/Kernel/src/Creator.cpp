/*
 * Supplies the concrete parts the gateway is assembled from, so that the kernel manager depends on
 * this factory and not on the concrete classes. The manager receives the creator itself and later
 * calls back into it for portal managers and the portal creator.
 */
#include "Kernel/Creator.h"

#include "Kernel/KernelManager.h"

#include "PortalManagerAdapter.h"

#include "Containers/ClientStatistic.h"
#include "Vesk/PortalCreator.h"
#include "Vesk/PortalManager.h"

namespace TS
{
CCreator::~CCreator() = default;

std::unique_ptr<CTSManager> CCreator::CreateTSManager(const std::string& serviceName,
                                                      const std::string& settingsPath, bool userCommand,
                                                      const std::vector<std::string>& startArguments)
{
    return std::make_unique<CTSManager>(serviceName, settingsPath, *this, userCommand, startArguments);
}

std::unique_ptr<Kernel::IManagedPortal> CCreator::CreatePortalManager(CGlobalData* globalData,
                                                                      Vesk::CPortalCreator* portalCreator,
                                                                      const std::string& portalName,
                                                                      uint32_t marketId)
{
    // A null answer makes CTSManager::AddPortal return false, and with it the whole
    // CreatePortalManagers.
    if (globalData == nullptr)
        return nullptr;
    // The adapter takes ownership of the portal manager, so the caller deals only with
    // IManagedPortal.
    return std::make_unique<Kernel::CPortalManagerAdapter>(
        std::make_unique<Vesk::CPortalManager>(globalData, portalCreator, portalName, marketId));
}

std::shared_ptr<Vesk::CPortalCreator> CCreator::CreatePortalCreator()
{
    return std::make_shared<Vesk::CPortalCreator>();
}

std::unique_ptr<IClientStatistic> CCreator::CreateStatistic(CGlobalData* /*globalData*/)
{
    // Null means no poller: InstallStatistic then answers false.
    return nullptr;
}
} // namespace TS
