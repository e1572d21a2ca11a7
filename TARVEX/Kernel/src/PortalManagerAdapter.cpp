/*
 * Forwards the kernel manager's portal interface to an owned Vesk portal manager. Settings passed
 * by reference go on as pointers, and the expected pipe counts are cast to the signed type that
 * the interface uses. The manager pointer is used without a check, so the adapter must be built
 * with a non-null one.
 */
#include "PortalManagerAdapter.h"

#include "Vesk/PortalManager.h"

namespace TS::Kernel
{
CPortalManagerAdapter::CPortalManagerAdapter(std::unique_ptr<Vesk::CPortalManager> manager)
    : m_manager(std::move(manager))
{
}

CPortalManagerAdapter::~CPortalManagerAdapter()
{
    // Must come before m_manager is released, as the running thread belongs to that object.
    m_manager->StopManager();
}

void CPortalManagerAdapter::LoadSettings()
{
    m_manager->LoadSettings();
}

void CPortalManagerAdapter::ReadServerAddress(Library::Ini::CIniFile& settings)
{
    m_manager->ReadServerAddress(&settings);
}

void CPortalManagerAdapter::ReloadSettings(Library::Ini::CIniFile& settings)
{
    m_manager->ReloadSettings(&settings);
}

bool CPortalManagerAdapter::Start(ITradeSessionDateProvider* dateProvider)
{
    return m_manager->Start(dateProvider);
}

// The manager is itself the thread object, so the reference is valid only while this adapter
// lives.
Library::Thread::Thread& CPortalManagerAdapter::GetThread()
{
    return *m_manager;
}

int32_t CPortalManagerAdapter::GetConnectedPipeCount() const
{
    return m_manager->GetConnectedPipeCount();
}

int32_t CPortalManagerAdapter::GetExpectedPipeCount() const
{
    return static_cast<int32_t>(m_manager->GetExpectedPipeCount());
}

int32_t CPortalManagerAdapter::GetExpectedDataPipeCount() const
{
    return static_cast<int32_t>(m_manager->GetExpectedDataPipeCount());
}

int32_t CPortalManagerAdapter::GetExpectedTransPipeCount() const
{
    return static_cast<int32_t>(m_manager->GetExpectedTransPipeCount());
}

bool CPortalManagerAdapter::IsNotStarted() const
{
    return !m_manager->HasStartedPortals();
}
} // namespace TS::Kernel
