#pragma once
// The kernel's registry: owns every container by unique name, keeps the lists of names the data
// portals walk, holds the registry context handed to records, and is itself the kernel's big lock
// (a re-entrant mutex). Lock order: the registry before a container's lock, never the reverse.
//
// Registration and lookups do not lock: they run at construction and while the gate loads, before the
// portals start; later callers hold the registry's lock themselves.

#include "Containers/Container.h"
#include "foundation/Thread/Mutex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Library::Ini
{
class CIniFile;
}
namespace Library::Thread
{
class Event;
}

namespace TS
{
class CContainerCreator;
class COrder;

class CGlobalData : public Library::Thread::Mutex
{
public:
    // What a data portal sends in full when it starts: a container, whether before its
    // end-of-initial-data marker, and the send kinds it takes (bits 1, 2, 4, 8).
    struct InitialSendEntry
    {
        std::string container;
        bool beforeEndOfData = false;
        uint16_t kindMask = 0;
    };

    // The empty registry: no containers, no settings read, no data log.
    CGlobalData();
    // The kernel's registry as the product's factory makes it.
    CGlobalData(std::string settingsPath, std::string transLogPath, std::string dataLogPath,
                Library::Thread::Event* stopEvent, CContainerCreator* creator, bool noFileWatching,
                std::vector<std::string> startOptions);
    ~CGlobalData() override;

    // Reads the settings that may change on a reload; true, also for a null file.
    virtual bool LoadSettings(Library::Ini::CIniFile* settings);
    virtual bool QueryFlag1() const;
    virtual bool QueryFlag2() const;
    virtual bool QueryFlag3() const;
    // A portal manager's thread started.
    virtual void OnPortalManagerStart(const std::string& portalName);
    // Appends a registered container name to `containers`, else a queue name to `queues`; false for
    // an empty or unregistered name.
    virtual bool ClassifyDataName(const std::string& name, std::vector<std::string>& containers,
                                  std::vector<std::string>& queues);
    // Marks the listed (class code, security code) securities favourite and queues them as changed.
    virtual bool MarkFavoriteSecurities(const std::vector<std::pair<std::string, std::string>>& securities);
    // Whether the schedule cancels the order.
    virtual bool IsCancelledBySchedule(const COrder& order) const;

    // Takes the container under a unique name: false for a null container or a name already taken
    // ("Duplicated container name" is reported and the container destroyed). A published container's
    // name also goes into the published list. The container learns its name.
    bool RegisterContainer(const std::string& name, std::unique_ptr<CContainer> container);
    // RegisterContainer, after setting the container's change-tracked (low-memory) flag when `track`.
    bool RegisterTrackedContainer(const std::string& name, std::unique_ptr<CContainer> container, bool track);
    // The container registered under the name (exact, case-sensitive), or null.
    CContainer* FindContainer(const std::string& name) const;
    bool HasContainer(const std::string& name) const { return FindContainer(name) != nullptr; }
    // The name of a registered container; empty for null or an unregistered pointer.
    std::string GetContainerName(const CContainer* container) const;
    // Names of every registered store, and of the published ones, in registration order.
    const std::vector<std::string>& GetContainerNames() const { return m_containerNames; }
    const std::vector<std::string>& GetPublishedContainerNames() const { return m_publishedNames; }
    const std::vector<InitialSendEntry>& GetInitialSendList() const { return m_initialSendList; }

    // The pointer handed to every record's IsSendable; no record reads it.
    void* GetRegistryContext() const { return m_registryContext; }
    void SetRegistryContext(void* context) { m_registryContext = context; }

    // An outgoing order, for the statistics module when one is installed.
    void StatOnOrderOut(uint64_t order);
    // Whether records wait for a record of this container to reach the reader.
    bool HasPendingForReader(uint32_t reader, CContainer* container);
    // Queues for the reader the records that waited for this element; true when it did.
    bool ProcessPendingElement(uint32_t reader, const std::string& portalName, CContainer* container,
                               CContainer::CElement* element);

    const std::string& GetSettingsPath() const { return m_settingsPath; }
    const std::vector<std::string>& GetStartOptions() const { return m_startOptions; }
    Library::Thread::Event* GetStopEvent() const { return m_stopEvent; }

private:
    std::string m_settingsPath;
    std::string m_dataLogPath;
    bool m_noFileWatching = false;
    std::vector<std::string> m_startOptions;
    Library::Thread::Event* m_stopEvent = nullptr;
    std::map<std::string, std::unique_ptr<CContainer>> m_containers;
    std::vector<std::string> m_containerNames;
    std::vector<std::string> m_publishedNames;
    std::vector<InitialSendEntry> m_initialSendList;
    void* m_registryContext = nullptr;
};
} // namespace TS
