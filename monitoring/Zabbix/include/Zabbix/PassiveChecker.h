#pragma once
// Passive checks: a server opens a connection to the agent's listening port, sends one metric key (framed
// or plain) and reads one framed answer in UTF-8. The agent's fixed pool of workers, one per connection
// that may be served at once (MaxConnections, its places), accept from the listening socket themselves,
// and the thread that accepts a connection serves it, so that a check costs no hand-over between threads.
// A worker that has served a connection takes the next one waiting before it sleeps; the only worker awake
// to take them does not sleep but waits in the accept, so that the next arrival comes to a thread already
// at the socket. For a while after the machine held a worker back (on a loaded machine, another job
// preempting it), a second worker waits there too, so that one held back does not hold up every check.
// Sleeping workers are woken for an arrival only while no worker is awake to take it
// (Platform::ListenerTurns): a worker that is about to wait for its peer (a request not there yet, an answer
// the socket does not take at once) first lets the next arrival wake another, and the agent's listener thread
// does the same for a worker whose answer takes long. While every place is taken the listener thread accepts
// too, so that a further connection is still accepted at once, and closed.

#include "foundation/Network/ListenSocket.h"
#include "foundation/Network/WSAImpl.h"
#include "foundation/Thread/Nocopy.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Platform
{
class Doorbell;
class ListenerTurns;
} // namespace Platform

namespace Zabbix
{
class CAllowedHosts;

// What the listener thread's watch needs of one serving thread.
struct TurnSlot
{
    std::atomic<bool> counted{false}; // among the lookers
    std::atomic<uint64_t> answer{0};  // the number of the answer being made; 0 while none is
    uint64_t made = 0;                // answers begun (the serving thread's own)
    uint64_t seen = 0;                // the answer seen at the watch before (the watch's own)
};

// What the threads serving passive checks share. The agent fills it before the first of them starts and
// changes it only after the last one has stopped.
struct PassiveChecks
{
    Library::Network::CListenSocket* listener = nullptr; // blocking, an accept waiting one watch period
    Platform::ListenerTurns* turns = nullptr;            // at `listener`
    const CAllowedHosts* allowedHosts = nullptr;
    uint32_t places = 0;                    // connections served at once (MaxConnections)
    uint32_t connectionTimeout = 0;         // seconds allowed for a request
    std::atomic<uint32_t> serving{0};       // places taken
    Platform::Doorbell* whenFull = nullptr; // rung when the last free place is taken
    // Threads awake that take the connections waiting from the backlog; the turn is armed when the last
    // of them sleeps, is about to wait for a peer, or is held up answering.
    std::atomic<uint32_t> lookers{0};
    // Until when (Platform::MonotonicMilliseconds) a second worker waits in the accept, since a worker was
    // held back by the machine while it served (KeepsTakingArrivals).
    std::atomic<uint64_t> heldBackUntilMs{0};
    // One for each thread that serves: the workers in order, then the listener thread (places + 1).
    std::unique_ptr<TurnSlot[]> slots;
};

// Waits for a turn at the listening socket at most `waitMs` (-1: no limit), then accepts and serves the
// connections waiting, one after the other on the calling thread, until none comes within an accept's
// wait, or, for a worker (`slot` below the places), until KeepsTakingArrivals tells it to sleep; a worker
// that is the only one taking them waits on at the socket. A peer not allowed is closed with Info 114 "host
// not allowed to connect"; otherwise Info 113, and with every place taken Info 114 "max connections hit";
// otherwise the request is received (cut short when `stop` is signalled), answered and the connection
// closed before its place is given back. False once the listening socket is
// shut down or invalid: the caller's loop ends. `slot` is the calling thread's place in checks.slots.
bool ServeTurn(PassiveChecks& checks, uint32_t slot, const Library::Network::DummySignalSocket& stop,
               int waitMs);

// After a worker (`slot`) served a connection from `startMs` to `nowMs` (Platform::MonotonicMilliseconds)
// and counts among the lookers again: true when it goes on taking arrivals, false when it sleeps. A serve
// that did not wait for its peer (`waitedForPeer`) and took more than a millisecond was held back (by the
// machine: another job preempted the thread or the processor stalled; or by a value slow to make; a check
// takes some 50 us otherwise), and for the next 100 ms a second worker waits in the accept beside the only
// one, so that the checks in the backlog do not all wait for a thread the scheduler holds back while it
// stays counted and lets no sleeper be woken. The only looker keeps taking them, and arms the turn while a
// worker was held back lately; a second keeps taking them only then, and never a third.
bool KeepsTakingArrivals(PassiveChecks& checks, const TurnSlot& slot, uint64_t startMs, uint64_t nowMs,
                         bool waitedForPeer);

// Writes with Error 63 that the system refused the turns at the listening socket, with errno's text.
void ReportTurnFailure();

// Called by the listener thread at a steady period: a thread still making the same answer as at the call
// before is held up, and stops counting as one that takes arrivals, so that the next may wake another.
void WatchOverTurns(PassiveChecks& checks);

// One passive-check worker: a thread that serves connections (ServeTurn) until it is stopped
// or the listening socket is shut down.
class CZabbixPassiveChecker : private Library::CNocopy
{
public:
    // Worker `slot` of `checks`, which must outlive it; not started yet.
    CZabbixPassiveChecker(PassiveChecks& checks, uint32_t slot);
    // Stops the thread and joins it: the listening socket is shut down, which ends the turns of the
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
