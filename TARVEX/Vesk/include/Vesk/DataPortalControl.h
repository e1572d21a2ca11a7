#pragma once
// What a portal manager needs of one data portal: connecting, waiting for its first cycle, its state,
// stopping it, its pause between cycles and its destination, and the thread whose end the manager
// watches. The portal factory answers data portals through this interface, so a manager can run
// scripted ones as well as the real data portal.

#include <cstdint>
#include <string>

namespace Library::Thread
{
class Event;
class Thread;
} // namespace Library::Thread

namespace TS::Vesk
{
class IDataPortal
{
public:
    virtual ~IDataPortal() = default;

    // Connects, sends the handshake and starts the thread; true on success.
    virtual bool Connect() = 0;
    // Waits until the first cycle after the handshake has completed; false when it gave up, when the
    // thread ended first, or as soon as `cancel` is set (the manager's stop request).
    virtual bool WaitInitDone(Library::Thread::Event& cancel) = 0;
    // The connection is open and the thread runs.
    virtual bool IsConnected() const = 0;
    // Stops the thread (waiting for it), then closes the connection.
    virtual void Stop() = 0;
    // Asks the thread to end without waiting for it; any thread may call it (the manager's stop wakes
    // a data portal it is waiting for with it).
    virtual void RequestEnd() = 0;
    // The pause between cycles in milliseconds.
    virtual void SetSenderSleep(uint32_t ms) = 0;
    virtual uint32_t GetSenderSleep() const = 0;
    // The trading server's end point of the connection, "address:port".
    virtual std::string GetDestinationText() const = 0;
    // 1 main data portal, 2 slave data portal.
    virtual uint32_t GetPortalKind() const = 0;
    // The data portal's thread; the manager waits for its end.
    virtual Library::Thread::Thread* GetThread() = 0;
};
} // namespace TS::Vesk
