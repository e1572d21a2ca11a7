// The settings conversion engine with the kernel's steps and a module-removal step: what it backs up and
// where, the marks, the steps it skips, and that a run failing at any file step leaves every file as it
// was.

#include "foundation/Updater/UpdaterEngine.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFileUpdater.h"
#include "foundation/Updater/StepTable.h"
#include "foundation/Updater/TarvexUpdater.h"
#include "platform/FileFaults.h"
#include "testsupport/FailingFileSteps.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Library::Updater::CTableVersionUpdater;
using Library::Updater::CUpdaterBase;
using Library::Updater::CUpdaterEngine;
using Library::Updater::StepAction;
using Library::Updater::StepRow;
using Library::Updater::Version;
using Library::Updater::VersionStep;
using Library::Updater::TVXUpdater::CTarvexUpdater;
using testsupport::CountOf;

// A module-removal step like the gate's, so that the engine is seen with a file beside the settings.
constexpr StepRow RemoveStore[] = {{StepAction::RemoveModule, nullptr, "rz.dll", nullptr}};
// One step, Kestrin 2.6.0, whose single row names the module without a folder. The tests find that
// file in the temporary folder because Use makes it the program's folder.
constexpr VersionStep StoreSteps[] = {{"Kestrin", {2, 6, 0}, RemoveStore}};

// The range decides whether the step is kept: 2.5.0 to 2.6.0 takes in the step at 2.6.0. The
// settings may be given as a bare name or as a full path; the tests pass both, and a bare
// "kestrin.ini" ends up at the file in the program's folder.
std::unique_ptr<CUpdaterBase> StoreUpdater(Version from, Version to, const std::string& settings)
{
    auto updater = std::make_unique<CUpdaterBase>(from, to, settings);
    Library::Updater::AddTableSteps(*updater, StoreSteps, settings);
    return updater;
}

// 2024-01-15 09:30:05.123456 on the local wall clock.
Library::Utils::CDateTime FixedNow()
{
    // timegm reads the fields as UTC, so the result is 1705311005 seconds whatever the time zone
    // of the host. tm_year counts from 1900, which makes 124 the year 2024, and tm_mon counts from
    // 0.
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 0;
    tm.tm_mday = 15;
    tm.tm_hour = 9;
    tm.tm_min = 30;
    tm.tm_sec = 5;
    // The fraction is given in nanoseconds: 123456000 shows as .123456 in the marks, while the
    // name of the backup folder stops at the seconds.
    return Library::Utils::CDateTime(static_cast<int64_t>(::timegm(&tm)), 123456000u);
}

// Settings of an old kernel: file keys of before 5.0.0, the old transaction section, the code-page switch.
const std::string OldSettings = "[Files]\n"
                                "Logs=app.log\n"
                                "LogsDir=logs\n"
                                "SystemInfo=si.xml\n"
                                "[Transaction]\n"
                                "Timeout=5\n"
                                "[pt_connect_1]\n"
                                "port=1\n"
                                "ansi2oem=1\n"
                                "[PT_CONNECT_2]\n"
                                "ansi2oem=0\n"
                                "[my_pt_connect]\n"
                                "ansi2oem=1\n";

// The tail shared by the marks. The leading space joins it to "version." and the newline keeps the
// settings below the mark on lines of their own.
const std::string Mark = " Conversion time: 20240115-09:30:05.123456\n";
const std::string KernelMarks = ";Tarvex updated to 7.1.2 version." + Mark +
                                ";Tarvex updated to 6.0.0 version." + Mark +
                                ";Tarvex updated to 5.0.0 version." + Mark;
// OldSettings after the kernel's steps: two keys of [Files] renamed, [Transaction] gone with its
// key, and ansi2oem gone from the sections whose names begin with pt_connect in either case.
// LogsDir stays although it begins like Logs, and [my_pt_connect] keeps its switch because the
// prefix is not at the start of its name.
const std::string ConvertedBody = "[Files]\n"
                                  "LogFileName=app.log\n"
                                  "LogsDir=logs\n"
                                  "SystemInfoFileName=si.xml\n"
                                  "[pt_connect_1]\n"
                                  "port=1\n"
                                  "[PT_CONNECT_2]\n"
                                  "[my_pt_connect]\n"
                                  "ansi2oem=1\n";
// Strings at namespace scope are built in the order they stand in the file. Mark has to precede
// KernelMarks, and both parts joined here have to precede this line, or it would read strings that
// are not constructed yet.
const std::string ConvertedSettings = KernelMarks + ConvertedBody;

// Gives a test a temporary folder that stands in for the program's folder, and engines with a
// fixed clock. The folder override and the file faults are state of the whole process, so they are
// set through Use or by a test and taken back in TearDown.
class UpdaterEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::LogCapture::Start();
        Use(std::make_unique<testsupport::TempDir>("updater"));
    }
    // Some tests arm a fault and leave it, and an ASSERT can end a test before its own clean-up,
    // so the faults are cleared here or they could fire in the next test. The override is dropped
    // while dir still exists, so it does not go on naming a folder whose owner is gone.
    void TearDown() override
    {
        Platform::ClearFileFaults();
        Library::FileUtils::SetModuleDirectoryOverride("");
    }
    // Makes the folder the program's folder.
    void Use(std::unique_ptr<testsupport::TempDir> folder)
    {
        // The assignment destroys the folder held before. The override and the settings path still
        // name the old one until the next two lines renew them, so engines and paths made before a
        // call of Use must not be used after it.
        dir = std::move(folder);
        Library::FileUtils::SetModuleDirectoryOverride(dir->Path());
        settings = *dir / "kestrin.ini";
    }
    // The version goes to the engine alone; updaters carry ranges of their own, which is why an
    // engine from 2.0.0 can run kernel steps from 4.0.0 on. The fixed clock makes folder names and
    // marks predictable.
    CUpdaterEngine Engine(Version from) const { return CUpdaterEngine(from, &FixedNow); }
    // A fresh program folder of an old installation: its settings and the old password-store module.
    void UseOldInstallation()
    {
        // A new folder per call matters in loops: with the clock standing still, a second run in
        // the old folder would find the backup copies and marks of the first and skip work the
        // test wants to see.
        Use(std::make_unique<testsupport::TempDir>("updater"));
        dir->Write("kestrin.ini", OldSettings);
        dir->Write("rz.dll", "module");
    }
    // The steps of a conversion from 2.0.0: the gate's module step, then the kernel's steps.
    void AddOldInstallationSteps(CUpdaterEngine& engine) const
    {
        // The order shows in the result. The module step runs first, so the Kestrin mark ends up
        // below the three kernel marks.
        engine.AddUpdater(StoreUpdater({2, 5, 0}, {2, 6, 0}, settings));
        engine.AddUpdater(std::make_unique<CTarvexUpdater>(Version{4, 0, 0}, Version{7, 1, 2}, settings));
    }
    std::string Backup(const std::string& name) const
    {
        // The folder name is the fixed time as date and time without the fraction, followed by
        // "_conv".
        return dir->Read("old_version/20240115093005_conv/" + name);
    }

    std::unique_ptr<testsupport::TempDir> dir;
    // Full path of kestrin.ini in the current folder, renewed by Use; log messages are compared
    // against it.
    std::string settings;
};

// Two ways to have no step: an engine without updaters, and an updater whose range, 8.3.4 to
// 9.0.4, holds none of the kernel's steps. Both count as success with a warning, and the folder is
// not even given an old_version.
TEST_F(UpdaterEngineTest, WithoutAStepToRunNothingIsBackedUp)
{
    dir->Write("kestrin.ini", OldSettings);
    for (const bool withUpdater : {false, true})
    {
        CUpdaterEngine engine = Engine({2, 6, 5});
        if (withUpdater)
            engine.AddUpdater(std::make_unique<CTarvexUpdater>(Version{8, 3, 4}, Version{9, 0, 4}, settings));
        // A watch sees what is logged from its creation on, so a new one in each round keeps the
        // expected count at 1 instead of adding up.
        const testsupport::LogWatch log;
        EXPECT_TRUE(engine.Run());
        EXPECT_EQ(CountOf(log.Text(), "[WARNING] No updaters needs to update any file."), 1);
        EXPECT_FALSE(dir->Exists("old_version"));
        EXPECT_EQ(dir->Read("kestrin.ini"), OldSettings);
    }
}

// The settings are named without a path here, yet the backup message gives the full path, so the
// engine resolves the name against the program's folder. The module is backed up too, since the
// step declares it as a file it changes.
TEST_F(UpdaterEngineTest, TheBackupFolderAndTheMarkTakeTheClocksTime)
{
    dir->Write("kestrin.ini", "[Files]\nLogFileName=app.log\n");
    dir->Write("rz.dll", "module");
    CUpdaterEngine engine = Engine({2, 5, 0});
    engine.AddUpdater(StoreUpdater({2, 5, 0}, {2, 6, 0}, "kestrin.ini"));
    const testsupport::LogWatch log;
    ASSERT_TRUE(engine.Run());

    const std::string folder = dir->Path() + "/old_version/20240115093005_conv";
    EXPECT_EQ(engine.GetBackupFolder(), folder);
    EXPECT_EQ(Backup("kestrin.ini"), "[Files]\nLogFileName=app.log\n");
    EXPECT_EQ(Backup("rz.dll"), "module");
    // The module is gone from the program's folder while its copy stays in the backup, so the copy
    // was made before the step ran.
    EXPECT_FALSE(dir->Exists("rz.dll"));
    EXPECT_EQ(dir->Read("kestrin.ini"),
              ";Kestrin updated to 2.6.0 version. Conversion time: 20240115-09:30:05.123456\n"
              "[Files]\nLogFileName=app.log\n");
    const std::string text = log.Text();
    EXPECT_EQ(
        CountOf(text, "[UPD][INFO] Making backup of file [" + settings + "] -> [" + folder + "/kestrin.ini]"),
        1)
        << text;
    EXPECT_EQ(CountOf(text, "[UPD][INFO] Applying of updater [Kestrin 2.6.0]"), 1);

    // A second run within the same second finds the copies made; the step is marked and is skipped.
    dir->Write("rz.dll", "module again");
    const testsupport::LogWatch again;
    CUpdaterEngine second = Engine({2, 5, 0});
    second.AddUpdater(StoreUpdater({2, 5, 0}, {2, 6, 0}, "kestrin.ini"));
    EXPECT_TRUE(second.Run());
    EXPECT_EQ(
        CountOf(again.Text(),
                "[INFO] File [kestrin.ini] has been skipped for backup because it is already backed up."),
        1);
    EXPECT_EQ(CountOf(again.Text(),
                      "[UPD][INFO] Applying of updater [Kestrin 2.6.0] is not required. Skip updater."),
              1);
    // The mark in the settings decides whether the step is done, not the presence of the module: a
    // module put back after the conversion is left alone.
    EXPECT_EQ(dir->Read("rz.dll"), "module again");
}

// A module that is not there leaves the step nothing to do, which is success without a mark. A
// module that is there but cannot be removed is a failure, and the settings must then carry no
// mark, or a later run would skip the removal.
TEST_F(UpdaterEngineTest, AMissingModuleIsSkippedAndAnUnremovableOneFailsTheRun)
{
    const std::string before = "[Files]\nLogFileName=app.log\n";
    dir->Write("kestrin.ini", before);
    {
        CUpdaterEngine engine = Engine({2, 5, 0});
        engine.AddUpdater(StoreUpdater({2, 5, 0}, {2, 6, 0}, "kestrin.ini"));
        const testsupport::LogWatch log;
        EXPECT_TRUE(engine.Run());
        EXPECT_EQ(
            CountOf(log.Text(), "[INFO] File [rz.dll] has been skipped for backup because it doesn't exist."),
            1)
            << log.Text();
        EXPECT_EQ(CountOf(log.Text(), "[UPD][INFO] Applying of updater [Kestrin 2.6.0] is not required."), 1);
        EXPECT_EQ(dir->Read("kestrin.ini"), before);
    }
    // The clock stands still, so the second run uses the same backup folder name; clearing it lets
    // that run make its own copies. remove_all accepts a path that does not exist.
    fs::remove_all(*dir / "old_version");
    dir->Write("rz.dll", "held");
    CUpdaterEngine engine = Engine({2, 5, 0});
    engine.AddUpdater(StoreUpdater({2, 5, 0}, {2, 6, 0}, "kestrin.ini"));
    const testsupport::LogWatch log;
    // The fault is armed after the files are set up, so the removal of rz.dll by the step is what
    // meets EBUSY.
    Platform::FailFileStep(Platform::FileStep::Remove, EBUSY);
    EXPECT_FALSE(engine.Run());
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[ERROR] Unable to remove file 'rz.dll' ["), 1) << text;
    // The cause has to be logged ahead of the verdict on the whole step.
    EXPECT_LT(text.find("Unable to remove file"),
              text.find("[UPD][ERROR] Applying of updater [Kestrin 2.6.0] has been failed."));
    EXPECT_EQ(dir->Read("rz.dll"), "held");
    EXPECT_EQ(dir->Read("kestrin.ini"), before);
    // A failed run keeps its backup folder; putting the files back does not delete the copies.
    EXPECT_EQ(Backup("rz.dll"), "held");
}

// Looks at the step list first, without running anything, and then at what a run over the full
// range leaves in the file and the log.
TEST_F(UpdaterEngineTest, TheKernelStepsApplyInOrderWithTheirMarksNewestOnTop)
{
    const CTarvexUpdater none({8, 3, 4}, {13, 0, 0}, settings);
    EXPECT_TRUE(none.GetSteps().empty());
    EXPECT_TRUE(none.GetFiles().empty());
    auto updater = std::make_unique<CTarvexUpdater>(Version{4, 0, 0}, Version{7, 1, 2}, settings);
    std::vector<std::string> versions;
    // The list has to be in ascending order, as a later step works on the file that the earlier
    // ones left.
    for (const auto& step : updater->GetSteps())
        versions.push_back(Library::Utils::VersionToString(step->GetVersion()));
    EXPECT_EQ(versions, (std::vector<std::string>{"5.0.0", "6.0.0", "7.1.2"}));
    // A step at the from-version is not kept, one at the to-version is.
    EXPECT_EQ(CTarvexUpdater({5, 0, 0}, {6, 0, 0}, settings).GetSteps().size(), 1u);

    dir->Write("kestrin.ini", OldSettings);
    CUpdaterEngine engine = Engine({2, 0, 0});
    engine.AddUpdater(std::move(updater));
    const testsupport::LogWatch log;
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(dir->Read("kestrin.ini"), ConvertedSettings);
    EXPECT_EQ(Backup("kestrin.ini"), OldSettings);
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[General]"), 0);
    // The old settings hold two of the keys that get renamed. A rename with nothing to do is
    // logged and passed over, and the step still counts as applied and gets its mark.
    EXPECT_EQ(CountOf(text, "Renaming key not required: Key [Files]."), 13);
    EXPECT_LT(text.find("[Tarvex 5.0.0]"), text.find("[Tarvex 6.0.0]"));
    EXPECT_LT(text.find("[Tarvex 6.0.0]"), text.find("[Tarvex 7.1.2]"));
}

// The file already has the new key name, no [Transaction] and no ansi2oem. None of the three steps
// finds work, so the file stays the same to the byte, without marks, and the log has one skip line
// for each of them.
TEST_F(UpdaterEngineTest, AStepWithNothingLeftToChangeIsNotRequired)
{
    const std::string current = "[Files]\nLogFileName=app.log\n[pt_connect_1]\nport=1\n";
    dir->Write("kestrin.ini", current);
    CUpdaterEngine engine = Engine({2, 0, 0});
    engine.AddUpdater(std::make_unique<CTarvexUpdater>(Version{4, 0, 0}, Version{7, 1, 2}, settings));
    const testsupport::LogWatch log;
    EXPECT_TRUE(engine.Run());
    EXPECT_EQ(dir->Read("kestrin.ini"), current);
    EXPECT_EQ(CountOf(log.Text(), "is not required. Skip updater."), 3);
}

TEST_F(UpdaterEngineTest, AnUnreadableSettingsFileIsNeverTakenForAnAppliedStep)
{
    dir->Write("rz.dll", "module");
    CTableVersionUpdater step(StoreSteps[0], "missing.ini");
    const testsupport::LogWatch log;
    // The mark lives in the settings file. If that cannot be read, there is no telling whether the
    // step was applied, so Apply answers false instead of skipping with success, and the module
    // stays.
    EXPECT_FALSE(step.Apply(&FixedNow));
    EXPECT_TRUE(dir->Exists("rz.dll"));
    EXPECT_EQ(CountOf(log.Text(), "[UPD][ERROR] Unable to open file [missing.ini] for reading."), 1)
        << log.Text();
    EXPECT_EQ(CountOf(log.Text(), "[UPD][ERROR] Applying of updater [Kestrin 2.6.0] has been failed."), 1);

    // The engine refuses such a run before it copies or changes anything.
    CUpdaterEngine engine = Engine({2, 5, 0});
    engine.AddUpdater(StoreUpdater({2, 5, 0}, {2, 6, 0}, "missing.ini"));
    EXPECT_FALSE(engine.Run());
    EXPECT_TRUE(dir->Exists("rz.dll"));
    EXPECT_FALSE(dir->Exists("old_version"));
}

TEST_F(UpdaterEngineTest, AFileThatIsNoSettingsFileIsRefusedBeforeAnythingIsTouched)
{
    const std::string broken = OldSettings + "[Broken\n";
    dir->Write("kestrin.ini", broken);
    CUpdaterEngine engine = Engine({2, 0, 0});
    engine.AddUpdater(std::make_unique<CTarvexUpdater>(Version{4, 0, 0}, Version{7, 1, 2}, settings));
    const testsupport::LogWatch log;
    EXPECT_FALSE(engine.Run());
    EXPECT_EQ(dir->Read("kestrin.ini"), broken);
    EXPECT_FALSE(dir->Exists("old_version"));
    EXPECT_EQ(CountOf(log.Text(), "[UPD][ERROR] File [" + settings + "] line 14 is "), 1) << log.Text();
}

// The converted settings with one rename or removal of the kernel's steps not made, as a run leaves them
// when that edit's write fails.
std::vector<std::string> BodiesWithOneEditMissing()
{
    // Puts an old piece back into the converted body. The piece to replace must occur in
    // ConvertedBody, since replace throws std::out_of_range when find comes back with npos; the
    // first occurrence is the one replaced.
    const auto with = [](const std::string& from, const std::string& to)
    {
        std::string body = ConvertedBody;
        body.replace(body.find(from), from.size(), to);
        return body;
    };
    // Listed in the order the steps make the edits, which the test below relies on: the two
    // renames of 5.0.0, the section removal, then the two key removals of 7.1.2. [Transaction]
    // goes back in front of [pt_connect_1], where it stood in OldSettings.
    return {
        with("LogFileName=app.log\n", "Logs=app.log\n"),
        with("SystemInfoFileName=si.xml\n", "SystemInfo=si.xml\n"),
        with("[pt_connect_1]\n", "[Transaction]\nTimeout=5\n[pt_connect_1]\n"),
        with("port=1\n", "port=1\nansi2oem=1\n"),
        with("[PT_CONNECT_2]\n", "[PT_CONNECT_2]\nansi2oem=0\n"),
    };
}

// For each kind of file step the failure moves one call further per round, until a run converts
// completely. A round ends in one of three ways: everything converted, which ends the loop;
// converted but for one edit; or refused with both files as they were.
TEST_F(UpdaterEngineTest, ARunFailingAtAnyFileStepLeavesEveryFileAsItWasOrPassesOverTheFailedEdit)
{
    const std::vector<std::string> oneEditMissing = BodiesWithOneEditMissing();
    const std::string marks = KernelMarks + ";Kestrin updated to 2.6.0 version." + Mark;
    for (const auto& step : testsupport::FailingFileSteps)
    {
        int failures = 0;
        std::vector<std::string> passedOver;
        for (int after = 0;; ++after)
        {
            // Stops the otherwise endless loop if the failure keeps being hit however late it is
            // set.
            ASSERT_LT(after, 200) << step.name << ": the run never succeeded";
            UseOldInstallation();
            CUpdaterEngine engine = Engine({2, 0, 0});
            AddOldInstallationSteps(engine);
            const testsupport::LogWatch log;
            // One failure after `after` runs of the step that succeed: 0 hits the first run, 3 the
            // fourth. It is armed once the folder and the engine are ready, so the count starts
            // with the conversion.
            Platform::FailFileStep(step.step, step.error, 1, after);
            const bool converted = engine.Run();
            // A fault that was not reached must not hit the set-up of the next round.
            Platform::ClearFileFaults();
            // The listing catches what the settings comparison cannot: a temporary file left
            // beside the settings, or a module that should be gone or should be back.
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(dir->Path()))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            const std::string text = log.Text();
            if (converted)
            {
                EXPECT_EQ(names, (std::vector<std::string>{"kestrin.ini", "old_version"})) << step.name;
                // The marks are cut off below to compare the body alone. The start is limited to
                // the file's size because substr throws when it lies past the end, and a file that
                // is too short should show as a mismatch.
                const std::string settingsNow = dir->Read("kestrin.ini");
                if (settingsNow == marks + ConvertedBody)
                    break;
                // The failed write of a rename or a removal of the kernel's steps: logged, and the
                // conversion went on with everything else.
                const std::string body = settingsNow.substr(std::min(marks.size(), settingsNow.size()));
                EXPECT_EQ(settingsNow.substr(0, marks.size()), marks) << step.name << " after " << after;
                EXPECT_NE(std::find(oneEditMissing.begin(), oneEditMissing.end(), body), oneEditMissing.end())
                    << step.name << " after " << after << ":\n"
                    << settingsNow;
                // An edit passed over gives one error line of its own but no verdict against the
                // step, so the step still gets its mark.
                EXPECT_EQ(CountOf(text, "[UPD][ERROR] "), 1) << step.name << " after " << after << text;
                EXPECT_EQ(CountOf(text, "has been failed."), 0) << step.name << " after " << after;
                passedOver.push_back(body);
                continue;
            }
            ++failures;
            EXPECT_EQ(dir->Read("kestrin.ini"), OldSettings) << step.name << " after " << after;
            EXPECT_EQ(dir->Read("rz.dll"), "module") << step.name << " after " << after;
            // The backup folder exists or not depending on how far the run came before it failed,
            // so it is taken out before the comparison.
            names.erase(std::remove(names.begin(), names.end(), "old_version"), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"kestrin.ini", "rz.dll"}))
                << step.name << " after " << after;
            // A refused run has to say where it stopped: while copying the files away, or in a
            // step.
            EXPECT_TRUE(text.find("[ERROR] Unable to make backup of file [") != std::string::npos ||
                        text.find("has been failed.") != std::string::npos)
                << step.name << " after " << after << text;
        }
        // Backing up two files and every mark of four steps: each failing run was seen.
        EXPECT_GE(failures, 6) << step.name;
        // Each of the five edits was passed over once, in the order the steps make them.
        EXPECT_EQ(passedOver, oneEditMissing) << step.name;
    }
}

// The id of a process that has ended.
pid_t EndedProcess()
{
    // waitpid reaps the child. Until then the ended child would still hold its id as a zombie, and
    // a check for the process would find it. The child leaves through _exit so that it does not
    // run the exit handlers or flush the streams it shares with the test.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// The process id in the temporary name tells an abandoned copy from one in use: the copy with the
// id of an ended process is removed, the copy with this process's own id is kept.
TEST_F(UpdaterEngineTest, ACopyLeftByAKilledRunIsRemovedAndTheNextRunConverts)
{
    dir->Write("kestrin.ini", OldSettings);
    // What a run killed while it wrote the settings file leaves: a full copy under its temporary name.
    const std::string abandoned = "kestrin.ini." + std::to_string(EndedProcess()) + ".0.tmp";
    dir->Write(abandoned, OldSettings);
    // One of a run still under way stays.
    const std::string live = "kestrin.ini." + std::to_string(::getpid()) + ".4000000.tmp";
    dir->Write(live, OldSettings);
    dir->Write("rz.dll", "module");
    CUpdaterEngine engine = Engine({2, 0, 0});
    AddOldInstallationSteps(engine);
    ASSERT_TRUE(engine.Run());
    EXPECT_FALSE(dir->Exists(abandoned));
    EXPECT_TRUE(dir->Exists(live));
    EXPECT_EQ(dir->Read("kestrin.ini"),
              KernelMarks + ";Kestrin updated to 2.6.0 version." + Mark + ConvertedBody);
}

// A killed run cannot put anything back, so the folder is left as it was at that moment. The run
// after it, in the same folder, has to finish the work from any such state, and leave no temporary
// copy in the program's folder or the backup.
TEST_F(UpdaterEngineTest, ARunKilledAtAnyFileStepLeavesNoCopyBehindAndTheNextRunConverts)
{
    const struct
    {
        Platform::FileStep step;
        const char* name;
    } steps[] = {
        {Platform::FileStep::CreateTemporary, "create"},
        {Platform::FileStep::Write, "write"},
        {Platform::FileStep::Sync, "sync"},
        {Platform::FileStep::Rename, "rename"},
        {Platform::FileStep::Remove, "remove"},
    };
    for (const auto& step : steps)
    {
        int kills = 0;
        for (int after = 0;; ++after)
        {
            ASSERT_LT(after, 200) << step.name << ": the run was never left to end";
            UseOldInstallation();
            // Builds a new engine on each call, because both the child and the parent run it. With
            // the fixed clock the second run comes to the same backup folder as the killed one.
            auto run = [&]
            {
                CUpdaterEngine engine = Engine({2, 0, 0});
                AddOldInstallationSteps(engine);
                return engine.Run();
            };
            // The conversion runs in a child process that is killed at the step's run after `after` of them.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0)
            {
                // Armed after the fork, so the parent's own run further down is not affected.
                Platform::KillAtFileStep(step.step, after);
                ::_exit(run() ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // Only SIGKILL counts as the planned end. A child that dies of another signal lands in
            // the branch below and fails the check for a normal exit with 0.
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            if (!killed)
            {
                // The step ran fewer times than that: the conversion ended by itself.
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << step.name << " after " << after;
                break;
            }
            ++kills;
            ASSERT_TRUE(run()) << step.name << " after " << after;
            EXPECT_EQ(dir->Read("kestrin.ini"),
                      KernelMarks + ";Kestrin updated to 2.6.0 version." + Mark + ConvertedBody)
                << step.name << " after " << after;
            EXPECT_FALSE(dir->Exists("rz.dll")) << step.name << " after " << after;
            // Searched with subfolders, since a copy into the backup folder can be cut short as
            // well as a write of the settings.
            std::vector<std::string> left;
            for (const auto& entry : fs::recursive_directory_iterator(dir->Path()))
                if (entry.path().extension() == ".tmp")
                    left.push_back(entry.path().string());
            EXPECT_EQ(left, std::vector<std::string>()) << step.name << " after " << after;
        }
        // Without this, a step that the conversion does not run at all would pass unnoticed after
        // the first round.
        EXPECT_GE(kills, 1) << step.name;
    }
}

// The folder that cannot be made is named with its own error (not the copy's "No such file or
// directory"): a file standing where it goes, and a file system refusing it (EPERM, made by the
// file-fault hook since tests run as root).
TEST_F(UpdaterEngineTest, ABackupFolderThatCannotBeMadeIsNamedWithTheReason)
{
    struct Case
    {
        const char* name;
        bool fileInTheWay;
        // The errno value expected in the message. A plain file standing where the folder goes has
        // to be reported as ENOTDIR.
        int error;
    };
    for (const Case& c : {Case{"a file in the way", true, ENOTDIR}, Case{"refused", false, EPERM}})
    {
        Use(std::make_unique<testsupport::TempDir>("updater"));
        dir->Write("kestrin.ini", OldSettings);
        if (c.fileInTheWay)
            dir->Write("old_version", "");
        else
            Platform::FailFileStep(Platform::FileStep::MakeFolder, c.error);
        CUpdaterEngine engine = Engine({2, 0, 0});
        engine.AddUpdater(std::make_unique<CTarvexUpdater>(Version{4, 0, 0}, Version{7, 1, 2}, settings));
        const testsupport::LogWatch log;
        EXPECT_FALSE(engine.Run()) << c.name;
        Platform::ClearFileFaults();
        EXPECT_EQ(dir->Read("kestrin.ini"), OldSettings) << c.name;
        // Number and text of the error as the log joins them; on Linux ENOTDIR gives "(20):Not a
        // directory".
        const std::string reason = "(" + std::to_string(c.error) + "):" + std::strerror(c.error);
        EXPECT_EQ(CountOf(log.Text(),
                          "Error is [cannot create folder [" + dir->Path() + "/old_version]: " + reason),
                  1)
            << c.name << log.Text();
        // After the folder has failed, the copy must not be tried, as its own error would hide the
        // reason.
        EXPECT_EQ(CountOf(log.Text(), "cannot write ["), 0) << c.name;
    }
}

TEST_F(UpdaterEngineTest, ARenameOrRemovalTheFileRefusesIsLoggedAndTheConversionGoesOn)
{
    const struct
    {
        const char* name;
        // Upper end of the range from 4.0.0. Up to 5.0.0 the renames run alone; up to 7.1.2 all
        // three steps are kept, but only 7.1.2 finds something to change in its case, so its mark
        // is the only one expected.
        Version to;
        std::string before;
        std::string after;
        std::string refusal;
    } cases[] = {
        // Both the old key and its new name: the rename is refused, and the step goes on as if it was made.
        {"rename onto an existing key",
         {5, 0, 0},
         "[Files]\nLogs=app.log\nLogFileName=new.log\nSystemInfo=si.xml\n",
         ";Tarvex updated to 5.0.0 version." + Mark +
             "[Files]\nLogs=app.log\nLogFileName=new.log\nSystemInfoFileName=si.xml\n",
         "New key [Files].LogFileName already exists."},
        // A section whose name holds a ']': the file can name it to read it, not to write it. The key
        // stays there, and the other sections lose theirs.
        {"removal from a section that cannot be written",
         {7, 1, 2},
         "[pt_connect]x]\nansi2oem=1\n[pt_connect_2]\nansi2oem=1\nport=2\n",
         ";Tarvex updated to 7.1.2 version." + Mark + "[pt_connect]x]\nansi2oem=1\n[pt_connect_2]\nport=2\n",
         "Unable to remove key [pt_connect]x].ansi2oem"},
    };
    for (const auto& c : cases)
    {
        Use(std::make_unique<testsupport::TempDir>("updater"));
        dir->Write("kestrin.ini", c.before);
        CUpdaterEngine engine = Engine({2, 0, 0});
        engine.AddUpdater(std::make_unique<CTarvexUpdater>(Version{4, 0, 0}, c.to, settings));
        const testsupport::LogWatch log;
        EXPECT_TRUE(engine.Run()) << c.name << log.Text();
        EXPECT_EQ(CountOf(log.Text(), c.refusal), 1) << c.name << log.Text();
        // A refused edit is an entry in the log, not a failed step: the run returns true and the
        // step's mark is written.
        EXPECT_EQ(CountOf(log.Text(), "has been failed."), 0) << c.name;
        EXPECT_EQ(dir->Read("kestrin.ini"), c.after) << c.name;
    }
}

// A step that changes the settings and then throws, as a step may when a library call does.
class CThrowingStep : public Library::Updater::CVersionUpdaterBase
{
public:
    using CVersionUpdaterBase::CVersionUpdaterBase;
    // The new key is set before the throw, so the file differs from its backup at that moment and
    // there is something to undo.
    bool DoUpdate() override
    {
        Library::Ini::CIniFileUpdater(GetSettingsFile()).SetValue("Files", "Extra", "1");
        throw std::runtime_error("no memory for the step");
    }
    // The file set tells the engine what to back up and put back; leaving the settings out would
    // leave the change unannounced.
    Library::Updater::FileSet GetModifiedFiles() const override { return {GetSettingsFile()}; }
    Version GetVersion() const override { return {2, 6, 0}; }
    std::string GetProductName() const override { return "Kestrin"; }
    // Answers true without looking at the file, so the engine does not skip the step.
    bool IsRequired() const override { return true; }
};

TEST_F(UpdaterEngineTest, AStepThatThrowsFailsTheRunAndEveryFileIsPutBack)
{
    dir->Write("kestrin.ini", OldSettings);
    CUpdaterEngine engine = Engine({2, 0, 0});
    // The kernel's steps convert the file first; the throwing step comes after them.
    engine.AddUpdater(std::make_unique<CTarvexUpdater>(Version{4, 0, 0}, Version{7, 1, 2}, settings));
    auto throwing = std::make_unique<CUpdaterBase>(Version{2, 5, 0}, Version{2, 6, 0}, settings);
    ASSERT_TRUE(throwing->AddVersionUpdater(std::make_unique<CThrowingStep>(settings)));
    engine.AddUpdater(std::move(throwing));
    const testsupport::LogWatch log;
    // Starts as true so that a Run that throws, and thus assigns nothing, also fails the check for
    // false.
    bool converted = true;
    EXPECT_NO_THROW(converted = engine.Run());
    EXPECT_FALSE(converted);
    // The file goes back to the state before the whole run, not before the failed step: the
    // changes and marks of the three kernel steps are undone too.
    EXPECT_EQ(dir->Read("kestrin.ini"), OldSettings);
    EXPECT_EQ(Backup("kestrin.ini"), OldSettings);
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "Conversion step failed: no memory for the step"), 1) << text;
    EXPECT_EQ(CountOf(text, "File [" + settings + "] has been restored to its state before the conversion."),
              1)
        << text;
}
} // namespace
