#pragma once
// A gate whose data portal publishes to the simulator: the simulator with a data ledger on loopback, the
// gate's global data and the gate over a settings file a test writes, and the portal a test connects.
// Torn down portal first, then the gate, its global data and the simulator.

#include "Loaders/FileLoaders.h"
#include "QuickDataPortal.h"

#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/KestrinTS.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/Thread/Event.h"
#include "testsupport/LogCapture.h"
#include "testsupport/ZelLoopback.h"
#include "tsim/DataLedger.h"

#include <gtest/gtest.h>

#include <memory>

namespace gate_test
{
// The gate's file loaders without the exchange's price-range file, which these tests do not write.
inline TS::Kestrin::CFileLoaders LoadersWithoutMsePriceRanges()
{
    TS::Kestrin::CFileLoaders loaders = TS::Kestrin::DefaultFileLoaders();
    loaders.msePriceRanges = [](const TS::Kestrin::CLoaderInputs&) { return true; };
    return loaders;
}

class PublishingFixture : public ::testing::Test
{
protected:
    // Captures the log and starts the simulator with a data ledger; fails the test when it does not listen.
    void StartSimulator()
    {
        testsupport::LogCapture::Start();
        tsim::Options options;
        options.protocol.ledger = tsim::DataLedger::Options{};
        server = zel_loopback::StartSimulator(std::move(options));
        ASSERT_TRUE(server->Listening());
    }
    void TearDown() override
    {
        portal.reset();
        gate.reset();
        global.reset();
        server.reset();
        Library::FileUtils::SetModuleDirectoryOverride("");
    }

    std::unique_ptr<tsim::Server> server;
    Library::Thread::Event stopEvent{false};
    std::unique_ptr<TS::Kestrin::CKestrinGlobal> global;
    std::unique_ptr<TS::Kestrin::CKestrinTS> gate;
    std::unique_ptr<CQuickDataPortal> portal;
};
} // namespace gate_test
