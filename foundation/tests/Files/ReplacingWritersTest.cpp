// The writers of settings and documents replace their files through the OS layer: whichever step fails
// (making the temporary file, writing, flushing, renaming), the writer answers false, the old file stays
// whole and no temporary file is left; a settings file that cannot be read is never rewritten.

#include "foundation/IniFile/IniFile.h"
#include "foundation/Xml/DocumentWriter.h"
#include "foundation/Xml/Node.h"
#include "foundation/XmlIo/Streams.h"
#include "platform/FileFaults.h"
#include "testsupport/FailingFileSteps.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The section line takes 11 bytes, nine characters and CR LF, which the last test cuts off with
// substr(0, 11). The port is 1, so a write of 2 changes the content.
const std::string OldContent = "[General]\r\nPort=1\r\n";

// One way of replacing a file. `write` answers whether the new content is in place; an exception
// has to become false inside it, since the tests call it without a try block.
struct Writer
{
    const char* name;
    std::function<bool(const std::string& path)> write;
};

const std::vector<Writer>& Writers()
{
    static const std::vector<Writer> writers = {
        {"ini value", [](const std::string& path)
         { return Library::Ini::CIniFile(path).SetString("General", "Port", "2"); }},
        {"ini empty section", [](const std::string& path)
         { return Library::Ini::CIniFile(path).WriteEmptySection("General", path); }},
        {"xml document",
         [](const std::string& path)
         {
             Library::Xml::DocumentNode document;
             document.AddChild(Library::Xml::ElementNode::Create("settings"));
             return Library::Xml::SaveXmlFile(document, path, true, false);
         }},
        {"xml stream",
         [](const std::string& path)
         {
             try
             {
                 Library::XmlIo::CFileOutputStream stream(path);
                 // 11 is the length of "<settings/>" without its ending zero. Nothing is checked
                 // between the two calls, so a refused write has to show as an exception or in
                 // what Commit answers.
                 stream.Write("<settings/>", 11);
                 return stream.Commit();
             }
             catch (const std::exception&)
             {
                 return false; // the temporary file could not be made
             }
         }},
    };
    return writers;
}

// Hidden files are listed too, so a leftover temporary file shows whatever its name. The order is
// unspecified, which does not matter while one name is expected.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

class ReplacingWriters : public ::testing::Test
{
protected:
    // Faults outlive the test that sets them, so they are dropped here even when a test leaves
    // early.
    void TearDown() override { Platform::ClearFileFaults(); }
    testsupport::TempDir dir{"writers"};
};

TEST_F(ReplacingWriters, AFailingStepKeepsTheOldFile)
{
    for (const Writer& writer : Writers())
    {
        for (const auto& step : testsupport::FailingFileSteps)
        {
            // Puts the old content back for each step, so a step that damaged the file cannot
            // spoil the next one's result.
            const std::string path = dir.Write("settings.ini", OldContent);
            Platform::FailFileStep(step.step, step.error);
            EXPECT_FALSE(writer.write(path)) << writer.name << ", " << step.name;
            // A writer may never reach the step that was to fail; clearing the fault keeps it from
            // hitting a later write.
            Platform::ClearFileFaults();
            EXPECT_EQ(dir.Read("settings.ini"), OldContent) << writer.name << ", " << step.name;
            EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"settings.ini"})
                << writer.name << ", " << step.name;
        }
        // The same writer succeeds once no fault is set, which ties the false answers above to the
        // faults.
        EXPECT_TRUE(writer.write(dir / "settings.ini")) << writer.name;
        EXPECT_NE(dir.Read("settings.ini"), OldContent) << writer.name;
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"settings.ini"}) << writer.name;
    }
}

TEST_F(ReplacingWriters, AnUnreadableSettingsFileIsNotRewritten)
{
    const std::string path = dir.Write("settings.ini", OldContent);
    Library::Ini::CIniFile ini(path);
    // Set after the file is written. Nothing clears this fault before the second SetString below,
    // which is expected to succeed, so the first one has to use it up.
    Platform::FailFileStep(Platform::FileStep::Read, EIO);
    EXPECT_FALSE(ini.SetString("General", "Other", "x"));
    EXPECT_EQ(dir.Read("settings.ini"), OldContent);
    // A missing file is no read failure: the write creates it.
    EXPECT_TRUE(ini.SetString("General", "Other", "x"));
    EXPECT_TRUE(Library::Ini::CIniFile(dir / "new.ini").SetString("General", "Port", "3"));
    EXPECT_EQ(dir.Read("new.ini"), OldContent.substr(0, 11) + "Port=3\r\n");
}

} // namespace
