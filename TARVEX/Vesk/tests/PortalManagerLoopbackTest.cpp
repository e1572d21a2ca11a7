// The portal manager with the program's own portal factory: real data portals through the client library
// to the simulator, restarted when the server drops the connection.

#include "PortalLoopback.h"

#include "Vesk/PortalManager.h"

#include "Containers/KeyedContainers.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
class ManagerLoopback : public portal_test::PortalLoopback
{
protected:
    ManagerLoopback() { moreSettings = "reconnect_timeout=0\n"; }
    void SetUp() override
    {
        PortalLoopback::SetUp();
        Register("Classes", std::make_unique<TS::CClassContainer>());
        for (const char* name : {"Securities", "Firms"})
            Register(name, std::make_unique<portal_test::CProbeStore>(true, 0, 0));
    }
};

TEST_F(ManagerLoopback, DroppedConnectionRestartsTheDataPortal)
{
    const testsupport::LogWatch log;
    TS::Vesk::CPortalCreator creator;
    TS::Vesk::CPortalManager manager(registry.get(), &creator, "MAIN", 6);
    ASSERT_NO_FATAL_FAILURE(portal_test::StartOnePortal(manager));

    // A connect that fails on the way is retried by the manager too: take the first session over which
    // records arrive.
    auto live = [this]() -> std::shared_ptr<tsim::Session>
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            std::shared_ptr<tsim::Session> session = server->WaitSession(portal_test::Timeout);
            if (session == nullptr)
                return nullptr;
            tsim::ProtocolPeer* peer = session->Protocol();
            if (peer != nullptr &&
                peer->WaitUntil([](const tsim::ProtocolPeer::State& s) { return !s.records.empty(); },
                                portal_test::Timeout))
                return session;
        }
        return nullptr;
    };
    const std::shared_ptr<tsim::Session> first = live();
    ASSERT_NE(first, nullptr);
    first->Drop();
    const std::shared_ptr<tsim::Session> second = live();
    ASSERT_NE(second, nullptr);
    manager.StopManager();
    EXPECT_FALSE(manager.IsRunning());

    const std::string text = log.Text();
    EXPECT_GE(testsupport::CountOf(text, "Restart data and transaction portals."), 1);
    EXPECT_GE(testsupport::CountOf(text, "Initialize of Data Portal 'MAIN'."), 2);
}
} // namespace
