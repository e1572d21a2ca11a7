#pragma once
// A scripted stand-in of the network library's protocol layer for the client library's unit tests: the
// xw_ functions the library calls, over fake connections whose events the test stages. Every event is
// delivered to the connection's callback on one worker thread (the fake transport's thread), in the
// order it was staged; sends are recorded with their native bytes and flush flag.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Connection/ConnectionParams.h"
#include "xw_proto/XwProto.h"

namespace fake
{
struct Sent
{
    uint16_t id;
    std::vector<uint8_t> record; // the native image (empty for a message without body)
    bool flush;
};

struct Param
{
    int32_t id;
    int64_t value;
};

// What a new connection does after xw_connect_ex returned it.
enum class OnConnect
{
    ESTABLISH, // reports event 8
    FAIL,      // reports events 3 and 4 with the last error "connection refused by peer"
    SILENT,    // reports nothing
    REFUSE,    // xw_connect_ex itself fails with "no route to the server"
};

struct Connection
{
    xw_event_callback callback = nullptr;
    void* user = nullptr;
    xw_crypto_params crypto{};
    xw_connection_params transport{};
    CONNECTION_PARAMS_INFO_EX2 server{};
    bool hasProxy = false;
    PROXY_SETTINGS_INFO proxy{};
    std::string lastError;
    bool disconnectCalled = false;
    bool closed = false;
    std::vector<Sent> sent;
    int sendCalls = 0; // calls of xw_sendmsgs_no_flush (each of its messages is in sent)
    std::vector<Param> params;
};

class Network
{
public:
    static Network& Get();

    // Forgets every connection and script (after draining the worker).
    void Reset();

    // The script; changed before the calls it applies to.
    OnConnect onConnect = OnConnect::ESTABLISH;
    bool closeOnDisconnect = true; // xw_disconnect reports event 4
    bool disconnectFails = false;  // xw_disconnect fails with "disconnect refused"
    std::string refuseSends;       // non-empty: every send fails with this text
    int refusedSendNumber = 0;     // n > 0: only the n-th send from now fails ("send refused")
    int nodelayFailures = 0;       // the first n attempts at TCP_NODELAY fail
    int initResult = 1;            // xw_init's result; "settings refused" when 0
    // Called on the connecting thread once xw_connect_ex has made its connection (before it returns).
    std::function<void()> afterConnect;

    // Events, delivered on the worker thread in order.
    void Post(std::function<void()> task);
    // Delivers an event to the connection's callback; the result code the callback left is kept.
    void Event(xw_connection* c, int32_t event, uint32_t id = 0, const void* record = nullptr,
               uint32_t size = 0);
    // A received message: its record is copied into a zero-filled buffer of the layout's size.
    template <typename Record> void Receive(xw_connection* c, uint32_t id, const Record& record)
    {
        Event(c, XW_WAS_RECEIVED, id, &record, sizeof record);
    }
    void ReceiveEmpty(xw_connection* c, uint32_t id) { Event(c, XW_WAS_RECEIVED, id, nullptr, 0); }
    // The peer closes: events 3 and 4.
    void Drop(xw_connection* c, const std::string& error);
    // Waits until every staged event was delivered.
    void Drain();

    // Observations.
    std::vector<Connection*> Connections();
    Connection* Last();
    std::vector<Sent> SentOn(xw_connection* c);
    std::vector<int32_t> ResultCodes();
    int InitCalls();

    // The xw_ functions.
    int32_t Init();
    int32_t IsInitialized();
    xw_connection* Connect(const xw_crypto_params* crypto, xw_connection_params* transport,
                           xw_event_callback callback, void* user, char* error, int32_t size);
    int32_t Disconnect(xw_connection* c, char* error, int32_t size);
    int32_t Send(xw_connection* c, uint16_t id, const void* record, bool flush, char* error, int32_t size);
    // xw_sendmsgs_no_flush: each message as Send without flush, up to the first refused.
    int32_t SendAll(xw_connection* c, const xw_message* messages, uint32_t count, char* error, int32_t size);
    int32_t LastError(xw_connection* c, char* text, int32_t size);
    int32_t SetParam(xw_connection* c, int32_t id, int64_t value, char* error, int32_t size);

    static Connection* Of(xw_connection* c) { return reinterpret_cast<Connection*>(c); }
    static xw_connection* Handle(Connection* c) { return reinterpret_cast<xw_connection*>(c); }

private:
    Network();
    ~Network();
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool busy_ = false;
    bool stop_ = false;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<int32_t> codes_;
    int initCalls_ = 0;
    bool initialized_ = false;
    std::thread worker_;
};
} // namespace fake
