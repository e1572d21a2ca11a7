// Guarded reads of a shared file view: a read of pages the file no longer has ends that read, not the
// process, on the thread that made it; reads of the pages the file keeps run through.

#include "platform/FileHandle.h"
#include "platform/HostCrashHandler.h"
#include "platform/SharedView.h"
#include "platform/ViewReadGuard.h"
#include "testsupport/Sanitizers.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A shared view of a file of `pages` pages, the file then cut to `kept` pages: its later pages fault.
struct CutView
{
    CutView(const testsupport::TempDir& dir, std::size_t pages, std::size_t kept)
        : page(static_cast<std::size_t>(Platform::ViewGranularity())), length(pages * page)
    {
        path = dir.Write("cut.bin", std::string(length, 'x'));
        if (file.Open(path, Platform::FileAccess::ReadWrite, Platform::FileCreation::MustExist) != 0 ||
            Platform::MapSharedView(file.Descriptor(), 0, length, true, view) != 0)
            view = nullptr;
        std::filesystem::resize_file(path, kept * page);
    }
    ~CutView()
    {
        if (view != nullptr)
            Platform::UnmapSharedView(view, length);
    }
    const unsigned char* At(std::size_t pageNumber) const
    {
        return static_cast<const unsigned char*>(view) + pageNumber * page;
    }

    std::size_t page;
    std::size_t length;
    std::string path;
    Platform::FileHandle file;
    void* view = nullptr;
};

TEST(PlatformViewReadGuard, AReadBeyondTheShortenedFileEndsTheReadNotTheProcess)
{
    testsupport::TempDir dir("guard");
    const std::size_t page = static_cast<std::size_t>(Platform::ViewGranularity());
    const std::string path = dir.Write("shared.bin", std::string(4 * page, 'x'));
    Platform::FileHandle file;
    ASSERT_EQ(file.Open(path, Platform::FileAccess::ReadWrite, Platform::FileCreation::MustExist), 0);
    void* view = nullptr;
    ASSERT_EQ(Platform::MapSharedView(file.Descriptor(), 0, 4 * page, true, view), 0);
    const auto* bytes = static_cast<const unsigned char*>(view);
    std::filesystem::resize_file(path, page);

    unsigned char copy[64] = {};
    auto kept = [&] { std::memcpy(copy, bytes + page - sizeof copy, sizeof copy); };
    EXPECT_TRUE(Platform::GuardedViewRead(kept));
    EXPECT_EQ(copy[0], 'x');
    auto cut = [&] { std::memcpy(copy, bytes + 3 * page, sizeof copy); };
    EXPECT_FALSE(Platform::GuardedViewRead(cut));
    // A guarded read inside another: the inner one is cut short, the outer goes on.
    bool innerRead = true;
    auto outer = [&]
    {
        innerRead = Platform::GuardedViewRead(cut);
        kept();
    };
    EXPECT_TRUE(Platform::GuardedViewRead(outer));
    EXPECT_FALSE(innerRead);
    // On another thread too, and again after a cut read.
    bool threadRead = true;
    std::thread other([&] { threadRead = Platform::GuardedViewRead(cut); });
    other.join();
    EXPECT_FALSE(threadRead);
    EXPECT_TRUE(Platform::GuardedViewRead(kept));
    EXPECT_EQ(Platform::UnmapSharedView(view, 4 * page), 0);
}

// Reads through the view outside any guard, out of sight of the sanitizers.
__attribute__((noinline, no_sanitize("address", "undefined"))) unsigned char
ReadUnguarded(const unsigned char* at)
{
    return *static_cast<const volatile unsigned char*>(at);
}

// A host with no handler of its own that reads a shared view before it asks for the crash report (as a
// server program that opens the data files first): the guard alone counts as no handler, so the report
// is installed, guarded reads keep their bus errors, and one outside them is reported.
[[noreturn]] void GuardFirstThenTheReport(const testsupport::TempDir& dir)
{
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signal, SIG_DFL);
    const std::size_t page = static_cast<std::size_t>(Platform::ViewGranularity());
    const std::string path = dir.Write("host.bin", std::string(2 * page, 'x'));
    Platform::FileHandle file;
    void* view = nullptr;
    if (file.Open(path, Platform::FileAccess::ReadWrite, Platform::FileCreation::MustExist) != 0 ||
        Platform::MapSharedView(file.Descriptor(), 0, 2 * page, true, view) != 0)
        std::_Exit(2);
    const auto* bytes = static_cast<const unsigned char*>(view);
    std::filesystem::resize_file(path, page);
    unsigned char copy = 0;
    auto cut = [&] { copy = bytes[page]; };
    if (Platform::GuardedViewRead(cut))
        std::_Exit(3);
    Platform::CrashSettings settings;
    settings.logPath = dir / "host.log";
    settings.dumpPrefix = dir / "host";
    if (!Platform::InstallCrashHandlerUnlessHandled(settings))
        std::_Exit(4);
    if (Platform::GuardedViewRead(cut))
        std::_Exit(5);
    copy = ReadUnguarded(bytes + page);
    std::_Exit(copy == 0 ? 6 : 7);
}

TEST(PlatformViewReadGuardDeathTest, AReportInstalledAfterTheGuardTakesTheBusErrorsOutsideGuardedReads)
{
    const testsupport::TempDir dir("guardreport");
    EXPECT_EXIT(GuardFirstThenTheReport(dir), ::testing::KilledBySignal(SIGBUS), "");
    const std::string log = dir.Read("host.log");
    EXPECT_THAT(log, ::testing::HasSubstr("------------- Call stack (begin) ---------------"));
}
// A bus error sent to the thread while it is inside a guarded read (tgkill, as kill -BUS reaches a
// thread) is no fault of the read: the read runs through, and the signal goes to the handler installed
// before the guard, or takes the default action, which ends the process.
volatile sig_atomic_t g_sentBusErrors = 0;

void CountSentBusError(int, siginfo_t* info, void*)
{
    if (info != nullptr && info->si_code == SI_TKILL)
        g_sentBusErrors = g_sentBusErrors + 1;
}

[[noreturn]] void BusErrorSentInsideAGuardedRead(bool handled)
{
    struct sigaction before
    {
    };
    sigemptyset(&before.sa_mask);
    if (handled)
    {
        before.sa_sigaction = &CountSentBusError;
        before.sa_flags = SA_SIGINFO;
    }
    else
        before.sa_handler = SIG_DFL;
    if (::sigaction(SIGBUS, &before, nullptr) != 0 || Platform::InstallViewReadGuard() != 0)
        std::_Exit(2);
    bool after = false;
    auto sent = [&]
    {
        ::pthread_kill(::pthread_self(), SIGBUS);
        after = true;
    };
    const bool ran = Platform::GuardedViewRead(sent);
    std::_Exit(ran && after && g_sentBusErrors == 1 ? 0 : 3);
}

TEST(PlatformViewReadGuardDeathTest, ABusErrorSentInsideAGuardedReadIsNoFaultOfTheRead)
{
    EXPECT_EXIT(BusErrorSentInsideAGuardedRead(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(BusErrorSentInsideAGuardedRead(false), ::testing::KilledBySignal(SIGBUS), "");
}

// Threads that have read once and stay alive hold their entries; more of them than a part of the table
// holds make it grow, and every one's read of a cut page is cut short, none made unguarded. In a fresh
// process, whose table is made with the small part.
[[noreturn]] void MoreReadingThreadsThanAPartHolds(const testsupport::TempDir& dir)
{
    constexpr std::size_t Part = 4;
    constexpr std::size_t Threads = 3 * Part + 1;
    Platform::SetReadingThreadPart(Part);
    const CutView cut(dir, 2, 1);
    if (cut.view == nullptr)
        std::_Exit(2);
    std::atomic<std::size_t> kept{0};
    std::atomic<std::size_t> cutShort{0};
    std::barrier allEntered(static_cast<std::ptrdiff_t>(Threads));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < Threads; ++i)
        threads.emplace_back(
            [&]
            {
                unsigned char byte = 0;
                auto keptRead = [&] { byte = cut.At(0)[0]; };
                auto cutRead = [&] { byte = cut.At(1)[0]; };
                if (Platform::GuardedViewRead(keptRead) && byte == 'x')
                    ++kept;
                allEntered.arrive_and_wait();
                if (!Platform::GuardedViewRead(cutRead))
                    ++cutShort;
            });
    for (std::thread& thread : threads)
        thread.join();
    std::fprintf(stderr, "kept %zu cut %zu capacity %zu\n", kept.load(), cutShort.load(),
                 Platform::ReadingThreadCapacity());
    std::_Exit(kept == Threads && cutShort == Threads && Platform::ReadingThreadCapacity() >= Threads ? 0
                                                                                                      : 3);
}

TEST(PlatformViewReadGuardDeathTest, MoreReadingThreadsThanAPartOfTheTableHoldsAreEachGuarded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const testsupport::TempDir dir("guardthreads");
    EXPECT_EXIT(MoreReadingThreadsThanAPartHolds(dir), ::testing::ExitedWithCode(0), "kept 13 cut 13");
}

// A thread that read and stays alive while the process forks: in the child a new thread, which may get
// that thread's identity, has its cut read cut short, not the child ended.
TEST(PlatformViewReadGuardDeathTest, AForkedChildsNewThreadHasItsCutReadCutShort)
{
    TESTSUPPORT_SKIP_UNDER_THREAD_SANITIZER(
        "a child forked from a threaded process may start no thread there");
    GTEST_FLAG_SET(death_test_style, "fast");
    const testsupport::TempDir dir("guardfork");
    const CutView cut(dir, 2, 1);
    ASSERT_NE(cut.view, nullptr);
    unsigned char byte = 0;
    auto keptRead = [&] { byte = cut.At(0)[0]; };
    auto cutRead = [&] { byte = cut.At(1)[0]; };
    std::barrier turn(2);
    std::thread reader(
        [&]
        {
            EXPECT_TRUE(Platform::GuardedViewRead(keptRead));
            turn.arrive_and_wait();
            turn.arrive_and_wait();
        });
    turn.arrive_and_wait();
    const auto childReads = [&]
    {
        bool read = true;
        std::thread fresh([&] { read = Platform::GuardedViewRead(cutRead); });
        fresh.join();
        const bool own = !Platform::GuardedViewRead(cutRead);
        std::fprintf(stderr, "%s", !read && own ? "cut short" : "read through");
        std::_Exit(!read && own ? 0 : 3);
    };
    EXPECT_EXIT(childReads(), ::testing::ExitedWithCode(0), "cut short");
    turn.arrive_and_wait();
    reader.join();
    EXPECT_FALSE(Platform::GuardedViewRead(cutRead));
}

// A bus error of the caller's own memory inside a guarded read (the read's copy writes into a mapping of
// the caller's whose file was cut) is no shortening of the view: it reaches the handler the caller
// installed before the guard, or takes the default action.
void CallersOwnHandler(int, siginfo_t*, void*)
{
    static const char said[] = "the caller's handler";
    static_cast<void>(::write(STDERR_FILENO, said, sizeof said - 1));
    std::_Exit(42);
}

[[noreturn]] void FaultInTheCallersBuffer(const testsupport::TempDir& dir, bool handled)
{
    struct sigaction before
    {
    };
    sigemptyset(&before.sa_mask);
    if (handled)
    {
        before.sa_sigaction = &CallersOwnHandler;
        before.sa_flags = SA_SIGINFO;
    }
    else
        before.sa_handler = SIG_DFL;
    if (::sigaction(SIGBUS, &before, nullptr) != 0 || Platform::InstallViewReadGuard() != 0)
        std::_Exit(2);
    const CutView store(dir, 1, 1);
    const std::string own = dir.Write("own.bin", std::string(store.page, 'o'));
    const int fd = ::open(own.c_str(), O_RDWR | O_CLOEXEC);
    void* buffer =
        fd < 0 ? MAP_FAILED : ::mmap(nullptr, store.page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (store.view == nullptr || buffer == MAP_FAILED || ::ftruncate(fd, 0) != 0)
        std::_Exit(2);
    auto copy = [&] { std::memcpy(buffer, store.At(0), 64); };
    const bool ran = Platform::GuardedViewRead(copy);
    std::fprintf(stderr, "%s", ran ? "ran through" : "taken for a shortening of the view");
    std::_Exit(3);
}

TEST(PlatformViewReadGuardDeathTest, AFaultInTheCallersOwnMemoryReachesTheCallersHandler)
{
    const testsupport::TempDir dir("guardown");
    EXPECT_EXIT(FaultInTheCallersBuffer(dir, true), ::testing::ExitedWithCode(42), "the caller's handler");
    EXPECT_EXIT(FaultInTheCallersBuffer(dir, false), ::testing::KilledBySignal(SIGBUS), "");
}
} // namespace
