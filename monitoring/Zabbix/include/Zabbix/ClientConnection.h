#pragma once
// A TCP connection from the agent to the Zabbix server whose connect is bounded by a time-out and can be
// cut short by a wake-up socket, so that an unreachable or black-holed server never holds the active
// checker (or the agent's stop) for long. Once connected it reads and writes like the gateway's other
// sockets; sends are bounded by the same time-out.

#include "foundation/Network/RWSocket.h"
#include "foundation/Network/WSAImpl.h"

#include <cstdint>
#include <string>

namespace Zabbix
{
class CClientConnection : public Library::Network::CSocketBase
{
public:
    // Connects to the host (dotted IPv4 address or a name) and port within `timeoutSeconds` (at least 1);
    // IsValid tells whether it is connected. `stop` (may be null) ends the attempt early.
    CClientConnection(const std::string& host, uint16_t port, uint32_t timeoutSeconds,
                      const Library::Network::DummySignalSocket* stop);
    ~CClientConnection() override;

    uint32_t Available() override;
    bool Read(Library::Buffer& buffer, uint64_t size, bool limitToAvailable) override;
    int32_t Send(const void* data, std::size_t size) override;
    // Sends the whole buffer; false on the first failed send.
    bool SendAll(const Library::Buffer& buffer);
};
} // namespace Zabbix
