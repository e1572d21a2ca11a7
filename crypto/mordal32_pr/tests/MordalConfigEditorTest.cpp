// The mordal.cfg editor: one key set in the part before the first section heading, every other byte
// kept, the file replaced whole or not at all.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "ConfigFileEditor.h"
#include "Messages.h"
#include "ProviderResources.h"
#include "platform/FileFaults.h"
#include "platform/FileHandle.h"
#include "shlib/Module.h"
#include "testsupport/MordalMessages.h"
#include "testsupport/TempDir.h"

namespace
{

using mordal32_pr::ConfigEdit;

class MordalConfigEditor : public ::testing::Test
{
protected:
    void SetUp() override { shlib::ThisModule().Attach(mordal32_pr::Resources(), shlib::ModuleProfile{}); }
    void TearDown() override { Platform::ClearFileFaults(); }
    testsupport::TempDir dir_{"mordal-cfg"};
    const shlib::LanguageTriple english_{};
};

TEST_F(MordalConfigEditor, SetsTheKeyAndKeepsEverythingElse)
{
    struct Case
    {
        const char* name;
        std::string before;
        ConfigEdit edit;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"empty file", "", ConfigEdit::Inserted, "SECRING=/k/sec.txk\r\n"},
        {"no such key", "PUBRING=p.txk\r\n", ConfigEdit::Inserted, "SECRING=/k/sec.txk\r\nPUBRING=p.txk\r\n"},
        {"lower case with blanks", "a=1\r\n  secring  =  old.txk  \r\nb=2\r\n", ConfigEdit::Replaced,
         "a=1\r\n  secring  =  /k/sec.txk  \r\nb=2\r\n"},
        {"last line without an end", "SecRing=old", ConfigEdit::Replaced, "SecRing=/k/sec.txk"},
        {"trailing full stops are no part of the value", "SECRING=old..\n", ConfigEdit::Replaced,
         "SECRING=/k/sec.txk..\n"},
        {"an empty old value", "SECRING=\r\nX=1\r\n", ConfigEdit::Replaced, "SECRING=/k/sec.txk\r\nX=1\r\n"},
        {"a commented-out key", "# SECRING=c.txk\r\n", ConfigEdit::Inserted,
         "SECRING=/k/sec.txk\r\n# SECRING=c.txk\r\n"},
        {"a comment after the value", "SECRING=old # kept\r\n", ConfigEdit::Replaced,
         "SECRING=/k/sec.txk # kept\r\n"},
        {"a leading section heading", "[users]\r\nSECRING=s.txk\r\n", ConfigEdit::Inserted,
         "SECRING=/k/sec.txk\r\n[users]\r\nSECRING=s.txk\r\n"},
        {"a line starting with =", "A=1\r\n=orphan\r\n", ConfigEdit::WrongFormat, "A=1\r\n=orphan\r\n"},
        {"a closing bracket without an opening one", "x]\r\n", ConfigEdit::WrongFormat, "x]\r\n"},
    };
    for (const Case& c : cases)
    {
        std::string text = c.before;
        EXPECT_EQ(mordal32_pr::SetConfigValue(text, "SECRING", "/k/sec.txk"), c.edit) << c.name;
        EXPECT_EQ(text, c.after) << c.name;
    }
}

TEST_F(MordalConfigEditor, FileIsCreatedEditedOrLeftWholeWithTheFileNamed)
{
    const std::string cfg = dir_ / "mordal.cfg";
    char error[256] = "";
    ASSERT_EQ(mordal32_pr::EditConfigFile(cfg.c_str(), "SECRING", "s.txk", error, sizeof error, english_), 1)
        << error;
    ASSERT_EQ(mordal32_pr::EditConfigFile(cfg.c_str(), "PUBRING", "p.txk", error, sizeof error, english_), 1)
        << error;
    ASSERT_EQ(mordal32_pr::EditConfigFile(cfg.c_str(), "secring", "t.txk", error, sizeof error, english_), 1)
        << error;
    EXPECT_EQ(dir_.Read("mordal.cfg"), "PUBRING=p.txk\r\nSECRING=t.txk\r\n");
    std::filesystem::permissions(cfg,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const std::string broken = dir_.Write("broken.cfg", "=x\r\n");
    EXPECT_EQ(mordal32_pr::EditConfigFile(broken.c_str(), "SECRING", "s.txk", error, sizeof error, english_),
              0);
    EXPECT_EQ(std::string(error), "Wrong format of file \"" + broken + "\"");
    EXPECT_EQ(dir_.Read("broken.cfg"), "=x\r\n");

    // The replacement keeps the file's rights and leaves no temporary file behind.
    ASSERT_EQ(mordal32_pr::EditConfigFile(cfg.c_str(), "PUBRING", "q.txk", error, sizeof error, english_), 1);
    EXPECT_EQ(std::filesystem::status(cfg).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()),
                            std::filesystem::directory_iterator()),
              2);

    const std::string folder = dir_ / "sub";
    std::filesystem::create_directory(folder);
    EXPECT_EQ(mordal32_pr::EditConfigFile(folder.c_str(), "SECRING", "s.txk", error, sizeof error, english_),
              0);
    EXPECT_EQ(std::string(error), "Can't open file \"" + folder + "\" for edit");

    // A file of 17 MiB is no configuration file; it is left as it is.
    const std::string large = dir_.Write("large.cfg", "");
    std::filesystem::resize_file(large, 17u << 20);
    EXPECT_EQ(mordal32_pr::EditConfigFile(large.c_str(), "SECRING", "s.txk", error, sizeof error, english_),
              0);
    EXPECT_EQ(std::string(error), "Wrong format of file \"" + large + "\"");
    EXPECT_EQ(std::filesystem::file_size(large), 17u << 20);
}

// The editor's two answers to a file step that fails: the file's size cannot be had (0xC0000445), or
// reading it or putting the edited file in its place fails (0xC0000447). Either names the file and
// leaves it as it was, with nothing beside it.
TEST_F(MordalConfigEditor, AFileStepThatFailsIsAnsweredWithItsMessageAndTheFileLeftWhole)
{
    const std::string old = "SECRING=old.txk\r\n";
    const struct
    {
        const char* what;
        Platform::FileStep step;
        int error;
        uint32_t message;
        const char* text; // followed by the file's name in quotes
    } cases[] = {
        {"its size", Platform::FileStep::Status, EIO, mordal32_pr::MSG_EDIT_SIZE,
         "Can't get information about size for file "},
        {"reading it", Platform::FileStep::Read, EIO, mordal32_pr::MSG_EDIT_FAILED,
         "Error occur when edit file "},
        {"the edited file's temporary", Platform::FileStep::CreateTemporary, ENOSPC,
         mordal32_pr::MSG_EDIT_FAILED, "Error occur when edit file "},
        {"the edited file taking its name", Platform::FileStep::Rename, EIO, mordal32_pr::MSG_EDIT_FAILED,
         "Error occur when edit file "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string cfg = dir_.Write("mordal.cfg", old);
        Platform::FailFileStep(c.step, c.error);
        char error[256] = "";
        EXPECT_EQ(mordal32_pr::EditConfigFile(cfg.c_str(), "SECRING", "s.txk", error, sizeof error, english_),
                  0);
        Platform::ClearFileFaults();
        EXPECT_EQ(std::string(error), c.text + ("\"" + cfg + "\""));
        char expected[256] = "";
        mordal32_pr::Report(expected, sizeof expected, english_, c.message, cfg.c_str());
        EXPECT_STREQ(error, expected);
        EXPECT_EQ(dir_.Read("mordal.cfg"), old);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// The old content (it may hold the database password) is overwritten with 0xBE once the edited file has
// its name (seen through a descriptor opened before); an overwrite that fails leaves the edit made and
// is reported through the library's messages, naming the file and the reason.
TEST_F(MordalConfigEditor, TheOldContentIsOverwrittenOrTheFailureReported)
{
    const std::string old = "DB_USERPASSWORD=secret\r\n";
    const std::string edited = "SECRING=s.txk\r\n" + old;
    const struct
    {
        const char* what;
        Platform::FileStep step;
        int after; // the runs of the step that pass first
        int error;
        const char* reason;
    } cases[] = {
        {"overwritten", Platform::FileStep::Write, 0, 0, nullptr},
        // The editor's own read opens the file for writing first.
        {"cannot be opened", Platform::FileStep::OpenForWriting, 1, EACCES, "Permission denied"},
        // The edited file's one write passes.
        {"overwrite fails", Platform::FileStep::Write, 1, EIO, "Input/output error"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string cfg = dir_.Write("mordal.cfg", old);
        Platform::FileHandle held;
        ASSERT_EQ(held.Open(cfg, Platform::FileAccess::Read, Platform::FileCreation::MustExist), 0);
        testsupport::MessageRecorder messages;
        Platform::FailFileStep(c.step, c.error, 1, c.after);
        char error[256] = "";
        EXPECT_EQ(mordal32_pr::EditConfigFile(cfg.c_str(), "SECRING", "s.txk", error, sizeof error, english_),
                  1)
            << error;
        Platform::ClearFileFaults();
        EXPECT_EQ(dir_.Read("mordal.cfg"), edited);
        std::string bytes(256, '\0');
        bytes.resize(held.Read(bytes.data(), bytes.size()));
        if (c.reason == nullptr)
        {
            EXPECT_EQ(bytes, std::string(old.size(), '\xBE'));
            EXPECT_TRUE(messages.Messages().empty());
        }
        else
        {
            EXPECT_EQ(bytes, old);
            ASSERT_EQ(messages.Messages().size(), 1u);
            const std::string& text = messages.Messages()[0].text;
            EXPECT_NE(text.find(cfg), std::string::npos) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
    }
}

// A configuration file with another name (a hard link) keeps its old content under that name: the
// edit takes the name it was made under, and a message says that the old content was left.
TEST_F(MordalConfigEditor, AHardLinkedFileKeepsItsContentUnderTheOtherName)
{
    const std::string old = "PUBRING=p.txk\r\nDB_USERPASSWORD=secret\r\n";
    const std::string cfg = dir_.Write("mordal.cfg", old);
    const std::string second = dir_ / "backup.cfg";
    ASSERT_EQ(::link(cfg.c_str(), second.c_str()), 0);
    testsupport::MessageRecorder messages;
    char error[256] = "";
    EXPECT_EQ(mordal32_pr::EditConfigFile(cfg.c_str(), "SECRING", "s.txk", error, sizeof error, english_), 1)
        << error;
    EXPECT_EQ(dir_.Read("mordal.cfg"), "SECRING=s.txk\r\n" + old);
    EXPECT_EQ(testsupport::ReadFile(second), old);
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& text = messages.Messages()[0].text;
    EXPECT_NE(text.find(cfg), std::string::npos) << text;
    EXPECT_NE(text.find("1 other name"), std::string::npos) << text;
}

} // namespace
