/*
 * Raises timetable actions at their time of day as internal transactions to the kernel.
 * StartController loads and sorts the actions, replays those the current session has already
 * passed, then starts the thread. Run ticks about once a second, and each tick raises the actions
 * that fell due since the last recorded one. m_lastTick links the ticks, so replay and the first
 * regular tick leave no gap between them. Replayed and due actions take the same path and differ
 * only in the origin they carry.
 */
#include "Kernel/ScheduleController.h"

#include "KernelMessages.h"

#include "Containers/GlobalData.h"
#include "Containers/KernelTS.h"
#include "Containers/TransData.h"
#include "Containers/TransReply.h"

#include "foundation/Thread/ExceptionHandlers.h"
#include "platform/ThreadName.h"

#include <algorithm>

namespace TS::Schedule
{
namespace
{
constexpr const char* kThreadName = "Schedule Controller";
constexpr const char* kRunMethod = "TS::Schedule::CScheduleController::run";
constexpr const char* kRaiseMethod = "TS::Schedule::CScheduleController::RaiseScheduleAction";
// The longest wait between two ticks, and so roughly the longest delay of an action past its time.
constexpr unsigned kTickMs = 1000;

// Raise passes these constants on as the transaction's origin, so they must equal the kernel's
// values; a mismatch stops the build.
static_assert(kOriginReplayed == Kernel::TransOrigin::ScheduleReplay);
static_assert(kOriginDue == Kernel::TransOrigin::ScheduleAction);

// The internal transaction of a session action.
constexpr const char* kFirmId = "Schedule";
constexpr const char* kTransName = "SESSION_CONTROL";
constexpr uint32_t kTransInfo = 1;
// The codes the fields carry as their field info.
constexpr uint32_t kAllTagField = 2;
constexpr uint32_t kSecCodeField = 3;
constexpr uint32_t kActionField = 4;
constexpr uint32_t kCancelOrdersField = 5;

// Guards against front() on an empty string, which is undefined. The zero character matches no
// action letter, so an empty code neither opens nor closes a session, yet it still passes
// IsReplayable.
char First(const std::string& code)
{
    return code.empty() ? '\0' : code.front();
}
} // namespace

// The action letter is kept as a string of length one.
CAction::CAction(uint32_t time, char action, std::string secCode, bool cancelOrders)
    : m_time(time), m_action(1, action), m_secCode(std::move(secCode)), m_cancelOrders(cancelOrders)
{
}

CScheduleController::CScheduleController(CGlobalData* globalData) : m_globalData(globalData) {}

CScheduleController::~CScheduleController()
{
    StopController();
}

// Setting m_wake ends Run's wait early, so stopping need not sit out the rest of a tick.
void CScheduleController::StopController()
{
    StopAndJoin([this] { m_wake.Set(); });
}

// A false result from LoadActions only leaves out the log message; the controller starts all the
// same.
bool CScheduleController::StartController()
{
    if (LoadActions())
        Kernel::PostInfo(Syslog::Info::InfoFreeText, "Schedule has been loaded.");
    // Replay finds the current action by comparing neighbours, so the actions must be in time
    // order first.
    SortActions();
    // The replay runs on the caller's thread before the controller's own thread exists, so the two
    // cannot raise actions at the same time. It also sets m_lastTick for the first regular tick.
    Tick(true);
    return Start();
}

bool CScheduleController::SortActions()
{
    for (CClassTimetable& timetable : m_timetables)
        std::sort(timetable.actions.begin(), timetable.actions.end(),
                  [](const std::unique_ptr<CAction>& a, const std::unique_ptr<CAction>& b)
                  { return a->GetTime() < b->GetTime(); });
    return true;
}

// An exception that reaches this level ends the loop: it is logged and the thread finishes in the
// normal way.
void CScheduleController::Run()
{
    Library::SEH::InstallExceptionHandlers();
    Platform::SetCurrentThreadName(kThreadName);
    Kernel::PostInfo(Syslog::Info::InfoThreadStarted, kThreadName);
    try
    {
        while (!IsStopRequested() && Tick(false))
            m_wake.Wait(kTickMs);
    }
    catch (const std::exception& e)
    {
        Kernel::PostError(Syslog::Error::GeneralExceptionCaught, kRunMethod, e.what());
    }
    catch (...)
    {
        Kernel::PostError(Syslog::Error::GeneralExceptionCaught, kRunMethod, "unknown exception");
    }
    Kernel::PostInfo(Syslog::Info::InfoThreadStopped, kThreadName);
}

bool CScheduleController::Tick(bool startUp)
{
    const Library::Utils::CDateTime now = GetNow();
    const uint32_t current = now.TimeAsInt();
    const bool anyAction = std::any_of(m_timetables.begin(), m_timetables.end(),
                                       [](const CClassTimetable& t) { return !t.actions.empty(); });
    if (anyAction && startUp)
    {
        for (const CClassTimetable& timetable : m_timetables)
            if (!timetable.actions.empty())
                Replay(timetable, current);
    }
    else if (anyAction && m_lastTick.IsSet())
    {
        // The comparison includes the date, so passing midnight is not taken for a clock set back.
        if (now < m_lastTick)
        {
            Kernel::PostWarning(Syslog::Warning::WarningFreeText,
                                "Changing of system time detected. PrevTime: " + m_lastTick.Format(0) +
                                    ", CurrTime: " + now.Format(0));
            // m_lastTick keeps the later time, so nothing is raised until the clock has caught up
            // with it. Actions already raised are therefore not raised again when their time comes
            // round a second time.
            return true;
        }
        const uint32_t last = m_lastTick.TimeAsInt();
        for (const CClassTimetable& timetable : m_timetables)
            RaiseDue(timetable, last, current);
    }
    // A regular tick with no earlier tick only records the time: it has no interval to look back on.
    m_lastTick = now;
    return true;
}

// Needs a sorted timetable with at least one action, since n - 1 would wrap for an empty one; Tick
// checks this. With actions at 100000, 140000 and 180000, a start at 150000 replays up to the
// second, while a start at 090000 matches no pair and takes all three.
void CScheduleController::Replay(const CClassTimetable& timetable, uint32_t now)
{
    const auto& actions = timetable.actions;
    const std::size_t n = actions.size();
    // The current action: the last one due at or before now; before the day's first action the
    // previous day's last one.
    std::size_t current = n - 1;
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (actions[i]->GetTime() <= now && now < actions[i + 1]->GetTime())
        {
            current = i;
            break;
        }
    std::vector<const CAction*> replay;
    bool opened = false;
    bool closeTaken = false;
    for (std::size_t i = 0; i <= current; ++i)
    {
        const CAction& action = *actions[i];
        // Actions before the first opening one are dropped, as there is no session yet for them to
        // act on.
        opened = opened || IsOpenAction(action.GetAction());
        if (!opened || !IsReplayable(action.GetAction()))
            continue;
        replay.push_back(&action);
        closeTaken = closeTaken || IsCloseAction(action.GetAction());
    }
    // When closing may not be replayed, the whole replay is dropped, not just the close; otherwise
    // a session that is already over would be opened again.
    if (closeTaken && !IsCloseReplayAllowed())
        return;
    for (std::size_t i = 0; i < replay.size(); ++i)
    {
        // Looks only at later entries. For P, O, C the P is dropped because an O follows, and O
        // and C are raised in that order.
        const bool superseded = std::any_of(
            replay.begin() + static_cast<std::ptrdiff_t>(i) + 1, replay.end(),
            [&](const CAction* later) { return IsSuperseded(replay[i]->GetAction(), later->GetAction()); });
        if (!superseded)
            Raise(timetable, *replay[i], now, kOriginReplayed);
    }
}

void CScheduleController::RaiseDue(const CClassTimetable& timetable, uint32_t last, uint32_t now)
{
    for (const std::unique_ptr<CAction>& action : timetable.actions)
    {
        const uint32_t t = action->GetTime();
        // The interval excludes last and includes now, so an action on the boundary of two ticks
        // is raised once. From 095959 to 100001 an action at 100000 is due. If last is greater
        // than now, midnight has passed: from 235959 to 000001 the second form takes times up to
        // 000001 and those after 235959.
        const bool due = last <= now ? (last < t && t <= now) : (t <= now || t > last);
        if (due)
            Raise(timetable, *action, now, kOriginDue);
    }
}

// Logs both the planned time and the time of the tick, so a late or replayed action can be
// recognised in the log.
void CScheduleController::Raise(const CClassTimetable& timetable, const CAction& action, uint32_t now,
                                uint32_t origin)
{
    Kernel::PostInfo(Syslog::Info::ScheduleChangeStatus, timetable.classCode, action.GetSecCode(),
                     action.GetAction(), action.GetTime(), now);
    RaiseScheduleAction(timetable.classCode, action.GetAction(), action.GetCancelOrders(),
                        action.GetSecCode(), origin);
}

bool CScheduleController::IsOpenAction(const std::string& action) const
{
    return First(action) == 'O' || First(action) == 'P';
}

bool CScheduleController::IsCloseAction(const std::string& action) const
{
    return First(action) == 'C';
}

// Only a P is overtaken, and only by an O; repeated actions of the same kind are all kept.
bool CScheduleController::IsSuperseded(const std::string& earlier, const std::string& later) const
{
    return First(earlier) == 'P' && First(later) == 'O';
}

bool CScheduleController::IsReplayable(const std::string& action) const
{
    return First(action) != 'D';
}

bool CScheduleController::IsCloseReplayAllowed() const
{
    return true;
}

Library::Utils::CDateTime CScheduleController::GetNow() const
{
    return Library::Utils::CDateTime::Now();
}

// Sends the action to the kernel as a transaction built on the spot. Without global data or a
// kernel the action is dropped without a log entry. The reply is local and not looked at, so a
// refusal shows up here only as an exception.
void CScheduleController::RaiseScheduleAction(const std::string& classCode, const std::string& action,
                                              bool cancelOrders, const std::string& secCode, uint32_t origin)
{
    Kernel::CKernelTS* kernel = m_globalData != nullptr ? m_globalData->GetKernel() : nullptr;
    if (kernel == nullptr)
        return;
    Kernel::CTransData transaction(0, nullptr, {}, origin);
    transaction.SetFirmId(kFirmId);
    transaction.SetTransInfo(kTransInfo);
    transaction.SetClassCode(classCode);
    transaction.SetTransName(kTransName);
    transaction.AddField(Kernel::CField("Action", action, kActionField));
    transaction.AddField(Kernel::CField("CancelOrders", cancelOrders ? "Y" : "N", kCancelOrdersField));
    // The security fields are added only when the action names one security; otherwise the
    // transaction carries just the class code.
    if (!secCode.empty())
    {
        transaction.AddField(Kernel::CField("AllTag", "N", kAllTagField));
        transaction.AddField(Kernel::CField("Seccode", secCode, kSecCodeField));
    }
    Kernel::CTransReply reply;
    try
    {
        kernel->ProcessTransaction(nullptr, transaction, reply);
    }
    catch (const std::exception& e)
    {
        // A refused action is reported and the controller goes on: ending the thread would have the
        // kernel manager make a new controller, whose replay raised the session's actions once more.
        Kernel::PostError(Syslog::Error::GeneralExceptionCaught, kRaiseMethod, e.what());
    }
}

// The thread has to end before this class's part is destroyed. The base destructor runs later, so
// its own stop would leave the thread working on a half-destroyed object in between.
CKestrinSchedule::~CKestrinSchedule()
{
    StopController();
}

bool CKestrinSchedule::LoadActions()
{
    return true;
}
} // namespace TS::Schedule
