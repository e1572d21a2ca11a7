// With the monitoring agent disabled nothing is registered and reports reach the diagnostics log only.

#include "Vesk/MetricProviderManager.h"
#include "Vesk/Metrics.h"
#include "Vesk/MonitoringLogger.h"

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
// Runs the provider and logger code with the agent switched off for the whole program. The
// environment clears the switch and starts log capture before the test body runs; the body then
// makes a provider and a logger and looks for traces of them in the registries.
class AgentDisabled : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Zabbix::SetEnabled(false);
        testsupport::LogCapture::Start();
    }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new AgentDisabled);

class Provider final : public Zabbix::CZbxMetricProvider<8, 19>
{
public:
    // Called from the constructor of the final class, where virtual calls already reach the
    // overrides below; from a base constructor they would not.
    Provider() { FileProvider(); }
    std::string GetName() const override { return "A"; }
    void GetMetricValue(Zabbix::MetricTag<8>, int32_t& value) override { value = 1; }
    void GetMetricValue(Zabbix::MetricTag<19>, std::string& value) override { value = "x"; }
};

TEST(MonitoringDisabled, NothingRegisteredAndReportsOnlyLogged)
{
    const testsupport::LogWatch log;
    const Provider provider;
    EXPECT_TRUE(provider.GetMetricIds().empty());
    EXPECT_TRUE(Zabbix::CZbxMetricProviderManager::Instance().GetProviders(8).empty());
    EXPECT_EQ(Zabbix::CMetricResolverRegistry::Instance().FindResolver(8), nullptr);
    EXPECT_EQ(Zabbix::CMessageProvider<19>::instance(), nullptr);

    const Zabbix::CSysAndZabbixLogger<19> logger;
    logger.Log(AppendSyslogParam(NewSyslogError(Syslog::Error::ErrorFreeText, g_Syslog), "lost link"));
    EXPECT_EQ(testsupport::CountOf(log.Text(), "[ERROR] lost link"), 1);

    std::string answer;
    EXPECT_FALSE(Zabbix::CZbxMetricProviderManager::Instance().GetValue("gw.messages", answer));
    // Looked up after the logger was made and the key was queried, so neither of these may create
    // a resolver for 19 either.
    EXPECT_EQ(Zabbix::CMetricResolverRegistry::Instance().FindResolver(19), nullptr);
}
} // namespace
