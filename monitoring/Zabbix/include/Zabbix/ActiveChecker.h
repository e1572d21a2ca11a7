#pragma once
// The agent's client for active checks: a thread that asks the Zabbix server which items to report
// ("active checks"), then reports their values ("agent data"), each item at its own interval, and asks
// for the list again every refresh period. Every exchange is one TCP connection with one framed message
// each way.

#include "Zabbix/ActiveChecksProtocol.h"

#include "foundation/Thread/Nocopy.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Zabbix
{
class CZabbixActiveChecker : private Library::CNocopy
{
public:
    // Keeps the settings and builds the request; starts nothing. `receiveTimeout` (seconds) bounds
    // every connect, send and receive; `refreshPeriod` (seconds) is the time between list requests.
    CZabbixActiveChecker(const std::string& hostName, const std::string& serverAddress, int32_t serverPort,
                         uint32_t receiveTimeout, uint32_t refreshPeriod);
    // Interrupts what the thread waits for (a connect, a receive, a pause) and joins it.
    ~CZabbixActiveChecker() override;

    bool Start();
    bool IsRunning() const;
    // Asks the thread to stop and cuts its current wait short; the destructor joins it.
    void Interrupt();

    struct ScheduledCheck
    {
        std::string key;
        int32_t delay = 0;
        uint64_t lastReport = 0; // milliseconds of the steady clock
    };

    // The new schedule for a refreshed list: a key already scheduled keeps its delay and last report;
    // a new key takes its delay and `now`; keys not in the list are dropped. List order.
    static std::vector<ScheduledCheck> Reschedule(const std::vector<ScheduledCheck>& schedule,
                                                  const std::vector<ActiveCheck>& list, uint64_t now);
    // The keys of the entries due at `now` (delay × 1000 ms, as an unsigned 32-bit number, passed
    // since their last report), whose last report becomes `now`.
    static std::vector<std::string> TakeDue(std::vector<ScheduledCheck>& schedule, uint64_t now);

    struct Implementation;

private:
    std::unique_ptr<Implementation> m_impl;
};
} // namespace Zabbix
