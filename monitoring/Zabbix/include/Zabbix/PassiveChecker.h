#pragma once
// Passive checks: a server opens a connection to the agent's listening port, sends one metric key (framed
// or plain) and reads one framed answer in UTF-8. The agent's fixed pool of workers, one per connection
// that may be served at once (MaxConnections, its places), accept from the listening socket themselves,
// and the thread that accepts a connection serves it, so that a check costs no hand-over between threads.
// While every place is taken the agent's listener thread accepts too, so that a further connection is
// still accepted at once, and closed. Since the listener waits until the last place has been taken, the
// first connections after a start take the places in the order they arrived.

#include "foundation/Network/ListenSocket.h"
#include "foundation/Network/WSAImpl.h"
#include "foundation/Thread/Nocopy.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Platform
{
class Doorbell;
} // namespace Platform

namespace Zabbix
{
class CAllowedHosts;

// What the threads serving passive checks share. The agent fills it before the first of them starts and
// changes it only after the last one has stopped.
struct PassiveChecks
{
    Library::Network::CListenSocket* listener = nullptr;
    const CAllowedHosts* allowedHosts = nullptr;
    uint32_t places = 0;                    // connections served at once (MaxConnections)
    uint32_t connectionTimeout = 0;         // seconds allowed for a request
    std::atomic<uint32_t> serving{0};       // places taken
    Platform::Doorbell* whenFull = nullptr; // rung when the last free place is taken
};

// Accepts one connection of the listening socket, waiting for it, and serves it on the calling thread:
// a peer not allowed is closed with Info 114 "host not allowed to connect"; otherwise Info 113, and
// with every place taken Info 114 "max connections hit"; otherwise the request is received (cut short
// when `stop` is signalled), answered and the connection closed before its place is given back. False
// once the listening socket is shut down or invalid: the caller's loop ends.
bool ServeNextConnection(PassiveChecks& checks, const Library::Network::DummySignalSocket& stop);

// One passive-check worker: a thread that serves connections (ServeNextConnection) until it is stopped
// or the listening socket is shut down.
class CZabbixPassiveChecker : private Library::CNocopy
{
public:
    // A worker of `checks`, which must outlive it; not started yet.
    explicit CZabbixPassiveChecker(PassiveChecks& checks);
    // Stops the thread and joins it: the listening socket is shut down, which ends the accepts of the
    // whole pool (workers stop together, never one by one), and a request being received is cut short.
    ~CZabbixPassiveChecker() override;

    // Starts the worker's thread; false when it did not start.
    bool Start();
    // True while the worker's thread runs.
    bool IsAlive() const;
    // Cuts a request being received short, so that the worker answers nothing; for good.
    void Interrupt();

    struct Implementation;

private:
    std::unique_ptr<Implementation> m_impl;
};
} // namespace Zabbix
