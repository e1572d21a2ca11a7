// The kestrin program: the gateway's entry point. It joins the shell with the product's parts: the
// gate's object factory, the monitoring statistics and the monitoring agent.

#include "Loaders/FileLoaders.h"
#include "shell/Program.h"

#include "Kestrin/KestrinCreator.h"
#include "Loaders/FileLoaders.h"
#include "Statistics/Statistic.h"
#include "Vesk/Metrics.h"
#include "Zabbix/ZabbixAgent.h"
#include "platform/VersionRecord.h"

#include <memory>

PLATFORM_VERSION_RECORD(KESTRIN_VERSION_MAJOR, KESTRIN_VERSION_MINOR, KESTRIN_VERSION_PATCH,
                        KESTRIN_VERSION_BUILD);

namespace
{
// The gate's factory with the gate's loaders and the statistics module, which the gate, beside
// monitoring, cannot name.
class CProgramCreator : public TS::Kestrin::CKestrinCreator
{
public:
    CProgramCreator() : CKestrinCreator(TS::Kestrin::DefaultFileLoaders()) {}

    std::unique_ptr<TS::IClientStatistic> CreateStatistic(TS::CGlobalData* globalData) override
    {
        return TS::Statistic::CreateStatistic(globalData);
    }
};
} // namespace

int main(int argc, char** argv)
{
    TS::Kernel::ProgramParts parts;
    parts.makeFactory = [] { return std::make_unique<CProgramCreator>(); };
    parts.userCommands = TS::Kestrin::CKestrinCreator::UserCommands();
    parts.agent.init = [] { return Zabbix::Init(); };
    parts.agent.isEnabled = [] { return Zabbix::IsEnabled(); };
    parts.agent.isRunning = [] { return Zabbix::IsRunning(); };
    parts.agent.restart = [] { Zabbix::Restart(); };
    parts.agent.shutdown = [] { Zabbix::Shutdown(); };
    parts.agent.failure = [] { return Zabbix::CZabbixAgent::instance().StartFailure(); };
    return TS::Kernel::RunProgram(argc, argv, parts);
}
