/*
 * Checks the path helpers and the file dialog built on a scripted host. Paths are split and joined
 * with both slash and backslash as separators, and results are cut or refused when the buffer is
 * too small. In the dialog tests an answer is queued on the host first, then Module::FileDialog
 * turns it into a stored path, and the recorded request shows what the host was asked.
 */
#include "shlib/Module.h"
#include "shlib/Paths.h"
#include "shlib/ScriptedUiHost.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

using namespace shlib;
using testsupport::TempDir;

TEST(ShlibPaths, ExistenceOfFilesAndDirectories)
{
    TempDir dir;
    const std::string file = dir.Write("a.ini", "x");
    EXPECT_TRUE(FileExists(file.c_str()));
    // A directory exists but does not count as a file, and the reverse holds for IsDirectory
    // below.
    EXPECT_FALSE(FileExists(dir.Path().c_str()));
    EXPECT_FALSE(FileExists((dir / "missing").c_str()));
    EXPECT_FALSE(FileExists(nullptr));
    EXPECT_FALSE(FileExists(""));
    EXPECT_TRUE(IsDirectory(dir.Path().c_str()));
    EXPECT_FALSE(IsDirectory(file.c_str()));
    EXPECT_FALSE(IsDirectory(nullptr));
}

TEST(ShlibPaths, DirectoryAndNameParts)
{
    struct Case
    {
        std::string path, directory, name;
    };
    // Without a separator both helpers give the whole text, so "plain.txt" is its own directory
    // part. A trailing separator gives an empty name.
    const Case cases[] = {
        {"/etc/kestrin/a.ini", "/etc/kestrin", "a.ini"},
        {"C:\\keys\\sec.txk", "C:\\keys", "sec.txk"},
        {"mixed/dir\\file", "mixed/dir", "file"},
        {"plain.txt", "plain.txt", "plain.txt"},
        {"dir/", "dir", ""},
    };
    for (const auto& c : cases)
    {
        std::string cut = c.path;
        CutToDirectory(cut.data());
        EXPECT_EQ(std::string(cut.c_str()), c.directory) << c.path;
        EXPECT_STREQ(FileNamePart(c.path.c_str()), c.name.c_str()) << c.path;
    }
    // The colon of a drive ends the directory part of a name too.
    EXPECT_STREQ(FileNamePart("a:pubring.txk"), "pubring.txk");
    EXPECT_EQ(FileNamePart(nullptr), nullptr);
}

TEST(ShlibPaths, SplitPathCutsEachPart)
{
    struct Case
    {
        std::string path;
        size_t directorySize, nameSize;
        std::string directory, name;
    };
    // Sizes count the terminator: 6 bytes cut "/long/directory" to "/long", and 5 bytes just hold
    // "name". Unlike CutToDirectory, a path without a separator gives an empty directory here.
    const Case cases[] = {
        {"/var/lib/keys.txk", 64, 64, "/var/lib", "keys.txk"},
        {"keys.txk", 64, 64, "", "keys.txk"},
        {"C:\\dir\\name", 64, 64, "C:\\dir", "name"},
        {"/long/directory/name.ini", 6, 5, "/long", "name"},
    };
    for (const auto& c : cases)
    {
        // The old content shows that an empty part is really written and not skipped.
        char directory[64] = "junk";
        char name[64] = "junk";
        SplitPath(c.path.c_str(), directory, c.directorySize, name, c.nameSize);
        EXPECT_EQ(std::string(directory), c.directory) << c.path;
        EXPECT_EQ(std::string(name), c.name) << c.path;
    }
}

TEST(ShlibPaths, CombineJoinsAndNormalises)
{
    struct Case
    {
        const char* directory;
        const char* file;
        bool ok;
        std::string result;
    };
    // An absolute file name replaces the directory. A ".." that climbs above the root is dropped,
    // so "/" with "../../x" gives "/x"; in a relative path it has to stay, so "rel" with "../../x"
    // gives "../x". With nothing to join the call fails and leaves the buffer alone.
    const Case cases[] = {
        {"/opt/kestrin", "tessan.ini", true, "/opt/kestrin/tessan.ini"},
        {"/opt/kestrin/", "tessan.ini", true, "/opt/kestrin/tessan.ini"},
        {"/opt/kestrin", "/etc/abs.ini", true, "/etc/abs.ini"},
        {"/opt/kestrin/bin", "../etc/./x.ini", true, "/opt/kestrin/etc/x.ini"},
        {"/", "../../x", true, "/x"},
        {"rel", "../../x", true, "../x"},
        {"", "name", true, "name"},
        {"/dir", "", true, "/dir"},
        {nullptr, nullptr, false, "untouched"},
        {"", "", false, "untouched"},
    };
    for (const auto& c : cases)
    {
        char buffer[64] = "untouched";
        EXPECT_EQ(CombinePath(buffer, sizeof buffer, c.directory, c.file), c.ok);
        EXPECT_EQ(std::string(buffer), c.result) << (c.directory ? c.directory : "null");
    }
    // "/a/long/name" needs 13 bytes. This failure empties the buffer, in contrast to the one for
    // missing input.
    char small[8] = "zz";
    EXPECT_FALSE(CombinePath(small, sizeof small, "/a/long", "name"));
    EXPECT_STREQ(small, "");
}

namespace
{
// The module is given a pointer to the host, so host is declared before module and is destroyed
// after it.
class ShlibFileDialogs : public ::testing::Test
{
protected:
    ShlibFileDialogs() { module.SetUiHost(&host); }

    // Path and index go in as the start values and come back as the dialog left them. The size is
    // what the module is told the buffer holds; it must not exceed the 512 bytes really there.
    int Choose(std::string& path, uint32_t& index, size_t size = 512)
    {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
        const int chosen = module.FileDialog(nullptr, "Key base", Filters, buffer, size, &index, false);
        path = buffer;
        return chosen;
    }

    // Label and pattern alternate, each closed by a NUL. The literal's own terminator adds the
    // empty entry that ends the list.
    static constexpr char Filters[] = "Text key bases\0*.txk\0Key rings\0*.pgp;*.ring\0All files\0*.*\0";
    TempDir dir;
    ScriptedUiHost host;
    Module module{ModuleResources{}, ModuleProfile{}};
};
} // namespace

TEST_F(ShlibFileDialogs, OpensAtTheGivenPathAndAddsTheFilterExtension)
{
    struct Case
    {
        std::string chosen;
        uint32_t filterIndex;
        std::string stored;
    };
    // Filter indexes start at 1. The extension comes from the first pattern of the chosen filter,
    // so "ring." with filter 2 becomes "ring.pgp" without a second dot. A name that has an
    // extension keeps it, and index 9, beyond the three filters, adds nothing.
    const Case cases[] = {
        {dir / "sec", 1, dir / "sec.txk"},
        {dir / "ring.", 2, dir / "ring.pgp"},
        {dir / "already.bin", 1, dir / "already.bin"},
        {dir / "anything", 3, dir / "anything"}, // all files: nothing added
        {dir / "bad-index", 9, dir / "bad-index"},
    };
    for (const auto& c : cases)
    {
        host.ScriptFile(FileDialogAnswer{c.chosen, c.filterIndex});
        std::string path = "/home/user/keys/secring.txk";
        uint32_t index = 1;
        ASSERT_EQ(Choose(path, index), 1) << c.chosen;
        EXPECT_EQ(path, c.stored);
        EXPECT_EQ(index, c.filterIndex);
    }
    // The first request shows how the start path was split into a directory and a file name for
    // the host.
    const FileDialogRequest& request = host.FileRequests().front();
    EXPECT_EQ(request.initialDirectory, "/home/user/keys");
    EXPECT_EQ(request.fileName, "secring.txk");
    EXPECT_EQ(request.title, "Key base");
    ASSERT_EQ(request.filters.size(), 3u);
    EXPECT_EQ(request.filters[1].pattern, "*.pgp;*.ring");
    EXPECT_TRUE(request.hideReadOnly);
    EXPECT_TRUE(request.refuseReadOnlyFile);
}

TEST_F(ShlibFileDialogs, CancelReadOnlyAndOverlongChoicesLeaveThePath)
{
    const std::string readOnly = dir.Write("ro.txk", "x");
    ::chmod(readOnly.c_str(), 0444);
    // Answers are used up in the order queued, one for each pass of the loop: cancelled, a file
    // without write permission, and a path of 41 characters for a buffer of 32 bytes.
    host.ScriptFile(std::nullopt);
    host.ScriptFile(FileDialogAnswer{readOnly, 1});
    host.ScriptFile(FileDialogAnswer{"/" + std::string(40, 'n'), 1});
    for (int i = 0; i < 3; ++i)
    {
        std::string path = "start.txk";
        uint32_t index = 1;
        EXPECT_EQ(Choose(path, index, 32), 0) << i;
        EXPECT_EQ(path, "start.txk");
    }
    // The production host chooses nothing and never waits.
    Module production{ModuleResources{}, ModuleProfile{}};
    char path[512] = "x";
    uint32_t index = 1;
    EXPECT_EQ(production.FileDialog(nullptr, "t", Filters, path, sizeof path, &index, true), 0);
}
