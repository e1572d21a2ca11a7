// The environment snapshot's text and its byte-count scaling.

#include "shell/EnvironmentSnapshot.h"

#include <gtest/gtest.h>

namespace
{
TEST(EnvironmentSnapshot, ByteCountsScaleToTheLargestUnitThatIsNotZero)
{
    const std::vector<std::pair<uint64_t, std::string>> table = {{0, "0b"},
                                                                 {1048575, "1048575b"},
                                                                 {1048576, "1Mb"},
                                                                 {1073741823, "1023Mb"},
                                                                 {1073741824, "1Gb"},
                                                                 {5368709120, "5Gb"},
                                                                 {5368709120 + 1048576, "5Gb"}};
    for (const auto& [count, text] : table)
        EXPECT_EQ(Library::Utils::ScaledByteCount(count), text) << count;
}

Library::Env::SnapshotFacts Facts()
{
    Library::Env::SnapshotFacts facts;
    facts.computerName = "gw-host";
    facts.upTimeMs = 90000000;
    facts.majorVersion = 6;
    facts.minorVersion = 1;
    facts.release = "6.1.0-18-amd64";
    facts.build = 0;
    facts.systemLcid = 1049;
    facts.userLcid = 1033;
    facts.cpuCount = 4;
    facts.cpuIdentifier = "Model X";
    facts.architecture = 9;
    facts.volumes = {{"/", 5368709120}, {"/data", 1048575}};
    facts.moduleDirectory = "/opt/gw";
    facts.moduleName = "kestrin";
    facts.account = "gw";
    facts.biasSeconds = -10800;
    return facts;
}

TEST(EnvironmentSnapshot, TextHoldsEveryLineInOrder)
{
    EXPECT_EQ(Library::Env::BuildSysInfoText(Facts()),
              "\nServerName: gw-host\n"
              "Up time: 1 days (90000000 ms)\n"
              "OS: Linux 6.1 6.1.0-18-amd64 build 0 [64bit]\n"
              "DefLCIDs: 1049.1033.\n"
              "CPUs: 4 x Model X [x64]\n"
              "Free space on disk /: 5Gb\n"
              "Free space on disk /data: 1048575b\n"
              "Current module directory: \"/opt/gw\", module name: \"kestrin\"\n"
              "Started on behalf of: gw (restricted user) \n"
              "UTC bias: -3 hours.");
}

TEST(EnvironmentSnapshot, AccountLineAndBiasVariants)
{
    struct Case
    {
        std::string account;
        bool admin, runAsAdmin, elevated;
        int32_t bias;
        std::string expectedTail;
    };
    const std::vector<Case> cases = {
        {"root", true, true, true, -19800,
         "Started on behalf of: root (local administrator) [RunAsAdmin][Elevated]\nUTC bias: -5.5 hours."},
        {"ops", true, false, false, 3600,
         "Started on behalf of: ops (local administrator) \nUTC bias: 1 hours."},
        {"", false, false, false, 0, "module name: \"kestrin\"\nUTC bias: 0 hours."},
    };
    for (const Case& c : cases)
    {
        Library::Env::SnapshotFacts facts = Facts();
        facts.account = c.account;
        facts.userInAdminGroup = c.admin;
        facts.runAsAdmin = c.runAsAdmin;
        facts.elevated = c.elevated;
        facts.biasSeconds = c.bias;
        const std::string text = Library::Env::BuildSysInfoText(facts);
        ASSERT_GE(text.size(), c.expectedTail.size());
        EXPECT_EQ(text.substr(text.size() - c.expectedTail.size()), c.expectedTail) << c.account;
    }
}

TEST(EnvironmentSnapshot, ArchitectureAndLocaleNames)
{
    EXPECT_EQ(Library::Env::ProcessorArchitectureName(0), "x86");
    EXPECT_EQ(Library::Env::ProcessorArchitectureName(5), "ARM");
    EXPECT_EQ(Library::Env::ProcessorArchitectureName(6), "Itanium");
    EXPECT_EQ(Library::Env::ProcessorArchitectureName(9), "x64");
    EXPECT_EQ(Library::Env::ProcessorArchitectureName(7), "");
    EXPECT_EQ(Library::Env::LocaleIdOf("ru_RU.UTF-8"), 1049u);
    EXPECT_EQ(Library::Env::LocaleIdOf("en_US.UTF-8"), 1033u);
    EXPECT_EQ(Library::Env::LocaleIdOf("C.UTF-8"), 0u);
}

TEST(EnvironmentSnapshot, CollectedFactsDescribeThisProcess)
{
    const Library::Env::SnapshotFacts facts = Library::Env::CollectSnapshotFacts();
    EXPECT_FALSE(facts.computerName.empty());
    EXPECT_GT(facts.cpuCount, 0u);
    EXPECT_FALSE(facts.volumes.empty());
    EXPECT_EQ(facts.moduleName, "shell_EnvironmentSnapshotTest");
    const auto [physical, virtualSpace] = Library::Env::GetMemoryStatus();
    EXPECT_GT(physical, 0u);
    EXPECT_GT(virtualSpace, 0u);
    EXPECT_GT(Library::FileUtils::GetAvailableSpace("/tmp"), 0u);
    EXPECT_EQ(Library::FileUtils::GetAvailableSpace(""), 0u);
}
} // namespace
