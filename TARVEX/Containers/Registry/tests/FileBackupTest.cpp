// Dated, numbered backups: their names, the rotation of one day's copies and what is left alone.

#include "Containers/FileBackup.h"

#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using TS::FileBackup::BackupFile;
using TS::FileBackup::BackupName;

// The day, month and number go between the stem and the last extension, so "my.fav.xml" becomes
// "my.fav_5_6_2026_003.xml". Day and month are not padded, while the number has at least three
// digits. A dot in a directory name or at the start of the file name opens no extension, and
// backslashes come out as slashes.
TEST(FileBackup, NamesKeepTheExtensionLast)
{
    struct Case
    {
        std::string path;
        uint32_t day, month, year, number;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/d/fav.xml", 14, 12, 2026, 1, "/d/fav_14_12_2026_001.xml"},
        {"/d/fav.xml", 1, 2, 2027, 10, "/d/fav_1_2_2027_010.xml"},
        {"/d/fav", 5, 6, 2026, 3, "/d/fav_5_6_2026_003"},
        {"/d/my.fav.xml", 5, 6, 2026, 3, "/d/my.fav_5_6_2026_003.xml"},
        {"/d.x/fav", 5, 6, 2026, 3, "/d.x/fav_5_6_2026_003"},
        {"/d/.hidden", 5, 6, 2026, 3, "/d/.hidden_5_6_2026_003"},
        {"\\d\\fav.xml", 5, 6, 2026, 3, "/d/fav_5_6_2026_003.xml"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BackupName(c.path, c.day, c.month, c.year, c.number), c.expected) << c.path;
}

TEST(FileBackup, TenCopiesOfOneDayMoveUpAndTheFileStays)
{
    testsupport::TempDir dir("backup");
    const std::string path = dir.Write("fav.xml", "current");
    const auto copy = [&dir](int n)
    {
        char name[64];
        // The "%03d" has to match the padding BackupName uses, or the reads below would look for
        // other files.
        std::snprintf(name, sizeof name, "fav_14_12_2026_%03d.xml", n);
        return std::string(name);
    };
    // The ten slots are filled up to the depth passed to BackupFile, so the rotation must drop its
    // oldest copy.
    for (int n = 1; n <= 10; ++n)
        dir.Write(copy(n), "copy " + std::to_string(n));
    dir.Write("fav_13_12_2026_001.xml", "yesterday");

    EXPECT_TRUE(BackupFile(path, 10, 14, 12, 2026));

    EXPECT_EQ(dir.Read("fav.xml"), "current");
    EXPECT_EQ(dir.Read(copy(1)), "current");
    // Slot 2 now holds "copy 1" and slot 10 holds "copy 9"; "copy 10" is gone.
    for (int n = 2; n <= 10; ++n)
        EXPECT_EQ(dir.Read(copy(n)), "copy " + std::to_string(n - 1)) << n;
    EXPECT_FALSE(dir.Exists(copy(11)));
    EXPECT_EQ(dir.Read("fav_13_12_2026_001.xml"), "yesterday");
}

TEST(FileBackup, DepthZeroDoesNothingAndAMissingFileIsReported)
{
    testsupport::TempDir dir("backup");
    const std::string path = dir.Write("fav.xml", "current");
    // With depth 0 the call still returns true, and the directory keeps its single entry.
    EXPECT_TRUE(BackupFile(path, 0, 14, 12, 2026));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

    const testsupport::LogWatch log;
    EXPECT_FALSE(BackupFile(dir / "missing.xml", 3, 14, 12, 2026));
    EXPECT_EQ(
        testsupport::CountOf(log.Text(), "[ERROR] Unable to back up file '" + dir / "missing.xml" + "'"), 1);
    // The failed call leaves no empty backup behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}
} // namespace
