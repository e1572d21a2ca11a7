// The registry's containers by name, their name lists and the working parts of its reader services.

#include "Containers/GlobalData.h"

#include "foundation/Thread/ReportAssertion.h"

#include <stdexcept>

namespace TS
{
namespace
{
// Since this is [[noreturn]], a bool member can end with a call to it and needs no return
// statement.
[[noreturn]] void NotBuiltYet(const char* operation)
{
    throw std::logic_error(std::string("CGlobalData::") + operation + " is not built yet");
}

// What a data portal sends in full when it starts, in this order.
std::vector<CGlobalData::InitialSendEntry> StandardInitialSendList()
{
    // "Securities" stands here twice with a different flag and number, so a name alone does not
    // identify an entry.
    return {{"Classes", true, 5}, {"Securities", true, 1}, {"Firms", false, 1}, {"Securities", false, 2}};
}
} // namespace

CGlobalData::CGlobalData() : m_initialSendList(StandardInitialSendList()) {}

CGlobalData::CGlobalData(std::string settingsPath, std::string /*transLogPath*/, std::string dataLogPath,
                         Library::Thread::Event* stopEvent, CContainerCreator* /*creator*/,
                         bool noFileWatching, std::vector<std::string> startOptions)
    : m_settingsPath(std::move(settingsPath)), m_dataLogPath(std::move(dataLogPath)),
      m_noFileWatching(noFileWatching), m_startOptions(std::move(startOptions)), m_stopEvent(stopEvent),
      m_initialSendList(StandardInitialSendList())
{
    NotBuiltYet("CGlobalData (settings, data log and standard containers)");
}

CGlobalData::~CGlobalData() = default;

bool CGlobalData::LoadSettings(Library::Ini::CIniFile* /*settings*/)
{
    NotBuiltYet("LoadSettings");
}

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

bool CGlobalData::ClassifyDataName(const std::string& /*name*/, std::vector<std::string>& /*containers*/,
                                   std::vector<std::string>& /*queues*/)
{
    NotBuiltYet("ClassifyDataName");
}

bool CGlobalData::MarkFavoriteSecurities(
    const std::vector<std::pair<std::string, std::string>>& /*securities*/)
{
    NotBuiltYet("MarkFavoriteSecurities");
}

bool CGlobalData::IsCancelledBySchedule(const COrder& /*order*/) const
{
    NotBuiltYet("IsCancelledBySchedule");
}

// Takes ownership of the container whatever the outcome. A null container is refused silently, a
// name already taken is refused with a report, and neither refusal changes the map or the name
// lists.
bool CGlobalData::RegisterContainer(const std::string& name, std::unique_ptr<CContainer> container)
{
    if (!container)
        return false;
    if (FindContainer(name) != nullptr)
    {
        // The refused container goes with `container` here: nobody else owns it.
        Library::Thread::ReportAssertion("Duplicated container name", __FILE__, __LINE__);
        return false;
    }
    container->SetName(name);
    // Read before the move below, which leaves `container` null.
    const bool published = container->IsPublished();
    m_containers.emplace(name, std::move(container));
    // Published names are a subset of m_containerNames, and both lists keep the order of
    // registration, which the map does not record for them.
    if (published)
        m_publishedNames.push_back(name);
    m_containerNames.push_back(name);
    return true;
}

bool CGlobalData::RegisterTrackedContainer(const std::string& name, std::unique_ptr<CContainer> container,
                                           bool track)
{
    if (!container)
        return false;
    // RegisterContainer makes the same check, but testing here first refuses a duplicate before
    // SetLowMemory touches it, and reports it once.
    if (FindContainer(name) != nullptr)
    {
        Library::Thread::ReportAssertion("Duplicated container name", __FILE__, __LINE__);
        return false;
    }
    // With `track` false the container's own low-memory setting is left as it came. The call has
    // to come before RegisterContainer, which takes the pointer away.
    if (track)
        container->SetLowMemory(true);
    return RegisterContainer(name, std::move(container));
}

// The pointer is borrowed: the registry's unique_ptr stays the owner, so the caller must not
// delete it. An unknown name gives nullptr, which both registration methods use as their test for
// a free name.
CContainer* CGlobalData::FindContainer(const std::string& name) const
{
    const auto found = m_containers.find(name);
    return found == m_containers.end() ? nullptr : found->second.get();
}

// Looks a container up by address, walking the map entry by entry, so its cost grows with the
// number of containers. A null or unregistered container gives an empty string.
std::string CGlobalData::GetContainerName(const CContainer* container) const
{
    if (container == nullptr)
        return {};
    for (const auto& [name, owned] : m_containers)
        if (owned.get() == container)
            return name;
    return {};
}

void CGlobalData::StatOnOrderOut(uint64_t /*order*/)
{
    // No statistics module can be installed yet.
}

bool CGlobalData::HasPendingForReader(uint32_t /*reader*/, CContainer* /*container*/)
{
    return false; // nothing waits yet
}

bool CGlobalData::ProcessPendingElement(uint32_t /*reader*/, const std::string& /*portalName*/,
                                        CContainer* /*container*/, CContainer::CElement* /*element*/)
{
    return false;
}
} // namespace TS
