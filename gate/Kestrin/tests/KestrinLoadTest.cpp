/*
 * Checks the gate's load from end to end: the order of its steps, its results, the lock it holds,
 * reloading, the settings, the shifted clock and the mode that reads data files. The fixture's
 * fields mse, securitiesOk and securities script the two security sources, and SetLoaders
 * exchanges loader functions between loads. A load fills the classes first, then the securities,
 * the firms with their accounts and the positions; the later steps build on the earlier ones. In
 * data-file mode a reader library supplies the input, and a scripted reader decides there which
 * part fails.
 */
#include "GateFixture.h"
#include "Loaders/FileLoaders.h"

#include "Containers/FutClientLimit.h"
#include "Containers/FutClientPos.h"
#include "Containers/PriceRangeContainers.h"
#include "platform/Clock.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

namespace
{
using gate_test::At;
using gate_test::GateFixture;
using testsupport::CountOf;
using testsupport::IniText;
namespace LoadResult = TS::Kestrin::LoadResult;

// The chained calls work on a temporary that ends with this statement, so the settings are moved
// out into the returned value. Callers can go on adding sections to it.
IniText OneClass()
{
    return std::move(IniText().Section("Classes").Key("TQBR", "desc/main.dsc"));
}

class KestrinLoad : public GateFixture
{
};

TEST_F(KestrinLoad, ASuccessfulLoadPostsItsStepsInOrderAndIsLoaded)
{
    // Set before the load, which takes its securities from this list through the fixture's loader.
    securities = {{"TQBR", "SBER", "RUB", "RUB"}};
    auto& gate = Make(OneClass());
    const testsupport::LogWatch log;
    ASSERT_FALSE(gate.IsLoaded());

    ASSERT_EQ(gate.Load(), LoadResult::Started);

    EXPECT_TRUE(gate.IsLoaded());
    const std::string text = log.Text();
    // The texts are listed in the order in which the load must log them. Both "failed!" warnings
    // belong to a successful load: the futures positions and limits are optional.
    const char* const steps[] = {
        "[INFO] Starting Kernel.",
        "[INFO] Loading class [TQBR].",
        "[INFO] Filling class dynamic parameters from .dsc-file...",
        "[INFO] Creating of classes and securities...",
        "[INFO] Loading firms and accounts...",
        "[INFO] Generating of positions...",
        "[INFO] Loading CCP price ranges...",
        "[Export] CCPPriceRangeFileName of ",
        "[INFO] Loading future positions...",
        "[WARNING] Fill future positions failed!",
        "[INFO] Loading future limits...",
        "[WARNING] Fill future limits failed!",
        "[INFO] TS started succesfully.",
    };
    std::size_t previous = 0;
    for (const char* step : steps)
    {
        // Each text must lie behind the one before it. A missing text is caught first, because
        // npos is the largest size_t and would pass the comparison below.
        const std::size_t at = At(text, step);
        ASSERT_NE(at, std::string::npos) << step << "\n" << text;
        EXPECT_GT(at, previous) << step;
        previous = at;
    }
    // The optional inputs this fixture leaves out are reported: the CCP price ranges, which have no
    // default file, once by their setting, and the futures positions and limits each as a file that
    // cannot be opened; nothing else is an error.
    EXPECT_EQ(CountOf(text, "[WARNING] [Export] CCPPriceRangeFileName of " + Global().GetSettingsFilePath() +
                                " names no file: no CCP price ranges are loaded."),
              1)
        << text;
    EXPECT_EQ(CountOf(text, "CCP price ranges"), 2) << text; // the step and the setting, no failure
    // When the number of all errors equals the number of files that could not be opened, no other
    // error was logged. The next check fixes that number at two.
    EXPECT_EQ(CountOf(text, "[ERROR]"), CountOf(text, "[ERROR] Unable to open file [")) << text;
    EXPECT_EQ(CountOf(text, "[ERROR] Unable to open file ["), 2) << text;
    TS::CClass* cls = TS::Kestrin::GetClasses(Global())->FindClass("TQBR");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->GetParDescs().size(), 2u);
    EXPECT_EQ(TS::Kestrin::GetSecurities(Global())->GetCount(), 1u);
}

TEST_F(KestrinLoad, TheTwoSecuritySourcesDecideTheResult)
{
    // Either source alone is enough for a started load, and only the loss of both fails it. Each
    // failing source still logs its own error, also when the load goes on.
    const struct
    {
        bool mse;
        bool securities;
        uint8_t result;
        int error100;
        int error81;
    } cases[] = {
        {true, true, LoadResult::Started, 0, 0},
        {false, true, LoadResult::Started, 1, 0},
        {true, false, LoadResult::Started, 0, 1},
        {false, false, LoadResult::Failed, 1, 1},
    };
    // One gate runs through all four rows, so the last one also shows that a failed load takes
    // back the loaded state of the load before.
    auto& gate = Make(OneClass());
    for (const auto& c : cases)
    {
        mse = c.mse;
        securitiesOk = c.securities;
        // Made anew for every row, so the counts below belong to one load.
        const testsupport::LogWatch log;
        EXPECT_EQ(gate.Load(), c.result) << c.mse << c.securities;
        EXPECT_EQ(gate.IsLoaded(), c.result == LoadResult::Started);
        const std::string text = log.Text();
        EXPECT_EQ(CountOf(text, "[ERROR] Failed to read price ranges from file."), c.error100);
        EXPECT_EQ(CountOf(text, "[ERROR] Fill parameter values from .csv-file is failed!"), c.error81);
        if (c.result == LoadResult::Failed)
        {
            // The price ranges are tried first, and their failure alone does not keep the
            // securities step from running. The load ends after both have failed, before the
            // firms.
            EXPECT_LT(At(text, "Failed to read price ranges"), At(text, "Fill parameter values"));
            EXPECT_EQ(CountOf(text, "[INFO] Loading firms and accounts..."), 0);
            EXPECT_EQ(CountOf(text, "[INFO] TS started succesfully."), 0);
        }
    }
}

TEST_F(KestrinLoad, AnExceptionInsideTheLoadReleasesTheLockAndLeavesTheGateUnloaded)
{
    securities = {{"TQBR", "SBER", "RUB", "RUB"}};
    auto& gate = Make(OneClass());
    // A good load comes first, so the false answer of IsLoaded after the exception is a change and
    // not merely the initial state.
    ASSERT_EQ(gate.Load(), LoadResult::Started);
    TS::Kestrin::CFileLoaders loaders = TS::Kestrin::DefaultFileLoaders();
    // The exception starts in the middle of the load, while the load holds the lock of the global
    // data.
    loaders.msePriceRanges = [](const TS::Kestrin::CLoaderInputs&) -> bool
    { throw std::out_of_range("1e999"); };
    gate.SetLoaders(loaders);

    EXPECT_THROW(gate.Load(), std::out_of_range);
    EXPECT_FALSE(gate.IsLoaded());
    // Another thread takes the global data's lock.
    std::promise<void> locked;
    // The attempt is made on another thread, because a lock that its holder may take again would
    // not show here that it had been left taken.
    std::thread other(
        [&]
        {
            const Library::Thread::Lock lock(Global());
            locked.set_value();
        });
    // The wait is bounded, so a lock that was never released becomes a failed check after 60
    // seconds instead of a test that hangs.
    const bool taken = locked.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(taken) << "the lock stayed taken";
    if (!taken)
        Global().Unlock(); // this thread still holds it: let the other one go
    // A std::thread that is still joinable when destroyed ends the program, so the join is reached
    // on both paths.
    other.join();
}

TEST_F(KestrinLoad, NoOtherThreadGetsTheGlobalLockWhileTheLoadRuns)
{
    // One firm is configured, so the count seen by the other thread tells the two cases apart: 0
    // before the firms step and 1 after it.
    auto& gate = Make(OneClass().Section("Firms").Key("F1", "TQBR"));
    std::thread other;
    // Two signals are needed: this one says that the other thread is running, and firmsSeen
    // carries the count it reads under the lock.
    std::promise<void> trying;
    std::promise<uint64_t> firmsSeen;
    std::future<uint64_t> seen = firmsSeen.get_future();
    TS::Kestrin::CFileLoaders loaders = TS::Kestrin::DefaultFileLoaders();
    // Inside the load (the price-range step, before the firms step) a second thread asks for the lock
    // and, once it has it, counts the firms. The step waits a while for that count: with the lock held
    // for the whole load it cannot come before the load has ended.
    loaders.msePriceRanges = [&](const TS::Kestrin::CLoaderInputs&)
    {
        other = std::thread(
            [&]
            {
                // Signalled before the lock is asked for. After it, the load would wait for a
                // thread that itself waits for the load to end.
                trying.set_value();
                const Library::Thread::Lock lock(Global());
                firmsSeen.set_value(TS::Kestrin::GetFirms(Global())->GetCount());
            });
        trying.get_future().wait();
        // Running into the two seconds is the expected course, so the result is not looked at. If
        // the lock were free, the count would arrive in this time as 0.
        seen.wait_for(std::chrono::seconds(2));
        return true;
    };
    gate.SetLoaders(loaders);

    EXPECT_EQ(gate.Load(), LoadResult::Started);
    // Joined only after Load has returned and given the lock back. The thread uses locals of this
    // test by reference, so it has to end before they do.
    other.join();
    EXPECT_EQ(seen.get(), 1u) << "the other thread had the lock before the firms step ran";
}

TEST_F(KestrinLoad, FailingClassParametersGiveARetryAndStopTheLoad)
{
    // The first name is a known parameter and the second is not; one unknown name is enough to
    // fail the step.
    dir.Write("desc/bad.dsc", gate_test::Dsc({"last", "nosuchparameter"}));
    auto& gate = Make(IniText().Section("Classes").Key("TQBR", "desc/bad.dsc"));
    const testsupport::LogWatch log;

    // This failure has its own result: Retry and not Failed, which is the answer when both
    // security sources are lost.
    EXPECT_EQ(gate.Load(), LoadResult::Retry);

    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[ERROR] Fill all class parameters failed!"), 1) << text;
    EXPECT_EQ(CountOf(text, "[INFO] Creating of classes and securities..."), 0);
    EXPECT_FALSE(gate.IsLoaded());
    // What was loaded before the failure stays until the next load.
    EXPECT_NE(TS::Kestrin::GetClasses(Global())->FindClass("TQBR"), nullptr);
}

TEST_F(KestrinLoad, ExportModeNySelectsTheDataFileModeWhoseFilesMustOpen)
{
    // Only the two letters ny select the mode, in any mix of case. A longer word, a blank in
    // between, an empty value and an absent key all leave it off.
    const struct
    {
        const char* value;
        bool dataFile;
    } cases[] = {
        {"ny", true},   {"NY", true},   {"Ny", true}, {"nY", true},     {"nyx", false},
        {"n y", false}, {"csv", false}, {"", false},  {nullptr, false},
    };
    for (const auto& c : cases)
    {
        IniText settings = OneClass();
        // A null value leaves the whole [Export] section out, which is a different case from the
        // key with an empty value.
        if (c.value != nullptr)
            settings.Section("Export").Key("ExportMode", c.value);
        auto& gate = Make(settings);
        // The mode is already known before any load, so it is settled when the gate is made.
        EXPECT_EQ(gate.IsDataFileMode(), c.dataFile) << (c.value ? c.value : "(absent)");
        if (!c.dataFile)
            continue;
        const testsupport::LogWatch log;
        // In this mode the load depends on its reader. Without one it ends as Failed before the
        // step that reads class parameters from .dsc files.
        EXPECT_EQ(gate.Load(), LoadResult::Failed);
        const std::string text = log.Text();
        // No class file here (and, beside the test program, no reader library either).
        EXPECT_EQ(CountOf(text, "[ERROR] Error init nyreader: ["), 1) << text;
        EXPECT_EQ(CountOf(text, "Filling class dynamic parameters"), 0);
        EXPECT_EQ(CountOf(text, "[INFO] TS started succesfully."), 0);
    }
}
} // namespace

namespace
{
using gate_test::GateFixture;
using testsupport::CountOf;
using testsupport::IniText;
namespace LoadResult = TS::Kestrin::LoadResult;

class KestrinReload : public GateFixture
{
};

TEST_F(KestrinReload, EveryLoadEmptiesTheContainersItFillsAndAReloadAnswersItsLoad)
{
    securities = {{"TQBR", "SBER", "RUB", "RUB"}};
    // Firm, class tag and the currency of the one security combine into the single position that
    // is checked after the load.
    auto& gate = Make(OneClass().Section("Firms").Key("F1", "TQBR").Section("Tags").Key("TQBR", "EQTV"));
    ASSERT_EQ(gate.Load(), LoadResult::Started);
    auto& g = Global();
    ASSERT_EQ(TS::Kestrin::GetPositions(g)->GetCount(), 1u);
    // Records the CSV loaders would have added.
    TS::Kestrin::GetFutLim(g)->AddElement(std::make_unique<TS::CFutClientLimit>());
    // Added by hand like the limit above, because the empty containers checked below prove
    // something only if there was a record to remove.
    TS::Kestrin::GetFutPos(g)->AddFutClientPos(std::make_unique<TS::CFutClientPos>());
    TS::Kestrin::GetPriceRanges(g)->AddAlert(
        std::make_unique<TS::CAlertRmPriceRangeFond>("TQBR", "SBER", 1, 2));
    TS::Kestrin::GetPriceRangesEx(g)->AddAlert(
        std::make_unique<TS::CAlertPriceRangeFondEx>("TQBR", "SBER", "RUB", 1));

    // Both security sources fail from here on, so the reload cannot get past the securities step.
    securities.clear();
    mse = false;
    securitiesOk = false;
    const testsupport::LogWatch log;
    // Reload gives a plain yes or no, and a load that ends as Failed becomes false.
    EXPECT_FALSE(gate.Reload());
    EXPECT_FALSE(gate.IsLoaded());
    EXPECT_EQ(CountOf(log.Text(), "[INFO] Restarting of the gate..."), 1);
    // The load stopped at the securities, yet the containers of the later steps are empty as well.
    // They are therefore emptied ahead of the failing step and not each by its own step.
    for (const char* name :
         {"Securities", "Firms", "TrdAccs", "Positions", "PriceRanges", "FutLim", "FutPos", "PriceRangesEx"})
        EXPECT_EQ(g.FindContainer(name)->GetCount(), 0u) << name;
    // The classes step ran again before the securities failed.
    EXPECT_EQ(TS::Kestrin::GetClasses(g)->GetCount(), 1u);

    // One source is enough for a load, so the securities loader can go on failing here.
    mse = true;
    EXPECT_TRUE(gate.Reload());
    EXPECT_TRUE(gate.IsLoaded());
    // Still one firm after the second full load: the records of the first were removed and not
    // doubled.
    EXPECT_EQ(TS::Kestrin::GetFirms(g)->GetCount(), 1u);
}

class KestrinSettings : public GateFixture
{
};

TEST_F(KestrinSettings, FlagsFollowTheirValuesAndAValueThatIsNoNumberIsReported)
{
    // The two flags read numbers differently: resending is on only for 1, so 2 leaves it off,
    // while generating accounts is on for anything but 0, such as -5. Absent keys give off and on.
    // A text without a leading number counts as 0 and not as the default, so "off" turns
    // generating off; "1x" counts as 1 and is still reported.
    const struct
    {
        const char* resend;
        bool resendOn;
        const char* autoGenerate;
        bool autoOn;
        int warnings;
    } cases[] = {
        {"1", true, "1", true, 0},
        {"2", false, "0", false, 0},
        {"0", false, "-5", true, 0},
        {nullptr, false, nullptr, true, 0},
        {"yes", false, "off", false, 2},
        {"1x", true, "7", true, 1},
        // Beyond 32 bits: the default, not the value cut to 1 or 0.
        {"4294967297", false, "4294967296", true, 0},
    };
    for (const auto& c : cases)
    {
        IniText settings;
        settings.Section("General");
        if (c.resend != nullptr)
            settings.Key("ResendLastPrice", c.resend);
        IniText futOpt;
        futOpt.Section("General");
        if (c.autoGenerate != nullptr)
            futOpt.Key("AutoGenerateAccounts", c.autoGenerate);
        // Begins before Make, because the values are read and reported while the gate is being
        // made.
        const testsupport::LogWatch log;
        auto& gate = Make(settings, futOpt.Text());
        EXPECT_EQ(gate.IsResendLastPrice(), c.resendOn) << (c.resend ? c.resend : "-");
        EXPECT_EQ(gate.IsAutoGenerateAccounts(), c.autoOn) << (c.autoGenerate ? c.autoGenerate : "-");
        const std::string text = log.Text();
        // A number out of range is reported in other words, so the last row expects none of these
        // messages.
        EXPECT_EQ(CountOf(text, "' is not a number; "), c.warnings) << text;
        // Of all the values only the ten-digit one is this long. It is 2^32 + 1, which would
        // become 1 if cut to 32 bits, and its partner 2^32 would become 0; both cuts would turn
        // the flag around.
        if (c.resend != nullptr && std::string(c.resend).size() > 9)
        {
            EXPECT_EQ(CountOf(text, settingsPath + ": [General] ResendLastPrice=4294967297 is outside "
                                                   "-2147483648..2147483647; 0 used"),
                      1)
                << text;
            EXPECT_EQ(CountOf(text, "foparams.data: [General] AutoGenerateAccounts=4294967296 is outside "
                                    "-2147483648..2147483647; 1 used"),
                      1)
                << text;
        }
        if (c.warnings == 2)
        {
            EXPECT_EQ(CountOf(text, settingsPath + ": [General] ResendLastPrice = 'yes' is not a number"), 1);
            EXPECT_EQ(CountOf(text, "foparams.data: [General] AutoGenerateAccounts = 'off' is not a number"),
                      1);
        }
    }
}

TEST_F(KestrinSettings, TextsAndFilesOfTheSettings)
{
    auto& gate = Make(IniText()
                          .Section("Export")
                          .Key("PrevPriceBackup", "prevClose")
                          .Section("Files")
                          .Key("FutOptParamsFileName", "params/fo.ini"));
    // The text is stored in upper case whatever the settings use, and the relative file name below
    // is resolved against the folder of the test.
    EXPECT_EQ(gate.GetPrevPriceBackup(), "PREVCLOSE");
    EXPECT_EQ(gate.GetFutOptParamsFileName(), dir / "params/fo.ini");
    EXPECT_TRUE(gate.IsAutoGenerateAccounts()); // the missing file gives the default

    const testsupport::LogWatch log;
    // The checks on the first gate are finished at this point; what follows looks only at the gate
    // with default settings.
    auto& defaults = Make(IniText().Section("General"));
    EXPECT_EQ(defaults.GetPrevPriceBackup(), "PREVPRICE");
    EXPECT_EQ(defaults.GetFutOptParamsFileName(), dir / "desc/foparams.data");
    EXPECT_EQ(CountOf(log.Text(), "The futures/options parameter file [" + dir / "desc/foparams.data" +
                                      "] ([Files] FutOptParamsFileName) does not exist"),
              1)
        << log.Text();
}

TEST_F(KestrinSettings, AMissingSettingsFileIsNamedAndTheGateLoadsWithItsDefaults)
{
    auto& gate = Make(IniText());
    // The fixture has made its global data from this file, so the path stays valid as a name while
    // nothing is there to read.
    std::filesystem::remove(settingsPath);
    const testsupport::LogWatch log;
    // Made directly over the fixture's global data, so the missing file is met by the constructor,
    // which names it in a warning and carries on.
    TS::Kestrin::CKestrinTS second(global.get(), TS::Kestrin::DefaultFileLoaders());
    EXPECT_EQ(CountOf(log.Text(), "[WARNING] The settings file [" + settingsPath + "] does not exist"), 1)
        << log.Text();
    EXPECT_FALSE(second.IsDataFileMode());
    (void)gate;
}

TEST(KestrinIdentity, MarketIdIsSixForEveryPortalAndTheCurrentGateIsTheLiveOne)
{
    testsupport::TempDir dir("gate-id");
    TS::Kestrin::CKestrinGlobal global(dir / "none.ini", dir / "t.mte", dir / "d.mte", nullptr, true, {});
    // Null before any gate exists. The block below ends the gate's life while the global data
    // stays, so the last check shows that the destructor takes the pointer back.
    EXPECT_EQ(TS::Kestrin::CKestrinTS::Current(), nullptr);
    {
        TS::Kestrin::CKestrinTS gate(&global, TS::Kestrin::DefaultFileLoaders());
        EXPECT_EQ(TS::Kestrin::CKestrinTS::Current(), &gate);
        EXPECT_EQ(gate.GetMarketId("MAIN"), 6u);
        // The portal's name plays no part, not even an empty one.
        EXPECT_EQ(gate.GetMarketId(""), 6u);
    }
    EXPECT_EQ(TS::Kestrin::CKestrinTS::Current(), nullptr);
}

TEST(KestrinIdentity, TheConstructionDateIsTheShiftedDateTheGateWasMadeOn)
{
    testsupport::TempDir dir("gate-date");
    // The shift is written as hours, minutes and seconds, so 240000 means 24 hours and moves the
    // date on by one day.
    const std::string settings =
        testsupport::IniText().Section("System").Key("TimeShift", "240000").WriteTo(dir, "kestrin.ini");
    TS::Kestrin::CKestrinGlobal global(settings, dir / "t.mte", dir / "d.mte", nullptr, true, {});
    const auto now = [] { return static_cast<std::time_t>(Platform::WallClockNow().seconds); };
    // Read once before and once after the gate is made: if midnight falls in between, the gate's
    // date must still equal one of the two.
    const uint32_t before = TS::Kestrin::CKestrinTS::ShiftedDate(now(), 240000);
    TS::Kestrin::CKestrinTS gate(&global, TS::Kestrin::DefaultFileLoaders());
    const uint32_t after = TS::Kestrin::CKestrinTS::ShiftedDate(now(), 240000);
    // Tomorrow's date (two candidates only when midnight passes between the readings).
    EXPECT_TRUE(gate.GetConstructionDate() == before || gate.GetConstructionDate() == after)
        << gate.GetConstructionDate() << " " << before;
    EXPECT_EQ(gate.GetCurrentDate(false), gate.GetConstructionDate());
}

// Seconds of the local time given.
std::time_t Local(int year, int month, int day, int hour, int minute, int second)
{
    // The fields of std::tm have their own origins: years count from 1900 and months from 0.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime find out whether summer time applies, so the result matches the
    // local clock at any time of the year.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(KestrinClock, TheTimeShiftMovesTheClockFieldByField)
{
    using TS::Kestrin::CKestrinTS;
    // A shift is split into hours, minutes and seconds, each with the sign of the whole. For
    // example -13000 is -1 hour and -30 minutes, so 12:00:00 becomes 10:30:00, and 13059 adds 1
    // hour, 30 minutes and 59 seconds for 13:30:59. The parts are not held below 60: -99 takes off
    // 99 seconds and gives 11:58:21.
    const struct
    {
        std::time_t now;
        int32_t shift;
        uint32_t date;
        uint32_t time;
    } cases[] = {
        {Local(2024, 3, 1, 0, 0, 0), 0, 20240301, 0},
        {Local(2024, 3, 1, 0, 0, 0), -1, 20240229, 235959},
        {Local(2024, 3, 1, 0, 0, 1), -1, 20240301, 0},
        {Local(2024, 12, 31, 12, 0, 0), 240000, 20250101, 120000},
        {Local(2024, 6, 10, 12, 0, 0), -13000, 20240610, 103000},
        {Local(2024, 6, 10, 12, 0, 0), 13059, 20240610, 133059},
        {Local(2024, 6, 10, 12, 0, 0), -99, 20240610, 115821}, // 0 h, 0 min, -99 s
    };
    for (const auto& c : cases)
    {
        // Date and time come from the same shifted moment, so a shift across midnight moves both:
        // one second before 1 March 2024 is 29 February at 235959. The time is a plain number, and
        // midnight is 0.
        EXPECT_EQ(CKestrinTS::ShiftedDate(c.now, c.shift), c.date) << c.shift;
        EXPECT_EQ(CKestrinTS::ShiftedTime(c.now, c.shift), c.time) << c.shift;
    }
}
} // namespace

namespace
{
using gate_test::GateFixture;
using testsupport::CountOf;
using testsupport::IniText;

// A reader library whose initialisations answer as scripted and whose walks go to their end; it
// records what was asked.
class CScriptedReader : public TS::Kestrin::INyReaderLibrary
{
public:
    // These flags are the answers of the calls below and are set before the load; by default every
    // file opens.
    bool classes = true;
    bool dynParams = true;
    bool alerts = true;
    bool futLimits = true;
    bool futPositions = true;
    bool alertWalk = true;
    // Names of the calls in the order they came, so a test can see what was asked first.
    std::vector<std::string> calls;

    // The section is recorded as well, which lets the test check that the class file is looked up
    // in [Export].
    bool InitClasses(const std::string&, const std::string& section) override
    {
        return Note("classes " + section, classes);
    }
    bool InitDynParams(const std::string&, const std::string&) override { return Note("dyn", dynParams); }
    bool InitAlerts(const std::string&, const std::string&) override { return Note("alerts", alerts); }
    bool InitFutLimits(const std::string&, const std::string&) override
    {
        return Note("futlimits", futLimits);
    }
    bool InitFutPositions(const std::string&, const std::string&) override
    {
        return Note("futpositions", futPositions);
    }
    bool ForEachClass(TS::Kestrin::INyReader&) override { return Note("walk classes", true); }
    // Not recorded, and no security is ever handed to the reader.
    bool ForEachSecurityInClass(const std::string&, TS::Kestrin::INyReader&) override { return true; }
    bool ForEachAlert(TS::Kestrin::INyReader&) override { return Note("walk alerts", alertWalk); }
    // This walk and the one over the limits answer false even when nothing is scripted to fail, so
    // the test can show that the load logs no warning for it.
    bool ForEachFutPosition(TS::Kestrin::INyReader&) override { return Note("walk futpositions", false); }
    bool ForEachFutLimit(TS::Kestrin::INyReader&) override { return Note("walk futlimits", false); }
    // The gate puts this text in brackets into its messages, which ties an error in the log to
    // this reader.
    std::string GetLastError() const override { return "scripted failure"; }
    const TS::Kestrin::NyRecordAccessors& Accessors() const override { return accessors; }

private:
    TS::Kestrin::NyRecordAccessors accessors;
    // Records first and then passes the scripted answer on, so calls that fail are in the list
    // too.
    bool Note(const std::string& call, bool answer)
    {
        calls.push_back(call);
        return answer;
    }
};

class KestrinDataFileMode : public GateFixture
{
};

TEST_F(KestrinDataFileMode, TheReaderFilesDecideWhatFailsAndWhatOnlyReports)
{
    // The class file and the current-data file are required: without one of them the result is 3
    // and the load stops. Alerts only add errors to a load that ends with 1, and a missing limits
    // file leaves no message. The walk over the alerts is tried even when their file did not open,
    // so with both failing the same error is counted twice.
    const struct
    {
        const char* what;
        bool classes, dynParams, alerts, futLimits, alertWalk;
        uint8_t result;
        int error98, error97;
    } cases[] = {
        {"all open", true, true, true, true, true, 1, 0, 0},
        {"futures limits file missing: no message", true, true, true, false, true, 1, 0, 0},
        {"alerts file missing: Error 97, the load goes on", true, true, false, true, true, 1, 0, 1},
        {"alerts walk fails too", true, true, false, true, false, 1, 0, 2},
        {"class file missing", false, true, true, true, true, 3, 1, 0},
        {"current-data file missing", true, false, true, true, true, 3, 1, 0},
    };
    for (const auto& c : cases)
    {
        // A new reader for every row starts with an empty list of calls. It is shared with the
        // gate, so the test can still read the list after the load.
        auto reader = std::make_shared<CScriptedReader>();
        reader->classes = c.classes;
        reader->dynParams = c.dynParams;
        reader->alerts = c.alerts;
        reader->futLimits = c.futLimits;
        reader->alertWalk = c.alertWalk;
        // The class names a parameter file "x" that is never written; this mode does not run the
        // .dsc step, as the check on its message shows.
        auto& gate =
            Make(IniText().Section("Export").Key("ExportMode", "ny").Section("Classes").Key("TQBR", "x"), {},
                 reader);
        const testsupport::LogWatch log;
        EXPECT_EQ(gate.Load(), c.result) << c.what;
        const std::string text = log.Text();
        EXPECT_EQ(CountOf(text, "[ERROR] Error init nyreader: [scripted failure]."), c.error98) << c.what;
        EXPECT_EQ(CountOf(text, "[ERROR] Error load alerts! init nyreader alerts error: [scripted failure]."),
                  c.error97)
            << c.what;
        EXPECT_EQ(CountOf(text, "Filling class dynamic parameters"), 0) << c.what;
        EXPECT_EQ(CountOf(text, "[WARNING] Fill future"), 0) << c.what << ": the futures walks answer true";
        if (c.result == 1)
        {
            // The data-file securities step answers true whatever its walks give.
            EXPECT_EQ(CountOf(text, "[ERROR] Fill parameter values from .ny-file is failed!"), 0) << c.what;
            // The class file is the first thing asked of the reader. The list cannot be empty
            // here, since a load with result 1 has opened it.
            EXPECT_EQ(reader->calls.front(), "classes Export");
            // No code mapping is configured, so the class code stands for itself.
            EXPECT_EQ(gate.GetClassCodeMap().at("TQBR"), "TQBR");
        }
    }
}
} // namespace
