#pragma once
// Scripted data portals for portal-manager tests: a factory that makes them and lets a test wait until a
// number of them were made, a kernel that records the actions raised, a registry over a settings file in
// a temporary folder, and a clock the test moves.

#include "Vesk/DataPortalControl.h"
#include "Vesk/PortalCreator.h"
#include "Vesk/PortalManager.h"

#include "Containers/Class.h"
#include "Containers/GlobalData.h"
#include "Containers/KeyedContainers.h"
#include "Containers/MessageQueue.h"
#include "foundation/Thread/Event.h"
#include "foundation/Thread/Thread.h"
#include "testsupport/LoadedKernel.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace portal_test
{
constexpr auto kWait = std::chrono::seconds(10);

// What one data portal does; the test may change it while the portal lives.
struct Script
{
    bool connects = true;
    bool initDone = true;  // WaitInitDone answers at once
    bool holdInit = false; // WaitInitDone waits until cancelled
    std::string destination = "127.0.0.1:7001";
};

class ScriptedCreator;

class ScriptedPortal final : public TS::Vesk::IDataPortal, public Library::Thread::Thread
{
public:
    ScriptedPortal(ScriptedCreator& owner, TS::Vesk::CPortalSettings settings, Script script)
        : settings(std::move(settings)), m_owner(owner), m_script(std::move(script))
    {
    }
    ~ScriptedPortal() override;

    bool Connect() override;
    bool WaitInitDone(Library::Thread::Event& cancel) override;
    bool IsConnected() const override { return m_connected && !m_lost && IsRunning(); }
    void Stop() override
    {
        RequestEnd();
        Join();
        m_connected = false;
    }
    void RequestEnd() override
    {
        RequestStop();
        m_wake.Set();
    }
    void SetSenderSleep(uint32_t ms) override { m_sleep = ms; }
    uint32_t GetSenderSleep() const override { return m_sleep; }
    std::string GetDestinationText() const override { return m_script.destination; }
    uint32_t GetPortalKind() const override { return settings.portalKind; }
    Library::Thread::Thread* GetThread() override { return this; }

    // The thread ends as if a send had failed.
    void End() { m_wake.Set(); }
    // The connection is lost while the thread runs on.
    void Lose() { m_lost = true; }

    const TS::Vesk::CPortalSettings settings;

private:
    void Run() override { m_wake.Wait(); }

    ScriptedCreator& m_owner;
    Script m_script;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_lost{false};
    std::atomic<uint32_t> m_sleep{15};
    Library::Thread::Event m_wake{false};
};

class ScriptedCreator final : public TS::Vesk::CPortalCreator
{
public:
    // The script a new data portal of this display name follows (the default one otherwise).
    void SetScript(const std::string& displayName, Script script)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_scripts.emplace_back(displayName, std::move(script));
    }

    std::unique_ptr<TS::Vesk::IDataPortal> CreateDataPortal(TS::CGlobalData*,
                                                            const TS::Vesk::CPortalSettings& settings,
                                                            uint32_t marketId, uint32_t tradeDate) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        Script script;
        for (const auto& [name, s] : m_scripts)
            if (name == settings.displayName)
                script = s;
        auto portal = std::make_unique<ScriptedPortal>(*this, settings, script);
        m_live.push_back(portal.get());
        ++m_made;
        lastMarketId = marketId;
        lastTradeDate = tradeDate;
        m_changed.notify_all();
        return portal;
    }

    // Waits until `count` data portals were made in all and the newest of them are live.
    bool WaitMade(int count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, kWait, [&] { return m_made >= count; });
    }
    // Waits until no data portal is live.
    bool WaitNoneLive()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, kWait, [&] { return m_live.empty(); });
    }
    // Runs `step` on the live data portal of this display name; false when there is none.
    bool With(const std::string& displayName, const std::function<void(ScriptedPortal&)>& step)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        for (ScriptedPortal* portal : m_live)
            if (portal->settings.displayName == displayName)
            {
                step(*portal);
                return true;
            }
        return false;
    }
    void NoteConnect()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        ++m_connects;
        m_changed.notify_all();
    }
    // Waits until the manager asked data portals to connect `count` times in all (the data portals are
    // then in the manager's list).
    bool WaitConnects(int count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, kWait, [&] { return m_connects >= count; });
    }
    void NoteInitWait()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        ++m_initWaits;
        m_changed.notify_all();
    }
    // Waits until a data portal waits for its first cycle.
    bool WaitInitWait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, kWait, [&] { return m_initWaits > 0; });
    }
    int Made()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_made;
    }
    void Gone(ScriptedPortal* portal)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        std::erase(m_live, portal);
        m_changed.notify_all();
    }

    std::atomic<uint32_t> lastMarketId{0};
    std::atomic<uint32_t> lastTradeDate{0};

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, Script>> m_scripts;
    std::vector<ScriptedPortal*> m_live;
    int m_made = 0;
    int m_initWaits = 0;
    int m_connects = 0;
};

inline bool ScriptedPortal::Connect()
{
    m_owner.NoteConnect();
    if (!m_script.connects)
        return false;
    m_connected = Start();
    return m_connected;
}

inline bool ScriptedPortal::WaitInitDone(Library::Thread::Event& cancel)
{
    if (!m_script.holdInit)
        return m_script.initDone;
    Library::Thread::EventsWaiter waiter({&cancel, &m_wake});
    m_owner.NoteInitWait();
    waiter.WaitAny();
    return false;
}

inline ScriptedPortal::~ScriptedPortal()
{
    Stop();
    m_owner.Gone(this);
}

// A kernel that records the actions raised, and waits for them.
class RecordingKernel final : public testsupport::LoadedKernel
{
public:
    explicit RecordingKernel(TS::CGlobalData* globalData) : LoadedKernel(globalData) {}
    void Stop(uint32_t reason, const std::string& text) override
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_actions.push_back(std::to_string(reason) + " " + text);
        m_changed.notify_all();
    }
    // Waits until at least `count` actions were raised; answers them.
    std::vector<std::string> WaitActions(std::size_t count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, kWait, [&] { return m_actions.size() >= count; });
        return m_actions;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_actions;
};

// A test clock: local time in whole seconds and a tick counter, both moved by the test. Every reading is
// counted, so a test can wait until the manager has looked at the clock again.
class TestClock
{
public:
    std::atomic<int64_t> seconds{0};
    std::atomic<uint32_t> ticks{1000};

    TS::Vesk::CPortalClock Clock()
    {
        return TS::Vesk::CPortalClock{[this]
                                      {
                                          Count(m_timeReads);
                                          return Library::Utils::CDateTime(seconds.load());
                                      },
                                      [this]
                                      {
                                          Count(m_tickReads);
                                          return ticks.load();
                                      }};
    }
    // Waits until the time (the ticks) was read `more` times after the call.
    bool WaitTimeReads(int more) { return WaitReads(m_timeReads, more); }
    // Waits until the time was read `total` times since the clock was made.
    bool WaitTimeReadsInAll(int total)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, kWait, [&] { return m_timeReads >= total; });
    }
    // Waits until the ticks were read `total` times since the clock was made.
    bool WaitTickReadsInAll(int total)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, kWait, [&] { return m_tickReads >= total; });
    }

private:
    void Count(int& reads)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        ++reads;
        m_changed.notify_all();
    }
    bool WaitReads(int& reads, int more)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        const int target = reads + more;
        return m_changed.wait_for(guard, kWait, [&] { return reads >= target; });
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_timeReads = 0;
    int m_tickReads = 0;
};

// 2025-03-07 (a Friday) at the time of day hhmmss, as the local wall clock.
inline int64_t At(uint32_t hhmmss)
{
    return 1741305600 + (hhmmss / 10000) * 3600 + (hhmmss / 100 % 100) * 60 + hhmmss % 100;
}

// A registry over a settings file in a temporary folder, with containers Classes, Securities, Firms,
// Positions and the queue Queue1.
struct Registry
{
    testsupport::TempDir dir{"portal"};
    std::unique_ptr<TS::CGlobalData> globalData;

    explicit Registry(const std::string& ini)
    {
        const std::string settings = dir.Write("kestrin.ini", ini);
        globalData = std::make_unique<TS::CGlobalData>(settings, dir / "trans.mte", dir / "data.mte", nullptr,
                                                       nullptr, true, std::vector<std::string>{});
        globalData->RegisterContainer("Classes", std::make_unique<TS::CClassContainer>());
        for (const char* name : {"Securities", "Firms", "Positions"})
            globalData->RegisterContainer(name, std::make_unique<TS::CContainer>(1, 0, 0));
        globalData->RegisterQueue("Queue1", std::make_unique<TS::CMessageQueue>());
    }
    void Rewrite(const std::string& ini) { dir.Write("kestrin.ini", ini); }
    std::string SettingsPath() const { return dir / "kestrin.ini"; }

    // Adds a class with this code (and, when `tradable`, one transaction description).
    void AddClass(const std::string& code, bool tradable = false)
    {
        auto cls = std::make_unique<TS::CClass>();
        cls->SetClassCode(code);
        if (tradable)
            cls->GetTransactions().Add(1, "NEW_ORDER");
        const Library::Thread::Lock guard(*globalData);
        static_cast<TS::CClassContainer*>(globalData->FindContainer("Classes"))->AddClass(cls);
    }
};
} // namespace portal_test
