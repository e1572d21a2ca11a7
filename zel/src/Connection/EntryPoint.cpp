// The connection end point: opening, waiting, states and closing of one network-library connection.

#include "Connection/EntryPoint.h"

#include <cstdio>
#include <cstring>

#include "Connection/ConnectStop.h"
#include "Connection/CopyOut.h"
#include "Connection/HostReports.h"
#include "Printout/DataPrintout.h"
#include "Settings/Ini.h"
#include "xw_proto/Marshal.h"
#include "zel/NetworkLink.h"

namespace
{
constexpr const char* STOPPED_TEXT = "Connect stopped";
} // namespace

cEntryPoint::~cEntryPoint() = default;

cTCPEntryPoint::cTCPEntryPoint() = default;

cTCPEntryPoint::~cTCPEntryPoint()
{
    log("destroy");
    if (trans_thread_state_.load() == 1 && transaction_flag_.load() == 1)
    {
        log("stopping transaction thread");
        trans_thread_state_.store(0);
        log("transaction thread stopped");
    }
    close_logs();
}

xw_connection* cTCPEntryPoint::transport_handle()
{
    std::lock_guard lock(entry_lock_);
    return handle_;
}

std::string cTCPEntryPoint::last_error() const
{
    std::lock_guard lock(error_lock_);
    return last_error_;
}

void cTCPEntryPoint::set_last_error(const char* text)
{
    std::lock_guard lock(error_lock_);
    CopyOut(last_error_, sizeof last_error_, text);
}

// Runs on the caller's thread while the network library reports on its own threads and ends the
// wait below through connect_event_. Returns ZEL_OK with an empty error text, or
// ZEL_CONNECT_FAILED or ZEL_CONNECT_STOPPED with the text of the step that ended it; error may be
// null. Each return path sets handle_known_ first, as a thread in wait_handle_known would
// otherwise stay blocked.
uint32_t cTCPEntryPoint::connect(const ConnectTarget* target, size_t targetSize,
                                 const std::string& logDirectory, uint32_t logDepth,
                                 const std::string& logName, char* error)
{
    char text[ZEL_ERROR_BUFFER_SIZE] = {};
    connecting_thread_ = std::this_thread::get_id();
    // The pointers are read only when targetSize covers the whole ConnectTarget; a shorter or null
    // target, or a null member, counts as an empty text.
    const char* info = target != nullptr && targetSize >= sizeof *target && target->info ? target->info : "";
    const char* section =
        target != nullptr && targetSize >= sizeof *target && target->section ? target->section : "";

    // A stop already raised opens nothing, not even the log; one raised later is seen at each step.
    const ConnectStopWatch watch(connect_stop_, this);
    const auto stopped = [&]
    {
        CopyOut(error, ZEL_ERROR_BUFFER_SIZE, STOPPED_TEXT);
        handle_known_.Set();
        return ZEL_CONNECT_STOPPED;
    };
    if (connect_stopped())
        return stopped();

    // The connection log opens first, so that what reading the settings reports reaches it.
    open_logs(info, logDirectory, logDepth, logName);
    if (!pending_warning_.empty())
        log("%s", pending_warning_.c_str());
    NetworkRecords records;
    records.Build(info);
    if (!fill_connection_params(info, section, records.server))
    {
        CopyOut(error, ZEL_ERROR_BUFFER_SIZE, last_error().c_str());
        handle_known_.Set();
        return ZEL_CONNECT_FAILED;
    }
    // Resolving the server's name may have taken a while.
    if (connect_stopped())
    {
        log("%s", STOPPED_TEXT);
        free_connection_params(records.server);
        return stopped();
    }
    // Raised before net_connect, since a closed report may arrive on another thread before that
    // call returns; storing 1 afterwards would overwrite its 0 and keep may_destroy false.
    transport_state_.store(1);
    gateway_state_.store(1);
    const libv::Ini ini(info);
    if (ini.getInt(section, "sendprintout", 0) != 0)
        open_printout(logDirectory, logName);
    log("xw %d gate %d", transport_state_.load(), gateway_state_.load());

    xw_connection* handle =
        net_connect(&records.connection, &records.transport, NetFunction, this, text, sizeof text);
    {
        std::lock_guard lock(entry_lock_);
        handle_ = handle;
    }
    // No transport connection exists that could report it closed.
    if (handle == nullptr)
        transport_state_.store(0);
    handle_known_.Set();

    char paramText[100] = {};
    if (xw_set_connection_param(handle, xw_proto::PARAM_TEXT_CONVERSION, 1, 0, 0, paramText,
                                sizeof paramText) == 0)
        log("ANSI2OEM xw_set_connection_param failed");
    if (paramText[0] != '\0')
        log("ANSI2OEM xw_set_connection_param error %s", paramText);
    if (ini.getInt(section, "tcp_nodelay", 0) == 1)
        DisableNagleAlgorithm(handle);

    // Stands when net_connect gave no handle; text then holds what that call left in it.
    uint32_t result = ZEL_CONNECT_FAILED;
    if (handle != nullptr)
    {
        const int seen = wait_for_connect();
        // Asked before the other outcomes, because stop_connect sets the same event: a wait that
        // ended does not by itself mean that the server answered.
        if (connect_stopped())
        {
            // Whatever the server answered meanwhile: the caller wants no connection any more.
            CopyOut(text, sizeof text, STOPPED_TEXT);
            log("%s", text);
            disconnect();
            log("Disconnect complete.");
            result = ZEL_CONNECT_STOPPED;
        }
        else if (seen == 0)
        {
            CopyOut(text, sizeof text, "Connection Timeout Expired");
            log("%s", text);
            // disconnect waits for the closed report with the same time-out: at 60000 ms a silent
            // server can hold the caller for 60 s in the wait and up to 60 s more here.
            disconnect();
            log("Disconnect complete.");
        }
        else if (connected_.load())
        {
            text[0] = '\0';
            result = ZEL_OK;
        }
        else
        {
            CopyOut(text, sizeof text, last_error().c_str());
        }
    }
    CopyOut(error, ZEL_ERROR_BUFFER_SIZE, text);
    free_connection_params(records.server);
    return result;
}

void cTCPEntryPoint::warn(const std::string& text)
{
    log("%s", text.c_str());
    ReportWarningToHost(text);
}

// 1 only says that the event was set, be it by a success, a failure or a stop; connect tells them
// apart by connect_stopped_ and connected_.
int cTCPEntryPoint::wait_for_connect()
{
    if (!connect_event_.Wait(std::chrono::milliseconds(connect_timeout_ms_)))
    {
        connected_.store(false);
        return 0;
    }
    return 1;
}

// The outcome and the error text are stored before the event is set, so that the woken connect
// finds them complete. A failure leaves transport_state_ as it was: the end point cannot be
// destroyed until disable_connection sets it to 0.
void cTCPEntryPoint::set_connection_state(bool ok)
{
    std::lock_guard lock(entry_lock_);
    connected_.store(ok);
    if (!ok)
    {
        log("Notify the gate: connection error");
        char text[256] = {};
        xw_get_last_error(handle_, text, sizeof text);
        set_last_error(text);
        notify_error(0, "Connection error: %s", text);
    }
    else
    {
        transport_state_.store(1);
    }
    connect_event_.Set();
}

// With handle_ null, later sends answer ZEL_NO_TRANSPORT and a later disconnect returns ZEL_OK
// without waiting. The zero transport state is one half of what may_destroy asks for.
void cTCPEntryPoint::disable_connection()
{
    std::lock_guard lock(entry_lock_);
    log("Disable connection");
    transport_state_.store(0);
    handle_ = nullptr;
}

// Without a handle there is nothing to close, so a repeated call returns ZEL_OK at once. When
// xw_disconnect fails, handle_ is kept and the call can be made again.
uint32_t cTCPEntryPoint::disconnect()
{
    {
        // Held only in this block: disable_connection takes the same lock on a transport thread
        // and could not get it while this thread waited for the report.
        std::lock_guard lock(entry_lock_);
        if (handle_ == nullptr)
            return ZEL_OK;
        char text[1024] = {};
        if (xw_disconnect(handle_, 0, text, sizeof text) == 0)
        {
            notify_error(0, "%s", text);
            return ZEL_NETWORK_FAILED;
        }
    }
    // Bounded, so that a transport that never reports the connection closed does not hold the caller
    // for ever; the end point then waits for that report before it is destroyed.
    if (!closed_event_.Wait(std::chrono::milliseconds(connect_timeout_ms_)))
        log("no closed report within %llu ms", static_cast<unsigned long long>(connect_timeout_ms_));
    std::lock_guard lock(entry_lock_);
    handle_ = nullptr;
    return ZEL_OK;
}

// connect raises both states before the server has answered, so this can be true while its wait is
// still running; connected_ holds the reported outcome.
bool cTCPEntryPoint::is_connected()
{
    std::lock_guard lock(entry_lock_);
    return transport_state_.load() == 1 && gateway_state_.load() == 1;
}

bool cTCPEntryPoint::getSourceIp(char* address, uint32_t size, int* port)
{
    std::lock_guard lock(entry_lock_);
    char text[2048] = {};
    int32_t p = 0;
    const bool ok =
        xw_get_local_address(handle_, address, static_cast<int32_t>(size), &p, text, sizeof text) != 0;
    // On failure *port keeps its old value, and the library's error text is dropped.
    if (ok && port != nullptr)
        *port = p;
    return ok;
}

bool cTCPEntryPoint::getDestinationIp(char* address, uint32_t size, int* port)
{
    std::lock_guard lock(entry_lock_);
    char text[2048] = {};
    int32_t p = 0;
    const bool ok =
        xw_get_remote_address(handle_, address, static_cast<int32_t>(size), &p, text, sizeof text) != 0;
    if (ok && port != nullptr)
        *port = p;
    return ok;
}

// Both states start at 0, so a new end point passes this test until connect raises them.
// CheckDestroy asks it with PointDestroyMutex held.
bool cTCPEntryPoint::may_destroy()
{
    log("(d) xw %d gate %d", transport_state_.load(), gateway_state_.load());
    return transport_state_.load() == 0 && gateway_state_.load() == 0;
}

// The connecting thread must not wait: it sets handle_known_ itself after net_connect returns, so
// an event delivered on it inside that call would block for ever. Other threads go on once the
// handle, possibly null, is stored or connect has given up.
void cTCPEntryPoint::wait_handle_known()
{
    if (std::this_thread::get_id() != connecting_thread_.load())
        handle_known_.Wait();
}
