#pragma once
// The schedule controller: per-class timetables of session actions, looked at once a second on the
// thread "Schedule Controller". An action whose time has come is handed to the kernel as the internal
// transaction "SESSION_CONTROL" from the firm "Schedule"; at start the actions of the current session
// that were due before the start are replayed. Subclasses fill the timetables in LoadActions.

#include "Kernel/ScheduleControl.h"

#include "foundation/Thread/Event.h"
#include "foundation/Thread/Thread.h"
#include "foundation/Utils/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TS
{
class CGlobalData;
}

namespace TS::Schedule
{
// Origin of a raised transaction: replayed at start, or due on a regular tick (as
// TS::Kernel::TransOrigin names them).
inline constexpr uint32_t kOriginReplayed = 0;
inline constexpr uint32_t kOriginDue = 1;

// One timed action of a class (or of one security of it).
class CAction
{
public:
    CAction() = default;
    CAction(uint32_t time, char action, std::string secCode = {}, bool cancelOrders = false);
    virtual ~CAction() = default;
    CAction(const CAction&) = default;
    CAction& operator=(const CAction&) = default;

    // Local time of day hhmmss at which the action is due.
    uint32_t GetTime() const { return m_time; }
    void SetTime(uint32_t time) { m_time = time; }
    // The one-character action code.
    const std::string& GetAction() const { return m_action; }
    void SetAction(char action) { m_action.assign(1, action); }
    // Empty for an action of the whole class.
    const std::string& GetSecCode() const { return m_secCode; }
    void SetSecCode(std::string secCode) { m_secCode = std::move(secCode); }
    bool GetCancelOrders() const { return m_cancelOrders; }
    void SetCancelOrders(bool cancelOrders) { m_cancelOrders = cancelOrders; }

private:
    uint32_t m_time = 0;
    std::string m_action;
    std::string m_secCode;
    bool m_cancelOrders = false;
};

// The actions of one class, sorted by time once loaded.
struct CClassTimetable
{
    std::string classCode;
    std::vector<std::unique_ptr<CAction>> actions;
};

class CScheduleController : public Library::Thread::Thread, public Kernel::IScheduleController
{
public:
    // Over the global data whose kernel receives the transactions (not owned; may be null).
    explicit CScheduleController(CGlobalData* globalData);
    // Stops and joins the thread, then releases the timetables.
    ~CScheduleController() override;

    // Loads the actions ("Schedule has been loaded." when LoadActions answers true), sorts them,
    // replays the current session and starts the thread; whether the thread started.
    bool StartController() override;
    Library::Thread::Thread& GetThread() override { return *this; }

    // Sorts every class's actions by time, ascending; true.
    virtual bool SortActions();
    // Fills the timetables.
    virtual bool LoadActions() = 0;
    // One pass over the timetables: with `startUp` the replay of the current session, otherwise the
    // actions due since the last tick. A clock set back before the last tick raises nothing and warns
    // until the clock has passed it again. Always true.
    virtual bool Tick(bool startUp);
    // 'O' or 'P' first.
    virtual bool IsOpenAction(const std::string& action) const;
    // 'C' first.
    virtual bool IsCloseAction(const std::string& action) const;
    // The earlier 'P' gives way to a later 'O'.
    virtual bool IsSuperseded(const std::string& earlier, const std::string& later) const;
    // Anything but 'D' first.
    virtual bool IsReplayable(const std::string& action) const;
    // Builds "SESSION_CONTROL" (fields Action, CancelOrders, and for a security AllTag and Seccode) and
    // hands it to the kernel the global data holds; nothing without a kernel. The reply is discarded; an
    // exception of the kernel is reported (Error 36) and the controller goes on.
    virtual void RaiseScheduleAction(const std::string& classCode, const std::string& action,
                                     bool cancelOrders, const std::string& secCode, uint32_t origin);
    // Whether a replay that took a close action is raised; true.
    virtual bool IsCloseReplayAllowed() const;
    // The current local time.
    virtual Library::Utils::CDateTime GetNow() const;

    // The time of the last tick; zero before the first.
    const Library::Utils::CDateTime& GetLastTickTime() const { return m_lastTick; }
    CGlobalData* GetGlobalData() const { return m_globalData; }

protected:
    // The timetables, filled by LoadActions before the thread starts and only read by it afterwards.
    std::vector<CClassTimetable>& GetTimetables() { return m_timetables; }
    const std::vector<CClassTimetable>& GetTimetables() const { return m_timetables; }

    void Run() override;
    // Stops the thread and joins it; every subclass calls it first in its destructor, so that no tick
    // reaches a half-destroyed object.
    void StopController();

private:
    void Replay(const CClassTimetable& timetable, uint32_t now);
    void RaiseDue(const CClassTimetable& timetable, uint32_t last, uint32_t now);
    void Raise(const CClassTimetable& timetable, const CAction& action, uint32_t now, uint32_t origin);

    Library::Utils::CDateTime m_lastTick;
    CGlobalData* m_globalData;
    std::vector<CClassTimetable> m_timetables;
    // Wakes the thread from its pause between ticks when a stop is asked.
    Library::Thread::Event m_wake{true, true};
};

// The gate's controller: it loads no actions, so every tick only records the time.
class CKestrinSchedule : public CScheduleController
{
public:
    explicit CKestrinSchedule(CGlobalData* globalData) : CScheduleController(globalData) {}
    ~CKestrinSchedule() override;

    // true, leaving the timetables empty.
    bool LoadActions() override;
};
} // namespace TS::Schedule
