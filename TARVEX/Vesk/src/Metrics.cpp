/*
 * Looks up metric names and kinds, holds the monitoring switch and the list separator, and keeps
 * the registry that leads from a key to an id and from an id to its context and resolver. The
 * switch is an atomic settled on first use or by an explicit setting, while the separator and the
 * registry are each guarded by a mutex. List values are gathered either straight into text or in a
 * set that is joined at the end.
 */
#include "Vesk/Metrics.h"

#include "Vesk/MonitoringLogger.h"

#include "Containers/MonitoringSwitch.h"

#include <atomic>

namespace Zabbix
{
namespace
{
// -1 until read or set, then 0 or 1.
std::atomic<int> g_enabled{-1};

// Built on first call, so that it is ready even for static initializers of other files.
std::mutex& SeparatorLock()
{
    static std::mutex lock;
    return lock;
}
std::string& Separator()
{
    static std::string separator = ",";
    return separator;
}
} // namespace

const std::string& GetMetricName(uint32_t id)
{
    // Copied from the table once, so that the returned reference stays valid; the id is the row's
    // index, and one past the end gives the empty string.
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> out;
        for (const Detail::MetricRow& row : Detail::kMetricRows)
            out.emplace_back(row.key);
        return out;
    }();
    static const std::string empty;
    return id < names.size() ? names[id] : empty;
}

uint8_t GetMetricKind(uint32_t id)
{
    return id < Detail::kMetricCount ? Detail::kMetricRows[id].kind : MetricKind::Unknown;
}

bool IsEnabled()
{
    int value = g_enabled.load(std::memory_order_acquire);
    if (value < 0)
    {
        int expected = -1;
        // Several threads may get here, but only the one that replaces -1 installs the sink. If
        // another thread or SetEnabled came first, the exchange fails and the load below takes the
        // value set there.
        const bool resolved = g_enabled.compare_exchange_strong(expected, MonitoringEnabled() ? 1 : 0,
                                                                std::memory_order_acq_rel);
        value = g_enabled.load(std::memory_order_acquire);
        if (resolved)
            InstallMessageListSink();
    }
    return value == 1;
}

void SetEnabled(bool enabled)
{
    g_enabled.store(enabled ? 1 : 0, std::memory_order_release);
    InstallMessageListSink();
}

std::string GetSeparator()
{
    // Returned as a copy made under the lock, since a reference would be read while SetSeparator
    // changes the text.
    const std::lock_guard<std::mutex> guard(SeparatorLock());
    return Separator();
}

void SetSeparator(const std::string& separator)
{
    const std::lock_guard<std::mutex> guard(SeparatorLock());
    Separator() = separator;
}

bool SplitMetricKey(const std::string& key, std::string& name, std::string& parameter)
{
    const std::size_t open = key.find('[');
    if (open == std::string::npos || open + 1 >= key.size())
        return false;
    // For "a[b]c", open is 1 and close is 3: the name is "a", the parameter "b", and what follows
    // the bracket is ignored. On false both outputs are left as they were.
    const std::size_t close = key.find(']', open + 1);
    if (close == std::string::npos)
        return false;
    name = key.substr(0, open);
    parameter = key.substr(open + 1, close - open - 1);
    return true;
}

bool AppendListValue(uint8_t kind, const std::string& value, std::string& answer)
{
    if (kind != MetricKind::Sum)
        return false;
    // Accepted without a separator: "x", "" and "y" give "x,y" with the separator ",".
    if (value.empty())
        return true;
    if (!answer.empty())
        answer += GetSeparator();
    answer += value;
    return true;
}

bool MergeListValue(uint8_t kind, const TextSet& value, TextSet& answer)
{
    if (kind != MetricKind::Sum)
        return false;
    answer.insert(value.begin(), value.end());
    return true;
}

std::string JoinListValue(const TextSet& values)
{
    // Read once, so that one list has the same separator throughout even if it is changed
    // meanwhile.
    const std::string separator = GetSeparator();
    std::string out;
    for (const std::string& value : values)
    {
        if (!out.empty())
            out += separator;
        out += value;
    }
    return out;
}

CMetricResolverRegistry& CMetricResolverRegistry::Instance()
{
    static CMetricResolverRegistry registry;
    return registry;
}

void CMetricResolverRegistry::RegisterEntry(uint32_t id, ContextMaker makeContext, ResolverMaker makeResolver)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    // The first registration of an id stays; a later one returns before its makers run. The makers
    // are called under the lock and must not use the registry.
    if (m_contexts.count(id) != 0)
        return;
    std::unique_ptr<IMetricContext> context = makeContext();
    m_resolvers[id] = makeResolver();
    // The key is read before the context is moved away below. If two ids share a key, the later
    // one is found by it.
    m_ids[context->GetKey()] = id;
    m_contexts[id] = std::move(context);
}

const CMetricResolverBase* CMetricResolverRegistry::FindResolver(uint32_t id) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_resolvers.find(id);
    // The pointer is used after the lock is released; this holds because RegisterEntry does not
    // replace the resolver of a filed id.
    return it == m_resolvers.end() ? nullptr : it->second.get();
}

const IMetricContext* CMetricResolverRegistry::FindContext(uint32_t id) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_contexts.find(id);
    return it == m_contexts.end() ? nullptr : it->second.get();
}

bool CMetricResolverRegistry::FindId(const std::string& key, uint32_t& id) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_ids.find(key);
    if (it == m_ids.end())
        return false;
    id = it->second;
    return true;
}
} // namespace Zabbix
