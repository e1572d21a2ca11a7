// Memory tracing: the counters, the record of live blocks by location, the memory limit, the switch
// read from vesk.ini at every cycle and the "MEMM" monitor; the views of the data files among the
// blocks recorded.

#include "RuntimeLogCapture.h"
#include "RuntimeMonitors.h"
#include "jddata/CurrentData.h"
#include "nygen/DataFile.h"
#include "runtime/Log.h"
#include "runtime/MemTrace.h"

#include "testsupport/CurrentFolder.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class LibvExMemTrace : public ::testing::Test
{
protected:
    LibvExMemTrace() : m_here(m_dir.Path())
    {
        // No logger of an earlier test allocates beside the counters read here, and the test thread's
        // log buffer is made now, before any tracing that would list it.
        nytest::CloseLogs();
        event("memory tracing test");
        m_dir.Write("vesk.ini", nytest::LogFilesIn(m_dir.Path()));
        nytest::ClearLines();
    }
    ~LibvExMemTrace() override
    {
        // Tracing off again for the other tests, its tables dropped.
        m_dir.Write("vesk.ini", nytest::LogFilesIn(m_dir.Path()));
        libv::MemTraceCycle();
        nytest::CloseLogs();
    }

    void Settings(const std::string& memTrace)
    {
        m_dir.Write("vesk.ini", nytest::LogFilesIn(m_dir.Path()) + "[mem_trace]\n" + memTrace);
    }

    // The report line of the cycle with the counters as they are now.
    static std::string Report(uint64_t space, uint32_t limit)
    {
        const libv::MemTraceCounters c = libv::MemTraceCount();
        return "Memory report:space<" + std::to_string(space) + ">memLimit<" + std::to_string(limit) +
               ">memCountMalloc<" + std::to_string(c.allocations) + ">memCountFree<" +
               std::to_string(c.releases) + ">memCountRealloc<" + std::to_string(c.reallocations) + ">";
    }

    testsupport::TempDir m_dir{"memtrace"};
    testsupport::CurrentFolder m_here;
};

TEST_F(LibvExMemTrace, WithTracingOffOnlyTheCountersAreReported)
{
    const libv::MemTraceCounters before = libv::MemTraceCount();
    void* block = memTraceMalloc(16, __FILE__, __LINE__);
    block = memTraceRealloc(block, 32, __FILE__, __LINE__);
    // Off, the C runtime's reallocation decides: size 0 releases and counts as a reallocation.
    EXPECT_EQ(memTraceRealloc(block, 0, __FILE__, __LINE__), nullptr);
    memTraceFree(nullptr, __FILE__, __LINE__);
    const libv::MemTraceCounters after = libv::MemTraceCount();
    EXPECT_EQ(after.allocations - before.allocations, 1);
    EXPECT_EQ(after.reallocations - before.reallocations, 2);
    EXPECT_EQ(after.releases - before.releases, 1);

    // The counters as the cycle reads them: writing its line may allocate the thread's log buffer.
    const std::string report = Report(0, 200000000);
    EXPECT_EQ(libv::MemTraceCycle(), 60);
    EXPECT_THAT(nytest::TextsOf("devent"), ElementsAre(report));
    EXPECT_TRUE(nytest::TextsOf("event").empty());
}

TEST_F(LibvExMemTrace, LiveBlocksAreReportedByLocationLargestFirstUntilTracingIsOff)
{
    Settings("enable=1\nmem_limit=0\nperiod=5\n");
    EXPECT_EQ(libv::MemTraceCycle(), 5);
    // With mem_limit 0 no reserved size is computed.
    EXPECT_THAT(nytest::TextsOf("devent"), ElementsAre(StartsWith("Memory report:space<0>memLimit<0>")));

    static const char* const a = "src/a.cpp";
    static const char* const otherA = "other\\a.cpp";
    void* a1 = memTraceMalloc(100, a, 10);
    void* a2 = memTraceMalloc(100, a, 10);
    void* b = memTraceMalloc(300, "b.cpp", 20);
    void* spelledApart = memTraceMalloc(50, otherA, 10);
    void* released = memTraceMalloc(7, "c.cpp", 30);
    const libv::MemTraceCounters before = libv::MemTraceCount();
    // On, a reallocation to 0 is a release; a null block an allocation.
    EXPECT_EQ(memTraceRealloc(released, 0, "c.cpp", 31), nullptr);
    void* fresh = memTraceRealloc(nullptr, 8, "d.cpp", 40);
    int unrecorded = 0;
    memTraceDelPtr(&unrecorded);
    const libv::MemTraceCounters after = libv::MemTraceCount();
    EXPECT_EQ(after.releases - before.releases, 1);
    EXPECT_EQ(after.allocations - before.allocations, 1);
    EXPECT_EQ(after.reallocations, before.reallocations);

    nytest::ClearLines();
    libv::MemTraceCycle();
    EXPECT_THAT(nytest::TextsOf("event"),
                ElementsAre("300 1 b.cpp:20", "200 2 a.cpp:10", "50 1 a.cpp:10", "8 1 d.cpp:40"));

    // A moved block is recorded again under the new size and location; a freed one is gone.
    b = memTraceRealloc(b, 1000, "e.cpp", 50);
    memTraceFree(a2, a, 11);
    memTraceFree(fresh, "d.cpp", 41);
    nytest::ClearLines();
    libv::MemTraceCycle();
    EXPECT_THAT(nytest::TextsOf("event"), ElementsAre("1000 1 e.cpp:50", "100 1 a.cpp:10", "50 1 a.cpp:10"));

    // Switched off: the records are dropped and blocks are no longer recorded.
    Settings("enable=0\n");
    nytest::ClearLines();
    const std::string report = Report(0, 200000000);
    libv::MemTraceCycle();
    EXPECT_THAT(nytest::TextsOf("event"), ElementsAre("Memory tracing disabled"));
    EXPECT_THAT(nytest::TextsOf("devent"), ElementsAre(report));
    memTraceFree(a1, a, 12);
    memTraceFree(b, "e.cpp", 51);
    memTraceFree(spelledApart, otherA, 12);
}

// The views a current-data store maps are recorded under the mapping's location while mapped.
TEST_F(LibvExMemTrace, TheViewsOfADataFileAreRecordedWhileMapped)
{
    Settings("enable=1\nmem_limit=0\n");
    libv::MemTraceCycle();
    const std::string path = m_dir.Write("data.ny", nygen::DataFileBytes(nygen::DataFilePlan{}));
    const auto views = []
    {
        nytest::ClearLines();
        libv::MemTraceCycle();
        std::vector<std::string> lines;
        for (const std::string& line : nytest::TextsOf("event"))
            if (line.find("MappableStorageFile.cpp:") != std::string::npos)
                lines.push_back(line);
        return lines;
    };
    TCurrentData data;
    data.Init(path.c_str(), false);
    data.LoadData();
    const std::vector<std::string> mapped = views();
    ASSERT_EQ(mapped.size(), 1u); // one location
    // "<bytes> <views> <location>": the head, the data page and the current index page at least.
    EXPECT_GE(std::stoull(mapped[0]), uint64_t{0x30000});
    EXPECT_GE(std::stoi(mapped[0].substr(mapped[0].find(' ') + 1)), 2);
    data.Close();
    EXPECT_TRUE(views().empty());
}

TEST_F(LibvExMemTrace, ALimitBelowTheEmptyTableEmptiesItEveryCycle)
{
    Settings("enable=1\nmem_limit=1000\n");
    libv::MemTraceCycle();
    void* block = memTraceMalloc(64, "f.cpp", 1);
    nytest::ClearLines();
    libv::MemTraceCycle();
    // The block was counted before the table was emptied; 5,000,011 buckets of 24 bytes and one slot.
    EXPECT_THAT(nytest::TextsOf("event"), ElementsAre("64 1 f.cpp:1"));
    const std::string space = "space<" + std::to_string(120000264 + 24) + ">memLimit<1000>";
    EXPECT_THAT(nytest::TextsOf("devent"),
                ElementsAre("Trace mem limit exceeded:" + space, StartsWith("Memory report:" + space)));
    nytest::ClearLines();
    libv::MemTraceCycle();
    EXPECT_TRUE(nytest::TextsOf("event").empty());
    EXPECT_THAT(nytest::TextsOf("devent"),
                ElementsAre("Trace mem limit exceeded:space<120000264>memLimit<1000>",
                            HasSubstr("space<120000264>")));
    memTraceFree(block, "f.cpp", 2);
}

TEST_F(LibvExMemTrace, LocationsPastTheLimitShareOneOverflowLocation)
{
    Settings("enable=1\nmem_limit=0\n");
    libv::MemTraceCycle();
    static const char* const file = "many.cpp";
    const int locations = static_cast<int>(libv::MemTraceLocationLimit) + 10;
    std::vector<void*> blocks;
    for (int line = 1; line <= locations; ++line)
        blocks.push_back(memTraceMalloc(1, file, line));
    nytest::ClearLines();
    libv::MemTraceCycle();
    const auto lines = nytest::TextsOf("event");
    EXPECT_EQ(lines.size(), libv::MemTraceLocationLimit + 1);
    EXPECT_EQ(lines.front(), "10 10 (other locations):0");
    EXPECT_THAT(lines, ::testing::Contains("1 1 many.cpp:32767"));
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains("1 1 many.cpp:32768")));
    for (void* block : blocks)
        memTraceFree(block, file, 0);
}

TEST_F(LibvExMemTrace, OneMonitorRunsFromInitToShutDownAndWaitsAtLeastASecond)
{
    Settings("period=0\n");
    const auto started = std::chrono::steady_clock::now();
    MemTraceInit();
    MemTraceInit();
    // The monitor has named itself before its first report.
    ASSERT_TRUE(nytest::WaitForLine("devent", "Memory report:"));
    EXPECT_EQ(nytest::ThreadsNamed("MEMM"), 1);
    // A period of 0 does not spin: the next cycle comes a second later.
    nytest::ClearLines();
    ASSERT_TRUE(nytest::WaitForLine("devent", "Memory report:"));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    MemTraceShutDown();
    EXPECT_EQ(nytest::ThreadsNamedOnce("MEMM", 0), 0);
    nytest::ClearLines();
    MemTraceInit();
    ASSERT_TRUE(nytest::WaitForLine("devent", "Memory report:"));
    EXPECT_EQ(nytest::ThreadsNamed("MEMM"), 1);
    MemTraceShutDown();
}
} // namespace
