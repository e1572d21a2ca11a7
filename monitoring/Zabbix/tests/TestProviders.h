/*
 * Feeds metric requests from plain structs that a test fills in before it builds a provider. The
 * constructor moves the struct into the provider and then calls FileProvider; from there each
 * request picks a GetMetricValue overload by its MetricTag number and gets a copy of a stored
 * field or a fixed zero. The destructor calls Detach, so a provider has to outlive the checks that
 * expect its values.
 */
#pragma once
// Metric providers with values chosen by the test: one in the kernel manager's place (ids 0 to 7, 9,
// 11) and named ones in the portal managers' places (ids 8, 10, 12 to 18).

#include "Kernel/KernelMetrics.h"
#include "Vesk/PortalMetrics.h"

#include <functional>
#include <string>
#include <utility>

namespace zbx_test
{
struct KernelValues
{
    uint32_t status = 0;
    std::string svcName = "KestrinSvc";
    std::string binary = "kestrin";
    std::string config = "/opt/kestrin/kestrin.ini";
    std::string log = "/opt/kestrin/logs/kestrin.log";
    std::string dir = "/opt/kestrin";
    std::string ver = "1.2.3.4";
    // Not summed from the PortalProvider objects: a test with portals of 2 and 5 pipes sets
    // pipesAll to 7 itself.
    uint32_t pipesAll = 3, transAll = 0, dataAll = 3;
    // Called before each answer of the service name, on the agent's thread that makes it (a test holds
    // the answer up there).
    std::function<void()> beforeSvcName;
};

class KernelProvider final : public TS::CKernelMetricProvider
{
public:
    // m_v is filled before the body runs, so the values are in place by the time of FileProvider.
    explicit KernelProvider(KernelValues values) : m_v(std::move(values)) { FileProvider(); }
    // Detach runs here, while m_v and the overrides below still exist; members are destroyed after
    // this body.
    ~KernelProvider() override { Detach(); }

    void GetMetricValue(Zabbix::MetricTag<0>, uint32_t& v) override { v = m_v.status; }
    void GetMetricValue(Zabbix::MetricTag<1>, std::string& v) override
    {
        // Calling an empty std::function throws, and the hook is empty by default.
        if (m_v.beforeSvcName)
            m_v.beforeSvcName();
        v = m_v.svcName;
    }
    void GetMetricValue(Zabbix::MetricTag<2>, std::string& v) override { v = m_v.binary; }
    void GetMetricValue(Zabbix::MetricTag<3>, std::string& v) override { v = m_v.config; }
    void GetMetricValue(Zabbix::MetricTag<4>, std::string& v) override { v = m_v.log; }
    void GetMetricValue(Zabbix::MetricTag<5>, std::string& v) override { v = m_v.dir; }
    void GetMetricValue(Zabbix::MetricTag<6>, std::string& v) override { v = m_v.ver; }
    void GetMetricValue(Zabbix::MetricTag<7>, uint32_t& v) override { v = m_v.pipesAll; }
    void GetMetricValue(Zabbix::MetricTag<9>, uint32_t& v) override { v = m_v.transAll; }
    void GetMetricValue(Zabbix::MetricTag<11>, uint32_t& v) override { v = m_v.dataAll; }

private:
    KernelValues m_v;
};

// Tests fill this by position, as in {"P1", 2, 0, "srv1:7001", "", {}, {}}, so the order of the
// fields matters.
struct PortalValues
{
    std::string name;
    int32_t pipes = 0;
    int32_t connectTime = 0;
    std::string address;
    std::string sources;
    Zabbix::TextSet transClasses;
    Zabbix::TextSet dataClasses;
};

class PortalProvider final : public TS::Vesk::CPortalMetricProvider
{
public:
    explicit PortalProvider(PortalValues values) : m_v(std::move(values)) { FileProvider(); }
    ~PortalProvider() override { Detach(); }

    std::string GetName() const override { return m_v.name; }
    void GetMetricValue(Zabbix::MetricTag<8>, int32_t& v) override { v = m_v.pipes; }
    void GetMetricValue(Zabbix::MetricTag<10>, int32_t& v) override { v = 0; }
    // The same field as id 8: pipes = 5 answers 5 to both.
    void GetMetricValue(Zabbix::MetricTag<12>, int32_t& v) override { v = m_v.pipes; }
    void GetMetricValue(Zabbix::MetricTag<13>, int32_t& v) override { v = m_v.connectTime; }
    void GetMetricValue(Zabbix::MetricTag<14>, int32_t& v) override { v = 0; }
    void GetMetricValue(Zabbix::MetricTag<15>, std::string& v) override { v = m_v.address; }
    void GetMetricValue(Zabbix::MetricTag<16>, std::string& v) override { v = m_v.sources; }
    void GetMetricValue(Zabbix::MetricTag<17>, Zabbix::TextSet& v) override { v = m_v.transClasses; }
    void GetMetricValue(Zabbix::MetricTag<18>, Zabbix::TextSet& v) override { v = m_v.dataClasses; }

private:
    PortalValues m_v;
};
} // namespace zbx_test
