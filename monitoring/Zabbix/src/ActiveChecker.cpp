/*
 * Runs one thread that asks a server which metrics it wants, then sends their values when they
 * fall due. Run first repeats the request until a list with at least one check arrives, then
 * ReportLoop refreshes that list, merges it into a schedule and reports the due keys about once a
 * second. Requests and reports both go through Exchange, which opens a new connection for each.
 * The wake-up socket is shared by the pauses, the connect and the receive, so one signal from
 * another thread ends whichever of them the checker is waiting in.
 */
#include "Zabbix/ActiveChecker.h"

#include "Zabbix/AgentLog.h"
#include "Zabbix/ClientConnection.h"
#include "Zabbix/WireText.h"
#include "Zabbix/ZabbixAgent.h"
#include "Zabbix/ZabbixMessage.h"

#include "common/LogText.h"
#include "foundation/Network/WSAImpl.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Thread/ExceptionHandlers.h"
#include "foundation/Thread/Thread.h"
#include "foundation/Utils/DateTime.h"
#include "platform/Clock.h"
#include "platform/Poll.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <exception>

namespace Zabbix
{
namespace
{
constexpr const char* kThreadName = "Zabbix active checker";
// Largest reply of the server accepted (a list of checks, or a report's answer).
constexpr uint64_t kMaxReply = 4 * 1024 * 1024;
// Sets how finely delays are kept: a check is looked at once per pass, so it can be reported about
// a second late, and later still when an exchange holds up the pass.
constexpr unsigned kPassPauseMs = 1000;

// The monotonic clock keeps intervals right when the system time is set; only the time stamp
// inside a report comes from the wall clock.
uint64_t NowMs()
{
    return Platform::MonotonicNanoseconds() / 1000000u;
}

void LogDiagnostic(const ReplyDiagnostic& diagnostic)
{
    if (diagnostic.hasParameter)
        AgentLog(diagnostic.level, diagnostic.code, common::EscapeForLog(diagnostic.parameter));
    else
        AgentLog(diagnostic.level, diagnostic.code);
}
} // namespace

struct CZabbixActiveChecker::Implementation : Library::Thread::Thread
{
    Implementation(const std::string& host, const std::string& address, int32_t port, uint32_t timeout,
                   uint32_t refresh)
        : hostName(host), serverAddress(address), serverPort(static_cast<uint16_t>(port)),
          receiveTimeout(timeout), refreshPeriod(refresh), requestText(BuildActiveChecksRequest(host)),
          request(requestText)
    {
    }
    // The thread uses the members below, and these are destroyed before the base class destructor
    // runs, so it has to be joined here. The signal cuts short a wait that would otherwise delay
    // the join.
    ~Implementation() override
    {
        StopAndJoin([this] { wake.Signal(); });
    }

    void Run() override;
    bool RequestActiveChecks(std::vector<ActiveCheck>& list);
    std::vector<ActiveCheck> GetActiveChecksBlocking();
    std::vector<ActiveCheck> GetActiveChecksPeriodic();
    void ReportLoop(const std::vector<ActiveCheck>& first);
    void Report(const std::vector<std::string>& keys);
    // Pauses `ms` milliseconds; true when a stop came first.
    bool Pause(unsigned ms);
    bool Stopping() const { return IsStopRequested() || wake.IsSignalled(); }
    // One exchange: connect, send the message, receive the answer. False (logged) when it failed.
    bool Exchange(const CZabbixMessage& message, const char* sendError, const char* what,
                  Library::Buffer& answer);

    const std::string hostName;
    const std::string serverAddress;
    const uint16_t serverPort;
    const uint32_t receiveTimeout;
    const uint32_t refreshPeriod;
    // Must stay declared before the message built from it, because members are initialised in the
    // order of their declaration.
    const std::string requestText;
    const CZabbixMessage request;
    // Meaningful only once periodicRequested is set; the flag makes the first periodic call send a
    // request whatever the clock shows.
    uint64_t lastPeriodicRequest = 0;
    bool periodicRequested = false;
    Library::Network::DummySignalSocket wake;
};

bool CZabbixActiveChecker::Implementation::Pause(unsigned ms)
{
    Platform::PollEntry entry{wake.Handle(), Platform::PollReadable, 0};
    const uint64_t until = NowMs() + ms;
    while (!Stopping())
    {
        const uint64_t now = NowMs();
        if (now >= until)
            return false;
        // A poll may return before its time is up, so the loop checks the stop and the clock again
        // and waits only for the remainder. The longest refresh period the settings allow, 86400
        // s, gives 86400000 ms, which fits an int.
        Platform::Poll(&entry, 1, static_cast<int>(until - now));
    }
    return true;
}

bool CZabbixActiveChecker::Implementation::Exchange(const CZabbixMessage& message, const char* sendError,
                                                    const char* what, Library::Buffer& answer)
{
    CClientConnection connection(serverAddress, serverPort, receiveTimeout, &wake);
    if (!connection.IsValid())
    {
        // A stop also leaves the connection invalid, and that is not worth an error in the log.
        if (!Stopping())
            AgentLog(SyslogLevel::Error, Syslog::Error::ZbxUnableConnect, serverAddress, serverPort);
        return false;
    }
    // Comparing with a std::string compares the characters; two plain pointers would compare
    // addresses.
    if (what == std::string("active checks"))
        AgentLog(SyslogLevel::Info, Syslog::Info::ZbxActiveCheckerSendRequest, requestText);
    if (!connection.SendAll(message.GetBuffer()))
    {
        LogAgentError(sendError);
        return false;
    }
    ReceiveOptions options;
    options.maxPayload = kMaxReply;
    options.stop = &wake;
    answer = CZabbixMessage::Receive(connection, receiveTimeout, options);
    connection.Close();
    // How the receive ended is not asked: bytes that arrived before a time-out still count as an
    // answer, while an oversized reply yields no bytes and so fails here.
    if (answer.Empty())
    {
        AgentLog(SyslogLevel::Info, Syslog::Info::ZbxActiveCheckerUnableRecv, what);
        return false;
    }
    return true;
}

bool CZabbixActiveChecker::Implementation::RequestActiveChecks(std::vector<ActiveCheck>& list)
{
    list.clear();
    AgentLog(SyslogLevel::Info, Syslog::Info::ZbxActiveCheckerConnecting, serverAddress, serverPort);
    Library::Buffer answer;
    if (!Exchange(request, "Unable to send request to socket.", "active checks", answer))
        return false;
    // The reply's text: the frame's length bytes hold zero bytes, which would end the logged text.
    const std::string text = CZabbixMessage(answer).GetText();
    AgentLog(SyslogLevel::Info, Syslog::Info::ZbxActiveChecksRow, common::EscapeForLog(text));
    const ActiveChecksReply reply = ParseActiveChecksResponse(text);
    for (const ReplyDiagnostic& diagnostic : reply.diagnostics)
        LogDiagnostic(diagnostic);
    list = reply.checks;
    // A reply without checks counts as failure, which keeps the blocking caller asking; the
    // periodic caller ignores the result and looks at the list itself.
    if (list.empty())
        return false;
    AgentLog(SyslogLevel::Info, Syslog::Info::ZbxActiveChecksList);
    for (std::size_t i = 0; i < list.size(); ++i)
        AgentLog(SyslogLevel::Info, Syslog::Info::ZbxActiveChecksListElem, static_cast<uint32_t>(i + 1),
                 common::EscapeForLog(list[i].key), list[i].delay);
    return true;
}

// Comes back empty only when a stop was requested; every failed request is followed by a pause of
// one refresh period.
std::vector<ActiveCheck> CZabbixActiveChecker::Implementation::GetActiveChecksBlocking()
{
    std::vector<ActiveCheck> list;
    while (!Stopping())
    {
        if (RequestActiveChecks(list))
            return list;
        if (Pause(refreshPeriod * 1000u))
            break;
    }
    return {};
}

// An empty result means either that the period has not passed or that the request brought no
// checks; the caller keeps its schedule in both cases.
std::vector<ActiveCheck> CZabbixActiveChecker::Implementation::GetActiveChecksPeriodic()
{
    if (periodicRequested && NowMs() - lastPeriodicRequest < static_cast<uint64_t>(refreshPeriod) * 1000u)
        return {};
    std::vector<ActiveCheck> list;
    RequestActiveChecks(list);
    // Taken after the exchange and also when it failed, so a slow or unreachable server is left
    // alone for a full period: with 120 s, the next request goes out 120000 ms after this one
    // ended.
    lastPeriodicRequest = NowMs();
    periodicRequested = true;
    return list;
}

void CZabbixActiveChecker::Implementation::Report(const std::vector<std::string>& keys)
{
    // The registry files keys in the program's code page; the report names each item by the key the
    // server sent, and only the values are converted to UTF-8.
    std::vector<std::string> internalKeys;
    // The three vectors stay parallel to the keys: the same index names the server's key, its
    // internal form and its value.
    internalKeys.reserve(keys.size());
    for (const std::string& key : keys)
        internalKeys.push_back(KeyFromWire(key));
    std::vector<std::string> values;
    CZabbixAgent::GetValues(internalKeys, values);
    std::vector<std::string> wireValues;
    wireValues.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        wireValues.push_back(ValueToWire(internalKeys[i], values[i]));
    const std::string report =
        BuildAgentDataReport(keys, wireValues, hostName, Library::Utils::CDateTime::NowUtc().Seconds());
    AgentLog(SyslogLevel::Info, Syslog::Info::ZbxActiveCheckerSendsReport, serverAddress, serverPort);
    Library::Buffer answer;
    if (!Exchange(CZabbixMessage(report), "Unable to write report to socket.", "report response", answer))
        return;
    AgentLog(SyslogLevel::Info, Syslog::Info::ZbxActiveCheckerReported);
    for (std::size_t i = 0; i < keys.size(); ++i)
        AgentLog(SyslogLevel::Info, Syslog::Info::ZbxActiveCheckerReportElem, static_cast<uint32_t>(i + 1),
                 common::EscapeForLog(internalKeys[i]), common::EscapeForLog(values[i]));
    AgentLog(SyslogLevel::Info, Syslog::Info::ZbxServerResponsed,
             common::EscapeForLog(CZabbixMessage(answer).GetText()));
}

void CZabbixActiveChecker::Implementation::ReportLoop(const std::vector<ActiveCheck>& first)
{
    std::vector<ScheduledCheck> schedule = Reschedule({}, first, NowMs());
    while (!Stopping())
    {
        const std::vector<ActiveCheck> list = GetActiveChecksPeriodic();
        if (!list.empty())
        {
            AgentLog(SyslogLevel::Info, Syslog::Info::ZbxActiveCheckListRecv,
                     static_cast<uint32_t>(list.size()));
            schedule = Reschedule(schedule, list, NowMs());
        }
        // Pausing between the refresh and the search for due checks keeps the loop from spinning,
        // and a stop during the pause leaves before another report is begun.
        if (Pause(kPassPauseMs))
            return;
        // The keys are marked as reported before the sending, so after a failed exchange they wait
        // for their next full delay.
        const std::vector<std::string> due = TakeDue(schedule, NowMs());
        if (!due.empty())
            Report(due);
    }
}

void CZabbixActiveChecker::Implementation::Run()
{
    Library::SEH::InstallExceptionHandlers();
    Platform::SetCurrentThreadName(kThreadName);
    AgentLog(SyslogLevel::Info, Syslog::Info::InfoThreadStarted, kThreadName);
    try
    {
        const std::vector<ActiveCheck> list = GetActiveChecksBlocking();
        // An empty list here means a stop, so the thread goes straight to its end.
        if (!list.empty())
        {
            AgentLog(SyslogLevel::Info, Syslog::Info::ZbxActiveCheckListRecv,
                     static_cast<uint32_t>(list.size()));
            ReportLoop(list);
        }
    }
    catch (const std::exception& error)
    {
        // An exception ends the checker's work: it is logged and the thread finishes without
        // trying again.
        AgentLog(SyslogLevel::Error, Syslog::Error::GeneralExceptionCaught,
                 "Zabbix::CZabbixActiveChecker::Implementation::run", std::string(error.what()));
    }
    AgentLog(SyslogLevel::Info, Syslog::Info::InfoThreadStopped, kThreadName);
}

// A key already scheduled keeps its last report time. If each refresh reset it, a check with a
// delay of 300 s under a refresh period of 120 s would never fall due. A new key starts counting
// at `now`, so its first report comes one delay later, and keys absent from the new list are
// dropped.
std::vector<CZabbixActiveChecker::ScheduledCheck>
CZabbixActiveChecker::Reschedule(const std::vector<ScheduledCheck>& schedule,
                                 const std::vector<ActiveCheck>& list, uint64_t now)
{
    std::vector<ScheduledCheck> next;
    next.reserve(list.size());
    for (const ActiveCheck& check : list)
    {
        const auto old =
            std::find_if(schedule.begin(), schedule.end(),
                         [&check](const ScheduledCheck& entry) { return entry.key == check.key; });
        next.push_back(old != schedule.end() ? *old : ScheduledCheck{check.key, check.delay, now});
    }
    return next;
}

std::vector<std::string> CZabbixActiveChecker::TakeDue(std::vector<ScheduledCheck>& schedule, uint64_t now)
{
    std::vector<std::string> due;
    for (ScheduledCheck& entry : schedule)
    {
        const uint64_t interval = static_cast<uint32_t>(static_cast<uint32_t>(entry.delay) * 1000u);
        if (now - entry.lastReport >= interval)
        {
            due.push_back(entry.key);
            // Set to `now` and not advanced by one interval, so missed intervals are not made up:
            // with a delay of 30 s and a last report at 1000 ms, the check is due from 31000 ms,
            // and a pass that comes only at 95000 ms reports it once and counts on from there.
            entry.lastReport = now;
        }
    }
    return due;
}

CZabbixActiveChecker::CZabbixActiveChecker(const std::string& hostName, const std::string& serverAddress,
                                           int32_t serverPort, uint32_t receiveTimeout,
                                           uint32_t refreshPeriod)
    : m_impl(std::make_unique<Implementation>(hostName, serverAddress, serverPort, receiveTimeout,
                                              refreshPeriod))
{
}

// Defined here, where Implementation is a complete type, as the unique_ptr needs to delete it; the
// deletion stops and joins the thread.
CZabbixActiveChecker::~CZabbixActiveChecker() = default;

bool CZabbixActiveChecker::Start()
{
    return m_impl->Start();
}

bool CZabbixActiveChecker::IsRunning() const
{
    return m_impl->IsRunning();
}

// Asks for the stop without waiting for the thread; the join is left to the destructor. The signal
// is needed besides the request because a thread blocked in a poll, connect or receive does not
// look at the flag.
void CZabbixActiveChecker::Interrupt()
{
    m_impl->RequestStop();
    m_impl->wake.Signal();
}
} // namespace Zabbix
