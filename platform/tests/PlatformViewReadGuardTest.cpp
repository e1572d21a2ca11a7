// Guarded reads of a shared file view: a read of pages the file no longer has ends that read, not the
// process, on the thread that made it; reads of the pages the file keeps run through.

#include "platform/FileHandle.h"
#include "platform/HostCrashHandler.h"
#include "platform/SharedView.h"
#include "platform/ViewReadGuard.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace
{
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
} // namespace
