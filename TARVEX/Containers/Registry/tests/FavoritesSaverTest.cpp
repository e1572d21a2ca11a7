// The favourites' saver thread over real files: the bytes it writes, codes with markup characters read
// back unchanged, the day's numbered backups, a failed write that keeps the old file, the snapshot
// handed over while the thread pauses, and the numbering of its runs.

#include "Containers/FavoritesSaver.h"

#include "Containers/FavoriteInstruments.h"
#include "FavoritesTestSupport.h"
#include "foundation/Files/FilesModifyWatcher.h"
#include "foundation/Thread/Event.h"
#include "foundation/Utils/DateTime.h"
#include "platform/FileFaults.h"
#include "testsupport/IniText.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"
#include "testsupport/TextForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using favorites_test::FavoritePairs;
using favorites_test::Map;
using favorites_test::PairsOf;
using favorites_test::RecordingOwner;
using Saver = TS::CFavoriteInstrumentsContainer::CFavoriteInstrumentsContainerSaver;
using testsupport::CountOf;

// Writes the snapshot through a saver of its own, which is stopped and joined before returning.
void SaveOnce(const std::string& path, Map snapshot, bool backupFirst)
{
    Saver saver(path);
    saver.Hand(std::move(snapshot), backupFirst);
}

// The name of the day's backup `number` of dir/fav.xml, spelled out.
std::string BackupOfToday(const testsupport::TempDir& dir, int number)
{
    const Library::Utils::CDateTime today = Library::Utils::CDateTime::NowUtc();
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "%03d", number);
    return dir / ("fav_" + std::to_string(today.Day()) + "_" + std::to_string(today.Month()) + "_" +
                  std::to_string(today.Year()) + "_" + suffix + ".xml");
}

// The file with every SaveTime value replaced by "T", after checking that it holds one of its form.
std::string WithoutSaveTime(const std::string& text)
{
    constexpr std::string_view stamp = "SaveTime=\"########-##:##:##.###\"";
    std::string out;
    bool found = false;
    for (size_t at = 0; at < text.size();)
    {
        if (testsupport::HoldsFormAt(text, at, stamp))
        {
            found = true;
            out += "SaveTime=\"T\"";
            at += stamp.size();
        }
        else
            out += text[at++];
    }
    EXPECT_TRUE(found) << text;
    return out;
}

class FavoritesSaver : public ::testing::Test
{
protected:
    void TearDown() override { Platform::ClearFileFaults(); }

    testsupport::TempDir dir{"favsaver"};
    const std::string path = dir / "fav.xml";
    const testsupport::LogWatch log;
};

TEST_F(FavoritesSaver, WritesTheFileByteForByte)
{
    SaveOnce(path, {{"A", {"X", "Y"}}, {"B", {}}, {"", {"Q"}}, {"C", {""}}}, false);

    EXPECT_EQ(WithoutSaveTime(dir.Read("fav.xml")), "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                                    "<FavoriteInstruments SaveTime=\"T\">\n"
                                                    "  <Class ID=\"A\">\n"
                                                    "    <Security ID=\"X\"/>\n"
                                                    "    <Security ID=\"Y\"/>\n"
                                                    "  </Class>\n"
                                                    "  <Class ID=\"B\">\n"
                                                    "  </Class>\n"
                                                    "  <Class ID=\"C\">\n"
                                                    "  </Class>\n"
                                                    "</FavoriteInstruments>\n");
    const std::string text = log.Text();
    const std::string file = " securities [xml-file: '" + path + "']";
    EXPECT_EQ(CountOf(text, "Favorite collection for class A contains of 2" + file), 1);
    EXPECT_EQ(CountOf(text, "Favorite collection for class B contains of 0" + file), 1);
    EXPECT_EQ(CountOf(text, "Favorite collection for class C contains of 0" + file), 1);
    EXPECT_EQ(CountOf(text, "Favorite collection for class "), 3);
    EXPECT_EQ(CountOf(text, "Thread Saver of favorite collection (#1) has been started."), 1);
    EXPECT_EQ(CountOf(text, "Thread Saver of favorite collection (#2) has been stopped."), 1);
}

TEST_F(FavoritesSaver, CodesWithMarkupReadBackUnchanged)
{
    const Map written = {
        {"A&B", {"S&P", "x<y>z"}}, {"q\"uote", {"it's"}}, {"\xC0\xC1", {"\xE0&amp;"}}, {"plain", {"]]>"}}};
    SaveOnce(path, written, false);

    testsupport::IniText().Section("Files").Key("FavoriteInstruments", path).WriteTo(dir / "kestrin.ini");
    RecordingOwner owner(dir / "kestrin.ini", {});
    TS::CFavoriteInstrumentsContainer favorites;
    ASSERT_TRUE(favorites.Init(&owner));
    ASSERT_TRUE(favorites.LoadData());
    EXPECT_EQ(favorites.GetFavorites(), written);
}

TEST_F(FavoritesSaver, BackupsOfOneDayAreNumberedNewestFirst)
{
    dir.Write("fav.xml", "original");
    SaveOnce(path, {{"A", {"1"}}}, true);
    const std::string first = dir.Read("fav.xml");
    EXPECT_EQ(testsupport::ReadFile(BackupOfToday(dir, 1)), "original");

    SaveOnce(path, {{"A", {"2"}}}, true);
    EXPECT_EQ(testsupport::ReadFile(BackupOfToday(dir, 1)), first);
    EXPECT_EQ(testsupport::ReadFile(BackupOfToday(dir, 2)), "original");

    const std::string second = dir.Read("fav.xml");
    SaveOnce(path, {{"A", {"3"}}}, false); // no backup asked for
    EXPECT_EQ(testsupport::ReadFile(BackupOfToday(dir, 1)), first);
    EXPECT_FALSE(std::filesystem::exists(BackupOfToday(dir, 3)));
    EXPECT_NE(dir.Read("fav.xml"), second);
    EXPECT_EQ(CountOf(dir.Read("fav.xml"), "<Security ID=\"3\"/>"), 1);
}

// The new content replaces the file only when it was written whole.
TEST_F(FavoritesSaver, FailedWriteKeepsTheOldFileAndTheNextSaveWorks)
{
    const std::vector<Platform::FileStep> steps = {Platform::FileStep::CreateTemporary,
                                                   Platform::FileStep::Sync, Platform::FileStep::Rename};
    for (const Platform::FileStep step : steps)
    {
        SCOPED_TRACE(static_cast<int>(step));
        dir.Write("fav.xml", "original");
        const testsupport::LogWatch watch;
        auto saver = std::make_unique<Saver>(path);
        Platform::FailFileStep(step, ENOSPC);
        saver->Hand({{"A", {"X"}}}, true);
        ASSERT_TRUE(saver->Join()); // the failed run ends at once
        Platform::ClearFileFaults();

        EXPECT_EQ(dir.Read("fav.xml"), "original");
        EXPECT_EQ(testsupport::ReadFile(BackupOfToday(dir, 1)), "original");
        EXPECT_EQ(CountOf(watch.Text(), "[XML DICT] Unable to save xml-dictionary! [Unable to "), 1)
            << watch.Text();

        saver->Hand({{"A", {"Y"}}}, false); // a new snapshot starts the thread again
        saver.reset();
        EXPECT_EQ(CountOf(dir.Read("fav.xml"), "<Security ID=\"Y\"/>"), 1);
    }
}

// A snapshot handed over while the thread pauses after a write is written before the thread stops.
TEST_F(FavoritesSaver, StopWritesTheSnapshotStillPending)
{
    dir.Write("fav.xml", "original");
    Library::Thread::Event written(true, true);
    const auto updater = std::make_shared<TS::FilesWatcher::Updater>([&written](const std::string&)
                                                                     { return written.Set(), true; });
    TS::FilesWatcher::CFilesModifyWatcher watcher;
    ASSERT_TRUE(watcher.AddFile(path, updater));
    {
        Saver saver(path);
        saver.Hand({{"A", {"1"}}}, false);
        ASSERT_EQ(written.Wait(10000), 1); // the first snapshot is in place; the thread now pauses
        saver.Hand({{"A", {"1", "2"}}}, false);
    }
    watcher.RemoveFile(path, updater);
    EXPECT_EQ(CountOf(dir.Read("fav.xml"), "<Security ID=\"2\"/>"), 1) << dir.Read("fav.xml");
}

TEST_F(FavoritesSaver, RunsAreNumberedAcrossStarts)
{
    auto saver = std::make_unique<Saver>(path);
    saver->Hand({{"A", {"1"}}}, false);
    ASSERT_TRUE(saver->Join()); // the run ends after its pause, with nothing pending
    EXPECT_EQ(saver->GetRunCounter(), 2u);
    saver->Hand({{"A", {"2"}}}, false);
    saver.reset();

    const std::string text = log.Text();
    for (const char* line : {"Thread Saver of favorite collection (#1) has been started.",
                             "Thread Saver of favorite collection (#2) "
                             "has been stopped.",
                             "Thread Saver of favorite collection (#3) has been started.",
                             "Thread Saver of favorite collection (#4) has been stopped."})
        EXPECT_EQ(CountOf(text, line), 1) << line;
    EXPECT_EQ(CountOf(dir.Read("fav.xml"), "<Security ID=\"2\"/>"), 1);
}
} // namespace
