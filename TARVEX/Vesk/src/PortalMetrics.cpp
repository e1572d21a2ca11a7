// The portal manager's answers to the monitoring agent.

#include "Vesk/PortalManager.h"

#include "Containers/Class.h"
#include "Containers/ContainerNames.h"
#include "Containers/GlobalData.h"
#include "Containers/KeyedContainers.h"

namespace TS::Vesk
{
namespace
{
// The codes of the classes of the Classes container that pass the filter (and, with `tradable`, hold a
// transaction description); the caller holds the global-data lock.
void CollectClasses(const CGlobalData& globalData, const Library::Utils::CFilter<std::string>& filter,
                    bool tradable, Zabbix::TextSet& codes)
{
    // A missing Classes container is no error here: the set stays as the caller passed it.
    const CContainer* classes = globalData.FindContainer(ContainerNames::Classes);
    if (classes == nullptr)
        return;
    for (const CContainer::CElement* element = classes->GetHead(); element != nullptr;
         element = element->GetNext())
    {
        const CClass* cls = CClassContainer::RecordOf(element);
        // With `tradable` set, a class that has no transaction description is left out; elements
        // without a class record are skipped either way.
        if (cls == nullptr || (tradable && cls->GetTransactions().GetCount() == 0))
            continue;
        const std::string code = cls->GetKey();
        // The code goes into whatever the set already holds, since nothing here clears it first.
        if (filter.Matches(code))
            codes.insert(code);
    }
}
} // namespace

void CPortalManager::GetMetricValue(Zabbix::MetricTag<8>, int32_t& value)
{
    // A relaxed load is enough, because the counter is reported on its own and no other data is
    // read on the strength of it.
    value = m_connectedDataPortals.load(std::memory_order_relaxed);
}

void CPortalManager::GetMetricValue(Zabbix::MetricTag<10>, int32_t& value)
{
    value = 0;
}

void CPortalManager::GetMetricValue(Zabbix::MetricTag<12>, int32_t& value)
{
    value = m_connectedDataPortals.load(std::memory_order_relaxed);
}

void CPortalManager::GetMetricValue(Zabbix::MetricTag<13>, int32_t& value)
{
    // The connect tick is an atomic read without a lock, so this answer does not wait for a portal
    // that is connecting.
    value = SecondsSinceTick(m_dataConnectTick.load(std::memory_order_relaxed), m_clock.ticks());
}

void CPortalManager::GetMetricValue(Zabbix::MetricTag<14>, int32_t& value)
{
    value = SecondsSinceTick(m_transConnectTick.load(std::memory_order_relaxed), m_clock.ticks());
}

void CPortalManager::GetMetricValue(Zabbix::MetricTag<15>, std::string& value)
{
    // Address and port are read under one hold of the global-data lock, so the text is not put
    // together from an old address and a new port.
    const Library::Thread::Lock guard(*m_globalData);
    value = m_serverAddress + ":" + std::to_string(m_port);
}

void CPortalManager::GetMetricValue(Zabbix::MetricTag<16>, std::string& value)
{
    // Only the separator's first character is used, and it goes between entries, not after the
    // last one; with an empty separator the texts run together.
    const std::string separator = Zabbix::GetSeparator();
    value.clear();
    // The portal list has its own mutex, which must be held for the whole walk because the loop
    // uses both the vector's size and its elements.
    const std::lock_guard<std::mutex> guard(m_portalsLock);
    for (std::size_t i = 0; i < m_dataPortals.size(); ++i)
    {
        if (i != 0 && !separator.empty())
            value += separator.front();
        value += m_dataPortals[i]->GetDestinationText();
    }
}

void CPortalManager::GetMetricValue(Zabbix::MetricTag<18>, Zabbix::TextSet& value)
{
    // CollectClasses walks the container without locking, so the lock has to be taken here and
    // kept until it returns.
    const Library::Thread::Lock guard(*m_globalData);
    CollectClasses(*m_globalData, m_classFilter, false, value);
}

void CPortalManager::GetMetricValue(Zabbix::MetricTag<17>, Zabbix::TextSet& value)
{
    const Library::Thread::Lock guard(*m_globalData);
    CollectClasses(*m_globalData, m_classFilter, true, value);
}
} // namespace TS::Vesk
