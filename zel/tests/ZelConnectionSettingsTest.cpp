// A connection's settings as they reach the network library: the two parameter records byte by byte,
// the server record's defaults and checks, the proxy record and the switching on of TCP_NODELAY.

#include <arpa/inet.h>

#include "ZelConnectionFixture.h"

namespace
{
using zel_test::ConnectionTest;

bool AllZero(const void* bytes, size_t from, size_t to)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = from; i < to; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

int32_t Word(const void* bytes, size_t offset)
{
    int32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(bytes) + offset, sizeof v);
    return v;
}

TEST_F(ConnectionTest, RecordsNameTheSettingsFileAndCarryTheServerRecord)
{
    ASSERT_EQ(Open("port=7000"), 0u) << error;
    const fake::Connection* c = net.Last();
    ASSERT_NE(c, nullptr);
    const std::string path = dir / "zel.ini";

    // The connection parameters record: version, context, provider from the file, the path twice.
    const auto* r = reinterpret_cast<const uint8_t*>(&c->crypto);
    EXPECT_EQ(Word(r, 0), 1);
    EXPECT_EQ(Word(r, 4), 1);
    EXPECT_EQ(Word(r, 8), 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(r + 12), path.c_str());
    EXPECT_TRUE(AllZero(r, 12 + path.size(), 560));
    EXPECT_EQ(Word(r, 560), 4);
    EXPECT_EQ(Word(r, 564), 2);
    EXPECT_TRUE(AllZero(r, 568, 584));
    EXPECT_STREQ(reinterpret_cast<const char*>(r + 584), path.c_str());
    EXPECT_TRUE(AllZero(r, 584 + path.size(), 1112));

    // The transport parameters record: version 1, mode 4 (a record), the record pointer at 536.
    const auto* t = reinterpret_cast<const uint8_t*>(&c->transport);
    EXPECT_EQ(Word(t, 0), 1);
    EXPECT_EQ(Word(t, 4), 4);
    EXPECT_TRUE(AllZero(t, 8, 536));
    EXPECT_NE(c->transport.server, nullptr);
}

TEST_F(ConnectionTest, ServerRecordDefaultsWithOnlyAPort)
{
    ASSERT_EQ(Open("port=7000"), 0u) << error;
    const CONNECTION_PARAMS_INFO_EX2& s = net.Last()->server;
    EXPECT_EQ(s.version, 3);
    EXPECT_EQ(s.check_tmo, 60);
    EXPECT_EQ(s.address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(s.port, 7000);
    EXPECT_EQ(s.proxy, nullptr);
    EXPECT_EQ(s.packets_size, 8192);
    EXPECT_EQ(s.packets_tmo, 0);
    EXPECT_STREQ(s.InterfaceIP, "");
    EXPECT_EQ(s.RecvQueueSize, 250);
    EXPECT_EQ(s.AutoHeartbeat, 0);
    EXPECT_EQ(Entry(handle)->connect_timeout_ms(), 60000u);
    // Text fields travel converted: parameter 7 is switched on for every connection.
    ASSERT_FALSE(net.Last()->params.empty());
    EXPECT_EQ(net.Last()->params.front().id, 7);
    EXPECT_EQ(net.Last()->params.front().value, 1);
}

struct ServerCase
{
    const char* settings;
    uint16_t checkTmo;
    int32_t packetsSize;
    int32_t packetsTmo;
    int32_t recvQueue;
    int32_t heartbeat;
    const char* interfaceIp;
};

class ServerRecordChecks : public ConnectionTest, public ::testing::WithParamInterface<ServerCase>
{
};

TEST_P(ServerRecordChecks, ValuesAreCheckedAndDefaulted)
{
    const ServerCase& k = GetParam();
    ASSERT_EQ(Open(std::string("port=7000\n") + k.settings), 0u) << error;
    const CONNECTION_PARAMS_INFO_EX2& s = net.Last()->server;
    EXPECT_EQ(s.check_tmo, k.checkTmo);
    EXPECT_EQ(Entry(handle)->connect_timeout_ms(), uint64_t{k.checkTmo} * 1000);
    EXPECT_EQ(s.packets_size, k.packetsSize);
    EXPECT_EQ(s.packets_tmo, k.packetsTmo);
    EXPECT_EQ(s.RecvQueueSize, k.recvQueue);
    EXPECT_EQ(s.AutoHeartbeat, k.heartbeat);
    EXPECT_STREQ(s.InterfaceIP, k.interfaceIp);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ServerRecordChecks,
    ::testing::Values(ServerCase{"check_tmo=0", 60, 8192, 0, 250, 0, ""},
                      ServerCase{"check_tmo=5\npackets-size=0\npackets-tmo=-3", 5, 8192, 0, 250, 0, ""},
                      ServerCase{"packets-size=-5\npackets-tmo=40", 60, 8192, 40, 250, 0, ""},
                      ServerCase{"packets-size=1400\nRecvQueueSize=10\nAutoHeartbeat=1", 60, 1400, 0, 10, 1,
                                 ""},
                      // Values that wrap: a check time-out beyond 16 bits, a negative queue length.
                      ServerCase{"check_tmo=70000\nRecvQueueSize=-1", 60, 8192, 0, 250, 0, ""},
                      ServerCase{"InterfaceIP=192.168.7.7", 60, 8192, 0, 250, 0, "192.168.7.7"}),
    [](const ::testing::TestParamInfo<ServerCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(ConnectionTest, MissingPortFailsWithoutOpeningAnything)
{
    // Missing, empty or 0, the port is named with its section and file.
    const std::string named = "Server port cannot be NULL ([conn] port of " + dir.Path() + "/zel.ini)";
    for (const char* lines : {"server_ip_address=127.0.0.1", "port=0", "port="})
    {
        EXPECT_EQ(Open(lines), 1u);
        EXPECT_EQ(error, named) << lines;
        EXPECT_TRUE(net.Connections().empty());
        for (const sEntryItem& item : connection_array)
            EXPECT_EQ(item.state, 0);
    }
}

// A port outside 1..65535 (cut to 16 bits, 99999999 would be 57599) is refused by the file, section, key
// and the range a port can have, and no connection is made; so is a proxy's.
TEST_F(ConnectionTest, APortOutOfRangeIsRefusedNamingTheSetting)
{
    const std::string file = dir.Path() + "/zel.ini";
    const struct
    {
        const char* lines;
        std::string error;
    } cases[] = {
        {"port=99999999", file + ": [conn] port=99999999 is outside 1..65535"},
        {"port=4294967297", file + ": [conn] port=4294967297 is outside 1..65535"},
        {"port=-7000", file + ": [conn] port=-7000 is outside 1..65535"},
        {"port=70x", file + ": [conn] port=70x is not a number in 1..65535"},
        {"port=7000\nuse_proxy=1\nproxy_settings=proxy\n[proxy]\nport=65536",
         file + ": [proxy] port=65536 is outside 1..65535"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Open(c.lines), 1u) << c.lines;
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(net.Connections().empty()) << c.lines;
    }
}

// The host's warning handler: a plain function, so its record is one for the process.
struct HostWarnings
{
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Record(const char* text) { Lines().emplace_back(text); }
    HostWarnings()
    {
        Lines().clear();
        zel_set_warning_handler(&HostWarnings::Record);
    }
    ~HostWarnings() { zel_set_warning_handler(nullptr); }
    HostWarnings(const HostWarnings&) = delete;
    HostWarnings& operator=(const HostWarnings&) = delete;
    static std::string All()
    {
        std::string all;
        for (const std::string& line : Lines())
            all += line + "\n";
        return all;
    }
};

// A time-out or size outside its range takes its default, with a line naming the setting in the
// connection log and at the host, also where the connection keeps no log of its own.
TEST_F(ConnectionTest, ATimeOutOutOfRangeTakesItsDefaultNamingTheSetting)
{
    const std::string file = dir.Path() + "/zel.ini";
    const std::vector<std::string> warnings = {
        file + ": [conn] check_tmo=99999999999 is outside 0..65535; 60 used",
        file + ": [conn] packets-tmo=-1 is outside 0..2147483647; 0 used",
        file + ": [conn] packets-size=-5 is outside 1..2147483647; 8192 used",
        file + ": [conn] RecvQueueSize=4294967295 is outside 0..2147483647; 250 used",
    };
    const std::string lines =
        "port=7000\ncheck_tmo=99999999999\npackets-tmo=-1\npackets-size=-5\nRecvQueueSize=4294967295";
    for (const bool withLog : {true, false})
    {
        const HostWarnings host;
        if (withLog)
        {
            ASSERT_EQ(Open(lines), 0u) << error;
        }
        else
        {
            dir.Write("zel.ini", "[conn]\n" + lines + "\n");
            ASSERT_EQ(zel_connect("conn", file.c_str(), &handle, ZEL_CONNECTION_DATA, nullptr), 0u);
        }
        EXPECT_EQ(net.Last()->server.check_tmo, 60);
        EXPECT_EQ(net.Last()->server.packets_tmo, 0);
        EXPECT_EQ(net.Last()->server.packets_size, 8192);
        EXPECT_EQ(net.Last()->server.RecvQueueSize, 250);
        EXPECT_EQ(HostWarnings::Lines(), warnings) << HostWarnings::All();
        if (withLog)
        {
            for (const std::string& warning : warnings)
                EXPECT_NE(Log().find(warning), std::string::npos) << Log();
        }
        EXPECT_EQ(zel_disconnect(handle), 0u);
    }
}

// log_depth is read within 0..1000, its text uncut: a depth above it keeps 1000 copies, one that is no
// depth (negative, not a number) none but the newest; both named at the host and in the connection log.
// 14 digits once saturated at 4294967295, and the rotation then looked for that many copies.
TEST_F(ConnectionTest, ALogDepthOutOfRangeIsBoundedNamingTheSetting)
{
    const std::string file = dir.Path() + "/zel.ini";
    const struct
    {
        const char* depth;
        std::string warning; // empty: none
    } cases[] = {
        {"3000000", file + ": [conn] log_depth=3000000 is outside 0..1000; 1000 used"},
        {"99999999999999", file + ": [conn] log_depth=99999999999999 is outside 0..1000; 1000 used"},
        {"99999999999999999999999",
         file + ": [conn] log_depth=99999999999999999999999 is outside 0..1000; 1000 used"},
        {"-1", file + ": [conn] log_depth=-1 is outside 0..1000; 0 used"},
        {"7x", file + ": [conn] log_depth=7x is not a number in 0..1000; 0 used"},
        {"1000", ""},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        const HostWarnings host;
        dir.Write("conn.log", "before");
        ASSERT_EQ(Open(std::string("port=7000\nlog_depth=") + c.depth), 0u) << error;
        // The previous end point, destroyed late, may still add its last lines to the copy.
        EXPECT_EQ(dir.Read("conn.log.1").rfind("before", 0), 0u) << c.depth;
        if (c.warning.empty())
        {
            EXPECT_TRUE(HostWarnings::Lines().empty()) << HostWarnings::All();
            EXPECT_EQ(Log().find("log_depth"), std::string::npos) << Log();
        }
        else
        {
            EXPECT_EQ(HostWarnings::Lines(), std::vector<std::string>{c.warning});
            EXPECT_NE(Log().find(c.warning), std::string::npos) << Log();
        }
        EXPECT_EQ(zel_disconnect(handle), 0u);
    }
}

TEST_F(ConnectionTest, HostNameIsResolvedAndLogged)
{
    ASSERT_EQ(Open("port=7000\nserver_ip_address=localhost"), 0u) << error;
    EXPECT_EQ(net.Last()->server.address, htonl(INADDR_LOOPBACK));
    EXPECT_NE(Log().find("Address resolved: \"localhost\" -> \"127.0.0.1\"."), std::string::npos) << Log();
}

TEST_F(ConnectionTest, UnresolvableServerNameFailsByName)
{
    EXPECT_EQ(Open("port=7000\nserver_ip_address=no-such-host.invalid"), 1u);
    EXPECT_EQ(error, "Cannot resolve server address 'no-such-host.invalid'");
    EXPECT_TRUE(net.Connections().empty());
}

// The address is the settings file's text: in the connection log it stays on its entry's one line, its
// control bytes escaped (a carriage return or a terminal's escape sequence would rewrite what is shown).
TEST_F(ConnectionTest, AnAddressWithControlBytesIsLoggedEscaped)
{
    EXPECT_EQ(Open("port=7000\nserver_ip_address=no-such\r[FORGED]\x1b[2J.invalid"), 1u);
    const std::string log = Log();
    EXPECT_NE(log.find("Cannot resolve server address 'no-such\\r[FORGED]\\x1B[2J.invalid'"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find('\r'), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
}

struct ProxyCase
{
    const char* settings;
    const char* more;
    int32_t port;
};

class ProxyRecord : public ConnectionTest, public ::testing::WithParamInterface<ProxyCase>
{
};

TEST_P(ProxyRecord, FilledFromTheNamedOrTheOwnSection)
{
    ASSERT_EQ(Open(std::string("port=7000\nuse_proxy=1\n") + GetParam().settings + "\n" + GetParam().more),
              0u)
        << error;
    const fake::Connection* c = net.Last();
    ASSERT_TRUE(c->hasProxy);
    const PROXY_SETTINGS_INFO& p = c->proxy;
    EXPECT_EQ(p.version, 1);
    EXPECT_EQ(p.use, 1);
    EXPECT_EQ(p.address, inet_addr("10.1.2.3"));
    EXPECT_EQ(p.port, GetParam().port);
    EXPECT_EQ(p.protocol, 2);
    EXPECT_EQ(p.get_password, 1);
    EXPECT_STREQ(p.user_name, "gate");
    EXPECT_STREQ(p.user_password, "s3cret-pw");
    EXPECT_EQ(Log().find("s3cret-pw"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Sections, ProxyRecord,
    ::testing::Values(
        // Without proxy_settings the proxy keys come from the connection's own section; its port key is
        // then the proxy's and the server's at once.
        ProxyCase{
            "proxy_ip_address=10.1.2.3\nprotocol=2\nget_password=1\nuser_name=gate\nuser_password=s3cret-pw",
            "", 7000},
        ProxyCase{
            "proxy_settings=proxy",
            "[proxy]\nproxy_ip_address=10.1.2.3\nport=3128\nprotocol=2\nget_password=1\nuser_name=gate\n"
            "user_password=s3cret-pw\n",
            3128}),
    [](const ::testing::TestParamInfo<ProxyCase>& info)
    { return std::string(info.index == 0 ? "OwnSection" : "NamedSection"); });

TEST_F(ConnectionTest, NoProxyRecordUnlessAskedFor)
{
    ASSERT_EQ(Open("port=7000\nuse_proxy=0\nproxy_ip_address=10.1.2.3"), 0u) << error;
    EXPECT_FALSE(net.Last()->hasProxy);
    EXPECT_EQ(net.Last()->server.proxy, nullptr);
}

struct NagleCase
{
    int failures;
    int attempts;
    const char* last;
};

class NagleAttempts : public ConnectionTest, public ::testing::WithParamInterface<NagleCase>
{
};

TEST_P(NagleAttempts, UpToThreeAttemptsThenTheConnectionGoesOn)
{
    net.nodelayFailures = GetParam().failures;
    ASSERT_EQ(Open("port=7000\ntcp_nodelay=1"), 0u) << error;
    int attempts = 0;
    for (const fake::Param& p : net.Last()->params)
        attempts += p.id == 9 && p.value == 1;
    EXPECT_EQ(attempts, GetParam().attempts);
    const std::string log = Log();
    EXPECT_NE(log.find("Turning on TCP_NODELAY for connection 0x"), std::string::npos);
    size_t failed = 0;
    for (size_t at = log.find("Attempt to turn on TCP_NODELAY failed with error \"option refused\".");
         at != std::string::npos; at = log.find("Attempt to turn on TCP_NODELAY failed", at + 1))
        ++failed;
    EXPECT_EQ(failed, static_cast<size_t>(GetParam().failures > 3 ? 3 : GetParam().failures));
    EXPECT_NE(log.find(GetParam().last), std::string::npos) << log;
    EXPECT_EQ(is_connected(handle), 0u);
}

INSTANTIATE_TEST_SUITE_P(Attempts, NagleAttempts,
                         ::testing::Values(NagleCase{0, 1, "TCP_NODELAY successfully set."},
                                           NagleCase{2, 3, "TCP_NODELAY successfully set."},
                                           NagleCase{5, 3, "Failed to set TCP_NODELAY."}),
                         [](const ::testing::TestParamInfo<NagleCase>& info)
                         { return "Failures" + std::to_string(info.param.failures); });

TEST_F(ConnectionTest, NoNagleSwitchUnlessAskedFor)
{
    ASSERT_EQ(Open("port=7000"), 0u) << error;
    for (const fake::Param& p : net.Last()->params)
        EXPECT_NE(p.id, 9);
}
} // namespace
