#pragma once
// One data connection of the gateway to the trading server. Connect opens a data connection through the
// client library, announces the data stream (NP protocol code for the main data portal, AP for a slave),
// sends the market descriptor and the initial content of the kernel's containers in two passes around
// the end-of-initial-data mark, and starts the portal's thread. The thread sends every published
// container in full once more, then publishes in cycles the changes of the containers and queues it
// reads, pausing sender_sleep_tmo milliseconds between cycles. A failed send ends the thread; the data
// portal never reconnects by itself (its portal manager makes a new one).
//
// The portal holds one reader slot in every container and queue it sends, from construction of its
// connection to its destruction. Threads: the owner (the portal manager) calls Connect, WaitInitDone,
// IsConnected, Stop and the destructor; RequestEnd and SetSenderSleep may come from any thread; the
// client library calls OnConnectionError on the network library's threads.

#include "Vesk/PortalSettings.h"
#include "Vesk/SysAndZabbixLogger.h"

#include "Containers/Container.h"
#include "Containers/MessageQueue.h"
#include "foundation/Files/LossLedger.h"
#include "foundation/Files/QueuedFileWriter.h"
#include "foundation/Thread/Event.h"
#include "foundation/Thread/Thread.h"
#include "zel/Connection.h"
#include "zel/WireRecords.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TS
{
class CGlobalData;
}

namespace TS::Vesk
{
class CDataPortal : public Library::Thread::Thread, public Zabbix::CSysAndZabbixLogger<19>
{
public:
    // Copies the settings and prepares the market descriptor (market id, trade-session date yyyymmdd).
    CDataPortal(CGlobalData* globalData, const CPortalSettings& settings, uint32_t marketId,
                uint32_t tradeSessionDate);
    // Stops the thread, closes the connection and gives every reader slot back.
    ~CDataPortal() override;

    // Opens the connection, sends the handshake and the initial content, starts the thread; true when
    // all of it succeeded (otherwise the connection is closed again).
    bool Connect();
    // Waits until the first cycle after the handshake has completed; false when the kernel's stop event
    // came first, when the thread ended before completing it, or after 10 waits of 60 s.
    bool WaitInitDone();
    // The connection is open, the portal runs and the client library still holds the connection.
    bool IsConnected() const;
    // Stops the thread (waiting for it) and waits until its data-log lines are written, then closes the
    // connection; the reader slots stay held. Neither wait waits for a data log that takes no lines (a
    // pipe nobody reads): what it did not take is named as lost.
    void Stop();
    // Asks the thread to end without waiting for it, and ends a Connect under way on another thread
    // (the client library's connect gives up at once) and every wait on the data log. Any thread may call
    // it; the portal connects no more afterwards.
    void RequestEnd();
    // The pause between cycles in milliseconds.
    void SetSenderSleep(uint32_t ms);
    uint32_t GetSenderSleep() const { return m_senderSleepMs.load(std::memory_order_acquire); }
    // The trading server's address and port of the connection, as "address:port".
    std::string GetDestinationText() const;
    // The connection's error handler: reports the broken connection (Error 13); 0 when the connection
    // belongs to a data portal, 1 otherwise (reported without a portal name).
    static uint32_t OnConnectionError(sErrDesc* error);

    const std::string& GetName() const { return m_name; }
    const std::string& GetDisplayName() const { return m_displayName; }
    const std::string& GetSection() const { return m_section; }
    uint32_t GetPortalKind() const { return m_portalKind; }
    uint32_t GetPortalId() const { return m_portalId; }
    // The client library's connection handle (0 when not connected).
    uint32_t GetConnection() const { return m_connection.load(std::memory_order_acquire); }
    // The portal's reader slot in a container or queue; NoReaderSlot when it holds none.
    uint32_t GetReaderSlot(const CContainer* container) const;
    uint32_t GetReaderSlot(const CMessageQueue* queue) const;

protected:
    // The thread body.
    void Run() override;
    // One cycle over one container: its changes (or all of it when `full`) with the send kind; false only
    // when a send failed (Error 1 reported).
    virtual bool SendContainer(CContainer& container, uint16_t kind, bool full);
    // One cycle over one queue; false only when a send failed (Error 1 reported).
    bool SendQueue(CMessageQueue& queue, uint16_t kind);
    // Takes a reader slot in every container and queue the portal sends (Info 49, Info 50).
    void RegisterAsReader();
    // Gives every slot back.
    void UnregisterAsReader();
    // After the first cycle: the change-tracked containers are read again at once in the next cycle.
    void RearmQueueFedContainers();
    // The step of the thread's initial wait (1000 ms); the first cycle waits at least one step.
    void SetInitialWaitStep(uint32_t ms) { m_initialWaitStepMs = ms; }

    CGlobalData* GetGlobalData() const { return m_globalData; }

private:
    // The handshake on the caller's thread: registration, log headers, protocol code, market
    // descriptor, the two passes around the end mark.
    bool Initialize();
    bool SendProtocolCode();
    bool SendInitialPass(bool beforeEndOfData);
    void WriteLogHeaders();
    // The writer of this portal's data-log lines, made at the first use; none while the data log is not
    // open.
    Library::BinaryFile::CQueuedFileWriter* DataLogWriter();
    // From now on the data log's writer waits for no file (CQueuedFileWriter::StopWaiting); any thread.
    void EndDataLogWaits();
    // The ledger of this portal's lines lost to the transaction log, made at the first loss.
    Library::BinaryFile::CLossLedger& TransLogLedger(const Library::BinaryFile::CFile& transLog);
    // Says (once while it lasts) that a log is no longer at its name.
    void ReportLogGone(const Library::BinaryFile::CFile& log, const char* what);
    // The thread's work after its start: the initial wait, the sender settings, the cycles.
    void RunBody();
    void LoadSenderSettings();
    // The cycles until a stop, a lost connection or a failed send.
    void RunCycles();
    bool RunOneCycle(uint16_t kind);
    // Waits up to `ms` milliseconds or until Stop wakes the thread; true when a stop was requested.
    bool Pause(uint32_t ms);
    // Closes the connection when open (Info 28).
    void Disconnect();
    void ReportUnableToSend(const std::string& what) const;

    CGlobalData* m_globalData;
    std::string m_name;
    uint32_t m_portalId;
    uint32_t m_portalKind;
    uint32_t m_initWaitSeconds;
    Library::Utils::CFilter<std::string> m_classFilter;
    std::vector<std::string> m_containerNames;
    std::vector<std::string> m_queueNames;
    std::string m_displayName;
    std::string m_section;

    std::atomic<bool> m_connected{false};
    // Written by Connect and Stop on the owner's thread, read by the portal metrics' destination text.
    std::atomic<uint32_t> m_connection{0};
    std::map<const CContainer*, uint32_t> m_containerSlots;
    std::map<const CMessageQueue*, uint32_t> m_queueSlots;
    bool m_fullSend = true;
    std::atomic<uint32_t> m_senderSleepMs{0};
    std::string m_serverAddress;
    uint32_t m_port = 0;
    // Set when the first cycle is done and when the thread ends; m_initDone tells which.
    Library::Thread::Event m_initDoneEvent{false};
    std::atomic<bool> m_initDone{false};
    // Wakes the thread's waits when Stop asks it to end.
    Library::Thread::Event m_wake{false};
    uint32_t m_initialWaitStepMs = 1000;
    sMarketEx* m_marketDescriptor = nullptr;
    // Raised by RequestEnd: ends the client library's connect under way.
    zel_connect_stop* m_connectStop = nullptr;
    // Writes this portal's data-log lines on a thread of its own (DataLogWriter). Stop waits until it has
    // written what it was given; it goes after the portal's thread has stopped.
    std::unique_ptr<Library::BinaryFile::CQueuedFileWriter> m_dataLogWriter;
    // Guards m_dataLogWriter's making and taking and the two flags, against RequestEnd on any thread.
    std::mutex m_dataLogLock;
    // The writer waits for no file (the stop under way, or for good after RequestEnd).
    bool m_dataLogWaitsEnded = false;
    bool m_endRequested = false;
    std::unique_ptr<Library::BinaryFile::CLossLedger> m_transLogLedger;
};
} // namespace TS::Vesk
