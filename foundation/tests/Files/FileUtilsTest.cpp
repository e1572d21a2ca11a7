/*
 * Checks how names are resolved against the module folder and how existence queries, folder
 * creation, rotation and removal then act on the disk. Tests that touch files use a fixture that
 * points the module folder at a temporary one, so a relative name given to the library and a path
 * built from `dir` meet at the same file. That redirection is shared by the whole process and has
 * to be lifted after each use, because the identity tests expect the real program folder. The path
 * tests work on text alone, through tables of inputs and results in which backslashes count as
 * separators.
 */
#include "foundation/Files/FileUtils.h"

#include "Files/Modules.h"
#include "foundation/Utils/DateTime.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"
#include "testsupport/TextForm.h"

#include <filesystem>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace fu = Library::FileUtils;
namespace fs = std::filesystem;

namespace
{
// Registered while globals are initialized, before the tests run; GoogleTest deletes the
// environment.
const auto* const globalLog = ::testing::AddGlobalTestEnvironment(new testsupport::LogCapture::Environment);

// Points the module folder at a temporary folder, so that relative names never reach the folder of
// the test binary.
class FileUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override { fu::SetModuleDirectoryOverride(dir.Path()); }
    // Runs after a failed test too, so the redirection does not leak into tests outside the
    // fixture.
    void TearDown() override { fu::SetModuleDirectoryOverride(""); }

    // GoogleTest builds a new fixture object for each test, so every test gets a folder of its
    // own.
    testsupport::TempDir dir;
};

// Only its address is used, as one that lies inside the executable.
void SomeFunctionOfTheExecutable() {}

// Whether `text` is four runs of digits joined by dots.
bool IsDottedQuad(const std::string& text)
{
    size_t runs = 0;
    size_t digits = 0;
    for (const char c : text)
    {
        if (c == '.' && digits > 0 && runs < 3)
        {
            ++runs;
            digits = 0;
        }
        else if (c >= '0' && c <= '9')
            ++digits;
        else
            return false;
    }
    return runs == 3 && digits > 0;
}
} // namespace

TEST(FileUtilsModule, IdentityOfTheRunningProgram)
{
    const std::string path = fu::GetModulePath();
    // The test program's own file name (it has no extension to cut).
    const std::string program = fs::canonical("/proc/self/exe").filename().string();
    EXPECT_EQ(fu::GetModuleFileName(), program);
    // /proc/self/exe is a link to the running program, and canonical follows it to the real path.
    EXPECT_EQ(path, fs::canonical("/proc/self/exe").string());
    EXPECT_EQ(fu::GetModuleBaseName(), program);
    EXPECT_EQ(fu::GetModuleDirectory(), fs::canonical(fs::path(path).parent_path()).string());
    // Names are joined to this folder with a separator, so it must not end in one already.
    EXPECT_NE(fu::GetModuleDirectory().back(), '/');

    // A module handle is any address inside the module.
    EXPECT_EQ(fu::GetModuleBaseNameByHandle(nullptr), program);
    EXPECT_EQ(fu::GetModuleBaseNameByHandle(reinterpret_cast<const void*>(&SomeFunctionOfTheExecutable)),
              program);
    // libc.so.6 without its last extension.
    EXPECT_EQ(fu::GetModuleBaseNameByHandle(reinterpret_cast<const void*>(&gnu_get_libc_version)), "libc.so");
    // An address on the stack belongs to no loaded module, and the answer is an empty name, not
    // the program's.
    int onTheStack = 0;
    EXPECT_EQ(fu::GetModuleBaseNameByHandle(&onTheStack), "");
}

TEST(FileUtilsModule, BaseNameIsCutAtTheFirstExeInAnyCase)
{
    // The match needs no extension boundary: "a.exec.exe" is cut at the ".exe" inside ".exec" and
    // leaves "a". A name that starts with ".exe" becomes empty, and "x.ex" has no match and stays
    // whole.
    const struct
    {
        const char* file;
        const char* base;
    } cases[] = {
        {"KESTRIN.EXE", "KESTRIN"}, {"kestrin.exe.old", "kestrin"},
        {"Gate.Exe", "Gate"},       {"kestrin", "kestrin"},
        {"a.exec.exe", "a"},        {".exe", ""},
        {"x.ex", "x.ex"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fu::Detail::CutAtExe(c.file), c.base) << c.file;
}

TEST(FileUtilsModule, BuildDateAndVersion)
{
    // The day of the month is padded with a space: its first character is a space or 1 to 3.
    const std::string date = fu::BuildDate();
    // The form is tested first, and && then reads index 4 only from a text known to be long
    // enough. In "Mar  4" that index is the space that pads the day.
    EXPECT_TRUE(testsupport::IsOfForm(date, "@~~ %# #### ##:##:##") &&
                std::string_view(" 123").find(date[4]) != std::string_view::npos)
        << date;
    EXPECT_TRUE(IsDottedQuad(fu::GetFileVersion(fu::GetModulePath())))
        << fu::GetFileVersion(fu::GetModulePath());
    testsupport::TempDir dir;
    // A file without version data and a missing file give the same empty answer, and neither
    // raises an error.
    EXPECT_EQ(fu::GetFileVersion(dir.Write("other.bin", "x")), "");
    EXPECT_EQ(fu::GetFileVersion(dir / "missing.bin"), "");
}

TEST(FileUtilsPaths, ResolvingAgainstTheModuleFolder)
{
    fu::SetModuleDirectoryOverride("/srv/gate/"); // the trailing separator is dropped
    // Resolution only joins text and turns backslashes round: "." and ".." stay in the result, and
    // the folder need not exist. A leading backslash makes a name absolute just as a slash does.
    const struct
    {
        const char* name;
        const char* full;
    } cases[] = {
        {"logs/a.log", "/srv/gate/logs/a.log"},
        {"logs\\a.log", "/srv/gate/logs/a.log"},
        {"kestrin.ini", "/srv/gate/kestrin.ini"},
        {"/var/log/a.log", "/var/log/a.log"},
        {"\\var\\log\\a.log", "/var/log/a.log"},
        {"../shared/a.ini", "/srv/gate/../shared/a.ini"},
        {"./a.ini", "/srv/gate/./a.ini"},
        {"", "/srv/gate/"},
        {"C:\\Gate\\a.log", "/srv/gate/C:/Gate/a.log"}, // drive letters mean nothing here
    };
    for (const auto& c : cases)
        EXPECT_EQ(fu::GetFullPath(c.name), c.full) << c.name;
    // This is where the two functions differ: GetFullPath turns an empty name into "/srv/gate/",
    // while this one keeps it empty, so that "no name" stays recognizable.
    EXPECT_EQ(fu::GetFullPathOrEmpty(""), "");
    EXPECT_EQ(fu::GetFullPathOrEmpty("a"), "/srv/gate/a");
    EXPECT_EQ(fu::GetModuleDirectory(), "/srv/gate");
    // Only EXPECT checks stand above, and they do not end the test, so the reset is reached even
    // when one fails.
    fu::SetModuleDirectoryOverride("");
    EXPECT_EQ(fu::GetModuleDirectory(), fs::canonical(fs::path(fu::GetModulePath()).parent_path()).string());
}

TEST(FileUtilsPaths, AbsoluteNamesAndJoining)
{
    EXPECT_TRUE(fu::IsAbsolutePath("/a"));
    EXPECT_TRUE(fu::IsAbsolutePath("\\a"));
    EXPECT_FALSE(fu::IsAbsolutePath("a/b"));
    EXPECT_FALSE(fu::IsAbsolutePath(""));
    EXPECT_FALSE(fu::IsAbsolutePath("C:\\a"));

    // An absolute name replaces the folder altogether. An empty folder adds no separator, as
    // "/b.txt" would be a different, absolute path. The result is not resolved against the module
    // folder: "rel" and "x" give "rel/x".
    const struct
    {
        const char* folder;
        const char* name;
        const char* joined;
    } cases[] = {
        {"/a", "b.txt", "/a/b.txt"}, {"/a/", "b.txt", "/a/b.txt"}, {"a\\", "b\\c.txt", "a/b/c.txt"},
        {"/a", "/b.txt", "/b.txt"},  {"", "b.txt", "b.txt"},       {"rel", "x", "rel/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fu::MakeFilePath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}

TEST(FileUtilsPaths, SplittingNames)
{
    // The folder part keeps its trailing slash. A path without any separator comes back whole as
    // its own folder part, so callers cannot take that result for a folder without checking:
    // "name.ini" yields "name.ini" from both functions.
    const struct
    {
        const char* path;
        const char* name;
        const char* dir;
    } cases[] = {
        {"/a/b.txt", "b.txt", "/a/"},
        {"/a/", "", "/a/"},
        {"name.ini", "name.ini", "name.ini"},
        {"\\x.txt", "x.txt", "/"},
        {"a\\b\\c.txt", "c.txt", "a/b/"},
        {"/", "", "/"},
        {"", "", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(fu::ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(fu::ExtractFileDir(c.path), c.dir) << c.path;
    }
}

TEST_F(FileUtilsTest, ExistenceFollowsLinksAndNeverFailsForMissingNames)
{
    dir.Write("file.txt", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "file.txt", dir / "link-to-file");
    fs::create_symlink(dir / "folder", dir / "link-to-folder");
    // A link can be made to a target that does not exist; asking about it must then give false for
    // both kinds.
    fs::create_symlink(dir / "gone", dir / "dangling");

    // The system walks the path step by step, so "sub/.." fails for a missing "sub" although the
    // text would cancel out. The explicit length 10 keeps the zero byte inside the name (8
    // letters, the zero and an x); cut at the zero it would read "file.txt", which exists.
    const struct
    {
        std::string name;
        bool file;
        bool folder;
    } cases[] = {
        {"file.txt", true, false},
        {dir / "file.txt", true, false},
        {"folder", false, true},
        {"folder\\", false, true},
        {"link-to-file", true, false},
        {"link-to-folder", false, true},
        {"dangling", false, false},
        {"missing", false, false},
        {"file.txt/below", false, false},
        {"sub/../file.txt", false, false}, // "sub" does not exist
        {"folder/../file.txt", true, false},
        {std::string("file.txt\0x", 10), false, false},
        {"/no/such/folder/at/all", false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(fu::FileExists(c.name), c.file) << c.name;
        EXPECT_EQ(fu::DirectoryExists(c.name), c.folder) << c.name;
    }
}

TEST_F(FileUtilsTest, ParentFolderNamesResolveFromTheModuleFolder)
{
    fs::create_directory(dir / "gate");
    dir.Write("shared.ini", "x");
    // Moves the module folder one level down, so that ".." leads back to where shared.ini lies.
    fu::SetModuleDirectoryOverride(dir / "gate");
    EXPECT_TRUE(fu::FileExists("../shared.ini"));
    EXPECT_TRUE(fu::FileExists("..\\shared.ini"));
    EXPECT_FALSE(fu::FileExists("shared.ini"));
}

TEST_F(FileUtilsTest, DeniedQueryRaisesStatusError)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    fs::create_directories(dir / "locked/inner");
    // Mode 0 on the outer folder takes away the right to pass through it. The state of "inner"
    // then cannot be determined, which is an error and not the plain false of a missing name.
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
    try
    {
        fu::DirectoryExists("locked/inner");
        ADD_FAILURE() << "no error raised";
    }
    catch (const fs::filesystem_error& e)
    {
        EXPECT_NE(std::string(e.what()).find("status"), std::string::npos) << e.what();
    }
    // Gives access back after either outcome, since the folder could not be entered for removal
    // with mode 0.
    chmod((dir / "locked").c_str(), 0755);
}

TEST_F(FileUtilsTest, CreatingFolders)
{
    EXPECT_TRUE(fu::MakeDirectory("a/b\\c"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    // True means that the folder is there afterwards, not that this call made it.
    EXPECT_TRUE(fu::MakeDirectory("a/b/c")); // exists already
    EXPECT_TRUE(fu::MakeDirectory(dir / "abs/x/"));
    EXPECT_TRUE(fs::is_directory(dir / "abs/x"));

    dir.Write("plain", "x");
    EXPECT_FALSE(fu::MakeDirectory("plain/sub")); // a file stands in the way

    // Takes the path of a file: the folders before the last separator are created, the last part
    // is not.
    fu::CreateDirectories("logs/2026/a.log");
    EXPECT_TRUE(fs::is_directory(dir / "logs/2026"));
    EXPECT_FALSE(dir.Exists("logs/2026/a.log"));
    fu::CreateDirectories("bare.log"); // the module folder itself
    EXPECT_FALSE(dir.Exists("bare.log"));
}

TEST_F(FileUtilsTest, PreparingAFilePath)
{
    // Returns the full name with forward slashes, ready for opening, and creates the folders above
    // it.
    EXPECT_EQ(fu::PrepareFilePath("out\\day\\x.log"), dir / "out/day/x.log");
    EXPECT_TRUE(fs::is_directory(dir / "out/day"));
    EXPECT_EQ(fu::PrepareFilePath("x.log"), dir / "x.log");
    EXPECT_EQ(fu::PrepareFilePath(dir / "abs/y.log"), dir / "abs/y.log");
    EXPECT_TRUE(fs::is_directory(dir / "abs"));

    dir.Write("plain", "x");
    try
    {
        // Unlike MakeDirectory, which returns false when a file stands in the way, this raises the
        // error, and its text names the folder that failed.
        fu::PrepareFilePath("plain/sub/z.log");
        ADD_FAILURE() << "no error raised";
    }
    catch (const fs::filesystem_error& e)
    {
        EXPECT_NE(std::string(e.what()).find("create_directories"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("plain/sub"), std::string::npos) << e.what();
    }
}

TEST_F(FileUtilsTest, RelativePaths)
{
    fs::create_directories(dir / "a/b");
    // Both paths are normalized before they are compared, so "a/b/../x.txt" gives "x.txt", and a
    // folder relative to itself is ".". The last row guards against a plain prefix test: "..b"
    // begins with two dots but is an ordinary folder name, so the path is still inside.
    const struct
    {
        std::string base;
        std::string path;
        bool inside;
        const char* relative;
    } cases[] = {
        {dir / "a", dir / "a/b/c.txt", true, "b/c.txt"},
        {dir / "a", dir / "b.txt", false, ""},
        {dir / "a", dir / "a", true, "."},
        {dir / "a/", dir / "a/b/../x.txt", true, "x.txt"},
        {"a", "a\\b\\c.txt", true, "b/c.txt"}, // relative names resolve against the module folder
        {dir / "a", dir / "a/..b/x", true, "..b/x"},
    };
    for (const auto& c : cases)
    {
        // Starts with old content to show that the output is overwritten in each case, and emptied
        // when the path lies outside.
        std::string result = "stale";
        EXPECT_EQ(fu::MakeRelativePath(c.base, c.path, result), c.inside) << c.base << " -> " << c.path;
        EXPECT_EQ(result, c.relative) << c.base << " -> " << c.path;
    }
}

TEST_F(FileUtilsTest, RotatingNumberedCopies)
{
    // Only the file itself: the moves of copies 2 and 1 fail silently and the file becomes copy 1.
    dir.Write("a.log", "current");
    fu::RotateFiles("a.log", 3);
    EXPECT_FALSE(dir.Exists("a.log"));
    EXPECT_EQ(dir.Read("a.log.1"), "current");

    // A full set: the oldest copy is replaced.
    dir.Write("b.log", "0");
    dir.Write("b.log.1", "1");
    dir.Write("b.log.2", "2");
    dir.Write("b.log.3", "3");
    // The moves must run from the oldest down, 2 to 3, 1 to 2, then the file to 1; the other order
    // would overwrite copies not yet moved.
    fu::RotateFiles(dir / "b.log", 3);
    EXPECT_FALSE(dir.Exists("b.log"));
    EXPECT_EQ(dir.Read("b.log.1"), "0");
    EXPECT_EQ(dir.Read("b.log.2"), "1");
    EXPECT_EQ(dir.Read("b.log.3"), "2");
    EXPECT_FALSE(dir.Exists("b.log.4"));

    dir.Write("c.log", "c");
    // A count of 0 turns rotation off: the file stays in place and is not deleted.
    fu::RotateFiles("c.log", 0);
    EXPECT_EQ(dir.Read("c.log"), "c");
    EXPECT_FALSE(dir.Exists("c.log.1"));
}

TEST_F(FileUtilsTest, RotatingDatedCopies)
{
    dir.Write("fav.xml", "new");
    dir.Write("fav._14_12_2026_001", "older");
    dir.Write("fav._14_12_2026_002", "oldest");
    dir.Write("fav._13_12_2026_001", "yesterday");
    // The arguments after the count are day, month and year. The suffix takes the place of ".xml",
    // and the number has three digits. Copy 002 moves to 003, 001 to 002, and the file becomes
    // 001, so the newest has the lowest number.
    fu::RotateFilesDated("fav.xml", 3, 14, 12, 2026);
    EXPECT_FALSE(dir.Exists("fav.xml"));
    EXPECT_EQ(dir.Read("fav._14_12_2026_001"), "new");
    EXPECT_EQ(dir.Read("fav._14_12_2026_002"), "older");
    EXPECT_EQ(dir.Read("fav._14_12_2026_003"), "oldest");
    EXPECT_EQ(dir.Read("fav._13_12_2026_001"), "yesterday"); // earlier days keep their names

    // A name without an extension gets the suffix appended; one-digit days have no leading zero.
    dir.Write("plain", "p");
    fu::RotateFilesDated("plain", 1, 5, 3, 2027);
    EXPECT_EQ(dir.Read("plain._5_3_2027_001"), "p");

    dir.Write("keep.xml", "k");
    fu::RotateFilesDated("keep.xml", 0, 14, 12, 2026);
    EXPECT_EQ(dir.Read("keep.xml"), "k");

    // Without a date: today's UTC date.
    dir.Write("today.xml", "t");
    const Library::Utils::CDateTime now = Library::Utils::CDateTime::NowUtc();
    fu::RotateFilesDated("today.xml", 2);
    // std::to_string adds no leading zeros, which matches the form of the day and month in the
    // file name.
    const std::string expected = "today._" + std::to_string(now.Day()) + "_" + std::to_string(now.Month()) +
                                 "_" + std::to_string(now.Year()) + "_001";
    EXPECT_EQ(dir.Read(expected), "t") << expected;
}

TEST_F(FileUtilsTest, RemovingFiles)
{
    dir.Write("x.tmp", "x");
    EXPECT_TRUE(fu::RemoveFile("x.tmp"));
    EXPECT_FALSE(dir.Exists("x.tmp"));

    fs::create_directory(dir / "folder");
    const testsupport::LogWatch log;
    EXPECT_FALSE(fu::RemoveFile("x.tmp"));
    // An empty folder is refused as well: only files are removed.
    EXPECT_FALSE(fu::RemoveFile("folder"));
    const std::string text = log.Text();
    // Each failed call logs one error line. It shows the name as the caller gave it, 'x.tmp', not
    // the resolved path.
    EXPECT_EQ(testsupport::CountOf(text, "><E>("), 2) << text;
    EXPECT_EQ(testsupport::CountOf(
                  text, "): [ERROR] Unable to remove file 'x.tmp' [(2):No such file or directory]"),
              1)
        << text;
    // Only the start of the reason is compared here, which leaves the error number for a folder
    // open.
    EXPECT_EQ(testsupport::CountOf(text, "): [ERROR] Unable to remove file 'folder' [("), 1) << text;
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}
