// The caller's callbacks on a connection (error, keep-alive, transaction replies) and its transaction
// tag: set, read, called through the gate, and closed.

#include <cstdarg>
#include <cstdio>

#include "Connection/EntryPoint.h"

// Holds one connection's callbacks and tag in atomics that the setters change under the entry lock
// and the calls read without it. A call first takes a pass through the gate and loads its callback
// only when let in, and the pass lasts until the callback has returned. Once close_callbacks has
// shut the gate, the setters store nothing and the calls answer 0.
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
    // The record lives on this stack, so its address holds only until the handler returns; text
    // too long for the field is cut and still terminated.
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
    // The check and the store share the lock close_callbacks clears under: a tag stored just
    // before is cleared, one that comes after the shut is refused.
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
    // Shut comes before the lock: it waits for callbacks on other threads, and one of them calling
    // a setter needs the entry lock to finish.
    gate_.Shut();
    std::lock_guard lock(entry_lock_);
    nop_callback_.store(nullptr);
    trans_callback_.store(nullptr);
    trans_callback_ex_.store(nullptr);
    error_handler_.store(nullptr);
    transaction_tag_.store(nullptr);
}
