// A program built with the flags of the shipped one (optimised, with line tables, no sanitizers in its
// own code) that takes a processor fault in a function of its own: its crash report, written into
// "<folder>/crash.log" with its dump beside it (the folder is its one argument), shows what the
// installed program's reports show.

#include "platform/CrashHandler.h"
#include "platform/SourceLines.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
// Stores through a made-up address. Kept out of line and made to depend on its argument, so that the
// optimiser leaves a frame of its own to report.
__attribute__((noinline)) int StoreThroughBadPointer(int value)
{
    // An address the optimiser cannot see, so that it neither warns about it nor drops the store.
    volatile uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = value;
    return value + 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    Platform::CrashSettings settings;
    settings.logPath = folder + "/crash.log";
    settings.dumpPrefix = folder + "/shipped";
    if (!Platform::InstallCrashHandler(settings) || !Platform::LoadProgramLines())
    {
        std::fprintf(stderr, "crash handling could not be set up (no line tables?)\n");
        return 1;
    }
    return StoreThroughBadPointer(argc);
}
