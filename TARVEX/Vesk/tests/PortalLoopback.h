#pragma once
// A data portal connected through the real client library to the simulator: a settings file with the
// portal's section pointed at the simulator, a registry with a data log, small test records where a fault
// must be staged, and a capture of what the portal reports through its monitoring logger.

#include "Vesk/DataPortal.h"
#include "Vesk/PortalManager.h"
#include "testsupport/Bounds.h"

#include "Containers/Container.h"
#include "Containers/GlobalData.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Thread/Event.h"

#include "testsupport/LogCapture.h"
#include "testsupport/ZelLoopback.h"
#include "zel/RecordApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace portal_test
{
using namespace std::chrono_literals;
using Record = tsim::ProtocolPeer::Record;
inline constexpr std::chrono::seconds Timeout = testsupport::EventBound;

// Starts the manager on its settings, which name one data portal, polling every 10 ms.
inline void StartOnePortal(TS::Vesk::CPortalManager& manager)
{
    manager.SetPollStep(10);
    manager.LoadSettings();
    ASSERT_EQ(manager.GetPortalSettings().size(), 1u);
    ASSERT_TRUE(manager.Start(nullptr));
}

// A record that sends one firm description carrying its code, and can be told to refuse its send.
class CProbe : public TS::CData
{
public:
    explicit CProbe(std::string code) : m_code(std::move(code)) {}
    ~CProbe() override
    {
        for (sFirmDescEx2* buffer : m_buffers)
            delete_sFirmDescEx2(buffer);
    }
    void ToDataLog(std::string& text) const override { text += "Probe: [" + m_code + "]"; }
    bool FillRecord(uint32_t reader, uint16_t) override
    {
        if (!TS::IsReaderSlot(reader))
            return false;
        sFirmDescEx2*& buffer = m_buffers[reader];
        if (buffer == nullptr)
            buffer = new_sFirmDescEx2();
        zero_sFirmDescEx2(buffer);
        set_sFirmDescEx2_firmid(buffer, m_code.c_str());
        return true;
    }
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t) override
    {
        if (m_refuse)
            return false;
        return send_firm_desc_ex2(connection, m_buffers[reader]) == 0;
    }
    std::string GetKey() const override { return m_key; }
    // With CopyText, the code copied for the line to be written later, as a position's fields are.
    TS::DataLogCopyWriter CopyDataLogFor(uint32_t, std::byte* out, std::size_t& size) const override
    {
        if (!m_copied || m_code.size() > TS::DataLogCopyRoom - 1)
            return nullptr;
        out[0] = static_cast<std::byte>(m_code.size());
        std::memcpy(out + 1, m_code.data(), m_code.size());
        size = 1 + m_code.size();
        return [](const std::byte* copy, char* text)
        {
            const std::string line =
                "Probe: [" +
                std::string(reinterpret_cast<const char*>(copy + 1), static_cast<std::size_t>(copy[0])) + "]";
            std::memcpy(text, line.data(), line.size());
            return text + line.size();
        };
    }

    void Refuse() { m_refuse = true; }
    void SetKey(std::string key) { m_key = std::move(key); }
    void CopyText() { m_copied = true; }

private:
    bool m_copied = false;
    std::string m_code;
    std::string m_key;
    std::atomic<bool> m_refuse{false};
    std::array<sFirmDescEx2*, TS::ReaderSlotCount> m_buffers{};
};

// A plain published container of probes; the interval and the per-cycle limit as given.
class CProbeStore : public TS::CContainer
{
public:
    CProbeStore(bool publish, uint32_t interval, uint32_t limit)
        : CContainer(publish ? 1 : 0, interval, limit)
    {
    }
};

// Classes are not published: the handshake sends them, the cycles do not.
class CUnpublishedClasses : public TS::CContainer
{
public:
    CUnpublishedClasses() : CContainer(0, 0, 0) {}
};

// The firm code a simulator record of a firm description carries.
inline std::string FirmCode(const Record& record)
{
    if (record.id != 87 || record.record.size() < 13)
        return {};
    return std::string(reinterpret_cast<const char*>(record.record.data()),
                       strnlen(reinterpret_cast<const char*>(record.record.data()), 13));
}

inline std::vector<uint16_t> Ids(const std::vector<Record>& records, std::size_t from = 0,
                                 std::size_t to = SIZE_MAX)
{
    std::vector<uint16_t> ids;
    for (std::size_t i = from; i < records.size() && i < to; ++i)
        ids.push_back(records[i].id);
    return ids;
}

// What the portals send through their monitoring logger: the codes by level, in order; every message
// goes on to the diagnostics log.
class CSinkCapture
{
public:
    CSinkCapture()
    {
        Zabbix::SetMonitoringMessageSink(
            [this](SyslogDataPtr message)
            {
                {
                    const std::lock_guard<std::mutex> guard(m_lock);
                    m_ids.push_back(message->GetId());
                }
                m_changed.notify_all();
                CSyslog::Submit(std::move(message), g_Syslog);
            });
    }
    ~CSinkCapture() { Zabbix::SetMonitoringMessageSink({}); }
    CSinkCapture(const CSinkCapture&) = delete;
    CSinkCapture& operator=(const CSinkCapture&) = delete;

    // Waits until an Error of the code has come; false after the time-out.
    bool WaitError(uint32_t code, std::chrono::milliseconds timeout = Timeout)
    {
        const uint32_t id = MakeSyslogId(SyslogLevel::Error, code);
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, timeout,
                                  [&] { return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end(); });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<uint32_t> m_ids;
};

// A data portal whose cycles a test can hold: while held, the portal's own thread stops at the start of
// every container it visits until the test lets it go. The handshake (on the caller's thread) is never held.
class CHeldPortal : public TS::Vesk::CDataPortal
{
public:
    CHeldPortal(TS::CGlobalData* registry, const TS::Vesk::CPortalSettings& settings, uint32_t step)
        : CDataPortal(registry, settings, 6, 20250307), m_owner(std::this_thread::get_id())
    {
        SetInitialWaitStep(step);
    }
    // The thread calls SendContainer: it ends before this part of the object goes.
    ~CHeldPortal() override
    {
        Release();
        Stop();
    }

    void Hold() { m_held = true; }
    void Release()
    {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_held = false;
        }
        m_released.notify_all();
    }

protected:
    bool SendContainer(TS::CContainer& container, uint16_t kind, bool full) override
    {
        if (std::this_thread::get_id() != m_owner)
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_released.wait(guard, [&] { return !m_held.load(); });
        }
        return CDataPortal::SendContainer(container, kind, full);
    }

private:
    std::thread::id m_owner;
    std::atomic<bool> m_held{false};
    std::mutex m_lock;
    std::condition_variable m_released;
};

// The simulator, the settings file of portal MAIN pointed at it and a registry with a data log.
class PortalLoopback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::LogCapture::Start();
        server = zel_loopback::StartSimulator(simulatorOptions);
        ASSERT_TRUE(server->Listening());
        static int counter = 0;
        const std::string tag = std::to_string(++counter);
        settingsPath =
            zel_loopback::WriteSettings("portal" + tag + ".ini", server->Port(), INERTO_MODULE,
                                        "sender_sleep_tmo=5\n" + moreSettings, false, "pt_connect_MAIN");
        dataLogName = "data" + tag + ".mte";
        dataLogPath = zel_loopback::Folder() / dataLogName;
        transLogName = "portaltrans" + tag + ".mte";
        registry = std::make_unique<TS::CGlobalData>(settingsPath, zel_loopback::Folder() / transLogName,
                                                     dataLogPath, &stopEvent, nullptr, true,
                                                     std::vector<std::string>{});
    }
    void TearDown() override
    {
        portals.clear();
        registry.reset();
        session.reset();
        server.reset();
    }

    // Settings of the main data portal of MAIN (or slave n) over the given containers and queues.
    static TS::Vesk::CPortalSettings Settings(uint32_t kind, std::vector<std::string> containers,
                                              std::vector<std::string> queues = {}, uint32_t id = 0)
    {
        TS::Vesk::CPortalSettings settings;
        settings.name = "MAIN";
        settings.portalKind = kind;
        settings.portalId = id != 0 ? id : (kind == 1 ? 1 : 2);
        settings.containerNames = std::move(containers);
        settings.queueNames = std::move(queues);
        settings.UpdateDisplayName();
        return settings;
    }
    // A connected portal with a short initial wait and the simulator's side of its connection.
    CHeldPortal& Connect(const TS::Vesk::CPortalSettings& settings, bool hold = false, uint32_t step = 10)
    {
        portals.push_back(std::make_unique<CHeldPortal>(registry.get(), settings, step));
        CHeldPortal& portal = *portals.back();
        if (hold)
            portal.Hold();
        EXPECT_TRUE(portal.Connect());
        session = server->WaitSession(Timeout);
        EXPECT_NE(session, nullptr);
        peer = session ? session->Protocol() : nullptr;
        return portal;
    }
    // Every record the simulator decoded, once `count` have arrived (what arrived after the time-out).
    std::vector<Record> Arrived(std::size_t count)
    {
        peer->WaitUntil([&](const tsim::ProtocolPeer::State& s) { return s.records.size() >= count; },
                        Timeout);
        return peer->Snapshot().records;
    }
    std::string DataLog() const { return zel_loopback::Folder().Read(dataLogName); }
    std::string TransLog() const { return zel_loopback::Folder().Read(transLogName); }

    template <typename T> T* Register(const std::string& name, std::unique_ptr<T> store, bool tracked = false)
    {
        T* raw = store.get();
        EXPECT_TRUE(registry->RegisterTrackedContainer(name, std::move(store), tracked));
        return raw;
    }

    std::string moreSettings;
    tsim::Options simulatorOptions; // what the simulator is started with (a test sets it before SetUp)
    std::unique_ptr<tsim::Server> server;
    std::string settingsPath;
    std::string dataLogName;
    std::string dataLogPath;
    std::string transLogName;
    Library::Thread::Event stopEvent{false};
    std::unique_ptr<TS::CGlobalData> registry;
    std::vector<std::unique_ptr<CHeldPortal>> portals;
    std::shared_ptr<tsim::Session> session;
    tsim::ProtocolPeer* peer = nullptr;
};
} // namespace portal_test
