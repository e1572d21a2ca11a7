// Sending on a connection: the sends, the held flush, and how a failed send reaches the caller.

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "Connection/EntryPoint.h"
#include "Printout/DataPrintout.h"

uint32_t cTCPEntryPoint::sendmsg(uint16_t id, const void* record, bool flush)
{
    std::lock_guard lock(entry_lock_);
    return send_held(id, record, flush);
}

void cTCPEntryPoint::print_send(uint16_t id, const void* record)
{
    DataPrintout(printout_.get(), "Send msg", id, record);
}

uint32_t cTCPEntryPoint::report_send_failure(char* text, size_t size)
{
    sErrDesc report{};
    report.connection_id = connection_id_.load();
    report.code = 0;
    text[size - 1] = '\0';
    std::memcpy(report.text, text, strnlen(text, std::min(sizeof report.text, size) - 1));
    cb_error_handler(&report);
    return ZEL_NETWORK_FAILED;
}

void cTCPEntryPoint::hold_flush()
{
    std::lock_guard lock(entry_lock_);
    const uintptr_t self = Platform::RecursiveLock::ThisThread();
    // One thread holds at a time; another thread's hold changes nothing and its sends keep their flush.
    if (flush_holds_ != 0 && flush_holder_ != self)
        return;
    if (flush_holds_++ == 0)
    {
        flush_holder_ = self;
        flush_owed_ = false;
        // Without the network library's hold the sends go one by one, as they would without the flush's.
        if (handle_ != nullptr && xw_hold_sends(handle_, nullptr, 0) == 1)
            sends_held_ = handle_;
    }
}

void cTCPEntryPoint::release_flush()
{
    std::lock_guard lock(entry_lock_);
    if (flush_holds_ == 0 || flush_holder_ != Platform::RecursiveLock::ThisThread() || --flush_holds_ != 0)
        return;
    flush_holder_ = 0;
    if (sends_held_ != nullptr)
    {
        xw_connection* const held = std::exchange(sends_held_, nullptr);
        // The held frames go before the flush; those the transport refused are reported as a failed send.
        char text[1024];
        text[0] = '\0';
        if (xw_release_sends(held, text, sizeof text) == 0)
        {
            flush_owed_ = false;
            report_send_failure(text, sizeof text);
            return;
        }
    }
    if (!flush_owed_ || handle_ == nullptr)
        return;
    flush_owed_ = false;
    char text[1024] = {};
    if (xw_set_connection_param(handle_, XW_TCP_PARAM_FLUSH, 1, 0, 0, text, sizeof text) == 0)
        log("flush of the held sends failed: %s", text);
}

uint32_t cTCPEntryPoint::sendmagic(uint16_t id)
{
    return sendmsg(id, nullptr, true);
}
