// The data portal's connection, handshake, thread and error handler (the cycles are in
// DataPortalCycles.cpp).

#include "Vesk/DataPortal.h"

#include "Vesk/DataPortalLog.h"

#include "Containers/GlobalData.h"
#include "Containers/KernelSettings.h"
#include "NameTables/PortalSections.h"
#include "common/LogText.h"
#include "foundation/Files/BinaryFile.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/IniFile/SettingReads.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/RepeatedFailures.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Thread/ReportAssertion.h"
#include "foundation/Utils/Calendar.h"
#include "zel/Connection.h"
#include "zel/RecordApi.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace TS::Vesk
{
namespace
{
constexpr const char* DataKind = "Data";
constexpr const char* StartSettingsBlock = "START SETTINGS";
constexpr uint32_t InitDoneWaitMs = 60000;
constexpr int InitDoneWaits = 10;
constexpr const char* RunMethod = "TS::Vesk::CDataPortal::run";

// Error 36 for what ended the thread body, straight to the diagnostics log.
void ReportRunFailure(const char* what)
{
    auto message = NewSyslogError(Syslog::Error::GeneralExceptionCaught, g_Syslog);
    message = AppendSyslogParam(std::move(message), RunMethod);
    CSyslog::Submit(AppendSyslogParam(std::move(message), what), g_Syslog);
}

void PostInfo(uint32_t code, const std::string& first = {}, const std::string& second = {})
{
    auto message = NewSyslogInfo(code, g_Syslog);
    if (!first.empty())
        message = AppendSyslogParam(std::move(message), first);
    if (!second.empty())
        message = AppendSyslogParam(std::move(message), second);
    CSyslog::Submit(std::move(message), g_Syslog);
}

// The records of one list or one cycle go to the transport without a flush each; they leave together
// when the hold ends (a hold that the library refused changes nothing).
class CFlushHold
{
public:
    explicit CFlushHold(uint32_t connection)
        : m_connection(connection), m_held(zel_hold_flush(connection) == 0)
    {
    }
    ~CFlushHold()
    {
        if (m_held)
            zel_release_flush(m_connection);
    }
    CFlushHold(const CFlushHold&) = delete;
    CFlushHold& operator=(const CFlushHold&) = delete;

private:
    uint32_t m_connection;
    bool m_held;
};

// The data portal of each open connection, for the error handler. The handler runs on the network
// library's threads while the client library holds the connection's own lock, so it must not ask the
// library for the connection's tag (that takes the connection table's lock, which other callers take
// before the connection's: the two would wait on each other).
std::mutex& PortalsLock()
{
    static std::mutex lock;
    return lock;
}

std::map<uint32_t, const CDataPortal*>& PortalsByConnection()
{
    static std::map<uint32_t, const CDataPortal*> portals;
    return portals;
}

// The client library's warnings about a connection's settings, in the diagnostics log: the operator
// reads them there whether or not the connection keeps a log of its own.
void ReportClientLibraryWarning(const char* text)
{
    if (text == nullptr)
        return;
    // The library names the values already escaped; a line of its own is kept one line all the same.
    const std::string line = common::HasControlBytes(text) ? common::EscapeForLog(text) : std::string(text);
    CSyslog::Submit(AppendSyslogParam(NewSyslogWarning(Syslog::Warning::WarningFreeText, g_Syslog), line),
                    g_Syslog);
}

// Error 13 for a broken connection.
SyslogDataPtr BrokenConnectionMessage(const std::string& portal, const sErrDesc& error)
{
    const std::string text(error.text, strnlen(error.text, sizeof error.text));
    auto message = NewSyslogError(Syslog::Error::ConnCorruptedForPortal, g_Syslog);
    message = AppendSyslogParam(std::move(message), DataKind);
    message = AppendSyslogParam(std::move(message), portal);
    message = AppendSyslogParam(std::move(message), error.code);
    // The library's text carries the transport's and the server's words: escaped, it stays one line.
    return AppendSyslogParam(std::move(message), common::EscapeForLog(text));
}
} // namespace

CDataPortal::CDataPortal(CGlobalData* globalData, const CPortalSettings& settings, uint32_t marketId,
                         uint32_t tradeSessionDate)
    : m_globalData(globalData), m_name(settings.name), m_portalId(settings.portalId),
      m_portalKind(settings.portalKind), m_initWaitSeconds(settings.initWaitSeconds),
      m_classFilter(settings.classFilter), m_containerNames(settings.containerNames),
      m_queueNames(settings.queueNames), m_displayName(settings.displayName),
      m_section(MakePortalConnectSection(settings.name)), m_connectStop(zel_new_connect_stop())
{
    m_marketDescriptor = new_sMarketEx();
    zero_sMarketEx(m_marketDescriptor);
    set_sMarketEx_id(m_marketDescriptor, static_cast<int32_t>(marketId));
    set_sMarketEx_trade_session_date(m_marketDescriptor, static_cast<int32_t>(tradeSessionDate));
    LogInfoFormatted(Syslog::Info::InfoFreeText,
                     "Market descriptor has been created [Portal=%s][MarketID=%d][MarketTradeSessionDate=%u]",
                     m_name.c_str(), static_cast<int>(marketId), tradeSessionDate);
}

CDataPortal::~CDataPortal()
{
    // The thread ends first: a slot given back while a cycle still uses it could be taken by another
    // portal, and two threads would share the slot's wire records.
    Stop();
    UnregisterAsReader();
    m_containerSlots.clear();
    m_queueSlots.clear();
    delete_sMarketEx(m_marketDescriptor);
    zel_delete_connect_stop(m_connectStop);
}

void CDataPortal::RequestEnd()
{
    RequestStop();
    {
        const std::lock_guard<std::mutex> guard(m_dataLogLock);
        m_endRequested = true;
    }
    EndDataLogWaits();
    // A connect under way on the owner's thread ends too, whatever the library is doing.
    zel_raise_connect_stop(m_connectStop);
}

bool CDataPortal::Connect()
{
    m_initDoneEvent.Reset();
    m_initDone = false;
    if (m_connected)
        Disconnect();

    // zel and the settings reader get the full path, so nothing depends on the current directory.
    const std::string settingsPath = Library::FileUtils::GetFullPath(m_globalData->GetSettingsPath());
    // A setting that fails at every try is written once, then counted (RepeatedFailures).
    const std::string step = std::string(DataKind) + " Portal '" + m_displayName + "'";
    {
        const Library::Ini::CIniFile ini(settingsPath);
        m_serverAddress = Library::Ini::ReadText(ini, m_section, KernelSettings::PortalKeys::ServerAddress);
        // A port that is no port reads as none (0): the client library refuses it below, naming the
        // setting, and that failure is the one reported.
        std::string refused;
        m_port = static_cast<uint32_t>(
            Library::Ini::ReadRanged(ini, m_section, KernelSettings::PortalKeys::ServerPort, refused)
                .value_or(0));
    }

    zel_set_warning_handler(&ReportClientLibraryWarning);
    char error[ZEL_ERROR_BUFFER_SIZE] = {};
    uint32_t handle = 0;
    const uint32_t connected = zel_connect_until_stop(m_section.c_str(), settingsPath.c_str(), &handle,
                                                      ZEL_CONNECTION_DATA, error, m_connectStop);
    m_connection.store(handle, std::memory_order_release);
    if (connected == ZEL_CONNECT_STOPPED)
    {
        // The owner ends this portal: no failure to report.
        m_connected = false;
        m_connection = 0;
        return false;
    }
    if (connected != 0)
    {
        error[sizeof error - 1] = '\0';
        m_connected = false;
        m_connection = 0;
        if (!Library::RepeatedFailures::IsNew(step, error))
            return false;
        auto message = NewSyslogError(Syslog::Error::UnableCreatePortalConn, g_Syslog);
        message = AppendSyslogParam(std::move(message), DataKind);
        message = AppendSyslogParam(std::move(message), m_displayName);
        Log(AppendSyslogParam(std::move(message), common::EscapeForLog(error)));
        return false;
    }
    Library::RepeatedFailures::Succeeded(step);
    m_connected = true;
    {
        const std::lock_guard<std::mutex> guard(PortalsLock());
        PortalsByConnection()[m_connection] = this;
    }
    LogPortalConnectionPoints(m_connection, DataKind, m_displayName);

    if (set_error_handler_callback(m_connection, &CDataPortal::OnConnectionError) != 0 ||
        set_transaction_tag(m_connection, this) != 0)
    {
        auto message = NewSyslogError(Syslog::Error::UnableSetCallbacks, g_Syslog);
        message = AppendSyslogParam(std::move(message), DataKind);
        Log(AppendSyslogParam(std::move(message), m_displayName));
        Disconnect();
        return false;
    }
    if (!Initialize())
    {
        Disconnect();
        return false;
    }
    m_wake.Reset();
    m_connected = Start();
    if (!m_connected)
        Disconnect();
    return m_connected;
}

void CDataPortal::Disconnect()
{
    if (m_connected.exchange(false))
    {
        {
            // From here on the error handler finds no portal for the connection.
            const std::lock_guard<std::mutex> guard(PortalsLock());
            const auto found = PortalsByConnection().find(m_connection);
            if (found != PortalsByConnection().end() && found->second == this)
                PortalsByConnection().erase(found);
        }
        zel_disconnect(m_connection);
        PostInfo(Syslog::Info::DataPortalDisconnected, m_displayName);
    }
}

bool CDataPortal::Initialize()
{
    RegisterAsReader();
    m_fullSend = true;
    PostInfo(Syslog::Info::InitPortal, DataKind, m_displayName);
    WriteLogHeaders();
    if (!SendProtocolCode())
        return false;
    if (m_marketDescriptor != nullptr && send_marketEx(m_connection, m_marketDescriptor) != 0)
    {
        Log(AppendSyslogParam(NewSyslogError(Syslog::Error::ErrorFreeText, g_Syslog),
                              "Unable to connect to Vesk server. Unable to send market descriptor"));
        return false;
    }
    if (!SendInitialPass(true))
        return false;
    if (send_EALL_MAGIC(m_connection) != 0)
    {
        auto message = NewSyslogError(Syslog::Error::UnableSendEALL, g_Syslog);
        message = AppendSyslogParam(std::move(message), DataKind);
        Log(AppendSyslogParam(std::move(message), m_displayName));
        return false;
    }
    return SendInitialPass(false);
}

void CDataPortal::WriteLogHeaders()
{
    // One line, the same in both logs: the data log and then the transaction log.
    std::string header = MakeDataLogHeader(Library::Utils::CDateTime::Now(), m_section);
    if (Library::BinaryFile::CQueuedFileWriter* writer = DataLogWriter())
    {
        ReportLogGone(*m_globalData->GetDataLog(), "data log");
        Library::BinaryFile::CWriteBlock line;
        AppendDataLogText(line, header);
        writer->Write(line);
        writer->Flush();
    }
    Library::BinaryFile::CFile* transLog = m_globalData->GetTransLog();
    if (transLog != nullptr && transLog->IsOpen())
    {
        ReportLogGone(*transLog, "transaction log");
        const Library::BinaryFile::CFile::LinesWritten written =
            transLog->WriteLines(header.data(), header.size());
        if (written.error != 0)
            TransLogLedger(*transLog).Lost(std::string_view(header).substr(written.bytes), written.error);
        else if (m_transLogLedger)
            m_transLogLedger->Written();
    }
}

Library::BinaryFile::CLossLedger& CDataPortal::TransLogLedger(const Library::BinaryFile::CFile& transLog)
{
    if (!m_transLogLedger)
        m_transLogLedger = std::make_unique<Library::BinaryFile::CLossLedger>(transLog.Name());
    return *m_transLogLedger;
}

void CDataPortal::ReportLogGone(const Library::BinaryFile::CFile& log, const char* what)
{
    // Each connection's header is where a log that was taken away is noticed: its lines go on into a
    // file no one can open, until the gateway starts again.
    const std::string step = std::string("Data Portal '") + m_displayName + "' " + what;
    if (log.IsAtItsName())
    {
        Library::RepeatedFailures::Succeeded(step);
        return;
    }
    const std::string text =
        "The " + std::string(what) + " " + log.Name() +
        " is no longer at its name (it or its folder was removed or renamed): its lines go "
        "on into a file that no one can open, until the gateway starts again";
    if (Library::RepeatedFailures::IsNew(step, text))
        g_Syslog.ReportWithFallback(text);
}

Library::BinaryFile::CQueuedFileWriter* CDataPortal::DataLogWriter()
{
    Library::BinaryFile::CFile* dataLog = m_globalData->GetDataLog();
    if (dataLog == nullptr || !dataLog->IsOpen())
        return nullptr;
    const std::lock_guard<std::mutex> guard(m_dataLogLock);
    if (!m_dataLogWriter)
    {
        // The entries of the lines are turned into lines on the writer's thread.
        constexpr std::size_t QueuedBytes = 1024 * 1024;
        m_dataLogWriter = std::make_unique<Library::BinaryFile::CQueuedFileWriter>(*dataLog, QueuedBytes,
                                                                                   &WriteDataLogEntries);
        if (m_dataLogWaitsEnded)
            m_dataLogWriter->StopWaiting();
    }
    return m_dataLogWriter.get();
}

void CDataPortal::EndDataLogWaits()
{
    const std::lock_guard<std::mutex> guard(m_dataLogLock);
    m_dataLogWaitsEnded = true;
    if (m_dataLogWriter)
        m_dataLogWriter->StopWaiting();
}

bool CDataPortal::SendProtocolCode()
{
    const bool main = m_portalKind == CPortalSettings::MainPortal;
    if ((main ? send_NP_PROTOCOL(m_connection) : send_AP_PROTOCOL(m_connection)) == 0)
        return true;
    auto message = NewSyslogError(Syslog::Error::UnableSendProtocolTypeMagic, g_Syslog);
    message = AppendSyslogParam(std::move(message), DataKind);
    message = AppendSyslogParam(std::move(message), m_displayName);
    Log(AppendSyslogParam(std::move(message), main ? "NP_PROTOCOL" : "AP_PROTOCOL"));
    return false;
}

bool CDataPortal::SendInitialPass(bool beforeEndOfData)
{
    const bool slave = m_portalKind == CPortalSettings::SlavePortal;
    for (const CGlobalData::InitialSendEntry& entry : m_globalData->GetInitialSendList())
    {
        if (entry.beforeEndOfData != beforeEndOfData)
            continue;
        uint16_t kind = 0;
        if (slave)
            kind = (entry.kindMask & 4) != 0 ? 4 : (!beforeEndOfData && (entry.kindMask & 8) != 0 ? 8 : 0);
        else if (beforeEndOfData)
            kind = 1;
        else
            kind = (entry.kindMask & 1) != 0 ? 1 : ((entry.kindMask & 2) != 0 ? 2 : 0);
        if (kind == 0)
            continue;

        CContainer* container = m_globalData->FindContainer(entry.container);
        if (container == nullptr)
        {
            Library::Thread::ReportAssertion("Unable to find container", "DataPortal", __LINE__);
            return false;
        }
        const uint32_t slot = GetReaderSlot(container);
        if (beforeEndOfData && slot != NoReaderSlot)
        {
            const Library::Thread::Lock guard(*m_globalData);
            container->MarkAllKnown(slot);
        }
        bool sent = false;
        {
            const CFlushHold hold(GetConnection());
            sent = SendContainer(*container, kind, true);
        }
        // A service stop ends the send between records; it is no failure of the container.
        if (!sent && m_globalData->IsStopRaised())
            return false;
        if (!sent)
        {
            auto message = NewSyslogError(Syslog::Error::UnableInitContainerEALL, g_Syslog);
            message = AppendSyslogParam(std::move(message), m_displayName);
            message = AppendSyslogParam(std::move(message), entry.container);
            Log(AppendSyslogParam(std::move(message), beforeEndOfData ? "before" : "after"));
            return false;
        }
    }
    return true;
}

void CDataPortal::LoadSenderSettings()
{
    const std::string settingsPath = Library::FileUtils::GetFullPath(m_globalData->GetSettingsPath());
    Library::Ini::CIniFile ini(settingsPath);
    if (!ini.WaitForAccess(false))
    {
        auto message = NewSyslogWarning(Syslog::Warning::UnableReadingConfigFile, g_Syslog);
        message = AppendSyslogParam(std::move(message), StartSettingsBlock);
        CSyslog::Submit(AppendSyslogParam(std::move(message), settingsPath), g_Syslog);
    }
    m_senderSleepMs.exchange(static_cast<uint32_t>(Library::Ini::ReadRangedOrDefault(
                                 ini, m_section, KernelSettings::PortalKeys::SenderSleep)),
                             std::memory_order_acq_rel);
    auto message = NewSyslogInfo(Syslog::Info::SenderTmoDataPortalChange, g_Syslog);
    message = AppendSyslogParam(std::move(message), StartSettingsBlock);
    message = AppendSyslogParam(std::move(message), m_section);
    CSyslog::Submit(AppendSyslogParam(std::move(message), GetSenderSleep()), g_Syslog);
}

void CDataPortal::Run()
{
    const std::string threadName = "Data Portal '" + m_displayName + "'";
    Library::Thread::RunFrame(threadName.c_str(), RunMethod,
                              [this]
                              {
                                  try
                                  {
                                      RunBody();
                                  }
                                  catch (const std::exception& e)
                                  {
                                      ReportRunFailure(e.what());
                                  }
                                  catch (...)
                                  {
                                      ReportRunFailure("unknown exception");
                                  }
                                  // Whoever waits for the first cycle wakes up also when the thread
                                  // ended without it; before the thread's end is reported.
                                  m_initDoneEvent.Set();
                              });
}

void CDataPortal::RunBody()
{
    const uint32_t start = Library::Utils::GetTickCount();
    do
    {
        if (IsStopRequested() || !m_connected)
            break;
        if (Pause(m_initialWaitStepMs))
            break;
    } while (!Library::Utils::TicksElapsed(start, m_initWaitSeconds * 1000u));
    LoadSenderSettings();
    RunCycles();
}

void CDataPortal::RunCycles()
{
    const uint16_t kind = m_portalKind == CPortalSettings::SlavePortal ? 8 : 2;
    while (!IsStopRequested() && m_connected)
    {
        if (!RunOneCycle(kind))
            return;
        if (m_fullSend)
        {
            m_fullSend = false;
            RearmQueueFedContainers();
            m_initDone = true;
            m_initDoneEvent.Set();
        }
        if (Pause(GetSenderSleep()))
            return;
    }
}

bool CDataPortal::RunOneCycle(uint16_t kind)
{
    const CFlushHold hold(GetConnection());
    for (const std::string& name : m_globalData->GetPublishedContainerNames())
    {
        if (CContainer* container = m_globalData->FindContainer(name))
        {
            if (!SendContainer(*container, kind, m_fullSend))
                return false;
        }
        else
        {
            // Also a published storage container: the portal reads containers only.
            Library::Thread::ReportAssertion("Unable to find container", "DataPortal", __LINE__);
            auto message = NewSyslogWarning(Syslog::Warning::ContainerIsNotFound, g_Syslog);
            message = AppendSyslogParam(std::move(message), "Container");
            CSyslog::Submit(AppendSyslogParam(std::move(message), name), g_Syslog);
        }
    }
    for (const std::string& name : m_globalData->GetQueueNames())
    {
        if (CMessageQueue* queue = m_globalData->FindQueue(name))
        {
            if (!SendQueue(*queue, kind))
                return false;
        }
        else
        {
            Library::Thread::ReportAssertion("Unable to find queue", "DataPortal", __LINE__);
            auto message = NewSyslogWarning(Syslog::Warning::ContainerIsNotFound, g_Syslog);
            message = AppendSyslogParam(std::move(message), "Queue");
            CSyslog::Submit(AppendSyslogParam(std::move(message), name), g_Syslog);
        }
    }
    return true;
}

bool CDataPortal::Pause(uint32_t ms)
{
    if (ms != 0 && !IsStopRequested())
        m_wake.Wait(ms);
    return IsStopRequested();
}

bool CDataPortal::WaitInitDone()
{
    if (m_initDone)
        return true;
    std::vector<Library::Thread::Event*> events;
    if (Library::Thread::Event* stop = m_globalData->GetStopEvent())
        events.push_back(stop);
    events.push_back(&m_initDoneEvent);
    Library::Thread::EventsWaiter waiter(events);
    for (int attempt = 0; attempt < InitDoneWaits; ++attempt)
    {
        const int signalled = waiter.WaitAny(InitDoneWaitMs);
        if (signalled == 0)
            continue;
        // The event is set also when the thread ended before completing its first cycle.
        return signalled > 0 && events[static_cast<std::size_t>(signalled - 1)] == &m_initDoneEvent &&
               m_initDone;
    }
    return false;
}

bool CDataPortal::IsConnected() const
{
    return m_connected && is_connected(m_connection) == 0;
}

void CDataPortal::Stop()
{
    if (IsRunning())
    {
        RequestStop();
        PostInfo(Syslog::Info::WaitingDataPortalStopping);
    }
    // The thread and the flush below wait for the data log only while it takes the lines: a file that
    // makes its writes wait (a pipe nobody reads) loses them, named, instead of holding the stop.
    EndDataLogWaits();
    StopAndJoin([this] { m_wake.Set(); });
    // A stopped portal's lines are all in the data log, or named as lost when the writer closes.
    std::unique_ptr<Library::BinaryFile::CQueuedFileWriter> writer;
    {
        const std::lock_guard<std::mutex> guard(m_dataLogLock);
        writer = std::move(m_dataLogWriter);
        // A later Connect makes a writer that waits for the file again.
        m_dataLogWaitsEnded = m_endRequested;
    }
    if (writer)
        writer->Flush();
    writer.reset();
    Disconnect();
    m_connection.store(0, std::memory_order_release);
}

void CDataPortal::SetSenderSleep(uint32_t ms)
{
    m_senderSleepMs.exchange(ms, std::memory_order_acq_rel);
}

std::string CDataPortal::GetDestinationText() const
{
    std::string address;
    uint32_t port = 0;
    GetConnectionDestAddress(m_connection.load(std::memory_order_acquire), address, port);
    return address + ":" + std::to_string(port);
}

uint32_t CDataPortal::OnConnectionError(sErrDesc* error)
{
    if (error == nullptr)
        return 1;
    {
        // Held while reporting: the portal cannot go before the report is made.
        const std::lock_guard<std::mutex> guard(PortalsLock());
        const auto found = PortalsByConnection().find(error->connection_id);
        if (found != PortalsByConnection().end())
        {
            found->second->Log(BrokenConnectionMessage(found->second->m_displayName, *error));
            return 0;
        }
    }
    CSyslog::Submit(BrokenConnectionMessage("", *error), g_Syslog);
    return 1;
}
} // namespace TS::Vesk
