#pragma once
// A scripted kernel, portal managers and schedule controller whose threads end on request, and a
// creator that makes them, for the kernel manager's tests. What they are asked is written to a
// journal that tests wait on.

#include "Containers/ClientStatistic.h"
#include "Containers/GlobalData.h"
#include "Containers/KernelTS.h"
#include "Kernel/Creator.h"
#include "Kernel/KernelManager.h"
#include "Kernel/ManagedPortal.h"
#include "Kernel/ScheduleControl.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/Thread/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace kernel_test
{
constexpr auto WaitLimit = std::chrono::seconds(5);

// Entries in arrival order; tests wait until one appears.
class Journal
{
public:
    void Add(const std::string& entry)
    {
        {
            const std::lock_guard<std::mutex> guard(m_mutex);
            m_entries.push_back(entry);
        }
        m_changed.notify_all();
    }
    std::vector<std::string> Entries() const
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_entries;
    }
    int Count(const std::string& entry) const
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return static_cast<int>(std::count(m_entries.begin(), m_entries.end(), entry));
    }
    // Position of the first such entry, -1 when none.
    int IndexOf(const std::string& entry) const
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = std::find(m_entries.begin(), m_entries.end(), entry);
        return it == m_entries.end() ? -1 : static_cast<int>(it - m_entries.begin());
    }
    // True once the entry has been added `times` times (within the wait limit).
    bool WaitFor(const std::string& entry, int times = 1) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(
            lock, WaitLimit, [&] { return std::count(m_entries.begin(), m_entries.end(), entry) >= times; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_entries;
};

// A thread that runs until its owner stops it or a test ends it.
class IdleThread : public Library::Thread::Thread
{
public:
    ~IdleThread() override { Finish(); }
    // Wakes the body under the lock: once it is released the owner may destroy this object at once.
    void End()
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_end = true;
        m_wake.notify_all();
    }
    void Finish()
    {
        RequestStop();
        End();
        Join();
    }

private:
    void Run() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_end; });
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_end = false;
};

// A kernel whose Load answers the script in turn (the last answer repeats). With `blockLoad` a
// load waits until the kernel is stopped with reason 3 and then answers `answerAfterStop`.
struct KernelScript
{
    std::vector<uint8_t> loads{1};
    bool blockLoad = false;
    uint8_t answerAfterStop = 2;
    bool alreadyLoaded = false;
    bool restartAnswer = true;
    bool autoStop = false;
    uint32_t marketId = 6;
    uint32_t tradeDate = 20261217;
};

class ScriptedKernel : public TS::Kernel::CKernelTS
{
public:
    ScriptedKernel(TS::CGlobalData& globalData, KernelScript script, Journal& journal)
        : TS::Kernel::CKernelTS(&globalData), m_script(std::move(script)), m_journal(journal),
          m_loaded(m_script.alreadyLoaded)
    {
    }
    ~ScriptedKernel() override { m_journal.Add("kernel destroyed"); }

    uint8_t Load() override
    {
        const std::size_t n = m_loadCount++;
        m_journal.Add("load");
        if (m_script.blockLoad)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_stopped.wait(lock, [this] { return m_forcedStop; });
            m_loaded = m_script.answerAfterStop == 1;
            return m_script.answerAfterStop;
        }
        const uint8_t answer = m_script.loads[std::min(n, m_script.loads.size() - 1)];
        m_loaded = answer == 1;
        return answer;
    }
    bool IsLoaded() const override { return m_loaded; }
    bool LoadSettings(Library::Ini::CIniFile*) override
    {
        m_journal.Add("kernel settings");
        return true;
    }
    bool UpdateSettings(Library::Ini::CIniFile*) override
    {
        m_journal.Add("kernel settings changed");
        return true;
    }
    bool Restart() override
    {
        m_journal.Add("restart");
        m_loaded = m_script.restartAnswer;
        return m_loaded;
    }
    bool IsAutoStopEnabled() const override { return m_script.autoStop; }
    bool RunUserCommand(const std::vector<std::string>& arguments) override
    {
        std::string text = "user command:";
        for (const std::string& argument : arguments)
            text += " " + argument;
        m_journal.Add(text);
        return true;
    }
    void Stop(uint32_t reason, const std::string& text) override
    {
        m_journal.Add("stop " + std::to_string(reason) + " " + text);
        if (reason == 3)
        {
            const std::lock_guard<std::mutex> guard(m_mutex);
            m_forcedStop = true;
            m_stopped.notify_all();
        }
    }
    uint32_t GetMarketId(const std::string& portal) override
    {
        m_journal.Add("market id " + portal);
        return m_script.marketId;
    }
    uint32_t GetTradeSessionDate() const override { return m_script.tradeDate; }
    void ProcessTransaction(TS::Vesk::CTransactionPortal*, TS::Kernel::CTransData&,
                            TS::Kernel::CTransReply&) override
    {
    }

    // Makes a loaded kernel report itself down (the main loop then restarts it).
    void GoDown() { m_loaded = false; }

private:
    KernelScript m_script;
    Journal& m_journal;
    std::atomic<bool> m_loaded;
    std::atomic<std::size_t> m_loadCount{0};
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_forcedStop = false;
};

// Called with a step's name ("made", "settings", "reload") while a portal manager is in it.
using StepHook = std::function<void(const std::string& step)>;

class ScriptedPortal : public TS::Kernel::IManagedPortal
{
public:
    ScriptedPortal(std::string name, uint32_t marketId, Journal& journal, std::string settingsError,
                   StepHook hook = {})
        : m_name(std::move(name)), m_marketId(marketId), m_journal(journal),
          m_settingsError(std::move(settingsError)), m_hook(std::move(hook))
    {
        m_journal.Add("portal " + m_name + " created");
    }
    ~ScriptedPortal() override
    {
        m_thread.Finish();
        m_journal.Add("portal " + m_name + " destroyed");
    }
    void LoadSettings() override
    {
        if (m_hook)
            m_hook("settings");
        if (!m_settingsError.empty())
            throw std::runtime_error(m_settingsError);
        m_journal.Add("portal " + m_name + " settings");
    }
    void ReadServerAddress(Library::Ini::CIniFile&) override
    {
        m_journal.Add("portal " + m_name + " address");
    }
    void ReloadSettings(Library::Ini::CIniFile&) override
    {
        if (m_hook)
            m_hook("reload");
        m_journal.Add("portal " + m_name + " reload");
    }
    bool Start(TS::ITradeSessionDateProvider* provider) override
    {
        m_date = provider ? provider->GetTradeSessionDate() : 0;
        const bool started = m_thread.Start();
        m_journal.Add("portal " + m_name + " started");
        return started;
    }
    Library::Thread::Thread& GetThread() override { return m_thread; }
    int32_t GetConnectedPipeCount() const override { return connected; }
    int32_t GetExpectedPipeCount() const override { return expected; }
    int32_t GetExpectedDataPipeCount() const override { return expectedData; }
    int32_t GetExpectedTransPipeCount() const override { return expectedTrans; }
    bool IsNotStarted() const override { return notStarted; }

    // Ends the portal manager's thread as if it had failed.
    void EndThread() { m_thread.End(); }
    uint32_t Date() const { return m_date; }
    uint32_t MarketId() const { return m_marketId; }

    std::atomic<int32_t> connected{1};
    std::atomic<int32_t> expected{1};
    std::atomic<int32_t> expectedData{1};
    std::atomic<int32_t> expectedTrans{0};
    std::atomic<bool> notStarted{false};

private:
    std::string m_name;
    uint32_t m_marketId;
    Journal& m_journal;
    std::string m_settingsError;
    StepHook m_hook;
    IdleThread m_thread;
    std::atomic<uint32_t> m_date{0};
};

class ScriptedSchedule : public TS::Kernel::IScheduleController
{
public:
    ScriptedSchedule(bool starts, Journal& journal) : m_starts(starts), m_journal(journal) {}
    ~ScriptedSchedule() override
    {
        m_thread.Finish();
        m_journal.Add("schedule destroyed");
    }
    bool StartController() override
    {
        m_journal.Add("schedule start");
        return m_starts && m_thread.Start();
    }
    Library::Thread::Thread& GetThread() override { return m_thread; }
    void EndThread() { m_thread.End(); }

private:
    bool m_starts;
    Journal& m_journal;
    IdleThread m_thread;
};

// A statistics poller that only answers whether it starts.
class StubStatistic : public TS::IClientStatistic
{
public:
    explicit StubStatistic(bool starts) : m_starts(starts) {}
    bool IsTransTimingEnabled() const override { return false; }
    bool IsPrintTransDetail() const override { return false; }
    bool Start() override { return m_starts; }
    void OnTransIn(uint16_t, uint32_t) override {}
    void OnTransOut(uint32_t) override {}
    void OnReplyIn(uint32_t, uint64_t, int64_t) override {}
    void OnReplyOut(uint32_t, bool) override {}
    void OnOrderIn(uint64_t, int64_t) override {}
    void OnOrderOut(uint64_t) override {}

private:
    bool m_starts;
};

class ScriptedCreator : public TS::CCreator
{
public:
    std::unique_ptr<TS::IClientStatistic> CreateStatistic(TS::CGlobalData* globalData) override
    {
        if (globalData == nullptr || statisticStarts < 0)
            return nullptr;
        return std::make_unique<StubStatistic>(statisticStarts == 1);
    }
    std::unique_ptr<TS::CGlobalData> CreateGlobalData(const std::string& settingsPath,
                                                      const std::string& transLogPath,
                                                      const std::string& dataLogPath, bool userCommand,
                                                      const std::vector<std::string>& arguments) override
    {
        std::string text = "global data " + settingsPath + " " + transLogPath + " " + dataLogPath +
                           (userCommand ? " user" : " service");
        for (const std::string& argument : arguments)
            text += " " + argument;
        journal.Add(text);
        return std::make_unique<TS::CGlobalData>(settingsPath, transLogPath, dataLogPath,
                                                 GetServiceStopEvent(), nullptr, !watchSettings, arguments);
    }
    std::unique_ptr<TS::Kernel::CKernelTS> CreateKernel(TS::CGlobalData& globalData) override
    {
        if (!makeKernel)
            return nullptr;
        auto made = std::make_unique<ScriptedKernel>(globalData, kernelScript, journal);
        kernel = made.get();
        return made;
    }
    std::unique_ptr<TS::Kernel::IManagedPortal> CreatePortalManager(TS::CGlobalData*,
                                                                    TS::Vesk::CPortalCreator*,
                                                                    const std::string& name,
                                                                    uint32_t marketId) override
    {
        if (portalHook)
            portalHook("made");
        auto made = std::make_unique<ScriptedPortal>(name, marketId, journal, settingsError, portalHook);
        const std::lock_guard<std::mutex> guard(mutex);
        portals.push_back(made.get());
        return made;
    }
    std::unique_ptr<TS::Kernel::IScheduleController> CreateScheduleController(TS::CGlobalData&) override
    {
        if (scheduleStarts.empty())
            return nullptr;
        const bool starts = scheduleStarts.front();
        if (scheduleStarts.size() > 1)
            scheduleStarts.erase(scheduleStarts.begin());
        auto made = std::make_unique<ScriptedSchedule>(starts, journal);
        schedule = made.get();
        return made;
    }

    // The portal managers made so far, latest last (pointers valid while the manager keeps them).
    std::vector<ScriptedPortal*> Portals()
    {
        const std::lock_guard<std::mutex> guard(mutex);
        return portals;
    }

    Journal journal;
    KernelScript kernelScript;
    bool makeKernel = true;
    // -1 no statistics poller, 0 one that does not start, 1 one that starts.
    int statisticStarts = -1;
    // Whether the global data watches the settings file.
    bool watchSettings = false;
    // Thrown by every portal manager's LoadSettings when not empty.
    std::string settingsError;
    // Run on the kernel manager's threads in the steps of every portal manager (set before the start).
    StepHook portalHook;
    // Whether each schedule controller made in turn starts; empty: none is made.
    std::vector<bool> scheduleStarts;
    std::atomic<ScriptedKernel*> kernel{nullptr};
    std::atomic<ScriptedSchedule*> schedule{nullptr};

private:
    std::mutex mutex;
    std::vector<ScriptedPortal*> portals;
};

// A clock that tests move by hand; every reading is counted, so a test can wait for passes.
class ManualClock
{
public:
    uint64_t Read()
    {
        const uint64_t now = m_now.load();
        {
            const std::lock_guard<std::mutex> guard(m_mutex);
            ++m_reads;
        }
        m_read.notify_all();
        return now;
    }
    void Advance(uint64_t ms) { m_now += ms; }
    // Waits until the clock has been read `more` further times.
    bool WaitReads(uint64_t more)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const uint64_t target = m_reads + more;
        return m_read.wait_for(lock, WaitLimit, [&] { return m_reads >= target; });
    }
    std::function<uint64_t()> Function()
    {
        return [this] { return Read(); };
    }

private:
    std::atomic<uint64_t> m_now{1000000};
    std::mutex m_mutex;
    std::condition_variable m_read;
    uint64_t m_reads = 0;
};

// Timing of a fast test: short passes, no pause before re-creation, no data-log copies.
inline TS::CTSManager::Timing FastTiming(std::function<uint64_t()> clock = {})
{
    TS::CTSManager::Timing timing;
    timing.passMs = 2;
    timing.recreateDelayMs = 0;
    timing.logDepth = 0;
    timing.clockMs = std::move(clock);
    return timing;
}
} // namespace kernel_test
