#include "Vesk/PortalCreator.h"

#include "Vesk/DataPortal.h"
#include "Vesk/TransactionPortal.h"

#include <new>

namespace TS::Vesk
{
namespace
{
// The real data portal seen through the manager's interface.
class CDataPortalControl final : public IDataPortal
{
public:
    explicit CDataPortalControl(std::unique_ptr<CDataPortal> portal) : m_portal(std::move(portal)) {}

    bool Connect() override { return m_portal->Connect(); }
    // The data portal's own wait ends on the kernel's stop event and on its thread's end; the manager's
    // stop reaches it through RequestEnd, which ends the thread and a connect under way.
    bool WaitInitDone(Library::Thread::Event&) override { return m_portal->WaitInitDone(); }
    bool IsConnected() const override { return m_portal->IsConnected(); }
    void Stop() override { m_portal->Stop(); }
    void RequestEnd() override { m_portal->RequestEnd(); }
    void SetSenderSleep(uint32_t ms) override { m_portal->SetSenderSleep(ms); }
    uint32_t GetSenderSleep() const override { return m_portal->GetSenderSleep(); }
    std::string GetDestinationText() const override { return m_portal->GetDestinationText(); }
    uint32_t GetPortalKind() const override { return m_portal->GetPortalKind(); }
    Library::Thread::Thread* GetThread() override { return m_portal.get(); }

private:
    std::unique_ptr<CDataPortal> m_portal;
};
} // namespace

std::unique_ptr<IDataPortal> CPortalCreator::CreateDataPortal(CGlobalData* globalData,
                                                              const CPortalSettings& settings,
                                                              uint32_t marketId, uint32_t tradeSessionDate)
{
    std::unique_ptr<CDataPortal> portal(new (std::nothrow)
                                            CDataPortal(globalData, settings, marketId, tradeSessionDate));
    if (!portal)
        return nullptr;
    return std::make_unique<CDataPortalControl>(std::move(portal));
}

std::unique_ptr<CTransactionPortal> CPortalCreator::CreateTransactionPortal(CGlobalData* globalData,
                                                                            const CPortalSettings& settings)
{
    return std::make_unique<CTransactionPortal>(globalData, settings);
}
} // namespace TS::Vesk
