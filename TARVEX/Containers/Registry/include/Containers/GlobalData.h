#pragma once
// The kernel's registry: owns every container, storage container and message queue by unique name,
// keeps the lists of names the data portals walk and the initial send list, holds the kernel-wide
// settings (KernelSettings.cpp), the data log, the statistics module, the dictionary and the file
// watcher, and keeps per reader the records that wait for another record (RecordDependences.cpp). It is
// itself the kernel's big lock (a re-entrant mutex). Lock order: the registry before a container's or a
// queue's lock, never the reverse.
//
// Registration and lookups do not lock: they run at construction and while the gate loads, before the
// portals start; later callers hold the registry's lock themselves.

#include "Containers/Container.h"
#include "Containers/FavoriteInstruments.h"
#include "Containers/FavoritesOwner.h"
#include "Containers/MessageQueue.h"
#include "Containers/RecordDependences.h"
#include "Containers/StorageContainer.h"
#include "foundation/Files/FilesModifyWatcher.h"
#include "foundation/Thread/Mutex.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Library::BinaryFile
{
class CFile;
}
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
class CDictionary;
class COrder;
class CSecurity;
class CSecurityContainer;
class IClientStatistic;
namespace Kernel
{
class CKernelTS;
}

// Whoever knows that an item of a storage container may reach a reader only after a security declares
// it here.
class IDependenceSetter
{
public:
    virtual ~IDependenceSetter() = default;
    // The item waits, for every reader, until the security element has been sent to that reader.
    virtual void SetDependence(CContainer::CElement* security, CStorageContainer* storage,
                               CStorageItem* item) = 0;
};

// Told about the securities that MarkFavoriteSecurities marked.
class IFavoritesObserver
{
public:
    virtual ~IFavoritesObserver() = default;
    virtual bool OnFavoritesMarked(const std::vector<CContainer::CElement*>& elements) = 0;
};

class CGlobalData : public Library::Thread::Mutex, public IDependenceSetter, public IFavoritesOwner
{
public:
    // The kernel's one queue of records sent once to every reader, registered as "SYS".
    class CSystemQueue : public CMessageQueue
    {
    };

    // What a data portal sends in full when it starts: a container, whether before its
    // end-of-initial-data marker, and the send kinds it takes (bits 1, 2, 4, 8).
    struct InitialSendEntry
    {
        std::string container;
        bool beforeEndOfData = false;
        uint16_t kindMask = 0;
        bool operator==(const InitialSendEntry&) const = default;
    };

    // The name of the system queue.
    static constexpr const char* SystemQueueName = "SYS";

    // The empty registry: no containers, no settings read, no data log, no file watching.
    CGlobalData();
    // The kernel's registry as the product's factory makes it: opens the data log (truncated), reads the
    // construction-time settings, creates and registers the five standard containers through the
    // creator, and (unless `noFileWatching`) watches the settings file for the statistics settings.
    CGlobalData(std::string settingsPath, std::string transLogPath, std::string dataLogPath,
                Library::Thread::Event* stopEvent, CContainerCreator* creator, bool noFileWatching,
                std::vector<std::string> startOptions);
    // Stops the file watcher, then destroys containers, queues, the statistics module, the data log and
    // the dictionary, in that order.
    ~CGlobalData() override;

    // Virtual operations ------------------------------------------------------------------------------

    // Reads [ZBX] GateInitTimeout and [Order] CancelOrders; true, also for a null file.
    virtual bool LoadSettings(Library::Ini::CIniFile* settings);
    virtual bool QueryFlag1() const;
    virtual bool QueryFlag2() const;
    virtual bool QueryFlag3() const;
    // A portal manager's thread started (nothing).
    virtual void OnPortalManagerStart(const std::string& portalName);
    // Appends a registered store name to `containers`, else a queue name to `queues`; false for an
    // empty or unregistered name.
    virtual bool ClassifyDataName(const std::string& name, std::vector<std::string>& containers,
                                  std::vector<std::string>& queues);
    // Identifier publication into the dictionary and the system queue; false without a dictionary.
    virtual bool ConfigureDictionary(const std::string& name);
    virtual bool PublishClassIdentifiersAutoStamp(CSecurity* security);
    virtual bool PublishClassIdentifiers(CSecurity* security, const std::string& stamp);
    virtual bool PublishAllIdentifiersAutoStamp();
    virtual bool PublishAllIdentifiers(const std::string& stamp);
    virtual bool RepublishAllIdentifiers();
    // Marks the listed (class code, security code) securities favourite and queues them as changed;
    // the observer's answer for the marked elements, false without an observer.
    bool MarkFavoriteSecurities(const FavoritePairs& securities) override;
    // Whether the schedule cancels the order (KernelSettings.cpp).
    virtual bool IsCancelledBySchedule(const COrder& order) const;

    // Registration and lookups ------------------------------------------------------------------------

    // Takes the container under a unique name (the pointer is emptied): false for a null container or a
    // name already taken ("Duplicated container name" is reported and the refused container left with the
    // caller, neither stored nor destroyed). A published container's name also goes into the published
    // list. The container learns its name.
    bool RegisterContainer(const std::string& name, std::unique_ptr<CContainer>&& container);
    // RegisterContainer, after setting the container's change-tracked flag when `track`.
    bool RegisterTrackedContainer(const std::string& name, std::unique_ptr<CContainer>&& container,
                                  bool track);
    // The same for the other two kinds of store; a name is unique among all three kinds.
    bool RegisterStorageContainer(const std::string& name, std::unique_ptr<CStorageContainer>&& storage);
    bool RegisterLowMemoryStorageContainer(const std::string& name,
                                           std::unique_ptr<CLowMemoryStorageContainer>&& storage);
    // Takes the queue under a unique queue name ("Duplicated queue name" otherwise, the queue left with
    // the caller).
    bool RegisterQueue(const std::string& name, std::unique_ptr<CMessageQueue>&& queue);

    // Exact, case-sensitive lookups; null when the name is not registered.
    CContainer* FindContainer(const std::string& name) const;
    CStorageContainer* FindStorageContainer(const std::string& name) const;
    CLowMemoryStorageContainer* FindLowMemoryStorageContainer(const std::string& name) const;
    CMessageQueue* FindQueue(const std::string& name) const;
    bool HasContainer(const std::string& name) const { return FindContainer(name) != nullptr; }
    bool HasStorageContainer(const std::string& name) const { return FindStorageContainer(name) != nullptr; }
    bool HasLowMemoryStorageContainer(const std::string& name) const
    {
        return FindLowMemoryStorageContainer(name) != nullptr;
    }
    bool HasQueue(const std::string& name) const { return FindQueue(name) != nullptr; }
    // The name a store is registered under; empty for null or an unregistered pointer.
    std::string GetContainerName(const CContainer* container) const;
    std::string GetStorageContainerName(const CStorageContainer* storage) const;
    std::string GetLowMemoryStorageContainerName(const CLowMemoryStorageContainer* storage) const;
    std::string GetQueueName(const CMessageQueue* queue) const;

    // Names of every registered store, of the published ones, and of the queues, in registration order.
    const std::vector<std::string>& GetContainerNames() const { return m_containerNames; }
    const std::vector<std::string>& GetPublishedContainerNames() const { return m_publishedNames; }
    const std::vector<std::string>& GetQueueNames() const { return m_queueNames; }
    const std::vector<InitialSendEntry>& GetInitialSendList() const { return m_initialSendList; }

    // Forgets the five shortcuts and the pending dependences, destroys every store, empties the lists.
    void ClearContainers();
    // Destroys every queue, empties the queue names and forgets the system queue.
    void ClearQueues();
    // Empties the pending dependences of every reader.
    void ClearPendingMaps();

    // The five standard containers (null when the creator made none).
    CContainer* GetClasses() const { return m_classes; }
    CContainer* GetSecurities() const { return m_securities; }
    CContainer* GetFirms() const { return m_firms; }
    CContainer* GetPositions() const { return m_positions; }
    CContainer* GetTrdAccs() const { return m_trdAccs; }

    // Queues, statistics, dictionary --------------------------------------------------------------------

    // Creates the system queue and registers it as "SYS"; later calls do nothing.
    void CreateMessageQueue();
    // The system queue; null before CreateMessageQueue.
    CSystemQueue* GetSystemQueue() const { return m_systemQueue; }
    // Creates the dictionary once; true when a dictionary exists.
    bool CreateDictionary();
    CDictionary* GetDictionary() const { return m_dictionary.get(); }
    // Installs the statistics module once and starts it; false (Error 17) for a null module or a failed
    // start (the module stays installed), false without a message when one is installed already.
    bool SetStatistic(std::unique_ptr<IClientStatistic> statistic);
    IClientStatistic* GetStatistic() const { return m_statisticView.load(std::memory_order_acquire); }
    // Forwarded to the statistics module when one is installed and its send period is above 0.
    void StatOnTransIn(uint16_t transactionType, uint32_t transactionNumber);
    void StatOnReplyOut(uint32_t transactionNumber, bool success);
    void StatOnOrderOut(uint64_t orderKey);

    // Favourites ----------------------------------------------------------------------------------------
    // Favourites are enabled when [Files] FavoriteInstruments names their file.

    // The favourites' Init with this registry and, when that succeeds, their LoadData.
    bool InitFavorites();
    // Adds the pair to the favourites file when favourites are enabled (under the lock).
    void AddFavorite(const std::string& classCode, const std::string& secCode);
    // Finds the security; adds it to the favourites and, when it was not marked yet, marks it and queues
    // it as changed; true only in that last case.
    bool AddFavoriteByCodes(const std::string& classCode, const std::string& secCode);
    // The same for a security of the securities container.
    bool AddFavoriteSecurity(CSecurity* security);
    bool IsFavorite(const std::string& classCode, const std::string& secCode) const;
    void SyncFavorites();
    // Not owned.
    void SetFavoritesObserver(IFavoritesObserver* observer) { m_favoritesObserver = observer; }

    // File watching -------------------------------------------------------------------------------------

    // False with file watching off; otherwise the watcher's AddFile (the watcher made on first use).
    bool RegisterFileObserver(const std::string& path, const TS::FilesWatcher::UpdaterRef& observer) override;
    void UnregisterFileObserver(const std::string& path,
                                const TS::FilesWatcher::UpdaterRef& observer) override;
    // Destroys the file watcher.
    void ResetFilesWatcher();
    bool HasFilesWatcher() const { return m_filesWatcher != nullptr; }

    // Dependences (RecordDependences.cpp) ---------------------------------------------------------------
    // The four Add* variants must be called with the registry's lock held; SetDependence takes it.

    void SetDependence(CContainer::CElement* security, CStorageContainer* storage,
                       CStorageItem* item) override;
    // The element of `target` waits for the element of `awaited`.
    void AddContainerDependence(CContainer* awaited, CContainer* target, CContainer::CElement* element,
                                CContainer::CElement* waiting);
    // The storage item waits for the element of `awaited`.
    void AddStorageDependence(CContainer* awaited, CStorageContainer* storage, CContainer::CElement* element,
                              CStorageItem* item);
    // As AddStorageDependence, only for an element holding a security.
    void AddSecurityStorageDependence(CContainer* awaited, CContainer::CElement* security,
                                      CStorageContainer* storage, CStorageItem* item);
    // The element of `target` waits for the security element.
    void AddSecurityContainerDependence(CContainer::CElement* security, CContainer* target,
                                        CContainer::CElement* waiting);
    // Whether records wait for a record of this container to reach the reader.
    bool HasPendingForReader(uint32_t reader, CContainer* container);
    // Queues for the reader the records that waited for this element (after its sent to the reader);
    // true when entries were released.
    bool ProcessPendingElement(uint32_t reader, const std::string& portalName, CContainer* container,
                               CContainer::CElement* element);
    // Queues a storage item for one reader.
    void QueueStorageItemForReader(CStorageContainer* storage, CStorageItem* item, uint32_t reader);
    // Number of pending entries of all readers.
    uint64_t GetPendingEntryCount() const { return m_pending.GetEntryCount(); }
    // Whether any record waits at all, for any reader; read without the lock
    // (CPendingDependences::MayHaveAny).
    bool MayHavePending() const { return m_pending.MayHaveAny(); }

    // Settings and run state ------------------------------------------------------------------------------

    // The reload of [Statistic] on a change of the settings file (KernelSettings.cpp); true.
    bool ReloadStatisticSettings(const std::string& path);
    uint32_t GetTimeShift() const { return m_timeShift; }
    uint32_t GetTimeShiftSeconds() const { return m_timeShiftSeconds; }
    uint32_t GetFirstShift() const { return m_firstShift; }
    uint32_t GetClassShift() const { return m_classShift; }
    // [ZBX] GateInitTimeout in milliseconds.
    uint32_t GetGateInitTimeout() const { return m_gateInitTimeout.load(std::memory_order_acquire); }
    // The time-in-force values whose orders the schedule cancels.
    std::set<uint16_t> GetCancelOrderValues() const;
    // The current local date (yyyymmdd) and time (hhmmss) moved by the time shift.
    uint32_t GetShiftedDate() const;
    uint32_t GetShiftedTime() const;

    // [Files] SystemInfoFileName as a full path, for the system-information report.
    const std::string& GetSystemInfoFileName() const { return m_systemInfoFileName; }
    const std::string& GetSettingsPath() const override { return m_settingsPath; }
    const std::string& GetSettingsFilePath() const { return m_settingsPath; }
    const std::string& GetTransLogPath() const { return m_transLogPath; }
    const std::string& GetDataLogPath() const { return m_dataLogPath; }
    // The data log; null for the empty registry, not open when it could not be created.
    Library::BinaryFile::CFile* GetDataLog() const { return m_dataLog.get(); }
    // The transaction log, opened for appending on first use (its folder made when missing); null when
    // no path is set or it could not be opened (reported once).
    Library::BinaryFile::CFile* GetTransLog();
    const std::vector<std::string>& GetStartOptions() const override { return m_startOptions; }
    // What the favourites use of their owner.
    Library::Thread::LockObject& GetOwnerLock() override { return *this; }
    CSecurityContainer* GetSecurityContainer() override;
    CFavoriteInstrumentsContainer& GetFavorites() { return m_favorites; }
    bool IsFileWatchingOff() const { return m_noFileWatching; }
    Library::Thread::Event* GetStopEvent() const override { return m_stopEvent; }
    // The kernel's forced stop: 1 once it happened.
    uint32_t GetStopFlag() const { return m_stopFlag.load(std::memory_order_acquire); }
    void RaiseStopFlag() { m_stopFlag.exchange(1, std::memory_order_acq_rel); }
    // The flag itself, for the loops that look at it once per row or record (a relaxed load).
    const std::atomic<uint32_t>& StopFlag() const { return m_stopFlag; }
    bool IsStopRaised() const { return m_stopFlag.load(std::memory_order_relaxed) != 0; }
    // The current kernel object (not owned); the kernel manager sets and clears it.
    Kernel::CKernelTS* GetKernel() const { return m_kernel.load(std::memory_order_acquire); }
    void SetKernel(Kernel::CKernelTS* kernel) { m_kernel.store(kernel, std::memory_order_release); }
    // The running number of incoming transactions: 0 at first, each call adds one and answers it.
    uint32_t NextTransactionNumber()
    {
        return m_transactionCounter.fetch_add(1, std::memory_order_acq_rel) + 1;
    }

    // The pointer handed to every record's IsSendable; no record reads it.
    void* GetRegistryContext() const { return m_registryContext; }
    void SetRegistryContext(void* context) { m_registryContext = context; }

private:
    // Construction steps.
    void OpenDataLog();
    // The creator's standard containers registered in their order, with their shortcuts.
    void RegisterStandardContainers(CContainerCreator& creator, uint32_t securitySendInterval);
    // KernelSettings.cpp: the settings read at construction, and the statistics reload callback.
    void ReadConstructionSettings(Library::Ini::CIniFile& settings);
    void WatchStatisticSettings();
    // Whether `name` is taken by any of the three kinds of store.
    bool IsStoreName(const std::string& name) const;
    void AddStoreName(const std::string& name, bool published);
    // RecordDependences.cpp.
    void DeclareDependence(CContainer& awaited, CContainer::CElement& element, const std::string& name,
                           CContainer* target, CStorageContainer* storage,
                           CPendingDependences::Waiting waiting);
    void ReleaseEntry(uint32_t reader, const CPendingDependences::Entry& entry);
    void ForgetUnregisteredReaders(const CContainer& container, CData* record);
    // Marks the security element favourite and queues it; false when it was marked already.
    bool MarkFavorite(CContainer::CElement* element);

    std::string m_settingsPath;
    std::string m_transLogPath;
    std::string m_dataLogPath;
    std::string m_systemInfoFileName;
    bool m_noFileWatching = true;
    std::vector<std::string> m_startOptions;
    uint32_t m_timeShift = 0;
    uint32_t m_timeShiftSeconds = 0;
    uint32_t m_firstShift = 0;
    uint32_t m_classShift = 0;
    std::unique_ptr<Library::BinaryFile::CFile> m_dataLog;
    std::once_flag m_transLogOnce;
    std::unique_ptr<Library::BinaryFile::CFile> m_transLog;
    std::map<std::string, std::unique_ptr<CContainer>> m_containers;
    std::map<std::string, std::unique_ptr<CMessageQueue>> m_queues;
    std::vector<std::string> m_containerNames;
    std::vector<std::string> m_publishedNames;
    std::vector<std::string> m_queueNames;
    std::map<std::string, std::unique_ptr<CStorageContainer>> m_storageContainers;
    std::map<std::string, std::unique_ptr<CLowMemoryStorageContainer>> m_lowMemoryContainers;
    std::unique_ptr<IClientStatistic> m_statistic;
    // The installed module for the threads that only use it (portals, the settings observer).
    std::atomic<IClientStatistic*> m_statisticView{nullptr};
    std::unique_ptr<CDictionary> m_dictionary;
    CSystemQueue* m_systemQueue = nullptr;
    IFavoritesObserver* m_favoritesObserver = nullptr;
    std::vector<InitialSendEntry> m_initialSendList;
    Library::Thread::Event* m_stopEvent = nullptr;
    std::atomic<uint32_t> m_stopFlag{0};
    std::atomic<Kernel::CKernelTS*> m_kernel{nullptr};
    std::atomic<uint32_t> m_transactionCounter{0};
    // Guards the cancel-order set: LoadSettings writes it while the schedule reads it.
    mutable std::mutex m_cancelOrdersLock;
    std::set<uint16_t> m_cancelOrders;
    CPendingDependences m_pending;
    std::atomic<uint32_t> m_gateInitTimeout{0};
    CContainer* m_classes = nullptr;
    CContainer* m_securities = nullptr;
    CContainer* m_firms = nullptr;
    CContainer* m_positions = nullptr;
    CContainer* m_trdAccs = nullptr;
    std::unique_ptr<TS::FilesWatcher::CFilesModifyWatcher> m_filesWatcher;
    std::shared_ptr<TS::FilesWatcher::Updater> m_statisticReload;
    void* m_registryContext = nullptr;
    // Last, so that it goes first: it stops its saver and ends its file registration with the rest intact.
    mutable CFavoriteInstrumentsContainer m_favorites;
};
} // namespace TS
