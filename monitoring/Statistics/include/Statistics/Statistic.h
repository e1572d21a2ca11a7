#pragma once
// The transaction statistics module: the kernel's reports of incoming transactions, outgoing replies and
// outgoing orders are stamped and queued here; the "Statistic poller" thread pairs them into statistic
// elements about once a second and, at whole multiples of SendTimeOut seconds of local time, posts one
// statistics alert (type 990) into the kernel's system message queue.
//
// Life cycle: the program's factory makes it (CreateStatistic) and hands it to
// TS::CGlobalData::SetStatistic, which owns it and calls Start. The kernel's settings reload rewrites
// SendTimeOut and the two switches through the cells of TS::IClientStatistic while it runs; a SendTimeOut
// of 0 pauses the statistics and a later non-zero value resumes them. The destructor (the global data's)
// stops and joins the poller; Stop does the same earlier.

#include "Containers/ClientStatistic.h"
#include "Statistics/StatisticClock.h"

#include "foundation/Thread/Thread.h"
#include "foundation/Thread/WaitTimer.h"
#include "foundation/Utils/DateTime.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace TS
{
class CGlobalData;
}

namespace TS::Statistic
{
class CStatEventQueue;
class CStatisticCollector;

// Bits of a transaction description's flags that make its type tracked.
inline constexpr uint32_t TF_KILL_ORDER = 1;
inline constexpr uint32_t TF_NEW_ORDER = 4;

// The thread text of the poller.
inline constexpr const char* PollerThreadName = "Statistic poller";

class CStatistic : public IClientStatistic,
                   public Library::Thread::Thread,
                   public Library::Thread::IWtGlobalWorkflow
{
public:
    // Over the gateway's global data (not owned); reads nothing, starts nothing. The system clocks and
    // the system send timer.
    explicit CStatistic(CGlobalData* globalData);
    // The same over the given clock and send timer (tests step the poller through them).
    CStatistic(CGlobalData* globalData, std::shared_ptr<IStatisticClock> clock,
               std::unique_ptr<ISendTimer> timer);
    // Stops and joins the poller, then releases the tracked types, the pending events and the collector.
    ~CStatistic() override;

    // TS::IClientStatistic ---------------------------------------------------------------------------------

    bool IsTransTimingEnabled() const override;
    bool IsPrintTransDetail() const override;
    // Reads [Statistic] of the gateway settings file, logs the settings and starts the poller; false
    // without global data, with an unusable send timer, or when the thread cannot be made.
    bool Start() override;
    // Queues a TransIn event when the type is tracked; nothing otherwise.
    void OnTransIn(uint16_t transactionType, uint32_t transactionNumber) override;
    void OnTransOut(uint32_t transactionNumber) override;
    void OnReplyIn(uint32_t transactionNumber, uint64_t orderKey, int64_t timePoint) override;
    void OnReplyOut(uint32_t transactionNumber, bool success) override;
    void OnOrderIn(uint64_t orderKey, int64_t timePoint) override;
    void OnOrderOut(uint64_t orderKey) override;
    // Tracks the transaction type when its flags hold TF_NEW_ORDER or TF_KILL_ORDER and its id is not 0;
    // the first registration of an id keeps its flags.
    void RegisterTransaction(uint16_t transactionType, uint32_t transactionFlags) override;

    // Settings read only by Start ---------------------------------------------------------------------------

    // Seconds from the poller's start to the first send.
    uint32_t GetStartSendTimeOut() const { return m_startSendTimeOut.load(std::memory_order_acquire); }
    // Whether an interval in which nothing happened is sent too.
    bool IsSendZeros() const { return m_sendZeros.load(std::memory_order_acquire) == 1; }

    // Poller ------------------------------------------------------------------------------------------------

    // The poller's body ("Statistic poller").
    void Run() override;
    // The interval tick, called by the send timer on the poller thread.
    void OnTimer() override;
    // Requests the poller's stop, wakes it and joins it; later calls do nothing.
    void Stop();
    // Whether the poller runs.
    bool IsPollerRunning() const { return IsRunning(); }

    // The first send after a start at `now` (the unset time for a period of 0).
    Library::Utils::CDateTime FirstSendTime(const Library::Utils::CDateTime& now) const;
    // The next send after a tick at `now` (the unset time for a period of 0).
    Library::Utils::CDateTime ScheduleNextSend(const Library::Utils::CDateTime& now) const;

    // Pending events and open elements, for the diagnostics of the bound on them.
    std::size_t GetPendingEventCount() const;
    std::size_t GetOpenElementCount() const;

private:
    void ReadSettings();
    // Arms the send timer at `when`; false (Error 37 with the time) when it is unset or refused.
    bool ArmAt(const Library::Utils::CDateTime& when);
    // Arms the timer for the next send when the period is not 0 and it is not armed; false when arming
    // failed.
    bool ArmIfIdle();
    // The loop of the poller thread.
    void Poll();
    // One pass over the pending events, then the drop of elements that nothing happened to for long.
    void ApplyPending();
    // Takes the interval's snapshot and posts its alert into the system queue.
    void PostInterval(uint32_t period);

    CGlobalData* m_globalData;
    std::shared_ptr<IStatisticClock> m_clock;
    std::atomic<uint32_t> m_startSendTimeOut{0};
    std::atomic<uint32_t> m_sendZeros{0};
    std::unique_ptr<ISendTimer> m_timer;
    Library::Thread::IWtGlobalWorkflow* m_workflow;
    // Written only on the poller thread: whether the send timer holds an expiry.
    bool m_armed = false;
    std::unique_ptr<CStatisticCollector> m_collector;
    std::unique_ptr<CStatEventQueue> m_events;
    // Transaction type id to its flags; written by the transaction portals' handshakes, read by OnTransIn.
    mutable std::mutex m_typesLock;
    std::map<uint16_t, uint32_t> m_types;
};

// The module over the global data for the program's factory; null for a null global data.
std::unique_ptr<IClientStatistic> CreateStatistic(CGlobalData* globalData);
} // namespace TS::Statistic
