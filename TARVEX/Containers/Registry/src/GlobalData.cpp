// The registry's stores by name, their name lists, queues, statistics forwarders, favourites marking,
// file watching, and its construction and destruction.

#include "Containers/GlobalData.h"
#include "Containers/ContainerNames.h"

#include "Containers/ClientStatistic.h"
#include "Containers/ContainerCreator.h"
#include "Containers/Dictionary.h"
#include "Containers/IdentifierPublication.h"
#include "Containers/KernelSettings.h"
#include "Containers/SchedulerOwner.h"
#include "Containers/Security.h"
#include "Containers/SecurityContainer.h"
#include "foundation/Files/BinaryFile.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Thread/ReportAssertion.h"
#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/LastError.h"

#include <cerrno>
#include <utility>

namespace TS
{
namespace
{
// What a data portal sends in full when it starts, in this order.
std::vector<CGlobalData::InitialSendEntry> StandardInitialSendList()
{
    // Securities stands in the list twice with different values, so entries cannot be looked up by
    // name alone.
    return {{ContainerNames::Classes, true, 5},
            {ContainerNames::Securities, true, 1},
            {ContainerNames::Firms, false, 1},
            {ContainerNames::Securities, false, 2}};
}

void ReportError17()
{
    CSyslog::Submit(NewSyslogError(Syslog::Error::StatAndSenderNotInit, g_Syslog), g_Syslog);
}

// One lookup for the maps that own their objects through smart pointers. The result is a plain
// pointer still owned by the map, or null for an unknown name; a lookup adds no entry.
template <typename Map> typename Map::mapped_type::pointer FindIn(const Map& map, const std::string& name)
{
    const auto found = map.find(name);
    return found == map.end() ? nullptr : found->second.get();
}

// Searches backwards from object to name by comparing addresses, so its cost grows with the map.
// The object itself is not touched, and null or an unregistered pointer gives an empty name.
template <typename Map, typename Store> std::string NameIn(const Map& map, const Store* store)
{
    if (store == nullptr)
        return {};
    for (const auto& [name, owned] : map)
        if (owned.get() == store)
            return name;
    return {};
}
} // namespace

// This form opens no log, reads no settings, makes no containers and does not enter itself in the
// process-wide scheduler owner.
CGlobalData::CGlobalData() : m_initialSendList(StandardInitialSendList()) {}

CGlobalData::CGlobalData(std::string settingsPath, std::string transLogPath, std::string dataLogPath,
                         Library::Thread::Event* stopEvent, CContainerCreator* creator, bool noFileWatching,
                         std::vector<std::string> startOptions)
    : m_settingsPath(std::move(settingsPath)), m_transLogPath(std::move(transLogPath)),
      m_dataLogPath(std::move(dataLogPath)), m_noFileWatching(noFileWatching),
      m_startOptions(std::move(startOptions)), m_stopEvent(stopEvent)
{
    OpenDataLog();
    Library::Ini::CIniFile settings(Library::FileUtils::GetFullPath(m_settingsPath));
    // Read ahead of the other settings because the standard containers are created with this
    // value.
    const uint32_t swSleep = ReadRangedSetting(settings, KernelSettings::SWSleep);
    // Without a creator the registry starts with no standard containers, and the rest of the
    // construction goes on as usual.
    if (creator != nullptr)
        RegisterStandardContainers(*creator, swSleep);
    m_initialSendList = StandardInitialSendList();
    ProcessSchedulerOwner().Set(this);
    ReadConstructionSettings(settings);
    // Watching starts last, after the construction settings have been read.
    if (!m_noFileWatching)
        WatchStatisticSettings();
}

CGlobalData::~CGlobalData()
{
    // The process-wide scheduler keeps no pointer to a registry that is gone.
    ProcessSchedulerOwner().Release(this);
    // The watcher first: no settings callback may run while the rest goes.
    m_filesWatcher.reset();
    // The statistics module and the dictionary push into the system queue: they go before it.
    m_statisticView.store(nullptr, std::memory_order_release);
    // The view was set to null just before, so a thread that loads it from now on finds no module.
    // A pointer loaded earlier is not tracked: threads that report statistics must have finished
    // before the registry is destroyed.
    m_statistic.reset();
    m_dictionary.reset();
    // The pending maps hold read scopes on containers: they go before the containers.
    m_pending.ClearAll();
    // Containers go only after the watcher, the statistics module, the dictionary and the pending
    // maps, which may still refer to them.
    ClearContainers();
    ClearQueues();
    m_dataLog.reset();
    m_statisticReload.reset();
}

// The file object is kept even when opening fails, so m_dataLog can be set and yet closed.
// GetTransLog differs: it stores a file only when it is open.
void CGlobalData::OpenDataLog()
{
    using namespace Library::BinaryFile;
    // No path: no data log (a user command leaves the running gateway's log alone).
    if (m_dataLogPath.empty())
        return;
    // Its folder ("logs" beside the program by default) is made when missing.
    m_dataLog = std::make_unique<CFile>(m_dataLogPath, AccessMode::Write, CreationMode::CreateAlways,
                                        ShareMode::Read, false, true);
    if (m_dataLog->IsOpen())
        return;
    // The portals would write to a closed file without a word: say once why there is no data log.
    const std::string reason = Library::Utils::GetLastErrorText();
    CSyslog::Submit(AppendSyslogParam(NewSyslogError(Syslog::Error::CouldNotOpenFile, g_Syslog),
                                      m_dataLogPath + " [" + reason + "]"),
                    g_Syslog);
}

// Opens the transaction log on the first call, and callers arriving meanwhile wait for that
// attempt. An empty path or a failed open also counts as the one attempt: later calls return null
// without trying again or logging again. Only an exception leaving the function would let the next
// call repeat it.
Library::BinaryFile::CFile* CGlobalData::GetTransLog()
{
    using namespace Library::BinaryFile;
    std::call_once(
        m_transLogOnce,
        [this]
        {
            if (m_transLogPath.empty())
                return;
            auto file = std::make_unique<CFile>(m_transLogPath, AccessMode::Write, CreationMode::OpenAlways,
                                                ShareMode::Read, true, true);
            if (file->IsOpen())
            {
                m_transLog = std::move(file);
                return;
            }
            // The error text is taken before the message is built, since further system calls
            // could replace the last error.
            const std::string reason = Library::Utils::GetLastErrorText();
            CSyslog::Submit(AppendSyslogParam(NewSyslogError(Syslog::Error::CouldNotOpenFile, g_Syslog),
                                              m_transLogPath + " [" + reason + "]"),
                            g_Syslog);
        });
    return m_transLog.get();
}

// Creates the standard set and registers each container under its name. The five that are used
// most directly also get a member pointer, found through a table of names and pointers to members,
// so a new shortcut needs only a new row.
void CGlobalData::RegisterStandardContainers(CContainerCreator& creator, uint32_t securitySendInterval)
{
    const std::pair<const char*, CContainer * CGlobalData::*> shortcuts[] = {
        {ContainerNames::Classes, &CGlobalData::m_classes},
        {ContainerNames::Securities, &CGlobalData::m_securities},
        {ContainerNames::Positions, &CGlobalData::m_positions},
        {ContainerNames::Firms, &CGlobalData::m_firms},
        {ContainerNames::TrdAccs, &CGlobalData::m_trdAccs},
    };
    for (CNamedContainer& made : CreateStandardContainers(creator, securitySendInterval))
    {
        // The plain pointer is taken now because a successful registration moves the container out
        // of made.
        CContainer* const container = made.container.get();
        const bool registered = made.tracked
                                    ? RegisterTrackedContainer(made.name, std::move(made.container), true)
                                    : RegisterContainer(made.name, std::move(made.container));
        // A rejected container stays in made and is destroyed with the temporary list, so no
        // shortcut may point to it.
        if (!registered)
            continue;
        for (const auto& [name, shortcut] : shortcuts)
            if (made.name == name)
                this->*shortcut = container;
    }
}

// Virtual operations ---------------------------------------------------------------------------------

bool CGlobalData::QueryFlag1() const
{
    return false;
}

bool CGlobalData::QueryFlag2() const
{
    return false;
}

bool CGlobalData::QueryFlag3() const
{
    return true;
}

void CGlobalData::OnPortalManagerStart(const std::string& /*portalName*/) {}

// Sorts a name into one of two lists, which are added to and not cleared. Stores are checked
// first: since RegisterQueue does not compare with store names, a name used by both a container
// and a queue goes into containers only. An empty or unknown name changes neither list and gives
// false.
bool CGlobalData::ClassifyDataName(const std::string& name, std::vector<std::string>& containers,
                                   std::vector<std::string>& queues)
{
    if (name.empty())
        return false;
    if (IsStoreName(name))
    {
        containers.push_back(name);
        return true;
    }
    if (HasQueue(name))
    {
        queues.push_back(name);
        return true;
    }
    return false;
}

bool CGlobalData::ConfigureDictionary(const std::string& name)
{
    // The publisher is a temporary built for each call, here and in the publishing methods below,
    // so it works with the dictionary, securities container and system queue of that moment. Any
    // of these may be null if it has not been created.
    return CIdentifierPublisher(*this, m_dictionary.get(), m_securities, m_systemQueue)
        .ConfigureDictionary(name);
}

bool CGlobalData::PublishClassIdentifiersAutoStamp(CSecurity* security)
{
    return CIdentifierPublisher(*this, m_dictionary.get(), m_securities, m_systemQueue)
        .PublishClassIdentifiersAutoStamp(security);
}

bool CGlobalData::PublishClassIdentifiers(CSecurity* security, const std::string& stamp)
{
    return CIdentifierPublisher(*this, m_dictionary.get(), m_securities, m_systemQueue)
        .PublishClassIdentifiers(security, stamp);
}

bool CGlobalData::PublishAllIdentifiersAutoStamp()
{
    return CIdentifierPublisher(*this, m_dictionary.get(), m_securities, m_systemQueue)
        .PublishAllIdentifiersAutoStamp();
}

bool CGlobalData::PublishAllIdentifiers(const std::string& stamp)
{
    return CIdentifierPublisher(*this, m_dictionary.get(), m_securities, m_systemQueue)
        .PublishAllIdentifiers(stamp);
}

bool CGlobalData::RepublishAllIdentifiers()
{
    return CIdentifierPublisher(*this, m_dictionary.get(), m_securities, m_systemQueue)
        .RepublishAllIdentifiers();
}

// Marks the listed securities and then tells the observer which ones changed. Unknown codes and
// securities already marked are left out: if one new security is listed twice beside an unknown
// one, the observer gets a single element. It is called even with an empty list, and without an
// observer the result is false although the marks remain.
bool CGlobalData::MarkFavoriteSecurities(const FavoritePairs& securities)
{
    std::vector<CContainer::CElement*> marked;
    for (const auto& [classCode, secCode] : securities)
    {
        // The lock is held for one pair at a time, so other threads can get in during a long list.
        // The container is therefore looked up again for each pair, and the observer is called
        // with this lock released.
        const Library::Thread::Lock guard(*this);
        auto* container = dynamic_cast<CSecurityContainer*>(m_securities);
        if (container == nullptr)
            continue;
        CContainer::CElement* element = container->FindData(classCode, secCode);
        if (MarkFavorite(element))
            marked.push_back(element);
    }
    return m_favoritesObserver != nullptr && m_favoritesObserver->OnFavoritesMarked(marked);
}

// Returns true only when the mark changes from unset to set, which lets callers collect real
// changes. The callers here hold the registry lock, and new ones should too, because the check and
// the change are separate steps.
bool CGlobalData::MarkFavorite(CContainer::CElement* element)
{
    if (element == nullptr || m_securities == nullptr)
        return false;
    auto* security = dynamic_cast<CSecurity*>(element->GetData());
    if (security == nullptr || security->IsFavourite())
        return false;
    security->SetFavourite(true);
    // The flag is set first, so that whoever acts on the change finds the new value.
    m_securities->MarkChanged(element->GetId());
    return true;
}

// Registration and lookups -------------------------------------------------------------------------------

bool CGlobalData::IsStoreName(const std::string& name) const
{
    // All three kinds of store share one set of names; queues are kept apart.
    return HasContainer(name) || HasStorageContainer(name) || HasLowMemoryStorageContainer(name);
}

// Both lists keep the order of registration across the three kinds of store, and the published
// names are a subset of all names.
void CGlobalData::AddStoreName(const std::string& name, bool published)
{
    if (published)
        m_publishedNames.push_back(name);
    m_containerNames.push_back(name);
}

// Takes ownership only on success. The argument is an rvalue reference, so after a refusal the
// caller still holds the container.
bool CGlobalData::RegisterContainer(const std::string& name, std::unique_ptr<CContainer>&& container)
{
    if (!container)
        return false;
    // A name is unique among all three kinds of store.
    if (IsStoreName(name))
    {
        Library::Thread::ReportAssertion("Duplicated container name", __FILE__, __LINE__);
        return false;
    }
    container->SetName(name);
    // Read before the move below, which leaves the local pointer empty.
    const bool published = container->IsPublished();
    m_containers.emplace(name, std::move(container));
    AddStoreName(name, published);
    return true;
}

// With track false this does the same as RegisterContainer. The name is checked here as well,
// although RegisterContainer repeats the check, so that a refused container is handed back without
// its low memory mode switched on.
bool CGlobalData::RegisterTrackedContainer(const std::string& name, std::unique_ptr<CContainer>&& container,
                                           bool track)
{
    if (!container)
        return false;
    if (IsStoreName(name))
    {
        Library::Thread::ReportAssertion("Duplicated container name", __FILE__, __LINE__);
        return false;
    }
    // Has to come before registration, after which the pointer is empty.
    if (track)
        container->SetLowMemory(true);
    return RegisterContainer(name, std::move(container));
}

// Follows the same ownership rule as RegisterContainer, but the storage is not told its name;
// GetStorageContainerName finds it from the map.
bool CGlobalData::RegisterStorageContainer(const std::string& name,
                                           std::unique_ptr<CStorageContainer>&& storage)
{
    if (!storage)
        return false;
    if (IsStoreName(name))
    {
        Library::Thread::ReportAssertion("Duplicated storage container name", __FILE__, __LINE__);
        return false;
    }
    const bool published = storage->IsPublished();
    m_storageContainers.emplace(name, std::move(storage));
    AddStoreName(name, published);
    return true;
}

// The name must be free among plain and storage containers too, not just in its own map.
bool CGlobalData::RegisterLowMemoryStorageContainer(const std::string& name,
                                                    std::unique_ptr<CLowMemoryStorageContainer>&& storage)
{
    if (!storage)
        return false;
    if (IsStoreName(name))
    {
        Library::Thread::ReportAssertion("Duplicated low memory storage container name", __FILE__, __LINE__);
        return false;
    }
    const bool published = storage->IsPublished();
    m_lowMemoryContainers.emplace(name, std::move(storage));
    AddStoreName(name, published);
    return true;
}

bool CGlobalData::RegisterQueue(const std::string& name, std::unique_ptr<CMessageQueue>&& queue)
{
    if (!queue)
        return false;
    // Only other queues are compared, so a queue may carry the name of a store.
    if (HasQueue(name))
    {
        Library::Thread::ReportAssertion("Duplicated queue name", __FILE__, __LINE__);
        return false;
    }
    m_queues.emplace(name, std::move(queue));
    m_queueNames.push_back(name);
    return true;
}

CContainer* CGlobalData::FindContainer(const std::string& name) const
{
    return FindIn(m_containers, name);
}

CStorageContainer* CGlobalData::FindStorageContainer(const std::string& name) const
{
    return FindIn(m_storageContainers, name);
}

CLowMemoryStorageContainer* CGlobalData::FindLowMemoryStorageContainer(const std::string& name) const
{
    return FindIn(m_lowMemoryContainers, name);
}

CMessageQueue* CGlobalData::FindQueue(const std::string& name) const
{
    return FindIn(m_queues, name);
}

std::string CGlobalData::GetContainerName(const CContainer* container) const
{
    return NameIn(m_containers, container);
}

std::string CGlobalData::GetStorageContainerName(const CStorageContainer* storage) const
{
    return NameIn(m_storageContainers, storage);
}

std::string CGlobalData::GetLowMemoryStorageContainerName(const CLowMemoryStorageContainer* storage) const
{
    return NameIn(m_lowMemoryContainers, storage);
}

std::string CGlobalData::GetQueueName(const CMessageQueue* queue) const
{
    return NameIn(m_queues, queue);
}

// Drops all three kinds of store together with their name lists. Pointers handed out by the Find
// methods are invalid afterwards.
void CGlobalData::ClearContainers()
{
    // The shortcuts do not own what they point to and would dangle once m_containers is cleared.
    m_classes = m_securities = m_firms = m_positions = m_trdAccs = nullptr;
    // Pending entries point into the containers: they go first.
    ClearPendingMaps();
    m_containers.clear();
    m_storageContainers.clear();
    m_lowMemoryContainers.clear();
    m_containerNames.clear();
    m_publishedNames.clear();
}

void CGlobalData::ClearQueues()
{
    // Owned by m_queues, so the shortcut is reset before the queue is destroyed. A later
    // CreateMessageQueue can then make a new one.
    m_systemQueue = nullptr;
    m_queues.clear();
    m_queueNames.clear();
}

// Queues, statistics, dictionary ---------------------------------------------------------------------------

void CGlobalData::CreateMessageQueue()
{
    // Repeated calls keep the existing queue.
    if (m_systemQueue != nullptr)
        return;
    auto queue = std::make_unique<CSystemQueue>();
    CSystemQueue* made = queue.get();
    // The map holds queues by their base type, so the typed pointer is kept separately. It is
    // stored only on success: if the name is taken, the new queue is destroyed at the end of this
    // statement and made no longer points to anything.
    if (RegisterQueue(SystemQueueName, std::move(queue)))
        m_systemQueue = made;
}

bool CGlobalData::CreateDictionary()
{
    if (!m_dictionary)
    {
        auto dictionary = std::make_unique<CDictionary>(this);
        // Initialised before it is stored in the member: if Init throws, m_dictionary stays empty
        // and a later call can try again.
        dictionary->Init();
        m_dictionary = std::move(dictionary);
    }
    return m_dictionary != nullptr;
}

// Installs the statistics module once. A second module is refused and destroyed with the argument,
// while the first stays in use.
bool CGlobalData::SetStatistic(std::unique_ptr<IClientStatistic> statistic)
{
    if (m_statistic)
        return false;
    if (!statistic)
    {
        ReportError17();
        return false;
    }
    m_statistic = std::move(statistic);
    // The view is a plain pointer beside the owning one. The release order makes the finished
    // module visible to a thread that reads the pointer with acquire order.
    m_statisticView.store(m_statistic.get(), std::memory_order_release);
    if (m_statistic->Start())
        return true;
    ReportError17();
    return false;
}

// Like the two forwarders below, passes the event on only if there is a module with a send timeout
// above zero; a timeout of 0 turns forwarding off. The pointer is fetched once, so the check and
// the call use the same module.
void CGlobalData::StatOnTransIn(uint16_t transactionType, uint32_t transactionNumber)
{
    if (IClientStatistic* statistic = GetStatistic(); statistic != nullptr && statistic->GetSendTimeOut() > 0)
        statistic->OnTransIn(transactionType, transactionNumber);
}

void CGlobalData::StatOnReplyOut(uint32_t transactionNumber, bool success)
{
    if (IClientStatistic* statistic = GetStatistic(); statistic != nullptr && statistic->GetSendTimeOut() > 0)
        statistic->OnReplyOut(transactionNumber, success);
}

void CGlobalData::StatOnOrderOut(uint64_t orderKey)
{
    if (IClientStatistic* statistic = GetStatistic(); statistic != nullptr && statistic->GetSendTimeOut() > 0)
        statistic->OnOrderOut(orderKey);
}

// Favourites ------------------------------------------------------------------------------------------------

bool CGlobalData::InitFavorites()
{
    try
    {
        // Data is loaded only after Init succeeds. A standard exception from either step is logged
        // and becomes false, so the caller handles one kind of failure.
        return m_favorites.Init(this) && m_favorites.LoadData();
    }
    catch (const std::exception& error)
    {
        CSyslog::Submit(AppendSyslogParam(
                            AppendSyslogParam(NewSyslogError(Syslog::Error::GeneralExceptionCaught, g_Syslog),
                                              "CGlobalData::InitFavorites"),
                            error.what()),
                        g_Syslog);
        return false;
    }
}

void CGlobalData::AddFavorite(const std::string& classCode, const std::string& secCode)
{
    // AddFavoriteByCodes and AddFavoriteSecurity arrive here already holding this lock, so it must
    // be one that the same thread can take again.
    const Library::Thread::Lock guard(*this);
    if (m_favorites.IsEnabled())
        m_favorites.AddFavoriteAndSave(classCode, secCode);
}

CSecurityContainer* CGlobalData::GetSecurityContainer()
{
    return dynamic_cast<CSecurityContainer*>(m_securities);
}

// Saves the pair as a favourite and marks the security. False does not always mean that nothing
// was saved: for a security already marked, AddFavorite still runs and MarkFavorite then reports
// no change.
bool CGlobalData::AddFavoriteByCodes(const std::string& classCode, const std::string& secCode)
{
    const Library::Thread::Lock guard(*this);
    auto* container = dynamic_cast<CSecurityContainer*>(m_securities);
    if (container == nullptr)
        return false;
    CContainer::CElement* element = container->FindData(classCode, secCode);
    // Checked before AddFavorite, so codes without a matching security do not get into the saved
    // favourites.
    if (element == nullptr || dynamic_cast<CSecurity*>(element->GetData()) == nullptr)
        return false;
    AddFavorite(classCode, secCode);
    return MarkFavorite(element);
}

// Marking needs the container element, not just the security, so the list is walked until an
// element holding this very object is found. Comparison is by address: an equal copy is not
// recognised, and for a security outside the container nothing is saved.
bool CGlobalData::AddFavoriteSecurity(CSecurity* security)
{
    if (security == nullptr)
        return false;
    const Library::Thread::Lock guard(*this);
    if (m_securities == nullptr)
        return false;
    for (CContainer::CElement* element = m_securities->GetHead(); element != nullptr;
         element = element->GetNext())
    {
        if (element->GetData() != security)
            continue;
        AddFavorite(security->GetKey(), security->GetSecCode());
        return MarkFavorite(element);
    }
    return false;
}

bool CGlobalData::IsFavorite(const std::string& classCode, const std::string& secCode) const
{
    // While favourites are disabled, no pair counts as a favourite.
    return m_favorites.IsEnabled() && m_favorites.IsFavorite(classCode, secCode);
}

void CGlobalData::SyncFavorites()
{
    const Library::Thread::Lock guard(*this);
    if (m_favorites.IsEnabled())
        m_favorites.SyncWithSecurities();
}

// File watching
// ------------------------------------------------------------------------------------------------

bool CGlobalData::RegisterFileObserver(const std::string& path, const TS::FilesWatcher::UpdaterRef& observer)
{
    // With watching turned off no watcher is made, and false tells the caller that the observer
    // will not be notified.
    if (m_noFileWatching)
        return false;
    if (!m_filesWatcher)
        m_filesWatcher = std::make_unique<TS::FilesWatcher::CFilesModifyWatcher>();
    return m_filesWatcher->AddFile(path, observer);
}

void CGlobalData::UnregisterFileObserver(const std::string& path,
                                         const TS::FilesWatcher::UpdaterRef& observer)
{
    // Without a watcher there is no registration to undo.
    if (m_filesWatcher)
        m_filesWatcher->RemoveFile(path, observer);
}

void CGlobalData::ResetFilesWatcher()
{
    // All registrations go with the watcher. The next RegisterFileObserver makes a new one, to
    // which observers must be added again.
    m_filesWatcher.reset();
}

// Run state
// ---------------------------------------------------------------------------------------------------

uint32_t CGlobalData::GetShiftedDate() const
{
    uint32_t date = 0;
    uint32_t time = 0;
    Library::Utils::CurrentDateTimeInts(date, time);
    uint32_t shiftedDate = date;
    // The shifted date comes back through the last argument and the returned time is dropped here.
    // With a shift of 7200 seconds at 23:00, this method gives the next day's date and
    // GetShiftedTime gives 01:00.
    Library::Utils::ShiftDateTimeInts(date, time, static_cast<int32_t>(m_timeShiftSeconds), shiftedDate);
    return shiftedDate;
}

uint32_t CGlobalData::GetShiftedTime() const
{
    uint32_t date = 0;
    uint32_t time = 0;
    Library::Utils::CurrentDateTimeInts(date, time);
    uint32_t shiftedDate = date;
    // Here the time is the result and the shifted date is dropped. Each method reads the clock for
    // itself, so a date and a time from two calls around midnight may belong to different days.
    return Library::Utils::ShiftDateTimeInts(date, time, static_cast<int32_t>(m_timeShiftSeconds),
                                             shiftedDate);
}
} // namespace TS
