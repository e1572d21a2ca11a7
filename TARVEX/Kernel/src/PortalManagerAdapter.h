#pragma once
// The portal manager of the Vesk runtime as the kernel manager sees it.

#include "Kernel/ManagedPortal.h"

#include <memory>

namespace TS::Vesk
{
class CPortalManager;
}

namespace TS::Kernel
{
class CPortalManagerAdapter final : public IManagedPortal
{
public:
    explicit CPortalManagerAdapter(std::unique_ptr<Vesk::CPortalManager> manager);
    // Stops the portal manager's thread and its data portals, then destroys it.
    ~CPortalManagerAdapter() override;

    void LoadSettings() override;
    void ReadServerAddress(Library::Ini::CIniFile& settings) override;
    void ReloadSettings(Library::Ini::CIniFile& settings) override;
    bool Start(ITradeSessionDateProvider* dateProvider) override;
    Library::Thread::Thread& GetThread() override;
    int32_t GetConnectedPipeCount() const override;
    int32_t GetExpectedPipeCount() const override;
    int32_t GetExpectedDataPipeCount() const override;
    int32_t GetExpectedTransPipeCount() const override;
    bool IsNotStarted() const override;

private:
    std::unique_ptr<Vesk::CPortalManager> m_manager;
};
} // namespace TS::Kernel
