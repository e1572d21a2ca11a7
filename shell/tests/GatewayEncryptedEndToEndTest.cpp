// The whole gateway end to end over the crypto-library channel: the real program in its console run on
// the CSV-mode fixture, its connections through the crypto-library provider (chosen by its settings) to
// the simulator (in this process) playing the trading server's side with a key base of its own. The
// simulator drops the first data connection and the gateway connects again and sends everything again.
// A gateway user whose key the server does not know is refused, and the gateway says why.

#include "ProgramRunner.h"
#include "SimulatorLedgers.h"

#include "platform/Program.h"
#include "testsupport/MordalKeyBases.h"
#include "testsupport/ScopedEnvironment.h"
#include "tsim/DataLedger.h"
#include "tsim/MordalServerCrypto.h"
#include "tsim/Tsim.h"
#include "zel/Catalog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace shell_test
{
namespace
{
// Key bases of both sides: the server's (its secret key, the gateway users' public keys) and the
// gateway's (its users' secret keys, the server's public key). "stranger" is a gateway user the server
// does not know.
class KeyBases
{
public:
    KeyBases()
    {
        const testsupport::ScopedEnvironment bits("MORDAL_KEY_BITS", "512");
        testsupport::AddMordalUser("server", ServerSecret(), GatewayPublic());
        testsupport::AddMordalUser("gate", GatewaySecret(), ServerPublic());
        testsupport::AddMordalUser("stranger", GatewaySecret(), "");
    }
    std::string ServerSecret() const { return m_dir / "server-sec.txk"; }
    std::string ServerPublic() const { return m_dir / "server-pub.txk"; }
    std::string GatewaySecret() const { return m_dir / "gate-sec.txk"; }
    std::string GatewayPublic() const { return m_dir / "gate-pub.txk"; }

private:
    testsupport::TempDir m_dir{"mordal-e2e"};
};

// The fixture with the crypto-library provider chosen, the gateway user of [connect], the provider and
// the password store beside the program, and the password in the owner-only store file.
std::map<std::string, std::string> WriteEncryptedFixture(const ProgramFolder& folder, uint16_t port,
                                                         const KeyBases& keys, const std::string& user)
{
    WriteGatewayFixture(folder, port);
    std::string settings = testsupport::ReadFile(folder / "kestrin.ini");
    settings = Replaced(settings, "[CryptoProviders]\ninerto=1\n", "[CryptoProviders]\ninerto=1\nmordal=1\n");
    settings = Replaced(settings, "CipherCryptoProvider=inerto", "CipherCryptoProvider=mordal");
    settings += "\n[mordal]\nmodule=mordal32_pr.dll\n\n[connect]\nuser-name=" + user + "\nauth-name=server\n";
    folder.Dir().Write("kestrin.ini", settings);
    std::filesystem::copy_file(MORDAL32_PR_MODULE, folder / "libmordal32_pr.so");
    std::filesystem::copy_file(RZ_MODULE, folder / "librz.so");
    const std::string store = folder.Dir().Write("rz.store", "connect.user-password=pw\n");
    ::chmod(store.c_str(), 0600);
    // The gateway's crypto library takes its key bases from the environment.
    return {{"SECRING", keys.GatewaySecret()}, {"PUBRING", keys.GatewayPublic()}};
}

tsim::Options EncryptedServer()
{
    tsim::Options options;
    options.protocolTable = _x_mtable;
    options.crypto = tsim::MordalCrypto("server", testsupport::MORDAL_KEY_PASSWORD);
    return options;
}
} // namespace

TEST(GatewayEncryptedEndToEnd, PublishesTheFixtureOverTheChannelAndReconnectsAfterADrop)
{
    const KeyBases keys;
    const testsupport::ScopedMordalKeyBases serverBases(keys.ServerSecret(), keys.ServerPublic());
    tsim::Options options = EncryptedServer();
    options.protocol.ledger = DroppingOnceAfter(40);
    tsim::Server server(options);
    ASSERT_TRUE(server.Listening());

    const ProgramFolder folder;
    // Started in its program folder, as the service unit starts it. With no "mordal.cfg" in use the crypto
    // library keeps its seed beside its own file (here in the build, not beside the program), never in the
    // folder the program was started in.
    Child child(folder, {"debug"}, WriteEncryptedFixture(folder, server.Port(), keys, "gate"), {},
                folder.Dir().Path());
    const std::vector<tsim::DataLedger*> ledgers = MainLedgers(server, 2);
    ASSERT_GE(ledgers.size(), 2u) << testsupport::ReadFile(folder / "gateway.log");
    EXPECT_TRUE(ledgers[0]->Snapshot().dropped);
    ASSERT_TRUE(ledgers[1]->WaitUntil([](const tsim::DataLedger::State& s)
                                      { return s.toEndOfInitial.has_value(); },
                                      testsupport::EventBound));
    const tsim::DataLedger::State state = ledgers[1]->Snapshot();
    EXPECT_TRUE(state.faults.empty()) << state.faults.front();
    EXPECT_EQ(ledgers[1]->Keys(0x00C9), (std::vector<std::string>{"MSE_INFO|AFLT", "MSE_INFO|MTSS",
                                                                  "TQBR|GAZP", "TQBR|LKOH", "TQBR|SBER"}));

    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait(testsupport::EventBound);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "randseed.bin"));
    const std::string library = Platform::ModuleDirectoryOf(reinterpret_cast<const void*>(&vInit));
    EXPECT_TRUE(std::filesystem::exists(library + "/randseed.bin")) << library;
}

TEST(GatewayEncryptedEndToEnd, AnInstallationConvertedFromItsOldVersionStillConnectsOverTheChannel)
{
    const KeyBases keys;
    const testsupport::ScopedMordalKeyBases serverBases(keys.ServerSecret(), keys.ServerPublic());
    tsim::Options options = EncryptedServer();
    options.protocol.ledger = tsim::DataLedger::Options{};
    tsim::Server server(options);
    ASSERT_TRUE(server.Listening());

    const ProgramFolder folder;
    const auto environment = WriteEncryptedFixture(folder, server.Port(), keys, "gate");
    // The old installation's module of the old name goes; the password store of today stays.
    folder.Dir().Write("rz.dll", "old module");
    const Outcome converted = RunProgram(folder, {"update", "fromversion", "2.5.0"}, environment);
    EXPECT_EQ(converted.exitCode, 0) << converted.out << converted.err;
    EXPECT_FALSE(folder.Dir().Exists("rz.dll"));
    EXPECT_TRUE(folder.Dir().Exists("librz.so"));

    Child child(folder, {"debug"}, environment, {}, folder.Dir().Path());
    const std::vector<tsim::DataLedger*> ledgers = MainLedgers(server, 1);
    ASSERT_GE(ledgers.size(), 1u) << testsupport::ReadFile(folder / "gateway.log");
    ASSERT_TRUE(ledgers[0]->WaitUntil([](const tsim::DataLedger::State& s)
                                      { return s.toEndOfInitial.has_value(); },
                                      testsupport::EventBound))
        << testsupport::ReadFile(folder / "gateway.log");
    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait(testsupport::EventBound);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    EXPECT_EQ(CountOf(testsupport::ReadFile(folder / "gateway.log"), "Failed to load library"), 0);
}

TEST(GatewayEncryptedEndToEnd, AUserTheServerDoesNotKnowIsRefusedWithTheReason)
{
    const KeyBases keys;
    const testsupport::ScopedMordalKeyBases serverBases(keys.ServerSecret(), keys.ServerPublic());
    tsim::Server server(EncryptedServer());
    ASSERT_TRUE(server.Listening());

    const ProgramFolder folder;
    Child child(folder, {"debug"}, WriteEncryptedFixture(folder, server.Port(), keys, "stranger"), {},
                folder.Dir().Path());
    const std::shared_ptr<tsim::Session> session = server.WaitSession(testsupport::EventBound);
    ASSERT_TRUE(session);
    EXPECT_TRUE(WaitForText(folder / "gateway.log",
                            "Possibly you try to connect with unregistered cipher keys. Error message:"))
        << testsupport::ReadFile(folder / "gateway.log");

    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait(testsupport::EventBound);
    ASSERT_TRUE(outcome.ended);
}
TEST(GatewayEncryptedEndToEnd, AMissingPasswordStoreIsReportedOnceAndThenCounted)
{
    const KeyBases keys;
    const testsupport::ScopedMordalKeyBases serverBases(keys.ServerSecret(), keys.ServerPublic());
    tsim::Server server(EncryptedServer());
    ASSERT_TRUE(server.Listening());
    const ProgramFolder folder;
    const auto environment = WriteEncryptedFixture(folder, server.Port(), keys, "gate");
    std::filesystem::remove(folder / "rz.store");

    Child child(folder, {"debug"}, environment, {}, folder.Dir().Path());
    const std::string log = folder / "gateway.log";
    // The portals are made again every second; the failure is counted, and told at its tenth repeat.
    ASSERT_TRUE(WaitForText(log,
                            "[INFO] Data Portal 'vesk': the same failure again, 10 times so far: Failed to "
                            "get password"))
        << testsupport::ReadFile(log);
    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait(testsupport::EventBound);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    const std::string text = testsupport::ReadFile(log);
    EXPECT_EQ(CountOf(text, "Unable to create ZEL connection for Data Portal 'vesk' [err_desc=Failed to get "
                            "password"),
              1)
        << text;
    EXPECT_TRUE(server.Sessions().empty());
}
} // namespace shell_test
