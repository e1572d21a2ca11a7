// A host program of the runtime library that handles no fatal signal itself: once it asks for fault
// translation, a processor fault is reported into its events log with the module list and the call
// stack, a dump is written under "Dumps", and the process ends by the signal.

#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
// Stores into a small made-up address, out of sight of the sanitizers, so that the processor faults.
__attribute__((noinline, no_sanitize("address", "undefined"))) void StoreThroughBadAddress()
{
    volatile int* bad = reinterpret_cast<volatile int*>(uintptr_t{16});
    *bad = 1;
}

template <typename Function> Function Export(void* library, const char* name)
{
    void* found = ::dlsym(library, name);
    if (found == nullptr)
        std::_Exit(3);
    return reinterpret_cast<Function>(found);
}

using Translator = void (*)(unsigned int, const void*);

[[noreturn]] void HostFaultsAfterAskingForTranslation(const std::string& folder)
{
    // A plain host: the fatal signals at their default actions (the sanitizers' handlers gone).
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signal, SIG_DFL);
    if (::chdir(folder.c_str()) != 0)
        std::_Exit(2);
    testsupport::WriteFile(folder + "/vesk.ini", "[Files]\nLogFilesFolderName=" + folder + "\n");
    void* library = ::dlopen(NYREADER_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        std::_Exit(3);
    Export<void (*)(const char*)>(library, "init_logs")("HOST");
    Export<void (*)(bool)>(library, "EnableAutoDumpCreation")(true);
    Export<Translator (*)(Translator)>(library, "util_set_se_translator")(
        Export<Translator>(library, "seh_translator"));
    Export<void (*)(const char*, ...)>(library, "error")("before the fault");
    StoreThroughBadAddress();
    std::_Exit(0);
}

TEST(LibvExHostFaultDeathTest, AHostWithoutAHandlerGetsTheReportAndTheDump)
{
    const testsupport::TempDir dir("hostfault");
    EXPECT_EXIT(HostFaultsAfterAskingForTranslation(dir.Path()), ::testing::KilledBySignal(SIGSEGV), "");
    const std::string log = dir.Read("events.log");
    EXPECT_THAT(log, ::testing::HasSubstr("Error: before the fault"));
    EXPECT_THAT(log, ::testing::HasSubstr("Exception 0xC0000005 occurred at address 0x"));
    EXPECT_THAT(log, ::testing::HasSubstr("------------- Module list (begin) ---------------"));
    EXPECT_THAT(log, ::testing::HasSubstr("------------- Call stack (begin) ---------------"));
    EXPECT_THAT(log, ::testing::HasSubstr("[INFO] Process dump file has been saved [Path=" + dir / "Dumps/"));
    int dumps = 0;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "Dumps", missing))
        dumps += entry.path().extension() == ".dmp" ? 1 : 0;
    EXPECT_EQ(dumps, 1);
}
} // namespace
