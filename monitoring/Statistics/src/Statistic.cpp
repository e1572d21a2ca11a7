/*
 * Times transactions and orders and reports them per interval. The On methods stamp a report and
 * queue it; the poller thread begun by Start applies the queue to the collector after each timer
 * wait of up to a second, and OnTimer turns the collected interval into an alert for the system
 * queue. Types must be registered before their transactions come in, since OnTransIn ignores
 * unknown ones. A send period of 0 pauses the alerts while events are still applied.
 */
#include "Statistics/Statistic.h"

#include "StatisticLog.h"
#include "Statistics/IntervalReport.h"
#include "Statistics/SendGrid.h"
#include "Statistics/StatEvents.h"
#include "Statistics/StatisticCollector.h"
#include "Statistics/StatisticSettings.h"

#include "Containers/GlobalData.h"
#include "Containers/KernelSettings.h"
#include "foundation/IniFile/IniFile.h"

namespace TS::Statistic
{
namespace
{
constexpr const char* SettingsTitle = "START STAT SETTINGS";
constexpr const char* RunMethod = "TS::Statistic::CStatistic::run";
// The poller's longest wait between two passes over the pending events, in milliseconds.
constexpr unsigned PassStep = 1000;
// Elements in progress, and the numbers and keys still open, are dropped when nothing happened to them
// for this many event expiries (six send periods).
constexpr int64_t ElementLifetimeExpiries = 3;

std::string ArmingFailure(const Library::Utils::CDateTime& when)
{
    return "Could not initialize workflow wait timer by [datetime:" + FormatSendTime(when) +
           "] for statistic's module. Thread poller will be stopped...";
}
} // namespace

CStatistic::CStatistic(CGlobalData* globalData)
    : CStatistic(globalData, std::make_shared<CSystemStatisticClock>(), std::make_unique<CSystemSendTimer>())
{
}

// A null clock becomes the system clock, while a null timer is kept and refused later by Start.
// m_clock must be set before m_collector, which takes its start time from it.
CStatistic::CStatistic(CGlobalData* globalData, std::shared_ptr<IStatisticClock> clock,
                       std::unique_ptr<ISendTimer> timer)
    : m_globalData(globalData), m_clock(clock ? std::move(clock) : std::make_shared<CSystemStatisticClock>()),
      m_timer(std::move(timer)), m_workflow(this),
      m_collector(std::make_unique<CStatisticCollector>(m_clock->SteadyNow())),
      m_events(std::make_unique<CStatEventQueue>(false))
{
}

CStatistic::~CStatistic()
{
    Stop();
}

bool CStatistic::IsTransTimingEnabled() const
{
    return TransTimingCell();
}

bool CStatistic::IsPrintTransDetail() const
{
    return PrintTransDetailCell();
}

// Start ---------------------------------------------------------------------------------------------------

void CStatistic::ReadSettings()
{
    const Library::Ini::CIniFile settings(m_globalData->GetSettingsFilePath());
    // Both at most a day; outside that a value takes its default, with a warning naming it.
    const uint32_t startDelay = ReadRangedSetting(settings, Settings::StartSendTimeOut);
    const uint32_t period = ReadRangedSetting(settings, KernelSettings::SendTimeOut);
    StoreSendTimeOut(period);
    m_startSendTimeOut.exchange(startDelay, std::memory_order_acq_rel);
    if (period != 0)
    {
        Log::ParameterSet(SettingsTitle, Settings::StartSendTimeOut.key, startDelay);
        Log::ParameterSet(SettingsTitle, KernelSettings::SendTimeOut.key, period);
    }

    // Only the value 1 switches a setting on; 2, for example, counts as off.
    StoreTransTiming(ReadIntSetting(settings, KernelSettings::EnableTransTiming) == 1);
    m_sendZeros.exchange(ReadIntSetting(settings, Settings::SendZeros) == 1 ? 1 : 0,
                         std::memory_order_acq_rel);
    Log::ParameterSwitched(SettingsTitle, KernelSettings::EnableTransTiming.key, IsTransTimingEnabled());

    StorePrintTransDetail(ReadIntSetting(settings, KernelSettings::PrintTransDetail) == 1);
    Log::ParameterSwitched(SettingsTitle, KernelSettings::PrintTransDetail.key, IsPrintTransDetail());
}

bool CStatistic::Start()
{
    if (m_globalData == nullptr)
        return false;
    ReadSettings();
    if (m_workflow == nullptr)
    {
        Log::InternalError("Workflow reference is not valid for statistic's module");
        return false;
    }
    if (!m_timer || !m_timer->IsUsable())
    {
        Log::InternalError("Workflow runner is not valid for statistic's module");
        return false;
    }
    // Opened before the thread starts, because Run closes the queue at its end: opened afterwards,
    // a poller that ended at once would leave the queue open with nobody to empty it.
    m_events->Open();
    if (Library::Thread::Thread::Start())
        return true;
    m_events->Close();
    return false;
}

// Reports ---------------------------------------------------------------------------------------------------

namespace
{
// Gives microseconds since the collector's start. A time point of 0 means now; others must come
// from the same steady clock. With a start of 5000000000 ns, the point 5002500000 gives 2500.
int64_t StampOf(const CStatisticCollector& collector, const IStatisticClock& clock, int64_t timePoint)
{
    return collector.Elapsed(0, timePoint != 0 ? timePoint : clock.SteadyNow());
}
} // namespace

void CStatistic::RegisterTransaction(uint16_t transactionType, uint32_t transactionFlags)
{
    // A type is timed only if it is nonzero and has at least one of the two order flags; the first
    // registration of a type wins.
    if (transactionType == 0 || (transactionFlags & (TF_NEW_ORDER | TF_KILL_ORDER)) == 0)
        return;
    const std::lock_guard<std::mutex> guard(m_typesLock);
    m_types.try_emplace(transactionType, transactionFlags);
}

void CStatistic::OnTransIn(uint16_t transactionType, uint32_t transactionNumber)
{
    uint32_t flags = 0;
    {
        const std::lock_guard<std::mutex> guard(m_typesLock);
        const auto found = m_types.find(transactionType);
        // An unregistered type does not open its number, so the queue drops the later reports for
        // it too, and the other On methods need no type.
        if (found == m_types.end())
            return;
        flags = found->second;
    }
    m_events->QueueTransIn(StampOf(*m_collector, *m_clock, 0), transactionNumber, flags);
}

void CStatistic::OnTransOut(uint32_t transactionNumber)
{
    m_events->QueueTransOut(StampOf(*m_collector, *m_clock, 0), transactionNumber);
}

void CStatistic::OnReplyIn(uint32_t transactionNumber, uint64_t orderKey, int64_t timePoint)
{
    m_events->QueueReplyIn(StampOf(*m_collector, *m_clock, timePoint), transactionNumber, orderKey);
}

void CStatistic::OnReplyOut(uint32_t transactionNumber, bool success)
{
    m_events->QueueReplyOut(StampOf(*m_collector, *m_clock, 0), transactionNumber, success);
}

void CStatistic::OnOrderIn(uint64_t orderKey, int64_t timePoint)
{
    m_events->QueueOrderIn(StampOf(*m_collector, *m_clock, timePoint), orderKey);
}

void CStatistic::OnOrderOut(uint64_t orderKey)
{
    m_events->QueueOrderOut(StampOf(*m_collector, *m_clock, 0), orderKey);
}

// The poller
// --------------------------------------------------------------------------------------------------

Library::Utils::CDateTime CStatistic::FirstSendTime(const Library::Utils::CDateTime& now) const
{
    return TS::Statistic::FirstSendTime(now, GetSendTimeOut(), GetStartSendTimeOut());
}

Library::Utils::CDateTime CStatistic::ScheduleNextSend(const Library::Utils::CDateTime& now) const
{
    return NextSendTime(now, GetSendTimeOut());
}

bool CStatistic::ArmAt(const Library::Utils::CDateTime& when)
{
    // An unset time is refused before the timer is asked. m_armed records the result, and a
    // failure is logged here, so callers only have to end the poller.
    m_armed = when.IsSet() && m_timer->SetAt(when.DateAsInt(), when.TimeAsInt(), m_workflow);
    if (!m_armed)
        Log::InternalError(ArmingFailure(when));
    return m_armed;
}

// False only when arming was tried and failed; an armed timer or a period of 0 needs no work and
// gives true.
bool CStatistic::ArmIfIdle()
{
    if (m_armed || GetSendTimeOut() == 0)
        return true;
    return ArmAt(ScheduleNextSend(m_clock->LocalNow()));
}

// An exception must not leave the thread's function, so the handlers log it, and the queue is
// still closed after them.
void CStatistic::Run()
{
    Library::Thread::RunFrame(PollerThreadName, RunMethod,
                              [this]
                              {
                                  try
                                  {
                                      Poll();
                                  }
                                  catch (const std::exception& e)
                                  {
                                      Log::ExceptionCaught(RunMethod, e.what());
                                  }
                                  catch (...)
                                  {
                                      Log::ExceptionCaught(RunMethod, "unknown exception");
                                  }
                              });
    // Nothing applies events any more: stop taking them.
    m_events->Close();
}

void CStatistic::Poll()
{
    // With a period of 0 the poller waits until the settings give one (ArmIfIdle in the loop).
    if (GetSendTimeOut() != 0 && !ArmAt(FirstSendTime(m_clock->LocalNow())))
        return;
    while (!IsStopRequested())
    {
        m_timer->Wait(PassStep);
        // After a stop request nothing is armed any more, yet the events get one last pass below.
        // A failed arming leaves the loop without that pass.
        if (!IsStopRequested() && !ArmIfIdle())
            break;
        ApplyPending();
    }
}

// Events go first, so that waiting stamps renew an element before DropStale judges its age. Both
// steps use the same time and lifetime. An expiry of 20 s gives 20 * 1000000 * 3 = 60000000
// microseconds.
void CStatistic::ApplyPending()
{
    const int64_t now = m_collector->Elapsed(0, m_clock->SteadyNow());
    const uint32_t expiry = GetEventExpiry();
    const int64_t lifetime = static_cast<int64_t>(expiry) * 1000000 * ElementLifetimeExpiries;
    m_events->ApplyEvents(*m_collector, expiry, now, lifetime);
    m_collector->DropStale(now, lifetime);
}

void CStatistic::OnTimer()
{
    m_armed = false;
    const uint32_t period = GetSendTimeOut();
    if (period == 0)
        return; // paused: the poller arms again once a period is set
    // The next send is armed before the report is built, so building it does not delay the
    // schedule. If arming fails the poller is told to stop, but this interval is still posted.
    if (!ArmAt(ScheduleNextSend(m_clock->LocalNow())))
        RequestStop();
    PostInterval(period);
}

void CStatistic::PostInterval(uint32_t period)
{
    CStatSnapshot snapshot;
    // This resets the collector whether or not an alert follows, so the next interval starts from
    // zero.
    m_collector->TakeSnapshot(snapshot);
    if (!snapshot.HasData() && !IsSendZeros())
        return;
    std::unique_ptr<TS::Data::CStatisticAlert> alert = BuildIntervalAlert(snapshot, period);
    CGlobalData::CSystemQueue* queue = m_globalData != nullptr ? m_globalData->GetSystemQueue() : nullptr;
    if (queue == nullptr)
        return;
    // The body is built while the alert is still owned here; after the move it belongs to the
    // queue.
    alert->PrepareBody();
    queue->Push(std::move(alert));
}

void CStatistic::Stop()
{
    StopAndJoin(
        [this]
        {
            // The timer can be null here, since the destructor also stops an object whose Start
            // refused.
            if (m_timer)
                m_timer->Stop(false);
        });
}

std::size_t CStatistic::GetPendingEventCount() const
{
    return m_events->GetPendingCount();
}

std::size_t CStatistic::GetOpenElementCount() const
{
    return m_collector->GetOpenCount();
}

std::unique_ptr<IClientStatistic> CreateStatistic(CGlobalData* globalData)
{
    if (globalData == nullptr)
        return nullptr;
    return std::make_unique<CStatistic>(globalData);
}
} // namespace TS::Statistic
