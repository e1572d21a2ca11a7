// Log files: rotation by count and by day with the settings' rotate values, the file operations with
// retries, the creation of files in new folders with their folder's rights, and the providers.

#include "RuntimeLogCapture.h"
#include "runtime/LogFiles.h"

#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Takes real time out of the tests: a file's creation time comes from m_created and retry pauses
// are noted instead of slept, so rotation by day and retries run at once.
class NyLogRotation : public testing::Test
{
protected:
    void SetUp() override
    {
        nytest::ClearLines();
        // The source ignores the path, so each file a test asks about has the same creation time;
        // returning 0 reports success.
        libv::SetCreationTimeSource(
            [this](const std::string&, int64_t& seconds)
            {
                seconds = m_created;
                return 0;
            });
        libv::SetFileRetryPause([this](int ms) { m_pauses.push_back(ms); });
    }
    void TearDown() override
    {
        // Both functions capture this; left in place they could be called on a destroyed fixture
        // when a later test runs.
        libv::SetCreationTimeSource({});
        libv::SetFileRetryPause({});
    }
    void CreatedDaysAgo(int days) { m_created = static_cast<int64_t>(std::time(nullptr)) - days * 86400; }
    void Name(EVENTS& record, const std::string& name)
    {
        std::snprintf(record.path, sizeof record.path, "%s", (m_dir / name).c_str());
    }
    std::string Settings(const testsupport::IniText& ini) { return ini.WriteTo(m_dir, "vesk.ini"); }

    testsupport::TempDir m_dir{"rotate"};
    int64_t m_created = 0;
    std::vector<int> m_pauses;
};

TEST_F(NyLogRotation, AFileOfAnEarlierDayShiftsTheCopies)
{
    m_dir.Write("events.log", "yesterday");
    m_dir.Write("events.log.1", "one");
    m_dir.Write("events.log.2", "two");
    // A count of 3 leaves room for all the copies here. The shift has to go from the highest
    // number down: .2 to .3, .1 to .2, then the file to .1; the other way each copy would be
    // overwritten before it was moved.
    const std::string ini = Settings(testsupport::IniText().Section("logfile").Key("rotate", "events.log,3"));
    CreatedDaysAgo(1);
    EVENTS record;
    Name(record, "events.log");
    EXPECT_TRUE(libv::rotate_if_new_day(record, ini.c_str()));
    EXPECT_FALSE(m_dir.Exists("events.log"));
    EXPECT_EQ(m_dir.Read("events.log.1"), "yesterday");
    EXPECT_EQ(m_dir.Read("events.log.2"), "one");
    EXPECT_EQ(m_dir.Read("events.log.3"), "two");
    EXPECT_TRUE(nytest::TextsOf("error").empty());
}

TEST_F(NyLogRotation, AFileOfTodayStaysAndIsReported)
{
    m_dir.Write("events.log", "today");
    const std::string ini = Settings(testsupport::IniText().Section("logfile").Key("rotate", "events.log,3"));
    CreatedDaysAgo(0);
    EVENTS record;
    Name(record, "events.log");
    EXPECT_FALSE(libv::rotate_if_new_day(record, ini.c_str()));
    EXPECT_EQ(m_dir.Read("events.log"), "today");
    EXPECT_FALSE(m_dir.Exists("events.log.1"));
    // The report names the day of the month in local time, so the expected text is built with
    // localtime_r.
    std::tm now{};
    const std::time_t t = std::time(nullptr);
    localtime_r(&t, &now);
    EXPECT_EQ(nytest::TextsOf("error"),
              std::vector<std::string>{"Info: Rotation is not started. The creation day of the " +
                                       (m_dir / "events.log") + " is " + std::to_string(now.tm_mday) +
                                       "(today)."});
}

// Another log of this process writes the file (another registry's record of the same path): the
// rotation is left out, and the report says the holder is this process.
TEST_F(NyLogRotation, AFileAnotherLogOfThisProcessWritesStaysAndTheReportSaysSo)
{
    m_dir.Write("events.log", "yesterday\n");
    // A count of 0 would delete the file, so the text still being there shows that nothing was
    // touched.
    const std::string ini = Settings(testsupport::IniText().Section("logfile").Key("rotate", "events.log,0"));
    CreatedDaysAgo(1);
    EVENTS writer;
    Name(writer, "events.log");
    // Opens the file through a second record, which holds it open until its provider is reset
    // further down.
    libv::open_file_stream(writer);
    ASSERT_TRUE(writer.provider && writer.provider->IsOpen());
    EVENTS record;
    Name(record, "events.log");
    EXPECT_FALSE(libv::rotate_if_new_day(record, ini.c_str()));
    EXPECT_EQ(m_dir.Read("events.log"), "yesterday\n");
    EXPECT_EQ(nytest::TextsOf("error"),
              std::vector<std::string>{"Info: Rotation is not started. The " + (m_dir / "events.log") +
                                       " is open in this process."});
    // Once that log has let the file go, the rotation is done.
    writer.provider.reset();
    EXPECT_TRUE(libv::rotate_if_new_day(record, ini.c_str()));
    EXPECT_FALSE(m_dir.Exists("events.log"));
}

TEST_F(NyLogRotation, ACountOfZeroDeletesAndGapsCloseUp)
{
    m_dir.Write("events.log", "old");
    const std::string ini = Settings(testsupport::IniText().Section("logfile").Key("rotate", "events.log,0"));
    CreatedDaysAgo(2);
    EVENTS record;
    Name(record, "events.log");
    EXPECT_TRUE(libv::rotate_if_new_day(record, ini.c_str()));
    EXPECT_FALSE(m_dir.Exists("events.log"));
    EXPECT_FALSE(m_dir.Exists("events.log.1"));

    m_dir.Write("gap.log", "current");
    m_dir.Write("gap.log.1", "one");
    // Only .1 exists although three copies are allowed: it moves to .2, the current file to .1,
    // and no .3 is made.
    libv::rotate_file((m_dir / "gap.log").c_str(), 3);
    EXPECT_EQ(m_dir.Read("gap.log.1"), "current");
    EXPECT_EQ(m_dir.Read("gap.log.2"), "one");
    EXPECT_FALSE(m_dir.Exists("gap.log.3"));
}

TEST_F(NyLogRotation, RotateValuesApplyToTheFileTheyName)
{
    struct Case
    {
        std::vector<std::string> rotate; // [logfile] rotate values
        int logdepth;                    // [files] logdepth, 0 for none
        bool applies;
        int count;
        // Whether an error line is expected; a well-formed value that names another file is passed
        // over silently, as in the errors.log rows.
        bool reported;
    };
    // A rotate value reads as name,count. Letter case and blanks around name or count do not
    // matter, and the last value for the file wins: 2, then 7 gives 7. The value events.log.old,2
    // applies to events.log as well. A logdepth of 5 counts when there is no rotate value: with
    // errors.log,2 beside it, no rotation is set for events.log.
    const std::vector<Case> cases = {
        {{"EVENTS.LOG,2"}, 0, true, 2, false},
        {{"errors.log,2"}, 0, false, 0, false},
        {{"events.log"}, 0, false, 0, true},
        {{"events.log.old,2"}, 0, true, 2, false},
        {{" events.log\t,4"}, 0, true, 4, false},
        {{"events.log,2", "events.log,7"}, 0, true, 7, false},
        {{}, 5, true, 5, false},
        {{"errors.log,2"}, 5, false, 0, false},
        {{std::string(2000, 'x') + ",2"}, 0, false, 0, true},
        // A count that is no whole number is refused, not read as 0 (which deletes); so is one above
        // the 999 copies a log may keep.
        {{"events.log,three"}, 0, false, 0, true},
        {{"events.log,3x"}, 0, false, 0, true},
        {{"events.log,"}, 0, false, 0, true},
        {{"events.log,1000"}, 0, false, 0, true},
        {{"events.log,10000000"}, 0, false, 0, true},
        {{"events.log, 999 "}, 0, true, 999, false},
        {{"events.log,0"}, 0, true, 0, false},
        {{}, 1000, false, 0, true},
    };
    for (const Case& c : cases)
    {
        nytest::ClearLines();
        testsupport::IniText ini;
        ini.Section("logfile");
        for (const std::string& value : c.rotate)
            ini.Key("rotate", value);
        if (c.logdepth != 0)
            ini.Section("files").Key("logdepth", c.logdepth);
        const std::string path = Settings(ini);
        EVENTS record;
        Name(record, "events.log");
        libv::read_rotate_settings(record, path.c_str());
        // Shortened to 20 characters, so that the row with 2,000 x does not flood a failure
        // message.
        const std::string label = c.rotate.empty() ? "logdepth" : c.rotate.front().substr(0, 20);
        EXPECT_EQ(record.rotate, c.applies) << label;
        EXPECT_EQ(record.rotateCount, c.count) << label;
        const auto errors = nytest::TextsOf("error");
        EXPECT_EQ(!errors.empty(), c.reported) << label;
        if (c.reported)
        {
            // Searching with rfind from position 0 can match only at the start, so this tests a
            // prefix and leaves the rest of the message open.
            EXPECT_EQ(errors.front().rfind(
                          c.rotate.empty() ? "!Invalid logdepth 1000" : "!Invalid rotate option '", 0),
                      0u)
                << label;
        }
    }

    m_dir.Write("events.log", "kept");
    CreatedDaysAgo(3);
    // Without a settings path there is no rotation, even though the file counts as three days old.
    // The cast gives both list elements one type; nullptr beside "" could not be deduced.
    for (const char* none : {static_cast<const char*>(nullptr), ""})
    {
        EVENTS record;
        Name(record, "events.log");
        EXPECT_FALSE(libv::rotate_if_new_day(record, none));
    }
    EXPECT_EQ(m_dir.Read("events.log"), "kept");
}

TEST_F(NyLogRotation, ARenameThatKeepsFailingRaisesAfterFourReports)
{
    const std::string from = m_dir / "absent.log";
    try
    {
        // The source does not exist, so each try fails. The call reports and pauses four times,
        // 500 ms each or 2 s in all, then lets the error out with the source as path1.
        libv::rename_file(from, m_dir / "absent.log.1");
        ADD_FAILURE() << "no error raised";
    }
    catch (const std::filesystem::filesystem_error& e)
    {
        EXPECT_NE(std::string(e.what()).find("rename"), std::string::npos) << e.what();
        EXPECT_EQ(e.path1(), from);
    }
    const auto errors = nytest::TextsOf("error");
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors.front().rfind("rename(" + from + " -> " + (m_dir / "absent.log.1") + ") failed. ", 0),
              0u)
        << errors.front();
    EXPECT_EQ(m_pauses, (std::vector<int>{500, 500, 500, 500}));

    // A missing file counts as deleted.
    m_pauses.clear();
    nytest::ClearLines();
    libv::delete_file(m_dir / "absent.log");
    EXPECT_TRUE(m_pauses.empty());
    EXPECT_TRUE(nytest::Lines().empty());
}

TEST(NyLogFile, CreatedInNewFoldersWithTheFolderRightsAndAppended)
{
    const testsupport::TempDir dir("logfile");
    ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0770), 0);
    // The mode given to mkdir is cut by the umask, so chmod sets the exact rights from which the
    // expected file modes follow.
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 0770), 0);
    // With no umask a file would be made writable by everyone: it takes its folder's rights instead,
    // without the right of others to write.
    const mode_t previous = ::umask(0);
    EVENTS inShared;
    std::snprintf(inShared.path, sizeof inShared.path, "%s", (dir / "shared/x.log").c_str());
    libv::open_file_stream(inShared);
    EVENTS record;
    std::snprintf(record.path, sizeof record.path, "%s", (dir / "shared/a/b/x.log").c_str());
    // Opening also creates the folders a and b on the way.
    libv::open_file_stream(record);
    ::umask(previous);
    ASSERT_TRUE(inShared.provider && inShared.provider->IsOpen());
    ASSERT_TRUE(record.provider && record.provider->IsOpen());
    // The word struct is needed, because the function stat hides the type of the same name.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(inShared.path, &st), 0);
    // The folder's 0770 without the execute bits: 0666 & 0770 = 0660.
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    ASSERT_EQ(::stat(record.path, &st), 0);
    // From 0777 the same step gives 0666, and without the right of others to write 0664.
    EXPECT_EQ(st.st_mode & 07777, 0664u); // its new folders are 0777 under this umask
    EXPECT_TRUE(record.provider->Write("first\n", 6));
    dir.Write("shared/a/b/x.log", "other\n"); // another writer replaces the text
    EXPECT_TRUE(record.provider->Write("second\n", 7));
    // The replacement text has 6 bytes, so substr(6) is what the still open provider wrote after
    // it.
    EXPECT_EQ(dir.Read("shared/a/b/x.log").substr(6), "second\n");

    nytest::ClearLines();
    EXPECT_FALSE(libv::create_file(nullptr, nullptr, false));
    EXPECT_EQ(nytest::TextsOf("error"),
              std::vector<std::string>{"create_file failed. Invalid param: file_path is null."});
    dir.Write("plain", "a file");
    // A plain file stands where a folder is needed, so the tree cannot be made; the error is both
    // logged and thrown.
    EXPECT_THROW(create_tree((dir / "plain/sub/x.log").c_str()), std::filesystem::filesystem_error);
    EXPECT_EQ(
        nytest::TextsOf("error").back().rfind("create_tree(" + (dir / "plain/sub/x.log") + ") failed. ", 0),
        0u);
    // A null path is accepted: the call must return without throwing.
    create_tree(nullptr);
}

TEST(NyLogFile, LinkedStreamsWriteWhileGood)
{
    std::ostringstream good;
    EVENTS record;
    libv::link_stream(record, &good);
    ASSERT_TRUE(record.provider);
    EXPECT_TRUE(record.provider->Write("abc", 3));
    EXPECT_EQ(good.str(), "abc");

    std::ostringstream failed;
    failed.setstate(std::ios::failbit);
    // Linking a stream that has already failed also drops the provider of the good stream linked
    // before.
    libv::link_stream(record, &failed);
    EXPECT_FALSE(record.provider);
}

} // namespace
