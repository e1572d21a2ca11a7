#pragma once
// A clock and a send timer that the test moves by hand, so that the poller's passes and ticks happen when
// the test says and no test waits out an interval; and a registry over a settings file with a
// [Statistic] section.

#include "Statistics/Statistic.h"
#include "Statistics/StatisticClock.h"
#include "testsupport/Bounds.h"

#include "Containers/GlobalData.h"
#include "foundation/Thread/Event.h"
#include "foundation/Utils/DateTime.h"

#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace statistic_test
{
using Library::Utils::CDateTime;
inline constexpr std::chrono::seconds Timeout = testsupport::EventBound;

// Local wall-clock value of yyyymmdd and hhmmss plus milliseconds.
inline CDateTime Local(uint32_t date, uint32_t time, uint32_t ms = 0)
{
    CDateTime value = CDateTime::FromDateTime(date, 0);
    value.SetTime(time, ms);
    return value;
}

class CFakeClock : public TS::Statistic::IStatisticClock
{
public:
    int64_t SteadyNow() const override { return m_steady.load(); }
    CDateTime LocalNow() const override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_local;
    }

    void SetLocal(const CDateTime& local)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_local = local;
    }
    // Moves the steady clock on by microseconds.
    void AdvanceMicros(int64_t micros) { m_steady.fetch_add(micros * 1000); }
    void AdvanceSeconds(int64_t seconds) { AdvanceMicros(seconds * 1000000); }

private:
    std::atomic<int64_t> m_steady{1'000'000'000};
    mutable std::mutex m_lock;
    CDateTime m_local = Local(20250307, 120000);
};

// The poller waits in Wait until the test lets one pass go (Step) or fires the timer (Tick); both return
// once the poller has finished that pass and waits again, or has ended.
class CFakeSendTimer : public TS::Statistic::ISendTimer
{
public:
    struct Shared
    {
        std::mutex lock;
        std::condition_variable changed;
        bool usable = true;
        bool refuse = false;
        bool stop = false;
        bool ended = false;
        int passes = 0;
        int fires = 0;
        uint64_t waits = 0;
        std::vector<std::pair<uint32_t, uint32_t>> armed; // every SetAt that succeeded: date, time
        Library::Thread::IWtGlobalWorkflow* workflow = nullptr;
    };

    explicit CFakeSendTimer(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    bool IsUsable() const override { return m_shared->usable; }
    bool SetAt(uint32_t date, uint32_t time, Library::Thread::IWtGlobalWorkflow* workflow) override
    {
        const std::lock_guard<std::mutex> guard(m_shared->lock);
        if (workflow == nullptr || m_shared->refuse)
            return false;
        m_shared->armed.emplace_back(date, time);
        m_shared->workflow = workflow;
        return true;
    }
    int Wait(unsigned) override
    {
        std::unique_lock<std::mutex> guard(m_shared->lock);
        ++m_shared->waits;
        m_shared->changed.notify_all();
        m_shared->changed.wait(guard,
                               [&] { return m_shared->stop || m_shared->passes > 0 || m_shared->fires > 0; });
        if (m_shared->stop)
        {
            m_shared->stop = false;
            return 0;
        }
        if (m_shared->passes > 0)
        {
            --m_shared->passes;
            return -1;
        }
        --m_shared->fires;
        Library::Thread::IWtGlobalWorkflow* workflow = m_shared->workflow;
        guard.unlock();
        workflow->OnTimer();
        return 2;
    }
    void Stop(bool) override
    {
        const std::lock_guard<std::mutex> guard(m_shared->lock);
        m_shared->stop = true;
        m_shared->changed.notify_all();
    }

private:
    std::shared_ptr<Shared> m_shared;
};

// The module over a fake clock and timer, and the handles a test moves them with.
struct CSteppedModule
{
    std::shared_ptr<CFakeClock> clock = std::make_shared<CFakeClock>();
    std::shared_ptr<CFakeSendTimer::Shared> timer = std::make_shared<CFakeSendTimer::Shared>();

    std::unique_ptr<TS::Statistic::CStatistic> Make(TS::CGlobalData* registry)
    {
        return std::make_unique<TS::Statistic::CStatistic>(registry, clock,
                                                           std::make_unique<CFakeSendTimer>(timer));
    }

    // Waits until the poller has entered its n-th wait; false after the time-out.
    bool WaitForWait(uint64_t n)
    {
        std::unique_lock<std::mutex> guard(timer->lock);
        return timer->changed.wait_for(guard, Timeout, [&] { return timer->waits >= n; });
    }
    // One pass over the pending events; true once the poller waits again.
    bool Step() { return Let(&CFakeSendTimer::Shared::passes); }
    // The timer fires: the tick, then the pass; true once the poller waits again.
    bool Tick() { return Let(&CFakeSendTimer::Shared::fires); }
    std::vector<std::pair<uint32_t, uint32_t>> Armed()
    {
        const std::lock_guard<std::mutex> guard(timer->lock);
        return timer->armed;
    }
    void Refuse(bool refuse)
    {
        const std::lock_guard<std::mutex> guard(timer->lock);
        timer->refuse = refuse;
    }

private:
    bool Let(int CFakeSendTimer::Shared::*what)
    {
        uint64_t next = 0;
        {
            const std::lock_guard<std::mutex> guard(timer->lock);
            next = timer->waits + 1;
            ++(timer.get()->*what);
            timer->changed.notify_all();
        }
        return WaitForWait(next);
    }
};

// A registry over a settings file in its own folder; the file is rewritten by WriteSettings.
struct CRegistryFiles
{
    testsupport::TempDir dir{"statistic"};
    std::string settings;
    Library::Thread::Event stopEvent{false};
    std::unique_ptr<TS::CGlobalData> registry;

    explicit CRegistryFiles(const testsupport::IniText& ini)
    {
        WriteSettings(ini);
        registry = std::make_unique<TS::CGlobalData>(settings, "", dir / "data.mte", &stopEvent, nullptr,
                                                     true, std::vector<std::string>{});
    }
    void WriteSettings(const testsupport::IniText& ini) { settings = ini.WriteTo(dir, "gate.ini"); }
};
} // namespace statistic_test
