#pragma once
// The connection end point that sits in an open slot of the connection table.
//
// cEntryPoint is the abstract end point (its class registry is its own); cTCPEntryPoint, the only kind
// the library makes, holds one network-library connection: it reads the connection's settings, opens the
// connection and waits for it, sends every message (sendmsg), keeps the connection and printout logs and
// collects incoming transactions. The network library reports events to NetFunction on its own threads;
// the end point is therefore destroyed late, only after both the transport and the caller are done with
// it (DeferredDestruction.h).
//
// Lock order: slot lock, then the entry lock, then the log lock; PointDestroyMutex before the entry lock.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Connection/CallbackGate.h"
#include "Connection/ConnectionParams.h"
#include "Connection/SignalEvent.h"
#include "Connection/TransactionAssembly.h"
#include "Log/BaseLogger.h"
#include "Log/ConnectionLog.h"
#include "platform/RecursiveLock.h"
#include "zel/Connection.h"
#include "zel/Transactions.h"

#pragma GCC visibility push(hidden)

struct xw_connection;
struct ZELF_TRANS_HEADER_EX;
struct ZELF_GPB_TRANS_HEADER_EX;
struct ZELF_TRANS_HEADER_EX2;
struct ZELF_PERMS_TAG_LIST;
struct ZELF_VBUFFER;

// Parameter kinds of one class of a connection, in the order they were added.
inline constexpr int ZEL_CLASS_PARAM_KINDS = 128;

// `length` present values of one list of a current-values packing, from slot `from` on.
struct _pack_run
{
    uint8_t from;
    uint8_t length;
};
// 16 bytes of a current-values packing's copy: from byte `from` of the record to byte `to` of the packing.
struct _pack_piece
{
    uint16_t from;
    uint16_t to;
};
// How a class packs the presence mask it packed last: the runs of its integer values, then those of its
// doubles, in slot order, and the same runs as 16-byte pieces for a packing with room behind its lists.
// Made and read by the current-values packing under the entry lock; it holds for that mask under the
// class's count it was made with (a further kind makes it stale, a new description comes with a block of
// its own).
struct _pack_plan
{
    uint64_t lo = 0; // the mask's two little-endian words
    uint64_t hi = 0;
    int32_t count = -1; // the class's count it was made under; -1 until one is made
    int16_t mask_count = 0;
    int16_t longs = 0;
    int16_t doubles = 0;
    uint8_t long_runs = 0; // run[0, long_runs): integers; run[long_runs, runs): doubles
    uint8_t runs = 0;
    // piece[0, pieces) in run order, at most one per value; none when a piece would read past the record
    // (a lone double in the last slot), and the runs serve instead.
    uint8_t pieces = 0;
    bool pieced = false;
    _pack_run run[ZEL_CLASS_PARAM_KINDS];
    _pack_piece piece[ZEL_CLASS_PARAM_KINDS];
};

struct _class_desc
{
    int32_t kinds[ZEL_CLASS_PARAM_KINDS];
    uint16_t count;
    // Bit i (byte i / 8, bit i % 8) set when kind i of the first `count` is not 0 (an integer value).
    uint8_t integers[ZEL_CLASS_PARAM_KINDS / 8];
    _pack_plan plan;
    _class_desc();
};
// One parameter kind, -1 until set.
struct _params_desc
{
    int32_t kind;
    _params_desc() : kind(-1) {}
};

// The CRC-32 register of a class code: all ones to start, the reflected IEEE 802.3 step per byte, no
// final inversion (the bitwise complement of the standard CRC-32).
void InitCsm(uint32_t& reg);
void CalcCsm(uint32_t& reg, const void* bytes, size_t length);
uint32_t ClassKey(const char* code);

namespace libv
{
inline namespace zel_internal
{
class Ini;
} // namespace zel_internal
} // namespace libv

// What connect needs to find the connection's own settings: the settings file and its section.
struct ConnectTarget
{
    const char* info;
    const char* section;
};

class cEntryPoint
{
public:
    virtual ~cEntryPoint();
    virtual int reserved_op1() = 0;
    virtual int reserved_op2() = 0;
    // Reads the settings, opens the connection and waits for it; 0 connected, 1 failed (text in error).
    virtual uint32_t connect(const ConnectTarget* target, size_t targetSize, const std::string& logDirectory,
                             uint32_t logDepth, const std::string& logName, char* error) = 0;
    // Starts the network disconnect and waits for the closed report; 0, or 3 when the start failed.
    virtual uint32_t disconnect() = 0;
    virtual int lock_entry() = 0;
    virtual int unlock_entry() = 0;
    virtual bool isLogEnabled() = 0;
    // One entry of the connection log; 1, 0 for a null format.
    virtual int log(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual int log_hex(const char* before, const char* after, const void* bytes, uint32_t length) = 0;
    virtual void set_transaction_tag(void* tag) = 0;
    virtual void* get_transaction_tag() = 0;
    virtual void set_transaction_flag() = 0;
    virtual void set_connection_id(uint32_t id) = 0;
    virtual uint32_t get_transaction_flag() = 0;
    virtual uint32_t get_trans_thread_state() = 0;
    virtual void set_trans_thread_state(uint32_t state) = 0;
    virtual void set_NOP_MAGIC_handler(ZEL_NOP_CALLBACK callback) = 0;
    virtual void set_transaction_handler(ZEL_TRANS_CALLBACK callback) = 0;
    virtual void set_transaction_handler_ex(ZEL_TRANS_CALLBACK_EX callback) = 0;
    virtual void set_error_handler(ZEL_ERROR_HANDLER handler) = 0;
    virtual int start_transaction_thread() = 0;
    virtual void* transaction_thread_handle() = 0;
    virtual int reserved_op23() = 0;
    // The NOP callback's result (0 when none is installed).
    virtual uint32_t cb_NOP_MAGIC(void* tag) = 0;
    // The error handler's result (0 when none is installed).
    virtual uint32_t cb_error_handler(sErrDesc* error) = 0;
    virtual uint32_t get_connection_type() = 0;
    // Sends one message: 0 sent, 3 the network library refused it (error handler called), 8 no transport.
    virtual uint32_t sendmsg(uint16_t id, const void* record, bool flush) = 0;
    // A message without body, flushed.
    virtual uint32_t sendmagic(uint16_t id) = 0;
    // 1 when the connect event came within the connect time-out, 0 after the time-out.
    virtual int wait_for_connect() = 0;
    virtual void set_connection_state(bool ok) = 0;
    virtual void set_gateway_state(uint32_t state) = 0;
    virtual void disable_connection() = 0;
    // Transport state 1 and gateway state 1.
    virtual bool is_connected() = 0;
    virtual bool getSourceIp(char* address, uint32_t size, int* port) = 0;
    virtual bool getDestinationIp(char* address, uint32_t size, int* port) = 0;
    // Both the transport and the gateway state are 0.
    virtual bool may_destroy() = 0;
    virtual bool IsSetUnifiedTransReplyHandler() = 0;
    // Class registry: a class described to the server, its parameter kinds.
    virtual void add_class(const char* code);
    virtual _class_desc* get_class_desc(const char* code);
    // get_class_desc for a caller that holds the entry lock.
    _class_desc* find_class_held(const char* code);
    // find_class_held of a record's 13-byte code field. Inline: the current-values packing asks it for
    // every record, and the class found last answers when the field's first 12 bytes are its code's.
    [[gnu::always_inline]] _class_desc* find_class_field_held(const char (&code)[13])
    {
        uint64_t head = 0;
        uint32_t tail = 0;
        __builtin_memcpy(&head, code, sizeof head);
        __builtin_memcpy(&tail, code + sizeof head, sizeof tail);
        if (last_class_ != nullptr && head == last_class_head_ && tail == last_class_tail_)
            return last_class_;
        return find_class_held(code);
    }
    virtual void add_param_type(int32_t kind);

protected:
    std::map<uint32_t, std::unique_ptr<_class_desc>> class_registry_;
    char current_class_code_[13] = {};
    // The class get_class_desc found last and the characters of its code that the key reads, zero-filled
    // to 12 bytes and kept as two words (under the entry lock); add_class, which may replace that class's
    // block, forgets it. Equal 12 bytes are equal characters up to the first NUL: the same key.
    _class_desc* last_class_ = nullptr;
    uint64_t last_class_head_ = 0;
    uint32_t last_class_tail_ = 0;
};

class cTCPEntryPoint : public cEntryPoint
{
public:
    cTCPEntryPoint();
    ~cTCPEntryPoint() override;
    cTCPEntryPoint(const cTCPEntryPoint&) = delete;
    cTCPEntryPoint& operator=(const cTCPEntryPoint&) = delete;

    int reserved_op1() override { return 0; }
    int reserved_op2() override { return 0; }
    uint32_t connect(const ConnectTarget* target, size_t targetSize, const std::string& logDirectory,
                     uint32_t logDepth, const std::string& logName, char* error) override;
    uint32_t disconnect() override;
    // Final, so that the record senders' holds (WithOpenSlot) take the entry lock without a virtual call.
    int lock_entry() final
    {
        entry_lock_.lock();
        return 1;
    }
    int unlock_entry() final
    {
        entry_lock_.unlock();
        return 1;
    }
    // Final and inline: the record senders ask it for every frame.
    bool isLogEnabled() final { return connection_log_.isLogEnabled(); }
    int log(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    int log_hex(const char* before, const char* after, const void* bytes, uint32_t length) override;
    void set_transaction_tag(void* tag) override;
    void* get_transaction_tag() override;
    void set_transaction_flag() override { transaction_flag_.store(1); }
    void set_connection_id(uint32_t id) override;
    uint32_t get_transaction_flag() override { return transaction_flag_.load(); }
    uint32_t get_trans_thread_state() override { return trans_thread_state_.load(); }
    void set_trans_thread_state(uint32_t state) override { trans_thread_state_.store(state); }
    void set_NOP_MAGIC_handler(ZEL_NOP_CALLBACK callback) override;
    void set_transaction_handler(ZEL_TRANS_CALLBACK callback) override;
    void set_transaction_handler_ex(ZEL_TRANS_CALLBACK_EX callback) override;
    void set_error_handler(ZEL_ERROR_HANDLER handler) override;
    int start_transaction_thread() override { return 1; }
    void* transaction_thread_handle() override { return nullptr; }
    int reserved_op23() override { return 1; }
    uint32_t cb_NOP_MAGIC(void* tag) override;
    uint32_t cb_error_handler(sErrDesc* error) override;
    uint32_t get_connection_type() final { return 2; }
    uint32_t sendmsg(uint16_t id, const void* record, bool flush) override;
    // sendmsg for a caller that already holds the entry lock (lock_entry), with the same results. Inline:
    // the record senders send every frame through it; the printout and a failure are out of line.
    [[gnu::always_inline]] uint32_t send_held(uint16_t id, const void* record, bool flush)
    {
        if (handle_ == nullptr)
            return ZEL_NO_TRANSPORT;
        if (printout_ != nullptr)
            print_send(id, record);
        if (flush && flush_holds_ != 0 && flush_holder_ == Platform::RecursiveLock::ThisThread())
        {
            flush = false;
            flush_owed_ = true;
        }
        // The transport writes its error text here only when the send fails: no zero-fill per frame.
        char text[1024];
        text[0] = '\0';
        const int32_t sent = flush ? xw_sendmsg(handle_, id, record, text, sizeof text)
                                   : xw_sendmsg_no_flush(handle_, id, record, text, sizeof text);
        if (sent == 0) [[unlikely]]
            return report_send_failure(text, sizeof text);
        return ZEL_OK;
    }
    // send_held of several messages one after another (each with flush, as the record senders send them),
    // in one call of the network library, when nothing is due between them: the connection log and the
    // printout are off and this thread holds the flush, so that none of them is flushed. False (nothing
    // sent) otherwise: the caller sends them one by one. result: as the last send_held's.
    [[gnu::always_inline]] bool send_held_at_once(const xw_message* messages, uint32_t count,
                                                  uint32_t& result)
    {
        if (handle_ == nullptr || printout_ != nullptr || flush_holds_ == 0 || isLogEnabled() ||
            flush_holder_ != Platform::RecursiveLock::ThisThread())
            return false;
        flush_owed_ = true;
        char text[1024];
        text[0] = '\0';
        const int32_t sent = xw_sendmsgs_no_flush(handle_, messages, count, text, sizeof text);
        result = ZEL_OK;
        if (static_cast<uint32_t>(sent) != count) [[unlikely]]
            result = report_send_failure(text, sizeof text);
        return true;
    }
    uint32_t sendmagic(uint16_t id) override;
    int wait_for_connect() override;
    void set_connection_state(bool ok) override;
    void set_gateway_state(uint32_t state) override { gateway_state_.store(state); }
    void disable_connection() override;
    bool is_connected() override;
    bool getSourceIp(char* address, uint32_t size, int* port) override;
    bool getDestinationIp(char* address, uint32_t size, int* port) override;
    bool may_destroy() override;
    bool IsSetUnifiedTransReplyHandler() override;

    // Transaction intake (TransactionIntake.cpp).
    virtual int set_trans_header(const ZELF_TRANS_HEADER_EX* header);
    virtual int set_gpb_trans_header(const ZELF_GPB_TRANS_HEADER_EX* header);
    virtual int set_unified_trans_header(const ZELF_TRANS_HEADER_EX2* header);
    virtual int add_trans_perms_tags(const ZELF_PERMS_TAG_LIST* list);
    virtual int add_trans_data(const ZELF_VBUFFER* piece);
    // Hand the completed transaction to the callback (or answer it as undeliverable), then discard it; the
    // reply is never left without a status, also when the callback throws.
    virtual uint32_t process_transaction(sUnifiedTransReply* reply);
    virtual uint32_t process_transaction_ex(sUnifiedTransReply* reply);
    virtual bool IsSetUnifiedTransReplyHandlerEx();

    // Settings and network parameter records (ConnectionParams.cpp).
    bool fill_connection_params(const char* info, const char* section, CONNECTION_PARAMS_INFO_EX2& record);
    // False, with the last error naming the setting, for a proxy port outside its range.
    bool fill_proxy_settings(const char* info, const char* section, PROXY_SETTINGS_INFO& record);
    void free_connection_params(CONNECTION_PARAMS_INFO_EX2& record);
    void DisableNagleAlgorithm(xw_connection* handle);

    // zel_hold_flush / zel_release_flush: the sends of the holding thread leave unflushed until the
    // outermost release, which flushes them all at once.
    void hold_flush();
    void release_flush();

    // The caller's stop for the next connect (zel_connect_until_stop); null: none.
    void set_connect_stop(zel_connect_stop* stop) { connect_stop_ = stop; }
    // The caller's stop was raised: a connect under way gives up at its next step, and its wait for the
    // server ends at once.
    void stop_connect()
    {
        connect_stopped_.store(true);
        connect_event_.Set();
    }
    bool connect_stopped() const { return connect_stopped_.load(); }
    // A warning about the connection's settings: to the connection log and to the host
    // (zel_set_warning_handler). One written before connect opens the log reaches the log once it is open.
    void warn(const std::string& text);
    void warn_when_log_opens(const std::string& text) { pending_warning_ = text; }

    // Formats a report (cut to 1023 characters) and hands it to the error handler with the connection id.
    void notify_error(uint32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The transport reported the connection closed: wakes a disconnect waiting for it.
    void notify_closed() { closed_event_.Set(); }
    // Sends the reply the callback filled: the reply header, then one message per order; frees the orders.
    void send_transaction_reply(sUnifiedTransReply& reply);
    // Waits until connect has stored the network handle (events may come before xw_connect_ex returns).
    void wait_handle_known();
    // Shuts the callback gate and forgets every callback and the tag: from now on nothing reaches the
    // caller. Returns once the callbacks under way on other threads have returned.
    void close_callbacks();
    bool callbacks_closed() const { return gate_.IsShut(); }

    // Read by tests and the table's small functions.
    uint32_t connection_id() const { return connection_id_.load(); }
    uint32_t transport_state() const { return transport_state_.load(); }
    uint32_t gateway_state() const { return gateway_state_.load(); }
    bool connected() const { return connected_.load(); }
    uint64_t connect_timeout_ms() const { return connect_timeout_ms_; }
    void set_connect_timeout_ms(uint64_t ms) { connect_timeout_ms_ = ms; }
    std::string last_error() const;
    xw_connection* transport_handle();
    norv::CDefaultLogger* printout_logger() { return printout_.get(); }
    TransactionAssembly& assembly() { return assembly_; }

private:
    // The common part of process_transaction and process_transaction_ex; `call` runs the callback.
    template <typename Call>
    uint32_t deliver_transaction(sUnifiedTransReply& reply, bool installed, const char* missing,
                                 const Call& call);

    void set_last_error(const char* text);
    // The section's "port" (0 when absent); none, with the last error and a log line naming the setting,
    // when it lies outside its range.
    std::optional<int32_t> read_port(const libv::Ini& ini, const char* section);
    // send_held's printout line of a frame.
    [[gnu::noinline]] void print_send(uint16_t id, const void* record);
    // send_held's answer to a failed send: the transport's text (buffer of `size` bytes) goes to the error
    // callback; ZEL_NETWORK_FAILED.
    [[gnu::noinline]] uint32_t report_send_failure(char* text, size_t size);
    void open_logs(const char* info, const std::string& logDirectory, uint32_t logDepth,
                   const std::string& logName);
    void open_printout(const std::string& logDirectory, const std::string& logName);
    void close_logs();

    Platform::RecursiveLock entry_lock_;
    ConnectionLog connection_log_;
    // Serialises the connection log's id with its entries (the log reads the id under its own lock only).
    std::mutex log_id_lock_;
    std::unique_ptr<norv::CDefaultLogger> printout_;

    std::atomic<uint32_t> transaction_flag_{0};
    std::atomic<uint32_t> connection_id_{0};
    std::atomic<uint32_t> trans_thread_state_{0};

    // Callbacks and the tag: changed under the entry lock, called through the gate.
    CallbackGate gate_;
    std::atomic<ZEL_NOP_CALLBACK> nop_callback_{nullptr};
    std::atomic<ZEL_TRANS_CALLBACK> trans_callback_{nullptr};
    std::atomic<ZEL_TRANS_CALLBACK_EX> trans_callback_ex_{nullptr};
    std::atomic<ZEL_ERROR_HANDLER> error_handler_{nullptr};
    std::atomic<void*> transaction_tag_{nullptr};

    xw_connection* handle_ = nullptr; // under the entry lock
    // The holds of hold_flush, the thread that holds them and whether one of its sends left a flush
    // owed (all under the entry lock).
    uint32_t flush_holds_ = 0;
    uintptr_t flush_holder_ = 0; // the holder's Platform::RecursiveLock::ThisThread()
    bool flush_owed_ = false;
    // The network connection whose sends the holder of the flush also holds (xw_hold_sends), kept also
    // when the handle is let go meanwhile: its frames go to the transport together, at the latest at the
    // outermost release. Null when none.
    xw_connection* sends_held_ = nullptr;
    SignalEvent handle_known_{true};
    std::atomic<std::thread::id> connecting_thread_{};
    SignalEvent connect_event_{true};
    SignalEvent closed_event_{true};
    std::atomic<bool> connected_{false};
    zel_connect_stop* connect_stop_ = nullptr; // the connecting thread only
    std::atomic<bool> connect_stopped_{false};
    std::string pending_warning_; // the connecting thread only
    // The connect time-out, also the longest wait of disconnect for the closed report.
    uint64_t connect_timeout_ms_ = 60000;

    TransactionAssembly assembly_; // the receive thread only

    std::atomic<uint32_t> transport_state_{0};
    std::atomic<uint32_t> gateway_state_{0};
    mutable std::mutex error_lock_;
    char last_error_[256] = {};
};

#pragma GCC visibility pop
