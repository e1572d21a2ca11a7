/*
 * Checks how the schedule controller turns a timetable into session-control actions.
 * TimetableController supplies the rows and the clock, so a test sets a time, calls Tick itself
 * and compares what was raised; the thread tests run the real loop instead. Tick(true) replays the
 * actions in force at the start with origin 0, and each later Tick(false) raises what fell due
 * since the last tick with origin 1. Without a global data the actions are recorded as text,
 * otherwise they go on to RecordingKernel. SetNow has to come before the tick it is meant for.
 */
#include "Kernel/ScheduleController.h"

#include "Containers/GlobalData.h"
#include "Containers/KernelTS.h"
#include "Containers/TransData.h"
#include "Containers/TransReply.h"
#include "testsupport/LoadedKernel.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Library::Utils::CDateTime;
using TS::Schedule::CAction;
using namespace std::chrono_literals;

// Days since 1970-01-01; times 86400 it gives that day's midnight in seconds.
constexpr int64_t kFriday = 19853; // 2024-05-10

// A local time on the given day (counted from the test's Friday), at hhmmss.
CDateTime At(uint32_t hhmmss, int64_t day = 0)
{
    // Integer division splits the number: 184459 gives 18, then 1844 % 100 = 44, then 59, which is
    // 67499 seconds after midnight.
    return CDateTime((kFriday + day) * 86400 + (hhmmss / 10000) * 3600 + (hhmmss / 100 % 100) * 60 +
                     hhmmss % 100);
}

// The time is written as hhmmss, so 0 is midnight and 1 the second after it. An empty security
// code makes the action one for the whole class.
struct ActionRow
{
    const char* classCode;
    uint32_t time;
    char action;
    const char* secCode = "";
};

// A controller over a timetable given by the test and a clock the test sets. Without a global data what
// it raises is recorded as "class:security action origin"; with one it goes to the kernel.
class TimetableController : public TS::Schedule::CScheduleController
{
public:
    explicit TimetableController(std::vector<ActionRow> rows, bool closeReplay = true,
                                 TS::CGlobalData* globalData = nullptr)
        : CScheduleController(globalData), m_rows(std::move(rows)), m_closeReplay(closeReplay)
    {
    }
    // The thread calls the overrides below and uses this class's members, so it has to end here.
    // By the time the base destructor runs, both are gone.
    ~TimetableController() override { StopController(); }

    // Groups the rows by class in the order in which the classes first appear; rows of one class
    // need not be neighbours. Their order in time is left as given, so that SortActions has
    // something to do.
    bool LoadActions() override
    {
        for (const ActionRow& row : m_rows)
        {
            auto& timetables = GetTimetables();
            auto found = std::find_if(timetables.begin(), timetables.end(),
                                      [&](const auto& t) { return t.classCode == row.classCode; });
            if (found == timetables.end())
            {
                timetables.push_back({row.classCode, {}});
                // push_back may move the elements and leave the old iterator invalid, so it is
                // taken anew.
                found = timetables.end() - 1;
            }
            found->actions.push_back(std::make_unique<CAction>(row.time, row.action, row.secCode));
        }
        return true;
    }
    void RaiseScheduleAction(const std::string& classCode, const std::string& action, bool cancelOrders,
                             const std::string& secCode, uint32_t origin) override
    {
        // With a global data the base class does the real work and nothing is recorded here. The
        // recorded form leaves out cancelOrders, which is checked through the kernel's lines
        // instead.
        if (GetGlobalData() != nullptr)
            return CScheduleController::RaiseScheduleAction(classCode, action, cancelOrders, secCode, origin);
        std::lock_guard<std::mutex> guard(m_mutex);
        m_raised.push_back(classCode + ":" + secCode + " " + action + " " + std::to_string(origin));
    }
    bool IsCloseReplayAllowed() const override { return m_closeReplay; }
    // Called by each tick, possibly on the controller's thread, hence the lock. The read is
    // counted before a failure is thrown, so a waiting test also sees the failing read. Being
    // const, it needs the mutex, condition and counter to be mutable.
    CDateTime GetNow() const override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_clockReads;
        m_clockRead.notify_all();
        if (m_failClock)
            throw std::runtime_error("clock unreadable");
        return m_now;
    }

    void SetNow(const CDateTime& now)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_now = now;
    }
    // Takes effect at the next read of the clock, which throws out of the tick that made it.
    void FailClock()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_failClock = true;
    }
    // Loads, sorts and replays as StartController does, without the thread.
    void StartWithoutThread()
    {
        LoadActions();
        // The replay works on actions in time order, so the sort has to come before the first
        // tick.
        SortActions();
        Tick(true);
    }
    // Empties the list as it returns it, so the next call gives just what was raised in between.
    std::vector<std::string> TakeRaised()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return std::exchange(m_raised, {});
    }
    // True once the clock has been read `count` times in all.
    bool WaitForClockReads(int count) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Gives up after ten seconds and returns false, so a thread that no longer ticks fails the
        // test instead of hanging it.
        return m_clockRead.wait_for(lock, 10s, [&] { return m_clockReads >= count; });
    }

private:
    std::vector<ActionRow> m_rows;
    bool m_closeReplay;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_clockRead;
    mutable int m_clockReads = 0;
    bool m_failClock = false;
    CDateTime m_now = At(120000);
    std::vector<std::string> m_raised;
};

using Raised = std::vector<std::string>;

// A kernel that writes each transaction it is handed as one line: "firm|class|name|info|origin|portal"
// and then "name=value(code)" per field. It throws for an action 'T'.
class RecordingKernel : public testsupport::LoadedKernel
{
public:
    explicit RecordingKernel(TS::CGlobalData& globalData) : LoadedKernel(&globalData) {}
    // One fixed market for every class, so a transaction does not depend on a class being known.
    uint32_t GetMarketId(const std::string&) override { return 0; }
    void ProcessTransaction(TS::Vesk::CTransactionPortal* portal, TS::Kernel::CTransData& transaction,
                            TS::Kernel::CTransReply&) override
    {
        std::string line = std::string(transaction.GetFirmId()) + "|" + transaction.GetClassCode() + "|" +
                           transaction.GetTransName() + "|" + std::to_string(transaction.GetTransInfo()) +
                           "|" + std::to_string(transaction.GetOrigin()) + "|" +
                           (portal ? "portal" : "no portal");
        for (const TS::Kernel::CField& field : transaction.GetFields())
            line += " " + std::string(field.GetName()) + "=" + field.GetText() + "(" +
                    std::to_string(field.GetFieldInfo()) + ")";
        // The expected lines have no such ending, so a schedule transaction that carried
        // permission tags would fail the comparison.
        if (!transaction.HasNoPerms() || !transaction.GetPermittedTags().empty())
            line += " with permissions";
        // Recorded before the throw, so a refused action still shows up in the list.
        transactions.push_back(line);
        if (transaction.FindField("Action")->GetText() == "T")
            throw std::runtime_error("action refused");
    }

    std::vector<std::string> transactions;
};

// The empty registry with a recording kernel set in it.
struct KernelFixture
{
    // The kernel is declared after the registry because it is built from it, and so it is
    // destroyed first. The destructor takes it out beforehand, so that the registry does not keep
    // a pointer to a dead kernel.
    KernelFixture() { globalData.SetKernel(&kernel); }
    ~KernelFixture() { globalData.SetKernel(nullptr); }

    TS::CGlobalData globalData;
    RecordingKernel kernel{globalData};
};

// Raises actions directly, without a timetable or tick, and compares the whole transaction as
// text. A security code adds the fields AllTag and Seccode after the two common ones; the origin
// given to the call comes out as the number before "no portal".
TEST(ScheduleTransactionTest, SessionControlFieldsReachTheKernelsTransactionSlot)
{
    struct Case
    {
        const char* classCode;
        const char* action;
        bool cancelOrders;
        const char* secCode;
        uint32_t origin;
        const char* expected;
    };
    const Case cases[] = {
        {"EQBR", "O", false, "", 1,
         "Schedule|EQBR|SESSION_CONTROL|1|1|no portal Action=O(4) CancelOrders=N(5)"},
        {"EQBR", "C", true, "SBER", 0,
         "Schedule|EQBR|SESSION_CONTROL|1|0|no portal Action=C(4) CancelOrders=Y(5) AllTag=N(2) "
         "Seccode=SBER(3)"},
        // The class code keeps its first 12 characters.
        {"ABCDEFGHIJKLMNOP", "P", false, "", 1,
         "Schedule|ABCDEFGHIJKL|SESSION_CONTROL|1|1|no portal Action=P(4) CancelOrders=N(5)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        KernelFixture fixture;
        TimetableController controller({}, true, &fixture.globalData);
        controller.RaiseScheduleAction(c.classCode, c.action, c.cancelOrders, c.secCode, c.origin);
        EXPECT_EQ(fixture.kernel.transactions, std::vector<std::string>{c.expected});
        // Once the kernel manager has taken the kernel away nothing reaches it.
        fixture.globalData.SetKernel(nullptr);
        controller.RaiseScheduleAction(c.classCode, c.action, c.cancelOrders, c.secCode, c.origin);
        // The count stays at 1: with the kernel taken out, the second call has to return quietly
        // and leave no line.
        EXPECT_EQ(fixture.kernel.transactions.size(), 1u);
    }
}

// The replay at 12:00 raises O with origin 0. The tick at 18:45 then finds both T of 15:00 and C
// of 18:45 due. The kernel throws on T, the exception is caught and logged inside
// RaiseScheduleAction, and C still follows.
TEST(ScheduleTransactionTest, ReplayAndDueActionsReachTheKernelAndARefusalIsReportedOnly)
{
    const testsupport::LogWatch log;
    KernelFixture fixture;
    TimetableController controller({{"EQ", 100000, 'O'}, {"EQ", 150000, 'T'}, {"EQ", 184500, 'C', "SBER"}},
                                   true, &fixture.globalData);
    controller.SetNow(At(120000));
    controller.StartWithoutThread();
    controller.SetNow(At(184500));
    controller.Tick(false);
    EXPECT_EQ(fixture.kernel.transactions,
              (std::vector<std::string>{
                  "Schedule|EQ|SESSION_CONTROL|1|0|no portal Action=O(4) CancelOrders=N(5)",
                  "Schedule|EQ|SESSION_CONTROL|1|1|no portal Action=T(4) CancelOrders=N(5)",
                  "Schedule|EQ|SESSION_CONTROL|1|1|no portal Action=C(4) CancelOrders=N(5) AllTag=N(2) "
                  "Seccode=SBER(3)",
              }));
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text,
                                   "General exception caught [method='TS::Schedule::CScheduleController::"
                                   "RaiseScheduleAction', desc='action refused']"),
              1);
    // The two numbers are the action's own time and the time of the tick that raised it: the 10:00
    // opening was replayed at 12:00, the close came in its own second.
    EXPECT_EQ(testsupport::CountOf(text, "Schedule. Change status: 'EQ:' O 100000 120000."), 1);
    EXPECT_EQ(testsupport::CountOf(text, "Schedule. Change status: 'EQ:SBER' C 184500 184500."), 1);
}

// With O at 100000 and C at 184500, a start at 120000 has just O behind it and replays that. A
// start at 90000 has nothing of the day behind it, so the previous day's run still stands and both
// O and C are replayed.
TEST(ScheduleReplayTest, ReplayTable)
{
    struct Case
    {
        const char* name;
        std::vector<ActionRow> rows;
        uint32_t start;
        Raised raised;
        // Last and defaulted, so a case names it just to forbid the replay of a close.
        bool closeReplay = true;
    };
    // A run begins at an opening: C at 80000 before O at 100000 is dropped, and MM at noon gives
    // nothing because the one action behind it is a close. P stands alone until O replaces it: at
    // 93000 it is P, at 120000 just O. Where closes may not be replayed, the start at 90000 raises
    // nothing, not even the O before the close.
    const std::vector<Case> cases = {
        {"inside the session", {{"EQ", 100000, 'O'}, {"EQ", 184500, 'C'}}, 120000, {"EQ: O 0"}},
        {"at the opening", {{"EQ", 100000, 'O'}, {"EQ", 184500, 'C'}}, 100000, {"EQ: O 0"}},
        {"before the day's first action",
         {{"EQ", 100000, 'O'}, {"EQ", 184500, 'C'}},
         90000,
         {"EQ: O 0", "EQ: C 0"}},
        {"at the close", {{"EQ", 100000, 'O'}, {"EQ", 184500, 'C'}}, 184500, {"EQ: O 0", "EQ: C 0"}},
        {"a close that may not be replayed", {{"EQ", 100000, 'O'}, {"EQ", 184500, 'C'}}, 90000, {}, false},
        {"unsorted timetable", {{"EQ", 184500, 'C'}, {"EQ", 100000, 'O'}}, 120000, {"EQ: O 0"}},
        {"pre-opening superseded by the opening",
         {{"EQ", 90000, 'P'}, {"EQ", 100000, 'O'}},
         120000,
         {"EQ: O 0"}},
        {"pre-opening still current", {{"EQ", 90000, 'P'}, {"EQ", 100000, 'O'}}, 93000, {"EQ: P 0"}},
        {"actions before the opening are skipped",
         {{"EQ", 80000, 'C'}, {"EQ", 100000, 'O'}, {"EQ", 200000, 'C'}},
         120000,
         {"EQ: O 0"}},
        {"D is never replayed",
         {{"EQ", 100000, 'O'}, {"EQ", 110000, 'D'}, {"EQ", 113000, 'X', "SBER"}},
         120000,
         {"EQ: O 0", "EQ:SBER X 0"}},
        {"no opening, nothing", {{"EQ", 100000, 'X'}, {"EQ", 110000, 'C'}}, 120000, {}},
        {"classes apart",
         {{"EQ", 100000, 'O'},
          {"FX", 130000, 'C'},
          {"FX", 70000, 'O'},
          {"MM", 70000, 'C'},
          {"MM", 130000, 'O'}},
         120000,
         {"EQ: O 0", "FX: O 0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TimetableController controller(c.rows, c.closeReplay);
        controller.SetNow(At(c.start));
        controller.StartWithoutThread();
        EXPECT_EQ(controller.TakeRaised(), c.raised);
    }
}

// An action is due when last < time <= now. So 184459 to 184500 raises C, while 184500 to 184501
// does not raise it a second time, and two ticks in one second raise nothing.
TEST(ScheduleTickTest, DueActionsBetweenTwoTicks)
{
    struct Case
    {
        const char* name;
        CDateTime last;
        CDateTime now;
        Raised raised;
    };
    // Actions of the day; the replay at the first tick is not looked at here.
    const std::vector<ActionRow> rows = {
        {"EQ", 0, 'A'}, {"EQ", 1, 'B'}, {"EQ", 100000, 'O'}, {"EQ", 184500, 'C'}, {"EQ", 235959, 'Z'}};
    // Across midnight the span has two parts: after the last tick on the old day, and up to now on
    // the new one. From 235958 to 000001 that takes in Z, A and B. They come out in timetable
    // order, so Z is last although it was due first.
    const std::vector<Case> cases = {
        {"the action's second", At(184459), At(184500), {"EQ: C 1"}},
        {"just after it", At(184500), At(184501), {}},
        {"a pause over several", At(90000), At(190000), {"EQ: O 1", "EQ: C 1"}},
        {"same second", At(184500), At(184500), {}},
        {"across midnight", At(235959), At(0, 1), {"EQ: A 1"}},
        {"across midnight with a gap", At(235958), At(1, 1), {"EQ: A 1", "EQ: B 1", "EQ: Z 1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TimetableController controller(rows);
        controller.SetNow(c.last);
        controller.StartWithoutThread();
        // Drops the replayed lines, so that the comparison below sees the second tick alone.
        controller.TakeRaised();
        controller.SetNow(c.now);
        controller.Tick(false);
        EXPECT_EQ(controller.TakeRaised(), c.raised);
        // The tick ends by storing its time, which is the lower bound of the next span.
        EXPECT_EQ(controller.GetLastTickTime(), c.now);
    }
}

// While the clock is behind, the last tick time stays at 12:00. That is why each of the three
// ticks warns again, and why X at 113000 is not raised when the clock passes it.
TEST(ScheduleTickTest, ClockSetBackWarnsEveryTickAndRaisesNothingUntilItCatchesUp)
{
    const testsupport::LogWatch log;
    TimetableController controller({{"EQ", 113000, 'X'}, {"EQ", 120001, 'Y'}});
    controller.SetNow(At(120000));
    controller.StartWithoutThread();
    controller.TakeRaised();

    // An hour back: three ticks inside it, one of them over the action at 113000.
    for (const uint32_t now : {110000u, 112959u, 113000u})
    {
        controller.SetNow(At(now));
        controller.Tick(false);
        EXPECT_EQ(controller.GetLastTickTime(), At(120000));
    }
    EXPECT_TRUE(controller.TakeRaised().empty());
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, "[WARNING] Changing of system time detected. PrevTime: "
                                         "20240510-12:00:00.000, CurrTime: 20240510-11:00:00.000"),
              1);
    // The same text without the current time, so it matches the warnings of all three ticks, while
    // the full text above matches the first alone.
    EXPECT_EQ(testsupport::CountOf(text, "[WARNING] Changing of system time detected. PrevTime: "
                                         "20240510-12:00:00.000"),
              3);

    // Past the last tick again: only what falls after it is raised.
    controller.SetNow(At(120001));
    controller.Tick(false);
    EXPECT_EQ(controller.TakeRaised(), Raised{"EQ: Y 1"});
}

// Without the start-up tick there is no lower bound for the span. O of 10:00 is therefore not
// taken as due at 12:00; the tick just sets the bound for the next one.
TEST(ScheduleTickTest, RegularTickWithoutAnEarlierTickOnlyRecordsTheTime)
{
    TimetableController controller({{"EQ", 100000, 'O'}});
    controller.LoadActions();
    controller.SetNow(At(120000));
    controller.Tick(false);
    EXPECT_TRUE(controller.TakeRaised().empty());
    EXPECT_EQ(controller.GetLastTickTime(), At(120000));
}

// With no actions the times are not compared: the last tick time follows the clock back to 11:00
// and no warning is logged, unlike in the test with a filled timetable.
TEST(ScheduleTickTest, EmptyTimetablesOnlyRecordTheTimeEvenWhenTheClockGoesBack)
{
    const testsupport::LogWatch log;
    TimetableController controller({});
    controller.SetNow(At(120000));
    controller.StartWithoutThread();
    controller.SetNow(At(110000));
    controller.Tick(false);
    EXPECT_EQ(controller.GetLastTickTime(), At(110000));
    EXPECT_EQ(testsupport::CountOf(log.Text(), "Changing of system time detected"), 0);
}

TEST(ScheduleThreadTest, StartsTicksAndStopsWhenDestroyed)
{
    const testsupport::LogWatch log;
    {
        // The inner block destroys the controller before the log is read, because the line about
        // the stopped thread is written on the way out.
        TS::Schedule::CKestrinSchedule controller(nullptr);
        ASSERT_TRUE(controller.StartController());
        EXPECT_TRUE(controller.GetThread().IsRunning());
    }
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, "[INFO] Schedule has been loaded."), 1);
    EXPECT_EQ(testsupport::CountOf(text, "Thread Schedule Controller has been started."), 1);
    EXPECT_EQ(testsupport::CountOf(text, "Thread Schedule Controller has been stopped."), 1);
}

TEST(ScheduleThreadTest, ThreadTicksAndAnExceptionEndsItWithItsReport)
{
    const testsupport::LogWatch log;
    TimetableController controller({{"EQ", 120001, 'O'}});
    controller.SetNow(At(120000));
    // Loads, sorts and replays before it returns. At 120000 the action of 120001 is still ahead,
    // so the previous day's one is in force and is raised with origin 0.
    ASSERT_TRUE(controller.StartController());
    // The start-up tick read the clock once; the thread's first tick reads it again.
    ASSERT_TRUE(controller.WaitForClockReads(2));
    controller.SetNow(At(120001));
    ASSERT_TRUE(controller.WaitForClockReads(3));
    controller.FailClock();
    // The third read is counted before its actions are raised, but the failure comes with a later
    // read. Once the thread has ended, the raised list is therefore complete. It ends by itself
    // here, through the exception, before any stop is asked for.
    ASSERT_TRUE(controller.GetThread().Join(10000));
    // The one action is the current one at start (the previous day's last), then due at its second.
    EXPECT_EQ(controller.TakeRaised(), (Raised{"EQ: O 0", "EQ: O 1"}));
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(
                  text, "General exception caught [method='TS::Schedule::CScheduleController::run', "
                        "desc='clock unreadable']"),
              1);
    EXPECT_EQ(testsupport::CountOf(text, "Thread Schedule Controller has been stopped."), 1);
}
} // namespace
