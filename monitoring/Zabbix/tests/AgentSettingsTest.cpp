// [ZBX] as the agent reads it: defaults, the checks and their texts in reading order, replaced values,
// and who may connect.
#include "AgentHarness.h"

#include "Zabbix/AgentSettings.h"

#include <gtest/gtest.h>
#include <testsupport/TestResults.h>

namespace
{
using testsupport::IniText;

// An agent folder whose settings file a test writes, and what reading it as the agent does gave.
struct SettingsFile
{
    // Owning the folder keeps the module directory override in force while a test looks at the
    // results. Its destructor sets the override back to empty, so two of these must not be alive
    // at once.
    zbx_test::AgentFolder folder;
    Zabbix::CAgentSettings settings;
    std::string error;
    // Kept for tests that expect a message beginning with the file's path.
    std::string path;
    // Writes the text as the settings file and reads it as the agent does; false, with the error, when
    // it does not read.
    bool Read(const IniText& text)
    {
        // WriteSettings adds LogFileName after the keys given, so the text has to end inside [ZBX]
        // for that key to land there.
        path = folder.WriteSettings(text);
        // "kestrin" is the host name used when the file has no Hostname key; a key such as
        // Hostname=gw1 wins over it.
        return Zabbix::ReadAgentSettings(path, "kestrin", settings, error);
    }
};

TEST(AgentSettings, DefaultsAndSwitches)
{
    zbx_test::AgentFolder folder;
    Zabbix::CAgentSettings settings;
    std::string error;
    // Of the settings checked here only ServerAddresses is given, because it has no default: a
    // [ZBX] without it is refused. The other values below are therefore the reader's own defaults.
    const std::string path =
        folder.WriteSettings(IniText().Section("ZBX").Key("ServerAddresses", "10.0.0.1,10.0.0.2"));
    ASSERT_TRUE(Zabbix::ReadAgentSettings(path, "kestrin", settings, error)) << error;
    EXPECT_TRUE(settings.activeEnabled);
    EXPECT_FALSE(settings.passiveEnabled);
    EXPECT_EQ(settings.serverAddress, "10.0.0.1");
    EXPECT_EQ(settings.serverPort, 10151);
    EXPECT_EQ(settings.bindAddress, "*");
    EXPECT_EQ(settings.bindPort, 10150);
    EXPECT_EQ(settings.maxConnections, 10u);
    EXPECT_EQ(settings.connectionTimeout, 5u);
    EXPECT_EQ(settings.separator, ",");
    EXPECT_EQ(settings.hostName, "kestrin");
    EXPECT_EQ(settings.listRetry, 120u);
    EXPECT_TRUE(settings.allowedHosts.IsAllowed("10.0.0.2"));

    // Only exactly 1 switches a kind of check on.
    folder.WriteSettings(IniText()
                             .Section("ZBX")
                             .Key("ServerAddresses", "h")
                             .Key("ActiveEnabled", 2)
                             .Key("PassiveEnabled", 2));
    // The same settings object is read into again. It held activeEnabled = true from the first
    // read, so false now also proves that a successful read overwrites what was there.
    ASSERT_TRUE(Zabbix::ReadAgentSettings(path, "kestrin", settings, error));
    EXPECT_FALSE(settings.activeEnabled);
    EXPECT_FALSE(settings.passiveEnabled);
}

TEST(AgentSettings, FirstFailingCheckNamesTheSettingAndStoresNothing)
{
    // The error is only the fixed part of the message. Its first characters decide where the loop
    // below puts the path.
    struct Case
    {
        IniText zbx;
        const char* error;
    };
    // Port 0 lies inside 0..65535, so it passes the range check and gets the "not specified"
    // message, while 65536 fails the range itself. Cut to 16 bits, 65536 would become 0 and 75536
    // would become the usable port 10000, so the range has to be checked on the full number. A
    // list of nothing but commas holds no address and counts as missing.
    const Case cases[] = {
        {IniText().Section("ZBX"), "Zabbix server addresses were not specified ([ZBX] ServerAddresses of "},
        {IniText().Section("ZBX").Key("ServerAddresses", ",,,"),
         "Zabbix server addresses were not specified ([ZBX] ServerAddresses of "},
        {IniText().Section("ZBX").Key("ServerAddresses", "a").Key("ServerPort", 0),
         "Zabbix server port is not specified ([ZBX] ServerPort of "},
        {IniText().Section("ZBX").Key("ServerAddresses", "a").Key("BindAddress", ""),
         "Zabbix agent listen address is not specified ([ZBX] BindAddress of "},
        {IniText().Section("ZBX").Key("ServerAddresses", "a").Key("BindPort", 0),
         "Zabbix agent listen port is not specified ([ZBX] BindPort of "},
        {IniText().Section("ZBX").Key("ServerAddresses", "a").Key("BindPort", 65536),
         ": [ZBX] BindPort=65536 is outside 0..65535"},
        {IniText().Section("ZBX").Key("ServerAddresses", "a").Key("BindPort", 75536),
         ": [ZBX] BindPort=75536 is outside 0..65535"},
        {IniText().Section("ZBX").Key("ServerAddresses", "a").Key("ServerPort", 70000),
         ": [ZBX] ServerPort=70000 is outside 0..65535"},
        {IniText().Section("ZBX").Key("ServerAddresses", "a").Key("ServerPort", -1),
         ": [ZBX] ServerPort=-1 is outside 0..65535"},
        // Cut to 32 bits this would be port 1.
        {IniText().Section("ZBX").Key("ServerAddresses", "a").Key("ServerPort", "4294967297"),
         ": [ZBX] ServerPort=4294967297 is outside 0..65535"},
        {IniText().Section("ZBX").Key("ServerAddresses", "a").Key("MaxConnections", 0),
         "Zabbix agent got MaxConnections=0 ([ZBX] MaxConnections of "},
        // Reading order: the server port is checked before the listen port.
        {IniText().Section("ZBX").Key("ServerAddresses", "a").Key("ServerPort", 0).Key("BindPort", 0),
         "Zabbix server port is not specified ([ZBX] ServerPort of "},
    };
    for (const Case& c : cases)
    {
        // Folder and settings are made anew for each case, so neither a file nor a value of the
        // case before can affect the result.
        zbx_test::AgentFolder folder;
        Zabbix::CAgentSettings settings;
        // A successful read would replace this mark with "kestrin", so finding it afterwards shows
        // that the failed read did not store the host name.
        settings.hostName = "untouched";
        std::string error;
        const std::string path = folder.WriteSettings(c.zbx);
        EXPECT_FALSE(Zabbix::ReadAgentSettings(path, "kestrin", settings, error));
        // A range message begins with the file's path; the others name the key and end with the file.
        const bool ranged = std::string_view(c.error).starts_with(": ");
        // The whole message is compared. ServerPort=70000 gives "<path>: [ZBX] ServerPort=70000 is
        // outside 0..65535", and ServerPort=0 gives "Zabbix server port is not specified ([ZBX]
        // ServerPort of <path>).".
        EXPECT_EQ(error, ranged ? path + c.error : c.error + path + ").");
        EXPECT_EQ(settings.hostName, "untouched");
    }
}

TEST(AgentSettings, ValuesThatCannotWorkAreReplacedWithAWarning)
{
    // Made before the read, because the warnings are logged while the file is being read.
    const testsupport::LogWatch log;
    SettingsFile file;
    // The first three values are readable numbers that get replaced; Sep and Hostname are usable
    // and must come through unchanged beside them.
    ASSERT_TRUE(file.Read(IniText()
                              .Section("ZBX")
                              .Key("ServerAddresses", "a")
                              .Key("PeriodicDiagnosticsReceiveRetry", 0)
                              .Key("ConnectionTmo", 0)
                              .Key("MaxConnections", 100000)
                              .Key("Sep", ";")
                              .Key("Hostname", "gw1")));
    EXPECT_EQ(file.settings.listRetry, 120u);
    EXPECT_EQ(file.settings.connectionTimeout, 5u);
    // MaxConnections has three outcomes: 0 refuses the whole file, 100000 is lowered to the limit
    // kMaxPassiveWorkers, and a number beyond 2147483647 takes the default 10, as the next test
    // shows.
    EXPECT_EQ(file.settings.maxConnections, Zabbix::kMaxPassiveWorkers);
    EXPECT_EQ(file.settings.separator, ";");
    EXPECT_EQ(file.settings.hostName, "gw1");
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(
                  text, "[WARNING] Setting 'ZBX.PeriodicDiagnosticsReceiveRetry' is explicit set to '0' "
                        "but was forcibly overriden to '120'."),
              1);
    EXPECT_EQ(testsupport::CountOf(text, "'ZBX.ConnectionTmo' is explicit set to '0'"), 1);
    EXPECT_EQ(testsupport::CountOf(text, "'ZBX.MaxConnections' is explicit set to '100000'"), 1);
}

// A time limit or a count beyond its range (cut to 32 bits, 4294967297 would be 1) takes its default,
// with a warning naming the file, key and range.
TEST(AgentSettings, ATimeLimitOrCountOutOfRangeTakesItsDefaultWithAWarning)
{
    const testsupport::LogWatch log;
    SettingsFile file;
    ASSERT_TRUE(file.Read(IniText()
                              .Section("ZBX")
                              .Key("ServerAddresses", "a")
                              .Key("ConnectionTmo", "4294967297")
                              .Key("MaxConnections", "4294967297")))
        << file.error;
    // 0 and 4294967297 both end at 5 but by different ways: 0 is within 0..3600 and gets the
    // "forcibly overriden" warning, the large one gets the range warning.
    EXPECT_EQ(file.settings.connectionTimeout, 5u);
    EXPECT_EQ(file.settings.maxConnections, 10u);
    // The count of 1 also holds the reader to a single warning for each replaced value.
    EXPECT_EQ(testsupport::CountOf(log.Text(),
                                   "[WARNING] " + file.path +
                                       ": [ZBX] MaxConnections=4294967297 is outside 0..2147483647; 10 used"),
              1)
        << log.Text();
    EXPECT_EQ(
        testsupport::CountOf(log.Text(), "[WARNING] " + file.path +
                                             ": [ZBX] ConnectionTmo=4294967297 is outside 0..3600; 5 used"),
        1)
        << log.Text();
}

TEST(AllowedHosts, ExactAddressesOrEveryHost)
{
    struct Case
    {
        std::vector<std::string> entries;
        const char* peer;
        bool allowed;
    };
    const Case cases[] = {
        {{"127.0.0.1"}, "127.0.0.1", true},
        {{"10.0.0.1", " 127.0.0.1"}, "127.0.0.1", false}, // the blank stays part of the entry
        {{"localhost"}, "127.0.0.1", false},              // no name resolution
        {{"10.0.0.1", "*"}, "192.168.1.9", true},
        {{"0.0.0.0"}, "127.0.0.1", true},
        {{}, "127.0.0.1", false},
    };
    for (const Case& c : cases)
    {
        // A new object for each case, so an entry of an earlier case cannot admit the peer of a
        // later one.
        Zabbix::CAllowedHosts hosts;
        hosts.Assign(c.entries);
        EXPECT_EQ(hosts.IsAllowed(c.peer), c.allowed) << c.peer;
    }
}
} // namespace

// The environment has to be registered before the tests run: its SetUp switches the agent on and
// starts the log capture. GoogleTest takes ownership of it, hence the new without a delete.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new zbx_test::AgentEnvironment);
    return testsupport::RunAllTests();
}
