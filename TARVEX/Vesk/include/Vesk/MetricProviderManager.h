#pragma once
// The registry of metric providers that the monitoring agent asks: providers filed under each of their
// ids and, when named, under (name, id) for the ids whose kind combines answers, and the lookup of one
// key ("gw.pipes.cnt" or "gw.pipes.cnt[P]") into one answer text.
//
// Lock order: a key is answered under the registry's shared lock, and the getters take their owners'
// locks (the global data, a portal manager's list of data portals) inside it. Register and Unregister
// take the lock exclusively, so a provider that unregisters (first thing in its destructor) waits until
// no getter of it runs; they must not be called while holding a lock that a getter takes.

#include "Vesk/Metrics.h"

#include <cstdint>
#include <map>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace Zabbix
{
class CZbxMetricProviderManager
{
public:
    static CZbxMetricProviderManager& Instance();

    // While the agent is enabled: files the provider under each of its ids and, when its name is not
    // empty, under (name, id) for every id of kind Min, Max or Sum. A provider is filed once per entry;
    // of two providers of one name the one filed last answers the name.
    void Register(IZbxMetricProvider* provider);
    // Removes the provider from every entry.
    void Unregister(IZbxMetricProvider* provider);

    enum class Outcome : uint8_t
    {
        Answered,
        UnknownKey,  // the key's name is not a registered key text
        NotAnswered, // no provider is filed for it, or none of them answers
    };
    // Answers a key "name" or "name[param]" (SplitMetricKey): with UnknownKey the answer is the warning
    // "Unexpected metric ID [<key>]"; with NotAnswered it is empty (the agent answers
    // "ZBX_NOTSUPPORTED" to both); otherwise the resolver's answer. A key with an empty parameter asks
    // every provider of the name.
    Outcome Answer(const std::string& key, std::string& answer) const;
    // Answer, true when it answered.
    bool GetValue(const std::string& key, std::string& answer) const;

    // The providers filed under an id, in filing order (for tests and the agent's listing).
    std::vector<IZbxMetricProvider*> GetProviders(uint32_t id) const;

private:
    mutable std::shared_mutex m_lock;
    std::map<uint32_t, std::vector<IZbxMetricProvider*>> m_byId;
    // Providers of one name, oldest first; the newest answers, so that a provider made to replace one
    // of the same name (a portal manager made anew) answers at once and keeps answering when the old
    // one goes.
    std::map<std::pair<std::string, uint32_t>, std::vector<IZbxMetricProvider*>> m_byName;
};
} // namespace Zabbix
