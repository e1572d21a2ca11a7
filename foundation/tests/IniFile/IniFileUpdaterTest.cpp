// The settings file's editing side: renames in place, refusals, the comment on top, the syntax check,
// and that a failed rewrite keeps the old text.

#include "foundation/IniFile/IniFileUpdater.h"
#include "platform/FileFaults.h"
#include "testsupport/IniText.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace
{
using Library::Ini::CIniFileUpdater;
using testsupport::CountOf;

// Gives each test a temporary directory of its own and one settings file in it, so a case can
// overwrite the file of the case before it without reaching another test.
class IniFileUpdaterTest : public ::testing::Test
{
protected:
    // Runs also when a fatal assertion ends the test early. A fault still armed then would
    // otherwise fail a file step in whichever test runs next.
    void TearDown() override { Platform::ClearFileFaults(); }

    std::string Write(const std::string& text) { return dir.Write("kestrin.ini", text); }
    // Reads the file directly and not through the updater, so the expected strings pin the text on
    // disk, blanks and line ends included.
    std::string Text() const { return dir.Read("kestrin.ini"); }

    testsupport::TempDir dir{"iniupd"};
};

// Compares the whole file before and after, so a rename that disturbs a neighbouring key, section,
// comment or line end fails. The last case also shows trailing blanks being cut while the \r\n
// stays: "Logs=a  \r\n" becomes "LogFileName=a\r\n".
TEST_F(IniFileUpdaterTest, RenameKeyChangesOnlyTheKeyOfThatExactNameInPlace)
{
    const struct
    {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"plain", "[General]\nA=1\n[Files]\nLogs=app.log\nB=2\n",
         "[General]\nA=1\n[Files]\nLogFileName=app.log\nB=2\n"},
        // A key that only begins with the name is another key and stays.
        {"longer key first", "[Files]\nLogsDir=x\nLogs=y\n", "[Files]\nLogsDir=x\nLogFileName=y\n"},
        {"other case, blanks kept", "[files]\n  logs = app.log ; old\n",
         "[files]\n  LogFileName = app.log ; old\n"},
        // The same key in another section is not touched.
        {"other section", "[Other]\nLogs=a\n[Files]\nLogs=b\n", "[Other]\nLogs=a\n[Files]\nLogFileName=b\n"},
        {"windows line ends", "[Files]\r\nLogs=a  \r\n", "[Files]\r\nLogFileName=a\r\n"},
    };
    for (const auto& c : cases)
    {
        Write(c.before);
        // Section and key are found without regard to case, so "Files" and "Logs" match "[files]"
        // and "logs". The new name goes in with the spelling passed here.
        EXPECT_TRUE(CIniFileUpdater(dir / "kestrin.ini").RenameKey("Files", "Logs", "LogFileName")) << c.name;
        EXPECT_EQ(Text(), c.after) << c.name;
    }
}

// Separates two outcomes that both leave the text alone. A missing section or key means there is
// nothing to do and returns true with an INFO line; a taken, empty or equal name is refused and
// returns false. "Logs" to "LOGS" counts as equal because names are compared without case.
TEST_F(IniFileUpdaterTest, RenameKeyWithNothingToRenameOrARefusalLeavesTheFile)
{
    const std::string before = "[Files]\nLogs=a\nLogFileName=b\n";
    const struct
    {
        const char* section;
        const char* current;
        const char* next;
        bool result;
        const char* logged;
    } cases[] = {
        {"General", "Logs", "LogFileName", true,
         "[UPD][INFO] Renaming key not required: Section [General] doesn't exist."},
        {"Files", "Missing", "Other", true,
         "[UPD][INFO] Renaming key not required: Key [Files].Missing doesn't exist."},
        {"Files", "Logs", "LogFileName", false,
         "[UPD][ERROR] Unable to rename key: New key [Files].LogFileName already exists."},
        {"Files", "", "X", false, "Assertion Failed: \"New key name or current key name is empty\""},
        {"Files", "Logs", "LOGS", false, "Assertion Failed: \"New key name is equal current key name\""},
    };
    for (const auto& c : cases)
    {
        const std::string path = Write(before);
        // Starts after the file is written and anew for each case, so the counts of 1 below cover
        // this one rename.
        const testsupport::LogWatch log;
        EXPECT_EQ(CIniFileUpdater(path).RenameKey(c.section, c.current, c.next), c.result) << c.logged;
        EXPECT_EQ(Text(), before) << c.logged;
        const std::string text = log.Text();
        // The announcement is expected in every case, even where the names themselves are refused,
        // so it must not depend on the checks passing.
        EXPECT_EQ(CountOf(text, "[UPD][INFO] " + path + ": Renaming key [" + c.section + "]." + c.current +
                                    " -> " + c.next),
                  1)
            << text;
        EXPECT_EQ(CountOf(text, c.logged), 1) << text;
    }
}

// The header is matched without case ("old" finds "[Old]"), and the comment behind it stays on the
// line.
TEST_F(IniFileUpdaterTest, RenameSectionRenamesTheHeaderOrRefuses)
{
    const std::string path = Write("[Old] ; kept\nA=1\n[Other]\n");
    EXPECT_TRUE(CIniFileUpdater(path).RenameSection("old", "New"));
    EXPECT_EQ(Text(), "[New] ; kept\nA=1\n[Other]\n");
    const testsupport::LogWatch log;
    // Unlike RenameKey, which returns true when its section is missing, renaming a missing section
    // returns false, although the log text calls it "not required".
    EXPECT_FALSE(CIniFileUpdater(path).RenameSection("Gone", "Next"));
    // "other" collides with the existing "[Other]", because the check for a taken name ignores
    // case too.
    EXPECT_FALSE(CIniFileUpdater(path).RenameSection("New", "other"));
    EXPECT_EQ(Text(), "[New] ; kept\nA=1\n[Other]\n");
    // The catalog text names its one parameter twice.
    EXPECT_EQ(CountOf(log.Text(),
                      "[UPD][INFO] Section [Gone] doesn't exist: Renaming section not required: Section "
                      "[Gone] doesn't exist"),
              1)
        << log.Text();
    EXPECT_EQ(
        CountOf(log.Text(), path + ": Unable to rename section [New] [reason=New section already exists.]"),
        1);
}

// The updater puts the ';' before the text itself. The rewrite also trims lines the call has no
// interest in: the blank and tab after "[Files]" and the three blanks after "A=1" are gone.
TEST_F(IniFileUpdaterTest, AddCommentPutsALineOnTopAndEveryRewriteCutsTrailingBlanks)
{
    const std::string path = Write("[Files] \t\nA=1   \n");
    EXPECT_TRUE(CIniFileUpdater(path).AddComment("Kestrin updated to 2.6.0 version. Conversion time: t"));
    EXPECT_EQ(Text(), ";Kestrin updated to 2.6.0 version. Conversion time: t\n[Files]\nA=1\n");
    Write("");
    // An empty file stays empty, yet the call succeeds, so true does not prove that a comment was
    // written.
    EXPECT_TRUE(CIniFileUpdater(path).AddComment("x"));
    EXPECT_EQ(Text(), "");
    const testsupport::LogWatch log;
    EXPECT_FALSE(CIniFileUpdater(dir / "missing.ini").AddComment("x"));
    EXPECT_FALSE(dir.Exists("missing.ini"));
    EXPECT_EQ(
        CountOf(log.Text(), "[UPD][ERROR] Unable to open file [" + (dir / "missing.ini") + "] for reading."),
        1);
}

// Runs the edits one after another on a single updater, then reads back through the same object.
// Each step builds on the file the earlier ones left, so their order matters.
TEST_F(IniFileUpdaterTest, SectionsAndKeysAreAddedRemovedAndSetWithTheirMessages)
{
    const std::string path = Write("[Files]\nA=1\nB=2\n[Transaction]\nX=1\n");
    CIniFileUpdater file(path);
    const testsupport::LogWatch log;
    EXPECT_TRUE(file.RemoveSection("Transaction"));
    EXPECT_TRUE(file.RemoveKey("Files", "A"));
    EXPECT_TRUE(file.SetValue("Files", "B", 7u));
    EXPECT_TRUE(file.SetSecretValue("Files", "Password", "hunter2"));
    EXPECT_TRUE(file.ClearKeyValue("Files", "B"));
    EXPECT_TRUE(file.AddSection("New"));
    // Refused because "[Files]" is still there under another case; the log quotes the name as it
    // was passed, "[files]".
    EXPECT_FALSE(file.AddSection("files"));
    EXPECT_EQ(file.GetString("Files", "Password", ""), "hunter2");
    EXPECT_FALSE(file.HasSection("Transaction"));
    EXPECT_FALSE(file.HasKey("Files", "A"));
    // A cleared key still exists with an empty value. Had it been removed, the default "x" would
    // come back here.
    EXPECT_EQ(file.GetString("Files", "B", "x"), "");
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, path + ": Removing section [Transaction]"), 1);
    EXPECT_EQ(CountOf(text, path + ": Removing key [Files].A"), 1);
    EXPECT_EQ(CountOf(text, path + ": Setting key value [Files].B=7"), 1);
    EXPECT_EQ(
        CountOf(text,
                path + ": Setting key value [Files].Password={Logging the value of this key is prohibited}"),
        1);
    // Searches the whole captured log, so the secret may not slip out through any other message of
    // these edits either.
    EXPECT_EQ(CountOf(text, "hunter2"), 0);
    EXPECT_EQ(CountOf(text, path + ": Clearing key value [Files].B"), 1);
    EXPECT_EQ(CountOf(text, path + ": Unable to add section [files] [reason=Section already exists]"), 1);
}

TEST_F(IniFileUpdaterTest, AFailedRewriteKeepsTheOldTextAndSaysWhichFile)
{
    const std::string before = "[Files]\nLogs=a\n";
    // The steps of replacing a file through a temporary one, in order. Up to the final rename the
    // old file is untouched, which is why a failure at any of them must leave the old text.
    const Platform::FileStep steps[] = {Platform::FileStep::CreateTemporary, Platform::FileStep::Write,
                                        Platform::FileStep::Sync, Platform::FileStep::Rename};
    for (const Platform::FileStep step : steps)
    {
        const std::string path = Write(before);
        CIniFileUpdater file(path);
        const testsupport::LogWatch log;
        // Armed again before every edit, so that each of the three calls meets a failure at this
        // step.
        Platform::FailFileStep(step, ENOSPC);
        EXPECT_FALSE(file.RenameKey("Files", "Logs", "LogFileName"));
        Platform::FailFileStep(step, ENOSPC);
        EXPECT_FALSE(file.AddComment("mark"));
        Platform::FailFileStep(step, ENOSPC);
        EXPECT_FALSE(file.RemoveKey("Files", "Logs"));
        Platform::ClearFileFaults();
        EXPECT_EQ(Text(), before);
        // One directory entry means only the settings file is left: a failed rewrite must also
        // take its temporary file away.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
        // Three edits fail but this line is expected twice; the failed RemoveKey is looked for
        // under its own text below.
        EXPECT_EQ(CountOf(log.Text(), "[UPD][ERROR] Unable to write file [" + path + "]"), 2) << log.Text();
        EXPECT_EQ(CountOf(log.Text(), "[UPD][ERROR] " + path + ": Unable to remove key [Files].Logs"), 1);
    }
}

// Lines count from 1, and the first bad one is named. Blank lines, comments, indented headers,
// empty values and a leading UTF-8 byte order mark pass; an unclosed header, a line without '=',
// an empty key and a NUL byte do not.
TEST_F(IniFileUpdaterTest, TheSyntaxCheckNamesTheFileAndTheFirstBadLine)
{
    const struct
    {
        // A std::string and not a char pointer, because the last case holds a NUL. Its explicit
        // length of 16 keeps the NUL and the 'x' after it and leaves out the final line end.
        std::string text;
        int badLine; // 0: the file reads as a settings file
    } cases[] = {
        {"; comment\n\n[Files]\nLogs=a\n  [Spaced]  \nEmpty=\n", 0},
        {"\xEF\xBB\xBF[Files]\nA=1\n", 0},
        {"[Files]\nA=1\n[Broken\nB=2\n", 3},
        {"[Files]\nA=1\njust words\n", 3},
        {"[Files]\n=value\n", 2},
        {std::string("[Files]\nA=1\nB=\0x\n", 16), 3},
    };
    for (const auto& c : cases)
    {
        const std::string path = Write(c.text);
        const testsupport::LogWatch log;
        EXPECT_EQ(CIniFileUpdater(path).CheckSyntax(), c.badLine == 0) << c.text;
        // Stops after "is ", so the test pins the file and line but leaves the wording of the
        // reason free.
        const std::string expected =
            "[UPD][ERROR] File [" + path + "] line " + std::to_string(c.badLine) + " is ";
        EXPECT_EQ(CountOf(log.Text(), expected), c.badLine == 0 ? 0 : 1) << log.Text();
    }
    EXPECT_FALSE(CIniFileUpdater(dir / "missing.ini").CheckSyntax());
}
} // namespace
