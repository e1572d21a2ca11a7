// The registry's kernel settings: every key with its default and a set value, the refused values and
// their warnings, numbers outside their ranges, integers read as the ini layer reads them, CancelOrders and
// the schedule's cancellation rule, reloads, and the live statistics settings.

#include "DataLogLevelScope.h"
#include "RegistryFixture.h"
#include "TimeSettingsScope.h"

#include "Containers/DataLogFields.h"
#include "Containers/KernelSettings.h"
#include "Containers/Order.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/Utils/DateTime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace
{
using registry_test::CFakeStatistic;
using registry_test::MakeRegistry;
using registry_test::RegistryFiles;
using testsupport::CountOf;
using testsupport::IniText;
using TS::CGlobalData;
using Mode = Library::Utils::ClearingMode;

// What the construction-time settings give.
struct Applied
{
    uint32_t timeShift = 0;
    uint32_t timeShiftSeconds = 0;
    uint32_t clearingTime = 30000;
    Mode mode = Mode::ByLastWorkingDay;
    uint32_t classShift = 0;
    uint32_t firstShift = 0;
    uint16_t dataLogLevel = 0;
};

// Clearing time, clearing mode and data log level come from process-wide state, not from the
// registry passed in. Call this right after making the registry under test, before something else
// sets those values.
Applied Read(const CGlobalData& registry)
{
    // The values fill Applied by position, so their order must follow the order of its fields.
    return {registry.GetTimeShift(),
            registry.GetTimeShiftSeconds(),
            Library::Utils::CDateTime::ClearingTime(),
            Library::Utils::CDateTime::ClearingMode(),
            registry.GetClassShift(),
            registry.GetFirstShift(),
            Library::Utils::DataLogging::DataLogLevel.load()};
}

// The process-wide values the registry sets go back to what they were before each test.
class KernelSettings : public ::testing::Test
{
protected:
    // Starts from the level already in force, so the fixture brings no level of its own into the
    // test.
    TS::Testing::DataLogLevelScope dataLogLevel{Library::Utils::DataLogging::DataLogLevel.load()};
    TS::Testing::TimeSettingsScope timeSettings;
    // Registries receive the address of this event. As a fixture member it outlives those made in
    // a test body and those held by a derived fixture.
    Library::Thread::Event stop{false};
};

TEST_F(KernelSettings, DefaultsAreLoggedAndApplied)
{
    RegistryFiles files;
    // Opened before the registry is made, because the lines checked below are written during
    // construction.
    const testsupport::LogWatch log;
    const auto registry = MakeRegistry(files, &stop);
    const Applied applied = Read(*registry);
    EXPECT_EQ(applied.timeShift, 0u);
    EXPECT_EQ(applied.clearingTime, 30000u);
    EXPECT_EQ(applied.mode, Mode::ByLastWorkingDay);
    EXPECT_EQ(applied.dataLogLevel, 0);
    EXPECT_EQ(registry->GetGateInitTimeout(), 0u);
    EXPECT_TRUE(registry->GetCancelOrderValues().empty());
    EXPECT_EQ(registry->GetSystemInfoFileName(),
              Library::FileUtils::GetFullPath(Library::FileUtils::MakeFilePath("data", "systeminfo.xml")));
    // 500 is the default of SWSleep, the same number the range warnings name further down.
    EXPECT_EQ(registry->GetSecurities()->GetMinChangeInterval(), 500u);
    EXPECT_EQ(CountOf(log.Text(), "[INFO] TimeShift is '0'."), 1);
    EXPECT_EQ(CountOf(log.Text(), "[INFO] Clearing time and mode are '30000:ByLastWorkingDay'."), 1);
    // Settings that are merely absent are no error: defaults are reported as information only.
    EXPECT_EQ(CountOf(log.Text(), "[WARNING]"), 0) << log.Text();
}

TEST_F(KernelSettings, EachConstructionSettingTakesItsValue)
{
    struct Case
    {
        const char* section;
        const char* key;
        const char* value;
        std::function<void(const CGlobalData&, const Applied&)> check;
    };
    // The DataLogLevel names are matched with their case: "NORMAL" gives 1 and "HIGH" gives 2, but
    // "normal" gives 0. ClearingTimeMode is set by number, with 1 for the next working day.
    const Case cases[] = {
        {"General", "SWSleep", "0",
         [](const CGlobalData& r, const Applied&)
         { EXPECT_EQ(r.GetSecurities()->GetMinChangeInterval(), 0u); }},
        {"General", "ClearingTimeMode", "1",
         [](const CGlobalData&, const Applied& a) { EXPECT_EQ(a.mode, Mode::ByNextWorkingDay); }},
        {"General", "ClearingTime", "183000",
         [](const CGlobalData&, const Applied& a) { EXPECT_EQ(a.clearingTime, 183000u); }},
        {"System", "TimeShift", "13000",
         [](const CGlobalData&, const Applied& a)
         {
             // The setting is written as hours, minutes and seconds without separators: 13000 is
             // 1:30:00, which makes 3600 + 1800 = 5400 seconds. The same seconds must also reach
             // the process-wide clock shift.
             EXPECT_EQ(a.timeShift, 13000u);
             EXPECT_EQ(a.timeShiftSeconds, 5400u);
             EXPECT_EQ(Library::Utils::CDateTime::Shift(), 5400);
         }},
        {"Transaction", "ClassShift", "3",
         [](const CGlobalData&, const Applied& a) { EXPECT_EQ(a.classShift, 3u); }},
        {"Transaction", "FirstShift", "4",
         [](const CGlobalData&, const Applied& a) { EXPECT_EQ(a.firstShift, 4u); }},
        {"Files", "DataLogLevel", "NORMAL",
         [](const CGlobalData&, const Applied& a) { EXPECT_EQ(a.dataLogLevel, 1); }},
        {"Files", "DataLogLevel", "HIGH",
         [](const CGlobalData&, const Applied& a) { EXPECT_EQ(a.dataLogLevel, 2); }},
        {"Files", "DataLogLevel", "normal",
         [](const CGlobalData&, const Applied& a) { EXPECT_EQ(a.dataLogLevel, 0); }},
        {"Files", "SystemInfoFileName", "/var/tmp/info.xml",
         [](const CGlobalData& r, const Applied&)
         { EXPECT_EQ(r.GetSystemInfoFileName(), "/var/tmp/info.xml"); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // These settings take effect when a registry is constructed, so a case needs its file
        // written first and then a registry of its own.
        RegistryFiles files(IniText().Section(c.section).Key(c.key, c.value));
        const auto registry = MakeRegistry(files, &stop);
        c.check(*registry, Read(*registry));
        // The fixture restores the level only at the end of the test. Without this reset the 2
        // left by "HIGH" could still stand when "normal" is checked for 0.
        TS::SetDataLogLevel(0);
    }
}

// ClearingTimeMode accepts the numbers of its modes and not their names, so even
// "ByNextWorkingDay" is refused. The refused text is quoted in the warning and the mode falls back
// to 0, the last working day.
TEST_F(KernelSettings, RefusedValuesAreNamedInTheirWarning)
{
    struct Case
    {
        IniText ini;
        std::string warning;
        std::function<void(const CGlobalData&, const Applied&)> check;
    };
    // One set of files serves the whole table; the cases run in turn and overwrite its settings
    // file.
    RegistryFiles probe;
    const Case cases[] = {
        {IniText().Section("General").Key("ClearingTimeMode", "2"),
         "[WARNING] Unsupported value '2' is set for setting [General].ClearingTimeMode. Value defaulted to "
         "'0'.",
         [](const CGlobalData&, const Applied& a) { EXPECT_EQ(a.mode, Mode::ByLastWorkingDay); }},
        {IniText().Section("General").Key("ClearingTimeMode", "ByNextWorkingDay"),
         "[WARNING] Unsupported value 'ByNextWorkingDay' is set for setting [General].ClearingTimeMode. "
         "Value "
         "defaulted to '0'.",
         [](const CGlobalData&, const Applied& a) { EXPECT_EQ(a.mode, Mode::ByLastWorkingDay); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.warning);
        c.ini.WriteTo(probe.settings);
        // The watch is made anew for the case, so warnings of the case before it are not counted.
        const testsupport::LogWatch log;
        const auto registry = MakeRegistry(probe, &stop);
        EXPECT_EQ(CountOf(log.Text(), c.warning), 1) << log.Text();
        // The first count proves the wording, this one that no second warning came with it.
        EXPECT_EQ(CountOf(log.Text(), "[WARNING]"), 1) << log.Text();
        c.check(*registry, Read(*registry));
    }
}

// A number outside its range, or no whole number, takes the setting's default, with a warning naming the
// file, section, key and range. Read as plain integers they would wrap: a gate-initialisation limit of
// 4294968 s would become 704 ms, a clearing time 2^32 + 183000 would become 18:30.
TEST_F(KernelSettings, NumbersOutOfRangeTakeTheirDefaultsWithAWarning)
{
    struct Case
    {
        const char* section;
        const char* key;
        const char* value;
        // Empty where the value is accepted, in which case the test demands that no warning is
        // logged at all.
        const char* warning; // after "<file>: "
        std::function<void(const CGlobalData&, const Applied&)> check;
    };
    // The helpers build a check around an expected number. The inner lambda captures it by value
    // because it runs long after the helper has returned.
    const auto pause = [](uint32_t ms)
    {
        return [ms](const CGlobalData& r, const Applied&)
        { EXPECT_EQ(r.GetSecurities()->GetMinChangeInterval(), ms); };
    };
    const auto clearing = [](uint32_t hhmmss)
    { return [hhmmss](const CGlobalData&, const Applied& a) { EXPECT_EQ(a.clearingTime, hhmmss); }; };
    // The file gives seconds and the getter milliseconds: 86400 becomes 86400000, which still fits
    // 32 bits.
    const auto initLimit = [](uint32_t ms)
    { return [ms](const CGlobalData& r, const Applied&) { EXPECT_EQ(r.GetGateInitTimeout(), ms); }; };
    // The getter is unsigned, so a negative shift comes back as a large number; the cast recovers
    // -13000 for the comparison.
    const auto timeShift = [](int32_t hhmmss)
    {
        return [hhmmss](const CGlobalData& r, const Applied&)
        { EXPECT_EQ(static_cast<int32_t>(r.GetTimeShift()), hhmmss); };
    };
    const auto classShift = [](uint32_t shift)
    { return [shift](const CGlobalData& r, const Applied&) { EXPECT_EQ(r.GetClassShift(), shift); }; };
    // Ranges are tested on both sides of their edge, as with 60000 accepted and 60001 refused. The
    // shifts accept the signed and the unsigned 32-bit range together, from -2147483648 to
    // 4294967295. Cut to 32 bits, 4294967297 would pass as a shift of 1, so the check has to be
    // made on the wider number.
    const Case cases[] = {
        {"General", "SWSleep", "60000", "", pause(60000)},
        {"General", "SWSleep", "60001", "[General] SWSleep=60001 is outside 0..60000; 500 used", pause(500)},
        {"General", "SWSleep", "-1", "[General] SWSleep=-1 is outside 0..60000; 500 used", pause(500)},
        {"General", "ClearingTime", "235959", "", clearing(235959)},
        {"General", "ClearingTime", "240000",
         "[General] ClearingTime=240000 is outside 0..235959; 30000 used", clearing(30000)},
        {"General", "ClearingTime", "4295150296",
         "[General] ClearingTime=4295150296 is outside 0..235959; 30000 used", clearing(30000)},
        {"General", "ClearingTime", "3am",
         "[General] ClearingTime=3am is not a number in 0..235959; 30000 used", clearing(30000)},
        {"ZBX", "GateInitTimeout", "86400", "", initLimit(86400000)},
        {"ZBX", "GateInitTimeout", "4294968", "[ZBX] GateInitTimeout=4294968 is outside 0..86400; 0 used",
         initLimit(0)},
        {"ZBX", "GateInitTimeout", "7s", "[ZBX] GateInitTimeout=7s is not a number in 0..86400; 0 used",
         initLimit(0)},
        // A shift keeps its sign; one beyond 32 bits is not cut into another shift.
        {"System", "TimeShift", "-13000", "", timeShift(-13000)},
        {"System", "TimeShift", "4294967297",
         "[System] TimeShift=4294967297 is outside -2147483648..4294967295; 0 used", timeShift(0)},
        {"System", "TimeShift", "-2147483649",
         "[System] TimeShift=-2147483649 is outside -2147483648..4294967295; 0 used", timeShift(0)},
        {"Transaction", "ClassShift", "4294967295", "", classShift(4294967295u)},
        {"Transaction", "ClassShift", "4294967297",
         "[Transaction] ClassShift=4294967297 is outside -2147483648..4294967295; 0 used", classShift(0)},
    };
    RegistryFiles probe;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        IniText().Section(c.section).Key(c.key, c.value).WriteTo(probe.settings);
        // The watch covers both the construction and the LoadSettings call below. Expecting the
        // warning once therefore also means that a bad value is reported by just one of the two.
        const testsupport::LogWatch log;
        const auto registry = MakeRegistry(probe, &stop);
        Library::Ini::CIniFile settings(probe.settings);
        // LoadSettings succeeds even when a value is refused: the default is used and the reload
        // is not failed.
        EXPECT_TRUE(registry->LoadSettings(&settings));
        const std::string text = log.Text();
        // The warning is a plain character pointer, so emptiness is tested on its first character;
        // comparing it with "" would compare addresses.
        if (c.warning[0] == '\0')
            EXPECT_EQ(CountOf(text, "[WARNING]"), 0) << text;
        else
            EXPECT_EQ(CountOf(text, "[WARNING] " + probe.settings + ": " + c.warning), 1) << text;
        c.check(*registry, Read(*registry));
    }
}

// An integer followed by other text is no value of its setting: read as the ini layer's integers it
// would be cut to its leading number ("3h" a shift of three seconds, "1e3" one), so it takes the default
// with a warning naming the file, section, key and value. What follows a blank or ';' is no part of the
// value, and lines without a value stop nothing.
TEST_F(KernelSettings, IntegersWithTrailingTextTakeTheirDefaultsWithAWarning)
{
    struct Case
    {
        IniText ini;
        const char* warning; // after "<file>: ", or empty for none
        std::function<void(const CGlobalData&, const Applied&)> check;
    };
    const auto timeShift = [](int32_t hhmmss)
    {
        return [hhmmss](const CGlobalData&, const Applied& a)
        { EXPECT_EQ(static_cast<int32_t>(a.timeShift), hhmmss); };
    };
    // Shared tail of the warnings: the shifts have the same range and the same default of 0.
    const auto words = " is not a number in -2147483648..4294967295; 0 used";
    // These strings need names of their own. Case keeps only the pointer from c_str(), and a
    // temporary string would be destroyed before the loop reads it.
    const std::string shift3h = std::string("[System] TimeShift=3h") + words;
    const std::string shift1e3 = std::string("[System] TimeShift=1e3") + words;
    const std::string shiftHex = std::string("[System] TimeShift=0x10") + words;
    const std::string shiftDot = std::string("[System] TimeShift=1.5") + words;
    const std::string classSoon = std::string("[Transaction] ClassShift=soon") + words;
    const std::string first7s = std::string("[Transaction] FirstShift=7s") + words;
    // "13000 ; an hour and a half" is read as 13000, since the blank ends the value, whereas "3h"
    // has its extra text inside the value and is refused. In the last row the bare "ClearingTime"
    // line is passed over without a warning and SWSleep after it is still read as 100.
    const Case cases[] = {
        {IniText().Section("System").Key("TimeShift", "3h"), shift3h.c_str(), timeShift(0)},
        {IniText().Section("System").Key("TimeShift", "1e3"), shift1e3.c_str(), timeShift(0)},
        {IniText().Section("System").Key("TimeShift", "0x10"), shiftHex.c_str(), timeShift(0)},
        {IniText().Section("System").Key("TimeShift", "1.5"), shiftDot.c_str(), timeShift(0)},
        {IniText().Section("System").Key("TimeShift", "13000 ; an hour and a half"), "", timeShift(13000)},
        {IniText().Section("System").Key("TimeShift", "-13000"), "", timeShift(-13000)},
        {IniText().Section("Transaction").Key("ClassShift", "soon"), classSoon.c_str(),
         [](const CGlobalData&, const Applied& a) { EXPECT_EQ(a.classShift, 0u); }},
        {IniText().Section("Transaction").Key("FirstShift", "7s"), first7s.c_str(),
         [](const CGlobalData&, const Applied& a) { EXPECT_EQ(a.firstShift, 0u); }},
        {IniText().Section("General").Line("# a comment").Line("ClearingTime").Key("SWSleep", 100), "",
         [](const CGlobalData& r, const Applied&)
         { EXPECT_EQ(r.GetSecurities()->GetMinChangeInterval(), 100u); }},
    };
    RegistryFiles probe;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ini.Text());
        c.ini.WriteTo(probe.settings);
        const testsupport::LogWatch log;
        // Construction alone is enough in this test, as the settings in the table are read there.
        const auto registry = MakeRegistry(probe, &stop);
        const std::string text = log.Text();
        if (c.warning[0] == '\0')
        {
            EXPECT_EQ(CountOf(text, "[WARNING]"), 0) << text;
        }
        else
        {
            EXPECT_EQ(CountOf(text, "[WARNING] " + probe.settings + ": " + c.warning), 1) << text;
            // A value with trailing text must not be reported a second time, for instance by
            // another reader of the same key.
            EXPECT_EQ(CountOf(text, "[WARNING]"), 1) << text;
        }
        c.check(*registry, Read(*registry));
    }
}

// Items are separated by '|' and looked up by their first character, so "Close" counts as "C" and
// gives 8. Case matters: "q" and "rr" are refused. A refused item costs one warning and does not
// stop the items after it.
TEST(CancelOrders, ItemsAreJudgedByTheirFirstCharacter)
{
    struct Case
    {
        std::string text;
        std::set<uint16_t> values;
        int warnings;
    };
    // Mind the near-empty texts. An empty setting gives no values, a single blank or a lone '|'
    // gives 2, and the empty item in front of "|C" adds nothing to the 8. The long row runs
    // through the letters and yields 1 and 3 to 17; 2 is missing because no letter in that row
    // stands for it.
    const Case cases[] = {
        {"R|D", {4, 5}, 0},
        {"B", {}, 1},
        {"|", {2}, 0}, // one empty item: Queue
        {"|C", {8}, 0},
        {"Close", {8}, 0},
        {" ", {2}, 0},
        {"", {}, 0},
        {"N|W|R|D|S|O|C|X|H|E|A|Z|I|T|L|U", {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 0},
        {"R|q|D|rr", {4, 5}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const testsupport::LogWatch log;
        // The result is a set, so repeated items would collapse and the order in the text has no
        // effect.
        EXPECT_EQ(TS::ParseCancelOrders(c.text), c.values);
        // Counts by the closing words of the message, because the refused item quoted before them
        // differs from case to case.
        EXPECT_EQ(CountOf(log.Text(), "in setting '[Order].CancelOrders'."), c.warnings);
    }
    const testsupport::LogWatch log;
    // The character decides, but the warning quotes the whole item, which makes it easier to find
    // in the file.
    TS::ParseCancelOrders("R|Bx");
    EXPECT_EQ(CountOf(log.Text(), "[WARNING] Unsupported value 'Bx' in setting '[Order].CancelOrders'."), 1);
}

TEST_F(KernelSettings, ReloadsReplaceWhatTheyRead)
{
    RegistryFiles files;
    const auto registry = MakeRegistry(files, &stop);
    // Without a settings file there is nothing to read; the call still reports success.
    EXPECT_TRUE(registry->LoadSettings(nullptr));

    IniText()
        .Section("ZBX")
        .Key("GateInitTimeout", 5)
        .Section("Order")
        .Key("CancelOrders", "R|D")
        .WriteTo(files.settings);
    // One CIniFile object is used for the reloads in this test while the file beneath it is
    // rewritten. The later checks hold only if values are read from the file again and not kept
    // from the first load.
    Library::Ini::CIniFile settings(files.settings);
    EXPECT_TRUE(registry->LoadSettings(&settings));
    // Five seconds in the file are 5000 ms in the getter.
    EXPECT_EQ(registry->GetGateInitTimeout(), 5000u);
    EXPECT_EQ(registry->GetCancelOrderValues(), (std::set<uint16_t>{4, 5}));

    // A letter taken out of the setting stops counting.
    IniText()
        .Section("ZBX")
        .Key("GateInitTimeout", 7)
        .Section("Order")
        .Key("CancelOrders", "D")
        .WriteTo(files.settings);
    // The set is replaced and not merged: {4, 5} becomes {5}. Merging would keep cancelling orders
    // whose letter the user has removed.
    EXPECT_TRUE(registry->LoadSettings(&settings));
    EXPECT_EQ(registry->GetGateInitTimeout(), 7000u);
    EXPECT_EQ(registry->GetCancelOrderValues(), (std::set<uint16_t>{5}));

    // Lines that are neither a section nor key=value stop no reload.
    files.dir.Write("kestrin.ini",
                    "# settings of the test\n[ZBX]\nGateInitTimeout=9\n  a note\n[Order]\nCancelOrders=R\n");
    {
        // Watched in a block of its own, so that only the warnings of this reload are counted.
        const testsupport::LogWatch log;
        EXPECT_TRUE(registry->LoadSettings(&settings));
        EXPECT_EQ(CountOf(log.Text(), "[WARNING]"), 0) << log.Text();
    }
    EXPECT_EQ(registry->GetGateInitTimeout(), 9000u);
    EXPECT_EQ(registry->GetCancelOrderValues(), (std::set<uint16_t>{4}));
}

// An expiry date of 0 means none is given, and the order keeps the expiry it was constructed with.
TS::COrder OrderWith(int32_t timeInForce, uint32_t expiryDate = 0)
{
    TS::COrder order;
    order.time_in_force = timeInForce;
    if (expiryDate != 0)
        order.expiry_date_time = Library::Utils::CDateTime::FromDateTime(expiryDate, 0);
    return order;
}

// GTC and GTD orders are settled first, by the interday rule: GTC stays, GTD goes once its expiry
// is the trading date, and CancelOrders changes neither answer. For the others an empty set
// cancels them, while a filled set cancels just the kinds it lists, so FOK survives "R|D|C".
TEST_F(KernelSettings, ScheduleCancelsByTheInterdayRuleThenTheSet)
{
    RegistryFiles files;
    const auto registry = MakeRegistry(files, &stop);
    // The trading date of the shifted clock, not the calendar date of the machine; near midnight
    // or with a time shift the two can differ.
    const uint32_t today = Library::Utils::CDateTime::TradeDateNowShifted();
    Library::Utils::CDateTime next = Library::Utils::CDateTime::FromDateTime(today, 0);
    // The next day is found through the date class, because adding 1 to the integer date would
    // fail at the end of a month.
    next.AddDays(1);
    const uint32_t tomorrow = next.DateAsInt();

    struct Case
    {
        const char* what;
        TS::COrder order;
        bool withEmptySet;
        // The answer for R and D alone. The file written below also lists C, which is added to the
        // expectation in the loop.
        bool withRD;
    };
    const Case cases[] = {
        {"GTC", OrderWith(TS::TimeInForce::Gtc), false, false},
        {"GTD expiring on the trading date", OrderWith(TS::TimeInForce::Gtd, today), true, true},
        {"GTD expiring tomorrow", OrderWith(TS::TimeInForce::Gtd, tomorrow), false, false},
        {"FOK", OrderWith(TS::TimeInForce::Fok), true, false},
        {"Close", OrderWith(TS::TimeInForce::Close), true, false},
    };
    Library::Ini::CIniFile settings(files.settings);
    for (const bool rd : {false, true})
    {
        IniText().Section("Order").Key("CancelOrders", rd ? "R|D|C" : "").WriteTo(files.settings);
        // The registry is reused for both rounds, so this reload must replace the set of the round
        // before.
        registry->LoadSettings(&settings);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (rd ? " with R|D|C" : " with no CancelOrders"));
            // With the filled set, Close is cancelled because of the extra C although its column
            // says false. With the empty set the first column is used as it stands.
            const bool expected =
                rd ? (c.withRD || c.order.time_in_force == TS::TimeInForce::Close) : c.withEmptySet;
            EXPECT_EQ(registry->IsCancelledBySchedule(c.order), expected);
        }
    }
}

class StatisticSettings : public KernelSettings
{
protected:
    // Call this first in a test: registry and statistic are null until then. MakeRegistry takes
    // the opposite flag, hence the negation. A failing ASSERT_TRUE leaves only this method, and
    // the test body would go on.
    void Install(bool fileWatching)
    {
        registry = MakeRegistry(files, &stop, !fileWatching);
        auto module = std::make_unique<CFakeStatistic>(true, 10);
        // Ownership goes to the registry below; this raw pointer is valid only as long as the
        // registry keeps the module.
        statistic = module.get();
        ASSERT_TRUE(registry->SetStatistic(std::move(module)));
    }
    RegistryFiles files;
    // Declared after files, so the registry is destroyed before the files it was built on.
    std::unique_ptr<CGlobalData> registry;
    CFakeStatistic* statistic = nullptr;
};

TEST_F(StatisticSettings, AChangeIsStoredAndLoggedOnce)
{
    // Watching is off so that the explicit reload below is the only one. A reload by the watcher
    // could log the change first and upset the counts.
    Install(false);
    struct Step
    {
        IniText ini;
        std::string logged; // empty: nothing logged
        uint32_t period;
        bool timing;
        bool detail;
    };
    // The steps build on each other, because a line is logged only when a value differs from the
    // one stored before. Repeating 20 therefore logs nothing, and the final empty file logs 10
    // because 40 was in force. Keys left out return to their defaults: both switches are on again
    // in the fifth step. PrintTransDetail is turned off by 2, so not just any non-zero number
    // enables it.
    const Step steps[] = {
        {IniText().Section("Statistic").Key("SendTimeOut", 20),
         "[SETTINGS] Parameter 'SendTimeOut' set to 20 sec.", 20, true, true},
        {IniText().Section("Statistic").Key("SendTimeOut", 20), "", 20, true, true},
        {IniText().Section("Statistic").Key("SendTimeOut", 20).Key("EnableTransTiming", 0),
         "[START STAT SETTINGS] Parameter 'EnableTransTiming' has been disabled.", 20, false, true},
        {IniText()
             .Section("Statistic")
             .Key("SendTimeOut", 20)
             .Key("EnableTransTiming", 0)
             .Key("PrintTransDetail", 2),
         "[START STAT SETTINGS] Parameter 'PrintTransDetail' has been disabled.", 20, false, false},
        // A period outside 0..86400 seconds, or no whole number, takes the default with a warning.
        {IniText().Section("Statistic").Key("SendTimeOut", "30s"),
         "[WARNING] " + files.settings + ": [Statistic] SendTimeOut=30s is not a number in 0..86400; 10 used",
         10, true, true},
        {IniText().Section("Statistic").Key("SendTimeOut", 86401),
         "[WARNING] " + files.settings + ": [Statistic] SendTimeOut=86401 is outside 0..86400; 10 used", 10,
         true, true},
        {IniText().Line("# the statistics").Section("Statistic").Line("stray").Key("SendTimeOut", 40),
         "[SETTINGS] Parameter 'SendTimeOut' set to 40 sec.", 40, true, true},
        {IniText(), "[SETTINGS] Parameter 'SendTimeOut' set to 10 sec.", 10, true, true},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.ini.Text());
        s.ini.WriteTo(files.settings);
        const testsupport::LogWatch log;
        EXPECT_TRUE(registry->ReloadStatisticSettings(files.settings));
        const std::string text = log.Text();
        if (s.logged.empty())
            EXPECT_EQ(CountOf(text, "Parameter"), 0) << text;
        else
            EXPECT_EQ(CountOf(text, s.logged), 1) << text;
        EXPECT_EQ(statistic->GetSendTimeOut(), s.period);
        // The event expiry follows the period at twice its length, 40 for a period of 20, and must
        // be updated along with it.
        EXPECT_EQ(statistic->GetEventExpiry(), 2 * s.period);
        EXPECT_EQ(statistic->IsTransTimingEnabled(), s.timing);
        EXPECT_EQ(statistic->IsPrintTransDetail(), s.detail);
    }
}

TEST_F(StatisticSettings, FollowTheSettingsFileOnDisk)
{
    Install(true);
    // Updaters of one file run in registration order: this one runs after the registry's.
    Library::Thread::Event changed(false);
    // The watcher is given a weak reference, so this shared pointer must be held until the
    // notification has come. The callback refers to changed, which is declared earlier and so
    // outlives it.
    const auto after = std::make_shared<TS::FilesWatcher::Updater>(
        [&changed](const std::string&)
        {
            changed.Set();
            return true;
        });
    // Registered only after Install, which gives the registry's own updater the earlier place.
    ASSERT_TRUE(registry->RegisterFileObserver(files.settings, after));
    const testsupport::LogWatch log;
    // Renamed into place whole, so that the one notification sees the whole new file.
    const std::string next =
        IniText().Section("Statistic").Key("SendTimeOut", 20).WriteTo(files.dir, "next.ini");
    std::filesystem::rename(next, files.settings);
    // The notification is awaited before the values are read. If the limit of 10000 runs out the
    // test stops here, since the checks below would only see the old period.
    ASSERT_EQ(changed.Wait(10000), 1);
    // No further waiting is needed: the event is set by the later updater, when the registry has
    // already reloaded.
    EXPECT_EQ(statistic->GetSendTimeOut(), 20u);
    EXPECT_EQ(CountOf(log.Text(), "[SETTINGS] Parameter 'SendTimeOut' set to 20 sec."), 1);
}

// The text of the setting is looked up in the table: "two" gives 2. Text that is not a key of the
// table gives the default and a warning naming section, key and value.
TEST(EnumSetting, ReadsItsTableOrTheDefault)
{
    RegistryFiles files(IniText().Section("S").Key("A", "two").Key("B", "zwei"));
    const Library::Ini::CIniFile settings(files.settings);
    const std::map<std::string, uint32_t> table{{"one", 1}, {"two", 2}};
    EXPECT_EQ(TS::ReadEnumSetting(settings, table, "S", "A", 1), 2u);
    // Opened after the successful read, so the watch covers only the two lookups that fall back.
    const testsupport::LogWatch log;
    EXPECT_EQ(TS::ReadEnumSetting(settings, table, "S", "B", 1), 1u);
    // A missing key is treated as if the default had been written in the file. The text "7" is
    // looked up, not found and reported, and 7 is returned all the same, so a default outside the
    // table works but warns.
    EXPECT_EQ(TS::ReadEnumSetting(settings, table, "S", "missing", 7), 7u); // "7" is not in the table either
    EXPECT_EQ(
        CountOf(log.Text(), "Unsupported value 'zwei' is set for setting [S].B. Value defaulted to '1'."), 1);
    EXPECT_EQ(
        CountOf(log.Text(), "Unsupported value '7' is set for setting [S].missing. Value defaulted to '7'."),
        1);
}
} // namespace
