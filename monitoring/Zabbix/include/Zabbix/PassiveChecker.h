#pragma once
// One passive-check worker: a thread that waits until the listener hands it an accepted connection,
// receives one request (a framed or plain metric key), answers it with the framed value in UTF-8 and
// closes the connection. The agent keeps a fixed pool of them.

#include "foundation/Network/RWSocket.h"
#include "foundation/Thread/Nocopy.h"

#include <cstdint>
#include <memory>

namespace Zabbix
{
class CZabbixPassiveChecker : private Library::CNocopy
{
public:
    // A worker that allows `connectionTimeout` seconds for a request; not started yet.
    explicit CZabbixPassiveChecker(uint32_t connectionTimeout);
    // Stops the thread: a request being received is cut short, then the thread is joined.
    ~CZabbixPassiveChecker() override;

    // Starts the worker's thread; false when it did not start.
    bool Start();
    // True from a hand-over until its connection has been closed.
    bool IsBusy() const;
    // True while the worker's thread runs.
    bool IsAlive() const;
    // Hands an accepted connection to an idle worker, which owns it from then on; does nothing (the
    // connection is closed) when the worker is busy.
    void Assign(std::unique_ptr<Library::Network::CRWSocket> connection);
    // Cuts a request being received short, so that the worker answers nothing and goes idle.
    void Interrupt();

    struct Implementation;

private:
    std::unique_ptr<Implementation> m_impl;
};
} // namespace Zabbix
