// What libnyreader.so exports: the runtime's flat C names, and no C++ name at all, so that the
// gateway's own classes of similar names in the same process never meet the runtime's; and the library
// loaded and unloaded as a host does it.

#include "testsupport/ElfExports.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{

TEST(NyreaderExports, OnlyTheFlatCInterfaceLeavesTheLibrary)
{
    const auto exported = testsupport::ExportedSymbols(NYREADER_LIBRARY_PATH);
    ASSERT_FALSE(exported.empty());
    for (const auto& name : exported)
        EXPECT_NE(name.rfind("_Z", 0), 0u) << name;
    for (const char* name : {"jdraise",
                             "jdraise_ex",
                             "jdraisec",
                             "jdraisec_ex",
                             "jdraiseos",
                             "jdraiseos_ex",
                             "jdraisesoc",
                             "jdraisesoc_ex",
                             "place",
                             "convert_error",
                             "seh_translator",
                             "util_set_se_translator",
                             "jdalloc",
                             "jdfree",
                             "pcsscanf",
                             "pcsscanf_s",
                             "GetCurrentProcessIdValue",
                             "error",
                             "verror",
                             "warning",
                             "vwarning",
                             "oserrori",
                             "oserrori_ex",
                             "socerrori",
                             "socerrori_ex",
                             "event",
                             "vevent",
                             "devent",
                             "vdevent",
                             "exc_h_print",
                             "netevent",
                             "init_eventlog",
                             "init_errorlog",
                             "init_logs",
                             "init_dealliblog",
                             "util_init",
                             "netutil_init",
                             "shutdown_logs",
                             "util_set_mark",
                             "getsmark",
                             "SetDebugLevel",
                             "GetDebugLevel",
                             "EnableForwardLogToConsole",
                             "create_tree",
                             "setbanner",
                             "setbanner_ptr",
                             "unsetbanner_ptr",
                             "appendappinfo",
                             "getappinfo",
                             "SendVornelError",
                             "MemTraceInit",
                             "MemTraceShutDown",
                             "memTraceAddPtr",
                             "memTraceDelPtr",
                             "memTraceMalloc",
                             "memTraceFree",
                             "memTraceRealloc",
                             "TrafficTraceInit",
                             "TrafficTraceShutDown",
                             "TrafficTrace",
                             "IsFullDumpLimitExceeded",
                             "SetDisableDumpsOnProcessStop",
                             "IsAutoDumpCreationEnabled",
                             "EnableAutoDumpCreation",
                             "CreateProcessDump",
                             "CreateProcessCrashDump",
                             "ExcFilterI",
                             "ServerStackWalk",
                             "DrawCurrentStack",
                             "VTerminateThread",
                             "VTerminateThreadEx",
                             "get_sClassParUnitedDesc_par_desc",
                             "get_sParDesc_next",
                             "get_sSecurityDesc_accruedIntScale",
                             "get_sFutLimit_indicative_varmargin",
                             "get_sFutPosition_premium"})
        EXPECT_NE(std::find(exported.begin(), exported.end(), name), exported.end()) << name;
}

// The library loaded on its own, as a host program loads it.
class Library
{
public:
    // Lazy binding: the library may name functions that another module of the host supplies.
    Library() : m_handle(::dlopen(NYREADER_LIBRARY_PATH, RTLD_LAZY | RTLD_LOCAL))
    {
        if (m_handle == nullptr)
            throw std::runtime_error(::dlerror());
    }
    ~Library() { Close(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    template <typename Function> Function Get(const char* name)
    {
        auto* function = reinterpret_cast<Function>(::dlsym(m_handle, name));
        if (function == nullptr)
            throw std::runtime_error(std::string("no export ") + name);
        return function;
    }
    void Close()
    {
        if (m_handle != nullptr)
            ::dlclose(m_handle);
        m_handle = nullptr;
    }

private:
    void* m_handle;
};

using UtilInit = int (*)(const char*, const char*, const char*, const char*);

std::size_t TaskCount()
{
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        n += entry.is_directory() ? 1 : 0;
    return n;
}

TEST(NyreaderLibrary, ItsOwnCallsOfErrorReachItsOwnLog)
{
    // The C library has an error(3) of its own; the library's internal reports must not land there.
    const testsupport::TempDir dir("library");
    dir.Write("plain", "a file where a folder is wanted");
    Library library;
    // In a thread of its own, whose per-thread records go with it: the library can then be unloaded.
    std::thread(
        [&]
        {
            library.Get<UtilInit>("util_init")(nullptr, (dir / "errors.log").c_str(), nullptr, nullptr);
            EXPECT_ANY_THROW(
                library.Get<void (*)(const char*)>("create_tree")((dir / "plain/sub/x.log").c_str()));
        })
        .join();
    EXPECT_NE(dir.Read("errors.log").find("Error: create_tree(" + (dir / "plain/sub/x.log") + ") failed."),
              std::string::npos)
        << dir.Read("errors.log");
}

TEST(NyreaderLibrary, UnloadingWritesEveryQueuedLineAndEndsItsThreads)
{
    const testsupport::TempDir dir("unload");
    // A thread made and joined first: what the process starts beside its first thread (ThreadSanitizer's
    // own thread) is then among the tasks counted before the library is loaded.
    std::thread([] {}).join();
    const std::size_t tasks = TaskCount();
    Library library;
    // A thread of the host logs and ends; its per-thread records go with it, so the library can unload.
    std::thread(
        [&]
        {
            library.Get<UtilInit>("util_init")((dir / "events.log").c_str(), nullptr, nullptr, nullptr);
            auto event = library.Get<void (*)(const char*, ...)>("event");
            for (int i = 0; i < 2000; ++i)
                event("line %d", i);
        })
        .join();
    library.Close();
    EXPECT_EQ(TaskCount(), tasks);
    const std::string events = dir.Read("events.log");
    EXPECT_EQ(std::count(events.begin(), events.end(), '\n'), 2000);
    EXPECT_NE(events.find(": line 1999\n"), std::string::npos);
}

} // namespace
