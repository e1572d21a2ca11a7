// The environment snapshot's text and its byte-count scaling.

#include "shell/EnvironmentSnapshot.h"

#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace
{
// The unit steps straight from bytes to Mb at 2^20, so 1048575 stays in bytes, and the quotient is
// cut, not rounded: 1073741823 is one byte short of 1Gb and gives 1023Mb, and 5Gb plus 1Mb still
// gives 5Gb.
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

// Fixed facts, so that the built text does not depend on the machine running the test. The
// administrator and elevation flags are left at their defaults, and the "(restricted user)"
// expected below rests on that.
Library::Env::SnapshotFacts Facts()
{
    Library::Env::SnapshotFacts facts;
    facts.computerName = "gw-host";
    // 25 hours: 90000000 / 86400000 ms per day is cut to 1 day.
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
    // The second volume is one byte below 1Mb, so the two lines show different units in one text.
    facts.volumes = {{"/", 5368709120}, {"/data", 1048575}};
    facts.moduleDirectory = "/opt/gw";
    facts.moduleName = "kestrin";
    facts.account = "gw";
    // Seconds, printed as hours with the sign kept: -10800 / 3600 = -3.
    facts.biasSeconds = -10800;
    return facts;
}

// The whole text is compared, so the leading line break, the space after "(restricted user)" where
// the elevation marks would stand, and the missing line break at the end all count.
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

// 4294967301 is 2^32 + 5: held in 32 bits it would read as 5 ms and 0 days instead of 49. Days are
// whole days only, so 5000000000 ms, about 57.9 days, gives 57.
TEST(EnvironmentSnapshot, UpTimeCountsPastThirtyTwoBits)
{
    const std::vector<std::pair<uint64_t, std::string>> table = {
        {90000000, "Up time: 1 days (90000000 ms)\n"},
        {4294967301, "Up time: 49 days (4294967301 ms)\n"},
        {5000000000, "Up time: 57 days (5000000000 ms)\n"},
    };
    for (const auto& [ms, line] : table)
    {
        Library::Env::SnapshotFacts facts = Facts();
        facts.upTimeMs = ms;
        // The line break put before the expected text ties the match to the start of a line.
        EXPECT_NE(Library::Env::BuildSysInfoText(facts).find("\n" + line), std::string::npos) << ms;
    }
}

TEST(EnvironmentSnapshot, AccountLineAndBiasVariants)
{
    struct Case
    {
        std::string account;
        bool admin, runAsAdmin, elevated;
        int32_t bias;
        // Compared with the very end of the text, so the bias must be its last line.
        std::string expectedTail;
    };
    // -19800 s is -5.5 hours, so a fraction is kept, while 3600 s prints as a plain 1. With an
    // empty account the bias follows the module name directly: the "Started on behalf of" line is
    // left out altogether.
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
        // Stops here if the text is shorter than the tail; otherwise the unsigned subtraction
        // below would wrap and substr would throw.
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
    // A number without a name gives an empty string, just as a locale without a language gives 0
    // below.
    EXPECT_EQ(Library::Env::ProcessorArchitectureName(7), "");
    EXPECT_EQ(Library::Env::LocaleIdOf("ru_RU.UTF-8"), 1049u);
    EXPECT_EQ(Library::Env::LocaleIdOf("en_US.UTF-8"), 1033u);
    EXPECT_EQ(Library::Env::LocaleIdOf("C.UTF-8"), 0u);
}

// These facts come from the running machine, so mostly lower bounds can be checked. The module
// name is exact, because /proc/self/exe resolves to this test's own executable.
TEST(EnvironmentSnapshot, CollectedFactsDescribeThisProcess)
{
    const Library::Env::SnapshotFacts facts = Library::Env::CollectSnapshotFacts();
    EXPECT_FALSE(facts.computerName.empty());
    EXPECT_GT(facts.cpuCount, 0u);
    EXPECT_FALSE(facts.volumes.empty());
    EXPECT_EQ(facts.moduleName, std::filesystem::canonical("/proc/self/exe").filename().string());
    const auto [physical, virtualSpace] = Library::Env::GetMemoryStatus();
    EXPECT_GT(physical, 0u);
    EXPECT_GT(virtualSpace, 0u);
    EXPECT_GT(Library::FileUtils::GetAvailableSpace("/tmp"), 0u);
    EXPECT_EQ(Library::FileUtils::GetAvailableSpace(""), 0u);
}
TEST(EnvironmentSnapshotReports, MemoryStatusAndFreeSpaceOfTheLogsDisk)
{
    // Made before the two calls, so that their lines are in the text read from it.
    const testsupport::LogWatch log;
    Library::Env::LogMemoryStatus();
    Library::Env::LogFreeSpace();
    const std::string text = log.Text();

    std::smatch memory;
    // Must match before the groups are used: std::stoull throws on the empty text of a failed
    // match.
    ASSERT_TRUE(std::regex_search(text, memory, std::regex(R"(\): MEM status (\d+):(\d+)\.\r?(\n|$))")))
        << text;
    EXPECT_GT(std::stoull(memory[1]), 0u);
    EXPECT_GT(std::stoull(memory[2]), 0u);

    // The log lies in a temporary folder of this machine: its root is "/", and the amount is that
    // disk's free space in the unit it scales to.
    std::smatch space;
    ASSERT_TRUE(std::regex_search(text, space, std::regex(R"(\): Free space on disk / (\d+) (Gb|Mb|b)\.)")))
        << text;
    // A second reading, taken after the logged one. Free space can change in between, so only the
    // unit is compared and the amount need only be above zero.
    const std::string now =
        Library::Utils::ScaledByteCount(Library::FileUtils::GetAvailableSpace(g_Syslog.GetLogFileName()));
    EXPECT_EQ(now.substr(now.size() - space[2].length()), space[2].str()) << now;
    EXPECT_GT(std::stoull(space[1]), 0u);
}
// A mount table and a block-device folder laid out as the kernel shows them: a fixed disk with a
// partition mounted twice, a removable stick, a loop device and a RAM file system.
class VolumeWalk : public ::testing::Test
{
protected:
    VolumeWalk()
    {
        namespace fs = std::filesystem;
        // Plain empty files stand in for device nodes; they give the device paths in the mount
        // table something to resolve to.
        for (const char* device : {"dev/disk1", "dev/stick1", "dev/loop3"})
            dir.Write(device, "");
        // The space in this name has to be written as an escape in the mount table.
        fs::create_directories(dir / "mnt a");
        fs::create_directories(dir / "other");
        // The removable flag lies in the disk's folder, one level above the partition's, so it is
        // reached through the partition's parent. The loop device has flag 0 like the fixed disk,
        // so the flag alone does not tell them apart.
        dir.Write("sys/devices/disk/removable", "0\n");
        dir.Write("sys/devices/disk/disk1/partition", "1\n");
        dir.Write("sys/devices/stick/removable", "1\n");
        dir.Write("sys/devices/stick/stick1/partition", "1\n");
        dir.Write("sys/devices/loop3/removable", "0\n");
        fs::create_directories(dir / "sys/block");
        // Each link carries only the last part of the path, such as "disk1", and points into the
        // device tree, where the parent folder can be found.
        for (const char* link : {"disk/disk1", "stick/stick1", "loop3"})
            fs::create_directory_symlink(dir / ("sys/devices/" + std::string(link)),
                                         dir / ("sys/block/" + fs::path(link).filename().string()));
        // Only the path is set here; the file itself does not exist until Walk writes it.
        sources.mounts = dir / "mounts";
        sources.blockDevices = dir / "sys/block";
    }

    // Replaces the whole mount table before walking it, so one call leaves no entries for the
    // next.
    std::vector<std::pair<std::string, uint64_t>> Walk(const std::string& mounts)
    {
        dir.Write("mounts", mounts);
        return Library::Env::FixedVolumes(sources);
    }

    // Declared before the sources and filled first: the paths in them point into this folder,
    // which has to outlast each walk.
    testsupport::TempDir dir{"volumes"};
    Library::Env::VolumeSources sources;
};

TEST_F(VolumeWalk, ListsEachFixedVolumeOnceUnderItsFirstMountPath)
{
    const testsupport::LogWatch log;
    // The table holds the escape \040, which must come back as a space in "mnt a". Of six entries
    // one remains: proc and tmpfs have no block device, the stick is removable, the loop device is
    // passed over, and the last line mounts disk1 a second time.
    const auto volumes =
        Walk("proc /proc proc rw 0 0\n" + dir / "dev/disk1" + " " + dir.Path() + "/mnt\\040a ext4 rw 0 0\n" +
             dir / "dev/stick1" + " " + dir / "other" + " vfat rw 0 0\n" + dir / "dev/loop3" + " " +
             dir / "other" + " squashfs ro 0 0\ntmpfs /tmp tmpfs rw 0 0\n" + dir / "dev/disk1" + " " +
             dir / "other" + " ext4 rw 0 0\n");
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].first, dir / "mnt a");
    EXPECT_GT(volumes[0].second, 0u);
    // Entries passed over on purpose must not be logged as failures.
    EXPECT_EQ(log.Text().find("[SYSINFO FAILURE]"), std::string::npos) << log.Text();
}

TEST_F(VolumeWalk, AVolumeThatDoesNotResolveIsPassedOverAndTheWalkGoesOn)
{
    const testsupport::LogWatch log;
    // A network share and a stale mapper entry come first; the fixed disk after them is still found.
    const auto volumes =
        Walk("//server/share " + dir / "other" + " cifs rw 0 0\n" + dir / "dev/mapper/gone" +
             " /x ext4 rw 0 0\n" + dir / "dev/disk1" + " " + dir / "other" + " ext4 rw 0 0\n");
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].first, dir / "other");
    EXPECT_EQ(log.Text().find("[SYSINFO FAILURE]"), std::string::npos) << log.Text();
}

// Unlike a volume that does not resolve, a missing table or a malformed line ends the walk with a
// warning; volumes found before that point are still returned.
TEST_F(VolumeWalk, AFailureEndsTheWalkWithWarningSixteenAndKeepsWhatWasFound)
{
    const std::string good = dir / "dev/disk1" + " " + dir / "other" + " ext4 rw 0 0\n";
    struct Case
    {
        std::string mounts; // empty: no mount table at all
        std::size_t kept;
        std::string warning;
    };
    // Code 2 is ENOENT, from opening a table that is not there. In the second case "justone" has a
    // single field and so no mount path; the volume on the line before it is kept.
    const std::vector<Case> cases = {
        {"", 0, "Could not find any volumes. ErrorCode: 2."},
        {good + "justone\n" + good, 1, "Could not iterate volume 'justone'."},
    };
    for (const Case& c : cases)
    {
        const testsupport::LogWatch log;
        std::vector<std::pair<std::string, uint64_t>> volumes;
        if (c.mounts.empty())
        {
            // The fixture has not written the table yet, and remove accepts a missing file, so
            // this case holds wherever it stands in the list.
            std::filesystem::remove(dir / "mounts");
            volumes = Library::Env::FixedVolumes(sources);
        }
        else
            volumes = Walk(c.mounts);
        EXPECT_EQ(volumes.size(), c.kept) << c.warning;
        EXPECT_EQ(testsupport::CountOf(log.Text(), "[SYSINFO FAILURE] " + c.warning), 1) << log.Text();
    }
}
} // namespace
