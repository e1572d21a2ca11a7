#pragma once
// The product's object factory: the gate derives from it and makes the global data, the kernel, the
// portal managers and their portal creator, the schedule controller and the statistics poller. The
// kernel manager calls it and owns what it answers.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Library::Thread
{
class Event;
}

namespace TS
{
class CGlobalData;
class CTSManager;
class IClientStatistic;
namespace Kernel
{
class CKernelTS;
class IManagedPortal;
class IScheduleController;
} // namespace Kernel
namespace Vesk
{
class CPortalCreator;
}

class CCreator
{
public:
    CCreator() = default;
    virtual ~CCreator();
    CCreator(const CCreator&) = delete;
    CCreator& operator=(const CCreator&) = delete;

    // The gate's global data over the settings file and the two log files (full paths).
    virtual std::unique_ptr<CGlobalData> CreateGlobalData(const std::string& settingsPath,
                                                          const std::string& transLogPath,
                                                          const std::string& dataLogPath, bool userCommand,
                                                          const std::vector<std::string>& startArguments) = 0;
    // The kernel manager over this factory (the service's start routine calls it).
    virtual std::unique_ptr<CTSManager> CreateTSManager(const std::string& serviceName,
                                                        const std::string& settingsPath, bool userCommand,
                                                        const std::vector<std::string>& startArguments);
    // The gate kernel over the global data; null on failure.
    virtual std::unique_ptr<Kernel::CKernelTS> CreateKernel(CGlobalData& globalData) = 0;
    // One portal manager for the portal; null without global data. The base makes the Vesk one.
    virtual std::unique_ptr<Kernel::IManagedPortal> CreatePortalManager(CGlobalData* globalData,
                                                                        Vesk::CPortalCreator* portalCreator,
                                                                        const std::string& portalName,
                                                                        uint32_t marketId);
    // The portal creator shared by every portal manager; the base makes the Vesk one.
    virtual std::shared_ptr<Vesk::CPortalCreator> CreatePortalCreator();
    // The schedule controller over the global data; may be null.
    virtual std::unique_ptr<Kernel::IScheduleController>
    CreateScheduleController(CGlobalData& globalData) = 0;

    // The statistics poller over the global data; null for a null global data (the base makes none).
    virtual std::unique_ptr<IClientStatistic> CreateStatistic(CGlobalData* globalData);

    // The service's stop event, signalled by the kernel manager for an automatic stop; may be null.
    Library::Thread::Event* GetServiceStopEvent() const { return m_serviceStopEvent; }
    void SetServiceStopEvent(Library::Thread::Event* event) { m_serviceStopEvent = event; }

private:
    Library::Thread::Event* m_serviceStopEvent = nullptr;
};
} // namespace TS
