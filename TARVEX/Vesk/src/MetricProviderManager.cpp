/*
 * Files metric providers and answers text keys from them. A provider is listed under each metric
 * id it reports and, for some kinds, also under its name with that id; a request's key is split,
 * its name turned into an id by the resolver registry, and the providers found go to that id's
 * resolver. One shared mutex guards both maps: filing and removal hold it exclusively, lookups
 * share it. The maps keep plain pointers, so a provider must be detached before it is destroyed.
 */
#include "Vesk/MetricProviderManager.h"

#include "common/LogText.h"

#include <algorithm>

namespace Zabbix
{
void IZbxMetricProvider::Detach()
{
    CZbxMetricProviderManager::Instance().Unregister(this);
}

void Detail::FileProvider(IZbxMetricProvider* provider)
{
    CZbxMetricProviderManager::Instance().Register(provider);
}

CZbxMetricProviderManager& CZbxMetricProviderManager::Instance()
{
    static CZbxMetricProviderManager manager;
    return manager;
}

void CZbxMetricProviderManager::Register(IZbxMetricProvider* provider)
{
    // A provider that comes while monitoring is off is not remembered; it must register again once
    // monitoring is on.
    if (provider == nullptr || !IsEnabled())
        return;
    const std::string name = provider->GetName();
    const std::unique_lock<std::shared_mutex> guard(m_lock);
    // GetMetricIds runs under the exclusive lock, so it must not call back into this manager.
    for (const uint32_t id : provider->GetMetricIds())
    {
        std::vector<IZbxMetricProvider*>& list = m_byId[id];
        if (std::find(list.begin(), list.end(), provider) == list.end())
            list.push_back(provider);
        const uint8_t kind = GetMetricKind(id);
        if (name.empty() || (kind != MetricKind::Min && kind != MetricKind::Max && kind != MetricKind::Sum))
            continue;
        std::vector<IZbxMetricProvider*>& named = m_byName[std::make_pair(name, id)];
        // A repeated registration moves the provider to the end, where Answer takes the newest
        // one; when that one leaves, the one before it answers again.
        std::erase(named, provider);
        named.push_back(provider);
    }
}

void CZbxMetricProviderManager::Unregister(IZbxMetricProvider* provider)
{
    const std::unique_lock<std::shared_mutex> guard(m_lock);
    for (auto it = m_byId.begin(); it != m_byId.end();)
    {
        std::erase(it->second, provider);
        it = it->second.empty() ? m_byId.erase(it) : std::next(it);
    }
    for (auto it = m_byName.begin(); it != m_byName.end();)
    {
        std::erase(it->second, provider);
        // No empty list may stay behind: Answer calls back() on a named list without checking.
        it = it->second.empty() ? m_byName.erase(it) : std::next(it);
    }
}

CZbxMetricProviderManager::Outcome CZbxMetricProviderManager::Answer(const std::string& key,
                                                                     std::string& answer) const
{
    answer.clear();
    std::string name;
    std::string param;
    if (!SplitMetricKey(key, name, param))
        name = key;
    CMetricResolverRegistry& registry = CMetricResolverRegistry::Instance();
    uint32_t id = 0;
    if (!registry.FindId(name, id))
    {
        // The whole key as received, its control bytes escaped: a request cannot add lines to the log.
        answer = "Unexpected metric ID [" + common::EscapeForLog(key) + "]";
        return Outcome::UnknownKey;
    }
    const CMetricResolverBase* resolver = registry.FindResolver(id);
    if (resolver == nullptr)
        return Outcome::NotAnswered;
    // Held until Resolve returns, so Unregister waits while the resolver uses the pointers.
    const std::shared_lock<std::shared_mutex> guard(m_lock);
    std::vector<IZbxMetricProvider*> providers;
    // "a[]" has an empty parameter and asks every provider of the id, just as "a" does.
    if (!param.empty())
    {
        const auto it = m_byName.find(std::make_pair(param, id));
        if (it == m_byName.end())
            return Outcome::NotAnswered;
        providers.push_back(it->second.back());
    }
    else
    {
        const auto it = m_byId.find(id);
        if (it == m_byId.end())
            return Outcome::NotAnswered;
        providers = it->second;
    }
    return resolver->Resolve(providers, answer) ? Outcome::Answered : Outcome::NotAnswered;
}

bool CZbxMetricProviderManager::GetValue(const std::string& key, std::string& answer) const
{
    return Answer(key, answer) == Outcome::Answered;
}

std::vector<IZbxMetricProvider*> CZbxMetricProviderManager::GetProviders(uint32_t id) const
{
    const std::shared_lock<std::shared_mutex> guard(m_lock);
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? std::vector<IZbxMetricProvider*>{} : it->second;
}
} // namespace Zabbix
