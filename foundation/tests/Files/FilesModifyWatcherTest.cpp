/*
 * Drives a watcher over real files in a temporary folder and checks which updaters it calls, with
 * which names, and what it logs. Updaters run on the watcher's observer thread and put names in a
 * shared recorder, which the test thread waits on before it asserts. Since a missing callback
 * cannot be waited for, several tests change a second "fence" file last and take its callback as
 * the sign that earlier changes were handled. A gate can hold the observer inside a callback while
 * more changes queue up. Log text written since the test began shows observers starting and
 * stopping.
 */
#include "foundation/Files/FilesModifyWatcher.h"

#include "Files/WatchHelpers.h"
#include "foundation/Files/FileUtils.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fu = Library::FileUtils;
namespace fs = std::filesystem;
using TestFiles::ReplaceFile;
using TestFiles::WriteFile;
using testsupport::CountOf;
using TS::FilesWatcher::CFilesModifyWatcher;
using TS::FilesWatcher::Updater;
using TS::FilesWatcher::UpdaterRef;

namespace
{
// Registered during static initialization, so that it is in place before the tests run. GoogleTest
// owns the environment and deletes it, so this pointer must not be deleted.
const auto* const globalLog = ::testing::AddGlobalTestEnvironment(new testsupport::LogCapture::Environment);

using TestFiles::kStarted;
using TestFiles::kStopped;

// A watcher whose relative names resolve in a temporary folder. The gate is released before the
// watcher goes, so that a held notification cannot block its destruction.
class FilesModifyWatcherTest : public ::testing::Test
{
protected:
    // The members, the watcher included, are built before this body runs, so the override reaches
    // names resolved later, such as the "a.ini" given to AddFile.
    FilesModifyWatcherTest() { fu::SetModuleDirectoryOverride(dir.Path()); }
    ~FilesModifyWatcherTest() override
    {
        // The watcher goes while the recorder and the gate still exist, because its updaters use
        // both through `this`. A test may have reset the watcher already; a second reset does
        // nothing.
        gate.Release();
        watcher.reset();
        fu::SetModuleDirectoryOverride("");
    }

    // An updater that records every name it is called with, after `label`.
    std::shared_ptr<Updater> Recording(const std::string& label = "")
    {
        // The caller must keep the returned pointer: the watcher does not keep an updater alive,
        // so a temporary passed straight to AddFile would be expired at once.
        return std::make_shared<Updater>(
            [this, label](const std::string& name)
            {
                seen.Record(label + name);
                return true;
            });
    }
    // An updater that holds the observer in the gate on its first call.
    std::shared_ptr<Updater> Holding()
    {
        return std::make_shared<Updater>(
            [this](const std::string& name)
            {
                // Recording comes after the gate, so the name is missing from `seen` for as long
                // as the observer is held.
                gate.Pass();
                seen.Record(name);
                return true;
            });
    }
    // Full name of a new file in the folder.
    std::string File(const std::string& name) const { return dir.Write(name, "0"); }

    testsupport::TempDir dir;
    TestFiles::ChangeRecorder seen;
    TestFiles::Gate gate;
    std::unique_ptr<CFilesModifyWatcher> watcher = std::make_unique<CFilesModifyWatcher>();
};

TEST_F(FilesModifyWatcherTest, WriteGivesOneCallbackWithTheFullName)
{
    const testsupport::LogWatch log;
    const std::string a = File("a.ini");
    const std::string fence = File("f.ini");
    const std::string held = File("g.ini");
    const auto record = Recording();
    const auto hold = Holding();
    ASSERT_TRUE(watcher->AddFile("a.ini", record)) << "relative to the program's folder";
    ASSERT_TRUE(watcher->AddFile(fence, record));
    ASSERT_TRUE(watcher->AddFile(held, hold));

    WriteFile(a, "1");
    ASSERT_TRUE(seen.WaitFor(a));
    ReplaceFile(fence, "1");
    ASSERT_TRUE(seen.WaitFor(fence, 1));
    // Taken as a baseline and not assumed to be 1: while the observer runs freely, the events of
    // one write may reach it in several reads and give several callbacks.
    const int before = seen.Count(a);

    // Held inside a notification, the observer finds every event of the next write in one read.
    ReplaceFile(held, "1");
    // Without this wait the observer might read part of the next write before it is held, and the
    // exact count below would not be dependable.
    ASSERT_TRUE(gate.WaitEntered());
    WriteFile(a, "2");
    ReplaceFile(fence, "2");
    gate.Release();
    ASSERT_TRUE(seen.WaitFor(fence, 2));
    // However many events the second write raised, they are folded into one callback: with a
    // baseline of 1, the count must now be 2.
    EXPECT_EQ(seen.Count(a), before + 1);

    for (const std::string& name : seen.Names())
        EXPECT_TRUE(name == a || name == fence || name == held) << name;
    const std::string text = log.Text();
    // With one updater on this file, each callback must match one logged detection.
    EXPECT_EQ(CountOf(text, "): [FileWatcher] File modify detected: " + a + "."), seen.Count(a)) << text;
}

TEST_F(FilesModifyWatcherTest, ChangesOfTwoWatchedFilesInOneBatchAreBothReported)
{
    const std::string a = File("a.ini");
    const std::string b = File("b.ini");
    const std::string fence = File("f.ini");
    const std::string held = File("g.ini");
    const auto record = Recording();
    const auto hold = Holding();
    for (const std::string& name : {a, b, fence})
        ASSERT_TRUE(watcher->AddFile(name, record));
    ASSERT_TRUE(watcher->AddFile(held, hold));

    ReplaceFile(held, "1");
    ASSERT_TRUE(gate.WaitEntered());
    WriteFile(a, "1");
    WriteFile(b, "1");
    ReplaceFile(fence, "1");
    gate.Release();
    EXPECT_TRUE(seen.WaitFor(a));
    EXPECT_TRUE(seen.WaitFor(b));
    ASSERT_TRUE(seen.WaitFor(fence));
    EXPECT_EQ(seen.Count(a), 1);
    EXPECT_EQ(seen.Count(b), 1);
}

TEST_F(FilesModifyWatcherTest, FaultyUpdatersAreReportedAndTheOthersStillCalled)
{
    const testsupport::LogWatch log;
    const std::string a = File("a.ini");
    // Three ways to fail: an exception with a text, an empty function that throws when called, and
    // a thrown int that carries no text.
    const struct
    {
        std::shared_ptr<Updater> updater;
        const char* reported;
    } faulty[] = {
        {std::make_shared<Updater>([](const std::string&) -> bool
                                   { throw std::runtime_error("updater failed"); }),
         "updater failed"},
        {std::make_shared<Updater>(), "bad_function_call"},
        {std::make_shared<Updater>([](const std::string&) -> bool { throw 7; }), "unknown exception"},
    };
    // The faulty updaters are registered ahead of the recording one, so its callback shows that
    // their exceptions did not cut the round short.
    for (const auto& f : faulty)
        ASSERT_TRUE(watcher->AddFile(a, f.updater));
    const auto record = Recording();
    ASSERT_TRUE(watcher->AddFile(a, record));

    // The second change shows that a faulty updater keeps its registration and that the observer
    // outlives the exceptions. Each fault is therefore logged twice, once per change.
    for (int change = 1; change <= 2; ++change)
    {
        ReplaceFile(a, std::to_string(change));
        ASSERT_TRUE(seen.WaitFor(a, change)) << "change " << change;
    }
    const std::string text = log.Text();
    for (const auto& f : faulty)
        EXPECT_EQ(
            CountOf(text,
                    std::string("): General exception caught [method='TS::FilesWatcher::CFilesModifyWatcher::"
                                "OnFileModified', desc='") +
                        f.reported + "']"),
            2)
            << f.reported << "\n"
            << text;
    EXPECT_EQ(CountOf(text, kStopped), 0) << text;
}

TEST_F(FilesModifyWatcherTest, RemovingTheLastFileInsideAnUpdaterEndsTheObserverWithoutDeadlock)
{
    const testsupport::LogWatch log;
    const std::string a = File("a.ini");
    const std::string b = File("b.ini");
    std::shared_ptr<Updater> removing;
    // Captured by reference because the pointer is still null while the lambda is being built; a
    // copy would stay null and RemoveFile would not get this updater.
    removing = std::make_shared<Updater>(
        [this, &removing](const std::string& name)
        {
            // This runs on the observer thread, which cannot join itself. The name is recorded
            // after the removal returns, so a deadlock here would show as a failed wait for it.
            watcher->RemoveFile(name, removing);
            seen.Record(name);
            return true;
        });
    ASSERT_TRUE(watcher->AddFile(a, removing));
    ReplaceFile(a, "1");
    ASSERT_TRUE(seen.WaitFor(a));

    // The ended (or ending) observer is joined by the next registration, which starts a new one.
    const auto record = Recording();
    ASSERT_TRUE(watcher->AddFile(b, record));
    // Changed before `b`, so that once `b` is reported a callback for `a` would have been counted
    // too.
    ReplaceFile(a, "2");
    ReplaceFile(b, "2");
    ASSERT_TRUE(seen.WaitFor(b));
    EXPECT_EQ(seen.Count(a), 1) << "no longer watched";

    watcher.reset();
    const std::string text = log.Text();
    // One start for each AddFile that found nothing watched: the first for `a`, the second for
    // `b`.
    EXPECT_EQ(CountOf(text, kStarted), 2) << text;
    EXPECT_EQ(CountOf(text, kStopped), 2) << "every observer thread was joined\n" << text;
    EXPECT_EQ(CountOf(text, "): [FileWatcher] Stop watching at file: " + a + "."), 1) << text;
}

TEST_F(FilesModifyWatcherTest, RemovingTheLastFileWhileANotificationWaitsForTheLock)
{
    const testsupport::LogWatch log;
    const std::string a = File("a.ini");
    const std::string held = File("g.ini");
    const auto record = Recording();
    const auto hold = Holding();
    ASSERT_TRUE(watcher->AddFile(a, record));
    ASSERT_TRUE(watcher->AddFile(held, hold));

    // The observer is held inside a notification with a change of the other file queued; another
    // thread removes both registrations meanwhile and waits for the observer's end.
    ReplaceFile(held, "1");
    ASSERT_TRUE(gate.WaitEntered());
    ReplaceFile(a, "1");
    // The last removal waits for the observer, which stays held until the gate opens, so the
    // removals need a thread of their own. The release may come before, between or after them, so
    // nothing is asserted about callbacks.
    std::thread remover(
        [&]
        {
            watcher->RemoveFile(held, hold);
            watcher->RemoveFile(a, record);
        });
    gate.Release();
    remover.join();
    // Read while the watcher still exists, so the stop cannot come from its destruction.
    EXPECT_EQ(CountOf(log.Text(), kStopped), 1) << "joined by the last RemoveFile\n" << log.Text();
}

TEST_F(FilesModifyWatcherTest, UnwatchedFolderOrNameGivesNoCallback)
{
    const std::string a = File("a.ini");
    const std::string fence = File("f.ini");
    const testsupport::TempDir other;
    const auto record = Recording();
    ASSERT_TRUE(watcher->AddFile(a, record));
    ASSERT_TRUE(watcher->AddFile(fence, record));
    const struct
    {
        const char* what;
        std::string path;
    } quiet[] = {
        {"another file of the watched folder", dir / "other.ini"},
        {"the watched name in a sub-folder", dir / "sub/a.ini"},
        {"the watched name in another folder", other / "a.ini"},
        {"the watched name in other letters", dir / "A.ini"},
    };
    int fences = 0;
    for (const auto& q : quiet)
    {
        fs::create_directories(fs::path(q.path).parent_path());
        WriteFile(q.path, "1");
        ReplaceFile(fence, "1");
        // Each case writes the quiet file first and the fence second, so the fence count rises
        // from 1 to 4 over the four cases.
        ASSERT_TRUE(seen.WaitFor(fence, ++fences)) << q.what;
        EXPECT_EQ(seen.Count(a), 0) << q.what;
        // Catches a callback under an unexpected name as well: after the third case there must be
        // three names in all, each of them the fence.
        EXPECT_EQ(seen.Names().size(), static_cast<std::size_t>(fences)) << q.what;
    }
}

TEST_F(FilesModifyWatcherTest, LastRemovalStopsTheObserverAndReAddingRestartsIt)
{
    const testsupport::LogWatch log;
    const std::string a = File("a.ini");
    const auto record = Recording();
    // Added by relative name and removed by full name: both must lead to the same registration, or
    // the observer would not stop.
    ASSERT_TRUE(watcher->AddFile("a.ini", record));
    // Removed by the absolute form of the same file; the observer is joined before RemoveFile returns.
    watcher->RemoveFile(a, record);
    EXPECT_EQ(CountOf(log.Text(), kStopped), 1) << log.Text();

    ASSERT_TRUE(watcher->AddFile(a, record));
    ReplaceFile(a, "1");
    EXPECT_TRUE(seen.WaitFor(a));
    watcher.reset();
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, kStarted), 2) << text;
    EXPECT_EQ(CountOf(text, kStopped), 2) << text;
}

TEST_F(FilesModifyWatcherTest, AddFileRefusals)
{
    const testsupport::LogWatch log;
    const std::string a = File("a.ini");
    // The sole owner is a temporary that dies at the end of this statement, so the reference is
    // expired from the start.
    UpdaterRef expired = std::make_shared<Updater>();
    const auto record = Recording();
    const struct
    {
        const char* what;
        std::string name;
        UpdaterRef updater;
    } cases[] = {
        {"missing file", "missing.ini", record},
        {"empty updater", a, UpdaterRef()},
        {"expired updater", a, expired},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(watcher->AddFile(c.name, c.updater)) << c.what;
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "): [FileWatcher] Can't start watching at file: " + (dir / "missing.ini") +
                                " \xF1ould not open file."),
              1)
        << text;
    // Of the three refusals, just the missing file is logged as an error; the two unusable
    // updaters are turned down without one.
    EXPECT_EQ(CountOf(text, "><E>("), 1) << text;
    EXPECT_EQ(CountOf(text, kStarted), 0) << text;
}

TEST_F(FilesModifyWatcherTest, UpdatersAreCalledInRegistrationOrderOnceEach)
{
    const testsupport::LogWatch log;
    const std::string a = File("a.ini");
    const auto first = Recording("1:");
    const auto second = Recording("2:");
    ASSERT_TRUE(watcher->AddFile(a, first));
    ASSERT_TRUE(watcher->AddFile(a, second));
    // Adding a registered updater again succeeds but leaves a single registration, so the change
    // below gives two names and not three.
    EXPECT_TRUE(watcher->AddFile("a.ini", first)) << "the same updater again";
    EXPECT_EQ(CountOf(log.Text(), "): Assertion Failed: \"trying to add exist updater\" in file "), 1)
        << log.Text();

    ReplaceFile(a, "1");
    // The second updater is called last, so once its name is in, the first one's must be there
    // too.
    ASSERT_TRUE(seen.WaitFor("2:" + a));
    EXPECT_EQ(seen.Names(), (std::vector<std::string>{"1:" + a, "2:" + a}));

    // Removing one updater keeps the file watched for the other.
    watcher->RemoveFile(a, first);
    ReplaceFile(a, "2");
    ASSERT_TRUE(seen.WaitFor("2:" + a, 2));
    EXPECT_EQ(seen.Count("1:" + a), 1);
    EXPECT_EQ(CountOf(log.Text(), kStopped), 0);
}

TEST_F(FilesModifyWatcherTest, ExpiredUpdaterIsDroppedWithItsRegistration)
{
    const testsupport::LogWatch log;
    const std::string a = File("a.ini");
    const std::string fence = File("f.ini");
    auto dying = Recording();
    const auto record = Recording();
    ASSERT_TRUE(watcher->AddFile(a, dying));
    ASSERT_TRUE(watcher->AddFile(fence, record));
    // Drops the last owner without calling RemoveFile; the watcher has to find this out by itself
    // at the next change.
    dying.reset();

    // The first change is still detected, finds the updater gone and ends the watch on the file.
    // The second is then not detected at all, hence one log line of each kind for two changes.
    for (int change = 1; change <= 2; ++change)
    {
        ReplaceFile(a, std::to_string(change));
        ReplaceFile(fence, std::to_string(change));
        ASSERT_TRUE(seen.WaitFor(fence, change));
    }
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "): [FileWatcher] Stop watching at file: " + a + "."), 1) << text;
    EXPECT_EQ(CountOf(text, "): [FileWatcher] File modify detected: " + a + "."), 1) << "no longer watched\n"
                                                                                     << text;
    EXPECT_EQ(seen.Count(a), 0);
}
} // namespace
