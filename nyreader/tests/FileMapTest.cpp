// The windowed file map's window arithmetic, budget and eviction, its read-only use on the server's
// files, and the storage layer's header and word allocation on top of it.

#include "jddata/FileMap.h"
#include "NyFixtures.h"
#include "RuntimeLogCapture.h"
#include "jddata/PageFile.h"
#include "nygen/AlertFile.h"
#include "platform/FileFaults.h"
#include "runtime/Errors.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace
{
using libv::FileMap;
namespace aux = libv::storage::aux;

constexpr uint64_t Budget = 3276800;
constexpr int32_t AlertMagic = 888888888;

class WindowedFileMap : public ::testing::Test
{
protected:
    void SetUp() override { nytest::ClearLines(); }

    std::string File(const std::string& name, std::size_t size)
    {
        return testsupport::WriteFile(m_dir / name, std::string(size, 'a'));
    }

    testsupport::TempDir m_dir{"filemap"};
    std::unique_ptr<FileMap> m_map = libv::NewFileMap();
};

TEST_F(WindowedFileMap, WindowsCoverTheAccessInWholeUnits)
{
    const std::string path = File("windows", 300000);
    m_map->Open(path, Budget);
    char bytes[20];
    m_map->Read(70000, 1, 0, 10, bytes);
    EXPECT_TRUE(m_map->HasWindow(65536, 65536));
    m_map->Read(65530, 1, 0, 20, bytes);
    EXPECT_TRUE(m_map->HasWindow(0, 131072));
    EXPECT_EQ(std::string(bytes, 20), std::string(20, 'a'));
    EXPECT_EQ(m_map->ViewsMapped(), 2u);
    m_map->Read(70005, 1, 0, 5, bytes); // the most recently used window answers
    EXPECT_EQ(m_map->ViewsMapped(), 2u);
}

TEST_F(WindowedFileMap, BudgetEvictsTheLeastRecentlyUsedWindowOnly)
{
    const std::string path = File("budget", 52 * 65536);
    m_map->Open(path, Budget);
    char byte = 0;
    for (uint64_t w = 0; w < 50; ++w)
        m_map->Read(w * 65536, 1, 0, 1, &byte);
    EXPECT_EQ(m_map->WindowCount(), 50u);
    const std::vector<std::string> statistics = nytest::TextsOf("event");
    ASSERT_FALSE(
        statistics.empty()); // a line whenever the mapped bytes moved by more than a tenth of the budget
    EXPECT_EQ(statistics[0], "MappableStorage: budget pagesCount: 6 size: 393216");
    m_map->Read(1 * 65536, 1, 0, 1, &byte); // window 1 is used again and so is no longer the oldest
    m_map->Read(50 * 65536, 1, 0, 1, &byte);
    EXPECT_EQ(m_map->WindowCount(), 50u);
    EXPECT_EQ(m_map->MappedBytes(), Budget);
    EXPECT_TRUE(m_map->HasWindow(65536, 65536));
    EXPECT_TRUE(m_map->HasWindow(50 * 65536, 65536));

    m_map->Open(path, Budget); // a new open starts without windows

    std::vector<char> large(Budget + 1);
    EXPECT_EQ(nytest::RaisedBy([&] { m_map->Read(0, 1, 0, large.size(), large.data()); }),
              "libv::FileMap memory limit exceeded:name()<" + path +
                  ">newPage.size<3342336>m_maxMemUsage<3276800>");
}

TEST_F(WindowedFileMap, OwnStorageGetsAFreshHeaderAndHandsOutWords)
{
    const std::string path = m_dir / "own.ny";
    EXPECT_TRUE(m_map->Open(path, Budget, FileMap::Access::ReadWrite));
    EXPECT_EQ(std::filesystem::file_size(path), 1u);
    EXPECT_TRUE(aux::initFile(*m_map, AlertMagic, AlertMagic, true, false));
    EXPECT_EQ(std::filesystem::file_size(path), 65536u);
    EXPECT_EQ(aux::ReadWord(*m_map, 0), 888888888u);
    EXPECT_EQ(aux::ReadWord(*m_map, 99), 0u);
    EXPECT_TRUE(nytest::TextsOf("devent").empty());

    EXPECT_EQ(aux::allocWords(*m_map, 0, 10, true), 100u);
    EXPECT_EQ(aux::ReadWord(*m_map, 2), 110u);

    struct Case
    {
        uint64_t next;
        uint64_t start;
    };
    for (const Case c : {Case{5000, 16384}, Case{3000, 3000}})
    {
        aux::WriteWord(*m_map, 2, c.next);
        aux::WriteWord(*m_map, 5, 0);
        aux::WriteWord(*m_map, 6, 0);
        EXPECT_EQ(aux::allocWords(*m_map, 5, 60, true), c.start) << c.next;
        EXPECT_EQ(aux::ReadWord(*m_map, 6), (c.start + 60) / 16384 * 16384 + 16384) << c.next;
        EXPECT_EQ(aux::ReadWord(*m_map, 2), aux::ReadWord(*m_map, 6)) << c.next;
        EXPECT_EQ(aux::allocWords(*m_map, 5, 40, false), c.start + 60) << c.next; // inside the area
    }
    EXPECT_THROW(aux::allocWords(*m_map, 99, 1, false), CEmptyError);
}

TEST_F(WindowedFileMap, ServersFileIsReadOnlyAndNeverRewritten)
{
    EXPECT_NE(nytest::RaisedBy([&] { m_map->Open(m_dir / "missing.ny", Budget); })
                  .find("MappableStorageFile open CreateFile:name()<"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "missing.ny"));
    // A pipe in the file's place is refused at once: opening it for reading would wait for a writer.
    const std::string pipe = m_dir / "pipe.ny";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_NE(nytest::RaisedBy([&] { m_map->Open(pipe, Budget); })
                  .find("MappableStorageFile open CreateFile:name()<" + pipe + ">"),
              std::string::npos);

    std::string bytes(1000, '\0');
    nytest::Patch(bytes, 0, nytest::LittleEndian<int64_t>(1));
    nytest::Patch(bytes, 8, nytest::LittleEndian<int64_t>(-2));
    const std::string path = testsupport::WriteFile(m_dir / "alert.ny", bytes);
    EXPECT_FALSE(m_map->Open(path, Budget));
    nytest::SetDebugLevel(1);
    EXPECT_FALSE(aux::initFile(*m_map, AlertMagic, AlertMagic, false, false));
    nytest::SetDebugLevel(0);
    EXPECT_EQ(nytest::TextsOf("devent"),
              std::vector<std::string>{"storage::aux::initFile wrongMagic:m[0]<1>m[1]<-2>"});
    EXPECT_FALSE(aux::initFile(*m_map, AlertMagic, AlertMagic, false, true)); // not even when forced
    EXPECT_THROW(aux::WriteWord(*m_map, 3, 7), CEmptyError);
    EXPECT_NE(nytest::RaisedBy([&] { aux::ReadWord(*m_map, 125); }).find("range beyond the end of the file"),
              std::string::npos);
    EXPECT_THROW(m_map->Read(8, UINT64_MAX, 2, 1, bytes.data()), CEmptyError); // offset overflows
    m_map->Close();
    EXPECT_TRUE(testsupport::ReadFile(path) == bytes);
}

TEST_F(WindowedFileMap, GeneratedAlertsFileIsAStorageWithItsMagicWords)
{
    nygen::AlertPlan alert;
    alert.firm_id = "FIRM";
    alert.body = std::string(300, 'b');
    const std::string bytes = nygen::AlertFileBytes({alert, alert});
    const std::string path = testsupport::WriteFile(m_dir / "alert.ny", bytes);
    EXPECT_FALSE(m_map->Open(path, Budget));
    EXPECT_TRUE(aux::initFile(*m_map, AlertMagic, AlertMagic, false, false));
    EXPECT_TRUE(nytest::TextsOf("devent").empty());
    EXPECT_GE(aux::ReadWord(*m_map, 2), aux::HeaderWords);
    EXPECT_LE(aux::ReadWord(*m_map, 2) * 8, bytes.size()); // every handed-out word lies in the file
    EXPECT_EQ(aux::ReadWord(*m_map, 4), 2u);               // the record count
}

// A destructor cannot raise: a fault of the file map's or of the page allocator's end (here a close
// that fails, as it may on a network file system) is reported on the standard error stream and the error
// log, naming the destructor and what failed, and the process goes on.
TEST(StorageDestructorFaults, AFailedCloseIsReportedOnStandardErrorAndSwallowed)
{
    struct Case
    {
        const char* destructor;
        std::function<void(const std::string& path)> openAndEnd; // opens a view of the file, then ends
    };
    const std::vector<Case> cases = {
        {"libv::NewFileMap::~NewFileMap",
         [](const std::string& path)
         {
             std::unique_ptr<FileMap> map = libv::NewFileMap();
             map->Open(path, Budget, FileMap::Access::ReadOnly);
             char byte = 0;
             map->Read(70000, 1, 0, 1, &byte);
             ASSERT_EQ(map->ViewsMapped(), 1u);
             Platform::FailFileStep(Platform::FileStep::Close, EIO);
             map.reset();
         }},
        {"FileWorkLibrary::TFileStorageAllocatorNew::~TFileStorageAllocatorNew",
         [](const std::string& path)
         {
             auto allocator = std::make_unique<FileWorkLibrary::TFileStorageAllocatorNew>(
                 path.c_str(), false, FileWorkLibrary::TFileStorageAllocatorNew::Use::SharedWithServer);
             ASSERT_TRUE(allocator->IsOpen());
             FileWorkLibrary::TMappedPage page;
             ASSERT_TRUE(allocator->MapBlock(5000, 100, page, false));
             Platform::FailFileStep(Platform::FileStep::Close, EIO);
             allocator.reset();
         }},
    };
    const testsupport::TempDir dir("destructors");
    const std::string path = testsupport::WriteFile(dir / "server.dat", std::string(200000, '\0'));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.destructor);
        nytest::ClearLines();
        testing::internal::CaptureStderr();
        c.openAndEnd(path);
        const std::string err = testing::internal::GetCapturedStderr();
        Platform::ClearFileFaults();
        const std::regex report("Unhandled LOCAL exception caught in function " + std::string(c.destructor) +
                                ", file [^,]+\\.cpp, line [0-9]+: \"MappableStorageFile closeHanle:"
                                "m_filePath\\.c_str\\(\\)<" +
                                path + ">GetLastError\\(\\)<" + std::to_string(EIO) + ">\"\\.");
        const std::vector<std::string> errors = nytest::TextsOf("error");
        ASSERT_EQ(errors.size(), 1u) << err;
        EXPECT_TRUE(std::regex_match(errors[0], report)) << errors[0];
        EXPECT_EQ(err, errors[0] + "\n"); // the same line on the standard error stream
    }
}

} // namespace
