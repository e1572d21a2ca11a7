/*
 * Changes real files in a temporary folder and checks which names reach the observer's callback
 * and which lines it logs. The callback runs on the observer's thread: it calls the test's hook,
 * may be held in a gate, then records the name, while the test thread waits on that record. To
 * show that a change was not reported, a test then changes a second watched file, the fence, and
 * waits for its report before it counts. The tests start the observer themselves, and the fixture
 * stops it.
 */
#include "foundation/Files/FileModifyObserver.h"

#include "Files/WatchHelpers.h"
#include "foundation/Utils/Format.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fu = Library::FileUtils;
namespace fs = std::filesystem;
using TestFiles::ReplaceFile;
using TestFiles::WriteFile;
using testsupport::CountOf;

namespace
{
// GoogleTest takes ownership of the environment, so nothing here deletes it. Initializing this
// constant registers it before the tests run.
const auto* const globalLog = ::testing::AddGlobalTestEnvironment(new testsupport::LogCapture::Environment);

using TestFiles::kStarted;
using TestFiles::kStopped;

// An observer over a temporary folder whose callback records every name; `hook` runs first, and the
// name in `gateName` is held in the gate on its first report.
class FileModifyObserverTest : public ::testing::Test
{
protected:
    // Both calls stand in the destructor's body because the recorder, hook and gate used by a late
    // callback still exist there. A test that ends early may leave the observer's thread held in
    // the gate, so the gate opens first; otherwise Stop would wait for a callback that cannot
    // return.
    ~FileModifyObserverTest() override
    {
        gate.Release();
        observer.Stop();
    }

    // The record comes last, so a name counts in `seen` only after the hook has returned and the
    // gate has let it through. A hook that throws leaves no record.
    void Callback(const std::string& name)
    {
        if (hook)
            hook(name);
        if (name == gateName)
            gate.Pass();
        seen.Record(name);
    }

    // Full name of the file in the folder, watched.
    std::string Watch(const std::string& name)
    {
        // The file need not exist yet: what is watched is the folder, and the name picks out its
        // events.
        const std::string full = dir / name;
        EXPECT_TRUE(observer.AddFile(full)) << full;
        return full;
    }

    testsupport::TempDir dir;
    TestFiles::ChangeRecorder seen;
    TestFiles::Gate gate;
    // The observer's thread reads `gateName` and `hook` without a lock, so tests assign them only
    // while the observer is not running.
    std::string gateName;
    std::function<void(const std::string&)> hook;
    // Declared last, so it is built after the members its callback uses and destroyed before them.
    fu::CFileModifyObserver observer{[this](const std::string& name) { Callback(name); }};
};

TEST_F(FileModifyObserverTest, ReportsAddedWrittenAndRenamedWatchedFiles)
{
    const testsupport::LogWatch log;
    ASSERT_TRUE(observer.Start());
    const struct
    {
        const char* what;
        bool existsBefore;
        void (*change)(const std::string&, const std::string&);
    } cases[] = {
        {"added", false, WriteFile},
        {"written", true, WriteFile},
        {"renamed into place", true, ReplaceFile},
    };
    std::vector<std::string> names;
    for (const auto& c : cases)
    {
        // The first five letters give each case its own file: added.ini, writt.ini and renam.ini.
        const std::string name = std::string(c.what).substr(0, 5) + ".ini";
        if (c.existsBefore)
            WriteFile(dir / name, "old");
        const std::string full = Watch(name);
        c.change(full, "new");
        EXPECT_TRUE(seen.WaitFor(full)) << c.what;
        names.push_back(full);
    }
    // A write may be reported in more than one read; once the fence is reported, all were.
    const std::string fence = Watch("f.ini");
    ReplaceFile(fence, "1");
    ASSERT_TRUE(seen.WaitFor(fence));
    const std::string text = log.Text();
    for (const std::string& full : names)
    {
        EXPECT_EQ(CountOf(text, "): [FileWatcher] Start watching at file: " + full + "."), 1) << text;
        // The log is compared with the recorder's own count and not with 1, since a single write
        // can lead to several reports.
        EXPECT_EQ(CountOf(text, "): [FileWatcher] File modify detected: " + full + "."), seen.Count(full))
            << text;
    }
    EXPECT_EQ(CountOf(text, kStarted), 1) << text;
}

TEST_F(FileModifyObserverTest, DeletionAndTheOldNameOfARenameAreNotReportedButRecreationIs)
{
    WriteFile(dir / "a.ini", "1");
    WriteFile(dir / "f.ini", "1");
    ASSERT_TRUE(observer.Start());
    const std::string a = Watch("a.ini");
    const std::string fence = Watch("f.ini");

    // Changes of one folder arrive in order: once the fence is reported, the earlier ones were seen.
    fs::remove(a);
    // Replacing by rename gives one report for each call, which is why the fence can be counted 1,
    // 2, 3 through this test.
    ReplaceFile(fence, "2");
    ASSERT_TRUE(seen.WaitFor(fence, 1));
    EXPECT_EQ(seen.Count(a), 0) << "deleted";

    WriteFile(a, "3");
    ASSERT_TRUE(seen.WaitFor(a)) << "created again";
    ReplaceFile(fence, "4");
    ASSERT_TRUE(seen.WaitFor(fence, 2));
    // Writing the file again may have been reported more than once, so the number reached by the
    // second fence is the baseline. The rename below must not raise it.
    const int reported = seen.Count(a);

    fs::rename(a, dir / "b.ini");
    ReplaceFile(fence, "5");
    ASSERT_TRUE(seen.WaitFor(fence, 3));
    EXPECT_EQ(seen.Count(a), reported) << "renamed away";
    // The folder's watch sees b.ini arrive, but the name was not added, so it has to be filtered
    // out.
    EXPECT_EQ(seen.Count(dir / "b.ini"), 0) << "not watched";
}

TEST_F(FileModifyObserverTest, FilesOfOneFolderShareItsWatch)
{
    const testsupport::LogWatch log;
    ASSERT_TRUE(observer.Start());
    const std::string a = Watch("a.ini");
    const std::string b = Watch("b.ini");
    ReplaceFile(a, "1");
    ASSERT_TRUE(seen.WaitFor(a));
    ReplaceFile(b, "1");
    ASSERT_TRUE(seen.WaitFor(b));

    // Removing one name keeps the folder watched for the other.
    observer.RemoveFile(a);
    // The removed name is changed before the watched one, so the second report of b.ini proves
    // that this event was already passed over.
    ReplaceFile(a, "2");
    ReplaceFile(b, "2");
    ASSERT_TRUE(seen.WaitFor(b, 2));
    EXPECT_EQ(seen.Count(a), 1);

    // Removing both drops the watch; adding one again watches the folder anew.
    observer.RemoveFile(b);
    Watch("a.ini");
    // b.ini changes first again. Its count stays at 2 while a.ini goes from 1 to 2, so the new
    // watch on the folder does not bring back the name that was removed.
    ReplaceFile(b, "3");
    ReplaceFile(a, "3");
    ASSERT_TRUE(seen.WaitFor(a, 2));
    EXPECT_EQ(seen.Count(b), 2);

    // A name that was never watched is still reported as removed.
    observer.RemoveFile(dir / "never.ini");
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "): [FileWatcher] Stop watching at file: " + a + "."), 1) << text;
    EXPECT_EQ(CountOf(text, "): [FileWatcher] Stop watching at file: " + b + "."), 1) << text;
    EXPECT_EQ(CountOf(text, "): [FileWatcher] Stop watching at file: " + (dir / "never.ini") + "."), 1)
        << text;
}

TEST_F(FileModifyObserverTest, FolderThatCannotBeWatchedIsRefusedAndTheOthersGoOn)
{
    WriteFile(dir / "plain", "a file, not a folder");
    ASSERT_TRUE(observer.Start());
    const std::string a = Watch("a.ini");
    const struct
    {
        const char* what;
        // Kept with its trailing slash, because the log prints the folder in that form and the
        // file name is appended to it directly.
        std::string folder;
        const char* reason;
    } cases[] = {
        {"missing folder", dir / "missing/", "(2):No such file or directory"},
        {"a file in place of the folder", dir / "plain/", "(20):Not a directory"},
    };
    for (const auto& c : cases)
    {
        const testsupport::LogWatch log;
        const std::string full = c.folder + "a.ini";
        EXPECT_FALSE(observer.AddFile(full)) << c.what;
        const std::string text = log.Text();
        EXPECT_EQ(
            CountOf(text,
                    "): [FileWatcher] Couldn't create watcher on directory for file's observer[root_dir = " +
                        c.folder + "][Error=" + c.reason + "]"),
            1)
            << c.what << "\n"
            << text;
        // A refusal logs two lines, one with the system's reason for the folder and one for the
        // file, and no start line.
        EXPECT_EQ(CountOf(text, "): [FileWatcher] Can't start watching at file: " + full + "."), 1) << c.what;
        EXPECT_EQ(CountOf(text, "[FileWatcher] Start watching at file: " + full + "."), 0) << c.what;
    }
    // The earlier watch must still work after both refusals.
    ReplaceFile(a, "1");
    EXPECT_TRUE(seen.WaitFor(a));
}

TEST_F(FileModifyObserverTest, SameNameTwiceIsAFailedCheckAndReportedOnce)
{
    const testsupport::LogWatch log;
    ASSERT_TRUE(observer.Start());
    const std::string a = Watch("a.ini");
    const std::string fence = Watch("f.ini");
    // The second call still returns true: the failed check is only logged, and the name stays in
    // the list once, so one change gives one report.
    EXPECT_TRUE(observer.AddFile(a));
    ReplaceFile(a, "1");
    ReplaceFile(fence, "1");
    ASSERT_TRUE(seen.WaitFor(fence));
    EXPECT_EQ(seen.Count(a), 1);
    EXPECT_EQ(CountOf(log.Text(), "): Assertion Failed: \"trying to add exist watched file\" in file "), 1)
        << log.Text();
}

TEST_F(FileModifyObserverTest, CallbackThatThrowsIsReportedAndWatchingGoesOn)
{
    const testsupport::LogWatch log;
    // Filled by the hook before it throws, so it also shows the calls that failed; `seen` gets a
    // name only when the hook returns.
    TestFiles::ChangeRecorder attempts;
    std::atomic<int> calls{0};
    hook = [&](const std::string& name)
    {
        attempts.Record(name);
        // The first report of each file throws, first a standard exception, then anything else.
        if (attempts.Count(name) > 1)
            return;
        // The first report of a.ini finds 0 and throws the standard exception. The first report of
        // b.ini finds 1 and throws an int, which has no description and is logged as an unknown
        // exception.
        if (calls++ == 0)
            throw std::runtime_error("callback failed");
        throw 42;
    };
    ASSERT_TRUE(observer.Start());
    for (const char* name : {"a.ini", "b.ini"})
    {
        const std::string full = Watch(name);
        ReplaceFile(full, "1");
        // Waiting for the failed call before the second change keeps the two changes apart, so the
        // second one meets a hook that returns.
        ASSERT_TRUE(attempts.WaitFor(full));
        ReplaceFile(full, "2");
        EXPECT_TRUE(seen.WaitFor(full)) << "the thread goes on after a failed callback";
    }
    const std::string text = log.Text();
    const std::string caught =
        "): General exception caught [method='Library::FileUtils::CFileModifyObserver::run', desc='";
    EXPECT_EQ(CountOf(text, caught + "callback failed']"), 1) << text;
    EXPECT_EQ(CountOf(text, caught + "unknown exception']"), 1) << text;
    EXPECT_EQ(CountOf(text, kStopped), 0) << text;
    EXPECT_TRUE(observer.IsRunning());
}

TEST_F(FileModifyObserverTest, ObserverWithoutFilesWaitsQuietly)
{
    const testsupport::LogWatch log;
    ASSERT_TRUE(observer.Start());
    // Started with nothing to watch, then emptied again before the next file: neither waits in a loop.
    const std::string a = Watch("a.ini");
    ReplaceFile(a, "1");
    ASSERT_TRUE(seen.WaitFor(a));
    observer.RemoveFile(a);
    const std::string b = Watch("b.ini");
    ReplaceFile(b, "1");
    ASSERT_TRUE(seen.WaitFor(b));
    // Stopping before the log is read makes sure the thread's closing line is in it.
    observer.Stop();

    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "Watched dirs list is empty"), 0) << text;
    EXPECT_EQ(CountOf(text, "><E>("), 0) << text;
    EXPECT_EQ(CountOf(text, kStarted), 1) << text;
    EXPECT_EQ(CountOf(text, kStopped), 1) << text;
}

TEST_F(FileModifyObserverTest, StopsFromOutsideAndFromItsOwnCallbackAndStartsAgain)
{
    const testsupport::LogWatch log;
    const std::string a = dir / "a.ini";

    ASSERT_TRUE(observer.Start());
    // A refused second start must not log either: the test ends with three start lines for its
    // three successful starts.
    EXPECT_FALSE(observer.Start()) << "already running";
    Watch("a.ini");
    ReplaceFile(a, "1");
    ASSERT_TRUE(seen.WaitFor(a, 1));
    observer.Stop();
    EXPECT_FALSE(observer.IsRunning());
    EXPECT_EQ(CountOf(log.Text(), kStopped), 1);

    // Stopped from its own callback: the thread ends by itself, the owner's Stop collects it.
    hook = [this](const std::string&) { observer.Stop(); };
    ASSERT_TRUE(observer.Start());
    Watch("a.ini");
    ReplaceFile(a, "2");
    // Stop returns inside the callback instead of waiting for the thread it runs on, so the
    // callback goes on to record the name. A Stop that waited there would never end.
    ASSERT_TRUE(seen.WaitFor(a, 2));
    observer.Stop();
    EXPECT_FALSE(observer.IsRunning());
    EXPECT_EQ(CountOf(log.Text(), kStopped), 2);

    // Cleared while no thread runs; otherwise the next report would stop the observer again.
    hook = {};
    ASSERT_TRUE(observer.Start());
    Watch("a.ini");
    ReplaceFile(a, "3");
    EXPECT_TRUE(seen.WaitFor(a, 3));
    observer.Stop();
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, kStarted), 3) << text;
    EXPECT_EQ(CountOf(text, kStopped), 3) << text;
}

TEST_F(FileModifyObserverTest, StartWithoutDescriptorsLeftIsRefused)
{
    const testsupport::LogWatch log;
    // The sanitizers open descriptors of their own when they first check a type: let them see every
    // type the refused start uses while descriptors are still available.
    EXPECT_FALSE(observer.IsRunning());
    observer.RemoveFile(dir / "never.ini");
    try
    {
        throw Library::Utils::ExceptionF("%s", "warm-up");
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ(e.what(), "warm-up");
    }
    // Every descriptor below the lowest free one is in use: with that as the limit none can be opened.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    rlimit lowered = previous;
    // The limit is one more than the highest number allowed. With 0 to 6 open, dup returns 7, and
    // a limit of 7 leaves no number to give out. Only the soft limit is lowered, so it can be
    // raised again without privileges.
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const bool started = observer.Start();
    // Restored before anything is checked, because the checks, the log and the second start may
    // need descriptors themselves.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &previous), 0);

    EXPECT_FALSE(started);
    EXPECT_FALSE(observer.IsRunning());
    const std::string text = log.Text();
    // The failure inside Start ends as a logged cause and a false result, not as an exception that
    // reaches the caller.
    EXPECT_EQ(
        CountOf(text,
                "): Unable to create setting's watcher by cause: '[CRITICAL] Couldn't create stop event "
                "object for file's observer.)'"),
        1)
        << text;
    EXPECT_EQ(CountOf(text, kStarted), 0) << text;

    // A refused start must leave the object in a state from which it can start normally.
    ASSERT_TRUE(observer.Start()) << "with descriptors available again";
    const std::string a = Watch("a.ini");
    ReplaceFile(a, "1");
    EXPECT_TRUE(seen.WaitFor(a));
}

TEST_F(FileModifyObserverTest, DeletedFolderExpiresItsWatch)
{
    const testsupport::LogWatch log;
    dir.Write("sub/a.ini", "1");
    ASSERT_TRUE(observer.Start());
    const std::string a = Watch("sub/a.ini");
    // The fence lies in the parent folder, which has a watch of its own and must outlive the one
    // on the deleted folder.
    const std::string fence = Watch("f.ini");
    fs::remove_all(dir / "sub");
    ReplaceFile(fence, "1");
    ASSERT_TRUE(seen.WaitFor(fence));
    EXPECT_EQ(CountOf(log.Text(), "): [FileWatcher] Watch descriptor expired, file: " + a + "."), 1)
        << log.Text();
    EXPECT_EQ(seen.Count(a), 0);
}

TEST_F(FileModifyObserverTest, LostEventsReportEveryWatchedFile)
{
    long limit = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    // If the setting cannot be read, the limit stays 0 and the test is skipped. The upper bound,
    // 1048576, keeps the number of writes below reasonable.
    if (limit <= 0 || limit > (1L << 20))
        GTEST_SKIP() << "event queue limit unknown or too large: " << limit;

    gateName = Watch("g.ini");
    const std::string a = Watch("a.ini");
    const std::string b = Watch("b.ini");
    const std::string untouched = Watch("c.ini");
    ASSERT_TRUE(observer.Start());

    // While the observer is held, alternating writes to two files fill the kernel's queue (identical
    // neighbours would be merged), which then ends with an overflow event.
    ReplaceFile(gateName, "1");
    // From here on the observer's thread sits in the callback and reads no events, so the queue
    // can only grow.
    ASSERT_TRUE(gate.WaitEntered());
    // O_CREAT is needed because watching a name does not create the file.
    const int fa = ::open(a.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int fb = ::open(b.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    // Runs limit / 2 + 1 rounds of two writes, which always exceeds the limit: 16384 gives 8193
    // rounds and 16386 writes.
    for (long i = 0; i <= limit / 2; ++i)
    {
        ASSERT_EQ(::write(fa, "x", 1), 1);
        ASSERT_EQ(::write(fb, "y", 1), 1);
    }
    ::close(fa);
    ::close(fb);
    gate.Release();
    // c.ini is never created or changed, so no event of its own can exist. Its report shows that
    // after an overflow each watched name is reported, as the lost events can no longer be known.
    EXPECT_TRUE(seen.WaitFor(untouched)) << "reported through the overflow only";
}
} // namespace
