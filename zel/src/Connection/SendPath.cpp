// Sending on a connection, and the caller's callbacks through which failures and keep-alives reach it.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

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
    }
}

void cTCPEntryPoint::release_flush()
{
    std::lock_guard lock(entry_lock_);
    if (flush_holds_ == 0 || flush_holder_ != Platform::RecursiveLock::ThisThread() || --flush_holds_ != 0)
        return;
    flush_holder_ = 0;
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

uint32_t cTCPEntryPoint::cb_error_handler(sErrDesc* error)
{
    const CallbackGate::Pass pass(gate_);
    const ZEL_ERROR_HANDLER handler = pass ? error_handler_.load() : nullptr;
    if (handler == nullptr)
    {
        log("error callback is null!!!");
        return 0;
    }
    return handler(error);
}

void cTCPEntryPoint::notify_error(uint32_t code, const char* format, ...)
{
    sErrDesc report{};
    report.connection_id = connection_id_.load();
    report.code = code;
    va_list args;
    va_start(args, format);
    std::vsnprintf(report.text, sizeof report.text - 1, format, args);
    va_end(args);
    cb_error_handler(&report);
}

uint32_t cTCPEntryPoint::cb_NOP_MAGIC(void* tag)
{
    const CallbackGate::Pass pass(gate_);
    const ZEL_NOP_CALLBACK callback = pass ? nop_callback_.load() : nullptr;
    if (callback == nullptr)
        return 0;
    log("NOP_MAGIC");
    return callback(tag);
}

void cTCPEntryPoint::set_transaction_tag(void* tag)
{
    std::lock_guard lock(entry_lock_);
    if (!gate_.IsShut())
        transaction_tag_.store(tag);
}

void* cTCPEntryPoint::get_transaction_tag()
{
    return transaction_tag_.load();
}

void cTCPEntryPoint::set_NOP_MAGIC_handler(ZEL_NOP_CALLBACK callback)
{
    std::lock_guard lock(entry_lock_);
    if (!gate_.IsShut())
        nop_callback_.store(callback);
}

void cTCPEntryPoint::set_transaction_handler(ZEL_TRANS_CALLBACK callback)
{
    log("set_transaction_handler sUnifiedTransStruct: 0x%p", reinterpret_cast<void*>(callback));
    std::lock_guard lock(entry_lock_);
    if (!gate_.IsShut())
        trans_callback_.store(callback);
}

void cTCPEntryPoint::set_transaction_handler_ex(ZEL_TRANS_CALLBACK_EX callback)
{
    log("set_transaction_handler sUnifiedTransStructEx: 0x%p", reinterpret_cast<void*>(callback));
    std::lock_guard lock(entry_lock_);
    if (!gate_.IsShut())
        trans_callback_ex_.store(callback);
}

void cTCPEntryPoint::set_error_handler(ZEL_ERROR_HANDLER handler)
{
    std::lock_guard lock(entry_lock_);
    if (!gate_.IsShut())
        error_handler_.store(handler);
}

bool cTCPEntryPoint::IsSetUnifiedTransReplyHandler()
{
    return trans_callback_.load() != nullptr;
}

bool cTCPEntryPoint::IsSetUnifiedTransReplyHandlerEx()
{
    return trans_callback_ex_.load() != nullptr;
}

void cTCPEntryPoint::close_callbacks()
{
    gate_.Shut();
    std::lock_guard lock(entry_lock_);
    nop_callback_.store(nullptr);
    trans_callback_.store(nullptr);
    trans_callback_ex_.store(nullptr);
    error_handler_.store(nullptr);
    transaction_tag_.store(nullptr);
}
