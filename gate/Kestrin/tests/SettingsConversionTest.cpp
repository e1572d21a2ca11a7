// The gate's settings conversion: which version steps a from-version registers and in what order, the
// arguments of the user command "update", and the gate's one step, which removes the old password-store
// module.

#include "GateFixture.h"

#include "Kestrin/KestrinUpdater.h"
#include "foundation/Updater/TarvexUpdater.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace gate_test
{
namespace
{
using Library::Updater::CUpdaterBase;
using Library::Updater::CUpdaterEngine;
using Library::Updater::GWUpdater::CKestrinUpdater;
using testsupport::CountOf;

// "gate 2.6.0 -> 2.7.0" for each registered updater, in order.
std::vector<std::string> Registered(const CUpdaterEngine& engine)
{
    // Each entry of the engine's list becomes one text and keeps its place, so comparing the
    // result with a list checks both the choice of steps and their order.
    std::vector<std::string> names;
    for (const auto& updater : engine.GetUpdaters())
    {
        const auto* base = dynamic_cast<const CUpdaterBase*>(updater.get());
        // An updater that is not a CUpdaterBase has no from and to versions to print, so it is
        // left out of the list.
        if (base == nullptr)
            continue;
        // Only the gate's own updater type is told apart; every other CUpdaterBase counts as a
        // kernel step.
        const std::string kind = dynamic_cast<const CKestrinUpdater*>(base) != nullptr ? "gate " : "kernel ";
        names.push_back(kind + Library::Utils::VersionToString(base->GetFromVersion()) + " -> " +
                        Library::Utils::VersionToString(base->GetToVersion()));
    }
    return names;
}

// The clock handed to the conversion, fixed so that the backup folder's name can be checked:
// tm_year counts from 1900 and tm_mon stays 0, which gives 15 January 2024, 09:30:05, and the
// folder 20240115093005_conv. timegm reads the fields as UTC, so the machine's time zone does not
// shift the value.
Library::Utils::CDateTime FixedNow()
{
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mday = 15;
    tm.tm_hour = 9;
    tm.tm_min = 30;
    tm.tm_sec = 5;
    return Library::Utils::CDateTime(static_cast<int64_t>(::timegm(&tm)), 123456000u);
}

class SettingsConversion : public GateFixture
{
protected:
    TS::Kestrin::CKestrinTS& MakeGate()
    {
        return Make(testsupport::IniText().Section("Files").Key("LogFileName", "app.log"));
    }
};
} // namespace

TEST_F(SettingsConversion, AFromVersionRegistersTheNewerStepsGateBeforeKernel)
{
    // A step is registered when its to-version is above the from-version, even if it starts below
    // it: 2.6.5 still gets 2.6.0 -> 2.7.0 but no longer 2.5.0 -> 2.6.0. A kernel step follows the
    // gate step it belongs to, and gate 2.6.0 -> 2.7.0 has none because the kernel stays at 9.0.4.
    const struct
    {
        Library::Utils::Version from;
        std::vector<std::string> registered;
    } cases[] = {
        {{2, 6, 5},
         {"gate 2.6.0 -> 2.7.0", "gate 2.7.0 -> 3.0.0", "kernel 9.0.4 -> 11.0.0", "gate 3.0.0 -> 3.1.0",
          "kernel 11.0.0 -> 11.0.4", "gate 3.1.0 -> 4.0.0", "kernel 11.0.4 -> 13.0.0"}},
        {{2, 5, 0},
         {"gate 2.5.0 -> 2.6.0", "kernel 8.3.4 -> 9.0.4", "gate 2.6.0 -> 2.7.0", "gate 2.7.0 -> 3.0.0",
          "kernel 9.0.4 -> 11.0.0", "gate 3.0.0 -> 3.1.0", "kernel 11.0.0 -> 11.0.4", "gate 3.1.0 -> 4.0.0",
          "kernel 11.0.4 -> 13.0.0"}},
        {{2, 7, 0},
         {"gate 2.7.0 -> 3.0.0", "kernel 9.0.4 -> 11.0.0", "gate 3.0.0 -> 3.1.0", "kernel 11.0.0 -> 11.0.4",
          "gate 3.1.0 -> 4.0.0", "kernel 11.0.4 -> 13.0.0"}},
        {{3, 1, 0}, {"gate 3.1.0 -> 4.0.0", "kernel 11.0.4 -> 13.0.0"}},
        {{4, 0, 0}, {}},
    };
    for (const auto& c : cases)
    {
        // A new engine for each case, since AddUpdaters adds to the one it is given.
        CUpdaterEngine engine(c.from);
        TS::Kestrin::CKestrinTS::AddUpdaters("kestrin.ini", engine);
        EXPECT_EQ(Registered(engine), c.registered) << Library::Utils::VersionToString(c.from);
    }
}

TEST_F(SettingsConversion, TheGateStepIsKeptOnlyFromBelowItsVersion)
{
    // The constructor's from-version decides: from 2.5.0 the step leading to 2.6.0 is kept, while
    // an updater starting at 2.6.0 holds no step.
    EXPECT_EQ(CKestrinUpdater({2, 5, 0}, {2, 6, 0}, "kestrin.ini").GetSteps().size(), 1u);
    EXPECT_TRUE(CKestrinUpdater({2, 6, 0}, {2, 7, 0}, "kestrin.ini").GetSteps().empty());
    EXPECT_EQ(CKestrinUpdater({2, 5, 0}, {2, 6, 0}, "kestrin.ini").GetFiles(),
              (Library::Updater::FileSet{"kestrin.ini", "rz.dll"}));
}

TEST_F(SettingsConversion, TheArgumentsNameTheVersionOrTheRunIsRefused)
{
    TS::Kestrin::CKestrinTS& gate = MakeGate();
    // Kept to show at the end that no refused run has touched the settings file.
    const std::string before = dir.Read("kestrin.ini");
    const struct
    {
        std::vector<std::string> arguments;
        const char* logged; // null: no conversion was asked for
    } cases[] = {
        {{"update", "fromversion", "3.0"},
         "[UPD][ERROR] Input command -FromVersion is not valid '3.0'. Couldn't "
         "convert settings."},
        {{"update", "fromversion"}, "[UPD][ERROR] Input command -FromVersion is not valid ''."},
        // A part above 255 would wrap to another version (300 to 44).
        {{"update", "FROMVERSION", "300.0.0"},
         "[UPD][ERROR] Input command -FromVersion is not valid '300.0.0'."},
        {{"debug"}, nullptr},
        {{}, nullptr},
    };
    for (const auto& c : cases)
    {
        const testsupport::LogWatch log;
        // False is returned both for a refused version and when no conversion was asked for; only
        // the log tells the two apart.
        EXPECT_FALSE(gate.ConvertSettings(c.arguments, &FixedNow)) << testing::PrintToString(c.arguments);
        const std::string text = log.Text();
        // One "[UPD]" in all means that the refusal is the only thing the updater logged, with no
        // step started after it.
        EXPECT_EQ(CountOf(text, "[UPD]"), c.logged == nullptr ? 0 : 1) << text;
        if (c.logged != nullptr)
        {
            EXPECT_EQ(CountOf(text, c.logged), 1) << text;
        }
    }
    EXPECT_EQ(dir.Read("kestrin.ini"), before);
    EXPECT_FALSE(dir.Exists("old_version"));
}

TEST_F(SettingsConversion, UpdateFromAnOldVersionRemovesTheStoreModuleAndMarksTheFile)
{
    TS::Kestrin::CKestrinTS& gate = MakeGate();
    const std::string before = dir.Read("kestrin.ini");
    dir.Write("rz.dll", "module");
    // The password store of today, which the crypto provider loads: the old module's name maps to it.
    dir.Write("librz.so", "store");
    const testsupport::LogWatch log;
    ASSERT_TRUE(gate.ConvertSettings({"update", "FromVersion", "2.5.0"}, &FixedNow));
    EXPECT_FALSE(dir.Exists("rz.dll"));
    EXPECT_EQ(dir.Read("librz.so"), "store");
    // The removed module is not lost: it lies in the backup folder, beside the settings file as it
    // was before the mark.
    EXPECT_EQ(dir.Read("old_version/20240115093005_conv/rz.dll"), "module");
    EXPECT_EQ(dir.Read("old_version/20240115093005_conv/kestrin.ini"), before);
    // The first 36 characters end just after the "C" that follows "version. ", so the rest of the
    // mark is not compared.
    EXPECT_EQ(dir.Read("kestrin.ini").substr(0, 36), ";Kestrin updated to 2.6.0 version. C");
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[UPD][INFO] Conversion of settings has been successfully completed!"), 1)
        << text;

    // Run again: the mark says the step is done.
    const testsupport::LogWatch again;
    // The module is put back so that a step run by mistake would show by removing it again.
    dir.Write("rz.dll", "module");
    // A skipped step still counts as success.
    EXPECT_TRUE(gate.ConvertSettings({"update", "fromversion", "2.5.0"}, &FixedNow));
    EXPECT_EQ(CountOf(again.Text(),
                      "[UPD][INFO] Applying of updater [Kestrin 2.6.0] is not required. Skip updater."),
              1);
    EXPECT_TRUE(dir.Exists("rz.dll"));
}

TEST_F(SettingsConversion, AFailedConversionIsReportedAndLeavesTheFiles)
{
    TS::Kestrin::CKestrinTS& gate = MakeGate();
    // Written after the gate was made from a good file, so it is the conversion that meets the bad
    // third line, which is neither a section nor a key with a value.
    dir.Write("kestrin.ini", "[Files]\nLogFileName=app.log\nnot a setting\n");
    dir.Write("rz.dll", "module");
    // Refused first, also from a version that leaves no step to run.
    for (const char* from : {"2.5.0", "4.0.0"})
    {
        const testsupport::LogWatch log;
        EXPECT_FALSE(gate.RunUserCommand({"update", "fromversion", from})) << from;
        EXPECT_TRUE(dir.Exists("rz.dll"));
        // The unchanged file also gives the second from-version the same start as the first.
        EXPECT_EQ(dir.Read("kestrin.ini"), "[Files]\nLogFileName=app.log\nnot a setting\n");
        const std::string text = log.Text();
        EXPECT_EQ(CountOf(text, "[UPD][ERROR] File [" + (dir / "kestrin.ini") + "] line 3 is "), 1) << text;
        EXPECT_EQ(CountOf(text, "[UPD][ERROR] Couldn't convert settings."), 1);
        EXPECT_EQ(CountOf(text, "successfully completed"), 0);
    }
}
TEST_F(SettingsConversion, OnlyUpdateConvertsOtherUserCommandsKeepTheKernelsHandling)
{
    TS::Kestrin::CKestrinTS& gate = MakeGate();
    const testsupport::LogWatch log;
    EXPECT_TRUE(gate.RunUserCommand({"wer"}));
    EXPECT_EQ(CountOf(log.Text(), "Crash-dump settings:"), 1) << log.Text();
    // Checked before the update below, because the same watch goes on collecting and that command
    // logs updater lines of its own.
    EXPECT_EQ(CountOf(log.Text(), "[UPD]"), 0);
    // From the present version nothing is left to convert.
    EXPECT_TRUE(gate.RunUserCommand({"UPDATE", "fromversion", "4.0.0"}));
    EXPECT_EQ(CountOf(log.Text(), "[WARNING] No updaters needs to update any file."), 1);
    // With no updater to run, no backup folder is made either.
    EXPECT_FALSE(dir.Exists("old_version"));
}
} // namespace gate_test
