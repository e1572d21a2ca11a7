// The verbs of the real program, each run from a temporary folder of its own.

#include "ProgramRunner.h"

#include "testsupport/IniText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace shell_test
{
namespace
{
// Cuts the text at each LF and drops one CR just before it, so "a\r\n\r\nb" gives "a", "", "b". A
// bare LF reads the same as CR LF here, which is why the roll-out test checks the line ends on the
// raw text.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text)
    {
        if (c == '\n')
        {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        }
        else
            line += c;
    }
    // Text that ends in LF adds no further element, so a last "" in a result stands for a real
    // blank line at the end of the file.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// The usage: the verbs, help among them, and the user commands.
const std::string Usage =
    "-install [username{optional}]\n\tto install the service.\n"
    "-remove\n\tto remove the service.\n"
    "-rollout [servicename{optional}]\n\tto rollout minimal required set of configuration files.\n"
    "-debug [param]...\n\tto run as a console app for debugging.\n"
    "-v\n\tto show the module version.\n"
    "-help (or -h, --help)\n\tto show this text.\n"
    "update [fromversion <x.y.z>]\n\tto convert the settings files of an older version (from 3.1.0 without "
    "fromversion).\n"
    "wer\n\tto switch on the crash dumps of the crash-dump settings.\n"
    "parse\n\tto set the kernel up from the settings once, and end.\n";
} // namespace

// The verb is taken in either case, bare or after "-", "--" or "/". The runs share one folder, so
// the checks after the loop cover what any of them left there.
TEST(ProgramVerbs, HelpPrintsTheUsageLinesAndAnEmptyLineWithoutSettings)
{
    const ProgramFolder folder;
    for (const char* verb : {"help", "-HELP", "--help", "-h", "/h"})
    {
        const Outcome outcome = RunProgram(folder, {verb});
        EXPECT_EQ(outcome.exitCode, 0) << verb;
        // Usage already ends in LF, so the one added here is the empty line. The whole output is
        // compared, and any extra console line fails the test.
        EXPECT_EQ(outcome.out, Usage + "\n") << verb;
    }
    EXPECT_FALSE(folder.Dir().Exists("kestrin.ini"));
    EXPECT_FALSE(folder.Dir().Exists("logs"));
}

TEST(ProgramVerbs, VersionReadsTheRecordTheBuildPutIntoTheProgram)
{
    // No settings file is written here, so the version has to be told without one.
    const ProgramFolder folder;
    const Outcome outcome = RunProgram(folder, {"v"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, std::string("Version: ") + KESTRIN_VERSION_TEXT + "\n");
}

TEST(ProgramVerbs, RolloutWritesTheSettingsFileOnceAndLeavesAnEditedOneAlone)
{
    // The program goes by another name here because that name decides the settings file: started
    // as gw1 it has to write gw1.ini, not kestrin.ini.
    const ProgramFolder folder("gw1");
    const std::string path = folder / "gw1.ini";

    const Outcome first = RunProgram(folder, {"rollout", "myservice"});
    EXPECT_EQ(first.exitCode, 0);
    // RunProgram starts the program in the root folder, so this path can only match if it is built
    // from the program's own folder and not from the working folder.
    EXPECT_EQ(first.out, "Rolling out default configuration files...\nWriting file '" + path + "'...ok.\n");
    // Every line ends with CR LF, as the settings files are written.
    const std::string text = folder.Dir().Read("gw1.ini");
    // Each CR LF holds one LF, so equal counts mean that no LF stands alone; "a\r\nb\n" would
    // count 1 against 2.
    EXPECT_EQ(CountOf(text, "\r\n"), CountOf(text, "\n")) << text;
    const std::vector<std::string> lines = Lines(text);
    // The whole file in its order, blank lines included. The argument of the roll-out shows up in
    // the name= line; the words in angle brackets are written as they stand, for the user to fill
    // in.
    const std::vector<std::string> expected = {"[Service]",
                                               "name=myservice",
                                               "displayname=Vesk Kestrin Service",
                                               "",
                                               "[Files]",
                                               "LogDepth=5",
                                               "",
                                               "[Export]",
                                               "CsvDictFileName=<File name with securities>.csv",
                                               "",
                                               "[Firms]",
                                               "<FIRM CODE 1>=|<CLASS CODE 1>|",
                                               "",
                                               "[<FIRM CODE 1>]",
                                               "<TRADE ACCOUNT CODE 1>=|<CLASS CODE 1>|",
                                               "",
                                               "[Tags]",
                                               "<CLASS CODE 1>=|<TAG1>|",
                                               "",
                                               "[pt_connect_vesk]",
                                               "server_ip_address=<IP address of the VESK server>",
                                               "port=16100",
                                               "check_tmo=150",
                                               "",
                                               "[Classes]",
                                               "<CLASS CODE 1>=<Name of the .dsc file with class parameters>",
                                               "",
                                               "[CryptoProviders]",
                                               "inerto=1",
                                               "",
                                               "[CryptoProvidersSettings]",
                                               "CipherCryptoProvider=inerto",
                                               "",
                                               "[inerto]",
                                               "module=inerto_pr.dll",
                                               ""};
    EXPECT_EQ(lines, expected);

    // Shorter than the rolled-out file and with bare LF ends, so overwriting, appending or
    // rewriting the line ends would each show in the last comparison.
    folder.Dir().Write("gw1.ini", "[Service]\nname=edited\n");
    // A file that is already there is no failure: the run says so and still ends with 0.
    const Outcome second = RunProgram(folder, {"rollout"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out,
              "Rolling out default configuration files...\nExisting file '" + path + "' will be left.\n");
    EXPECT_EQ(folder.Dir().Read("gw1.ini"), "[Service]\nname=edited\n");
}

TEST(ProgramVerbs, RolloutWithoutArgumentNamesTheServiceKestrin)
{
    const ProgramFolder folder;
    EXPECT_EQ(RunProgram(folder, {"-rollout"}).exitCode, 0);
    const std::vector<std::string> lines = Lines(folder.Dir().Read("kestrin.ini"));
    // Stops the test on a short or empty file, since lines[1] below would otherwise read past the
    // end of the vector.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "name=kestrin");
}

TEST(ProgramVerbs, ARolloutThatCannotWriteSaysWhyLeavesNoPartOfTheFileAndFails)
{
    // A service name long enough for a settings file of several kilobytes.
    const std::string longName(6000, 's');
    // In the second case sh counts the limit in blocks of 512 bytes, so 8 blocks are 4096 bytes
    // for each file written. The 6000 letters of the name alone pass that, while the few console
    // lines in the output file stay well below it.
    const struct
    {
        const char* name;
        bool folderInPlace;                // a folder where the file would go
        // Child puts these words before the program's path, which "sh -c" then sees as $0 and the
        // arguments as $@. The limit and the ignored signal outlive the exec, and the exit code is
        // the program's own because it replaces the shell. An empty list starts the program
        // directly.
        std::vector<std::string> launcher; // the program's start
        std::string reason;
    } cases[] = {
        {"folder in its place", true, {}, "is a folder"},
        // Room for the console's lines but not for the file: as a disk that fills while it is written.
        // The signal a write past the limit raises is ignored, so the write answers EFBIG.
        {"file size limit",
         false,
         {"/bin/sh", "-c", "ulimit -f 8 && trap '' XFSZ && exec \"$0\" \"$@\""},
         "File too large"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that the folder made in place of the file in the first
        // cannot spoil the second.
        const ProgramFolder folder;
        const std::string path = folder / "kestrin.ini";
        if (c.folderInPlace)
            std::filesystem::create_directory(path);
        const Outcome outcome = RunProgram(folder, {"rollout", longName}, {}, c.launcher);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.out << outcome.err;
        // With a folder in the way the reason starts with the path, as in "FAILED: <path> is a
        // folder."; the failed write gives "FAILED: File too large." without it.
        EXPECT_EQ(outcome.out, "Rolling out default configuration files...\nWriting file '" + path +
                                   "'...FAILED: " + (c.folderInPlace ? path + " " : "") + c.reason + ".\n");
        // Nothing but the program and its output is left: no settings file, whole or in part, and no
        // temporary file beside it.
        EXPECT_EQ(std::filesystem::is_directory(path), c.folderInPlace);
        // This walk is what catches a partly written file: the name kestrin.ini is let through
        // only in the case that made a folder of that name.
        for (const auto& entry : std::filesystem::directory_iterator(folder.Dir().Path()))
        {
            const std::string name = entry.path().filename().string();
            // rfind with position 0 looks at the start of the name and nowhere else, so this
            // accepts Child's output files, such as out.3 and out.3.err.
            EXPECT_TRUE(name == "kestrin" || name.rfind("out.", 0) == 0 ||
                        (c.folderInPlace && name == "kestrin.ini"))
                << name;
        }
    }
}

TEST(ProgramVerbs, RolloutLeavesALinkInTheSettingsFilesPlaceAndWritesNothingThroughIt)
{
    // A link to a file that does not exist: nothing exists to be seen, but writing would follow it.
    const ProgramFolder folder;
    std::filesystem::create_symlink(folder / "elsewhere.ini", folder / "kestrin.ini");
    const Outcome outcome = RunProgram(folder, {"rollout"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, "Rolling out default configuration files...\nExisting file '" +
                               (folder / "kestrin.ini") + "' will be left.\n");
    // exists() follows links, so it would report a file created through the link; is_symlink()
    // below looks at the link itself and would notice if a regular file had replaced it.
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "kestrin.ini"));
}

TEST(ProgramVerbs, WithoutSettingsFileEveryOtherStartEndsAtOnceWithItsMessage)
{
    const ProgramFolder folder;
    // The first element spells out its type so that the bare braces after it can take the same
    // one. The last, empty list is a start without arguments, which is why the trace below tests
    // for empty before it reads arguments[0].
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"debug"}, {"install"}, {"parse"}, {}})
    {
        const Outcome outcome = RunProgram(folder, arguments);
        EXPECT_EQ(outcome.exitCode, 1) << (arguments.empty() ? "" : arguments[0]);
        // The message ends without a line break, and the exact comparison holds the program to
        // that.
        EXPECT_EQ(outcome.out,
                  "[EXCEPTION] Main gateway ini-file not found. The gate service will be stopped...");
    }
}

TEST(ProgramVerbs, AFirstArgumentThatIsNoVerbNorUserCommandIsRefusedWithTheUsage)
{
    // Refused before anything is set up: no settings file is needed, and none of its logs is touched.
    const ProgramFolder folder;
    // The settings name gateway.log in this folder, so a start that got as far as opening its log
    // would leave a file for the check at the end to find.
    WriteSettings(folder);
    // Near misses on purpose: "--install" is refused although "-install" is a verb, and of "STOP
    // now" the message repeats just the first word.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"status"}, {"--install"}, {"STOP", "now"}})
    {
        const Outcome outcome = RunProgram(folder, arguments);
        EXPECT_EQ(outcome.exitCode, 1) << arguments[0];
        // The refusal goes to the error output and leaves the standard output empty, unlike the
        // help, which prints the same usage there.
        EXPECT_EQ(outcome.out, "") << arguments[0];
        EXPECT_EQ(outcome.err,
                  "Unknown command '" + arguments[0] + "'; nothing was started. Usage:\n" + Usage);
    }
    // A terminal's control sequence in the argument is shown escaped, not sent to the terminal.
    const Outcome escaped = RunProgram(folder, {"\x1b]0;owned\astatus\r\nok"});
    EXPECT_EQ(escaped.exitCode, 1);
    // ESC and BEL come out as \x1B and \x07, CR and LF as \r and \n, each as visible characters.
    // Position 0 ties the match to the start of the output; the usage that follows is not compared
    // again.
    EXPECT_EQ(
        escaped.err.rfind("Unknown command '\\x1B]0;owned\\x07status\\r\\nok'; nothing was started.", 0), 0u)
        << escaped.err;
    EXPECT_FALSE(folder.Dir().Exists("gateway.log"));
    EXPECT_FALSE(folder.Dir().Exists("logs"));
}

TEST(ProgramVerbs, UserCommandsTellTheirOutcomeOnTheConsole)
{
    // The runs share this folder and their order matters: the settings file stays readable for the
    // first three and is replaced by a broken one before the last.
    const ProgramFolder folder;
    WriteSettings(folder);
    const Outcome wer = RunProgram(folder, {"wer"});
    EXPECT_EQ(wer.exitCode, 0) << wer.out << wer.err;
    // The settings written above say nothing of crash dumps, so these values are the program's
    // defaults, with its own folder as the dump folder.
    EXPECT_NE(wer.out.find("[WER] Successfully activated [DumpType='2', DumpCount='10', DumpFolder='" +
                           folder.Dir().Path() + "']\n"),
              std::string::npos)
        << wer.out;
    // The command's lines, not the kernel's set-up and shutdown around it (those are in the log).
    EXPECT_EQ(wer.out.find("[SYSINFO]"), std::string::npos) << wer.out;
    EXPECT_EQ(wer.out.find("Removing TS Manager."), std::string::npos) << wer.out;
    // Finding the line in the log shows that the shutdown did write it, so its absence from the
    // console above means something.
    EXPECT_NE(testsupport::ReadFile(folder / "gateway.log").find("Removing TS Manager."), std::string::npos);

    const Outcome converted = RunProgram(folder, {"update", "fromversion", "4.0.0"});
    EXPECT_EQ(converted.exitCode, 0) << converted.out << converted.err;
    EXPECT_NE(converted.out.find("Conversion of settings has been successfully completed!\n"),
              std::string::npos)
        << converted.out;

    // A failure gives its reason and the outcome.
    const Outcome refused = RunProgram(folder, {"update", "fromversion", "4.x"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.out.find("Input command -FromVersion is not valid '4.x'. Couldn't convert settings.\n"),
              std::string::npos)
        << refused.out;
    // "no line" has no equals sign and is no section, so the file cannot be read as settings. The
    // log file name comes before it, and the console has to name the broken file.
    folder.Dir().Write("kestrin.ini", "[Files]\nLogFileName=" + (folder / "gateway.log") + "\nno line\n");
    const Outcome broken = RunProgram(folder, {"update"});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(broken.out.find("Couldn't convert settings.\n"), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find(folder / "kestrin.ini"), std::string::npos) << broken.out;

    // Every line of the console ends, and none is empty.
    for (const Outcome* outcome : {&wer, &converted, &refused, &broken})
    {
        // back() and front() are undefined on an empty string, so an empty output must end the
        // test here.
        ASSERT_FALSE(outcome->out.empty());
        EXPECT_EQ(outcome->out.back(), '\n');
        // Together with the LF at the end and none at the front, this leaves no empty line at the
        // start, in the middle or at the end.
        EXPECT_EQ(outcome->out.find("\n\n"), std::string::npos) << outcome->out;
        EXPECT_NE(outcome->out.front(), '\n');
    }
}
TEST(ProgramVerbs, ASettingsFileThatIsNoFileIsToldAsWhatIsThere)
{
    using Make = std::function<std::string(const ProgramFolder&)>; // makes it, answers what is said of it
    // Each entry puts something other than a file where kestrin.ini belongs and returns the words
    // expected right after its path, hence their leading space.
    const struct
    {
        const char* name;
        Make make;
    } cases[] = {
        {"folder",
         [](const ProgramFolder& f)
         {
             std::filesystem::create_directory(f / "kestrin.ini");
             return std::string(" is a folder");
         }},
        {"dangling link",
         [](const ProgramFolder& f)
         {
             // The first path is the target, which is never made, and the second is the link. The
             // message has to give the target too, so that the user sees where the link leads.
             std::filesystem::create_symlink(f / "gone.ini", f / "kestrin.ini");
             return " is a link to " + (f / "gone.ini") + ", which names nothing";
         }},
        {"link to a folder",
         [](const ProgramFolder& f)
         {
             std::filesystem::create_directory(f / "conf");
             std::filesystem::create_symlink(f / "conf", f / "kestrin.ini");
             return " is a link to " + (f / "conf") + ", which names a folder";
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each maker needs the name kestrin.ini to be free, as create_symlink throws when
        // something is already there.
        const ProgramFolder folder;
        const std::string there = c.make(folder);
        const Outcome outcome = RunProgram(folder, {"debug"});
        EXPECT_EQ(outcome.exitCode, 1);
        // The message for a missing file, followed by what was found in its place, as in "...
        // [<folder>/kestrin.ini is a folder]". With nothing there the brackets are left out, as
        // the test without a settings file expects.
        EXPECT_EQ(outcome.out,
                  "[EXCEPTION] Main gateway ini-file not found. The gate service will be stopped... [" +
                      (folder / "kestrin.ini") + there + "]");
    }
}

} // namespace shell_test
