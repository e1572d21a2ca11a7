#pragma once
// The transport's events: its callback, the count of running transports, and the start gate that holds
// events back until the connection's handle is known.

#include "Proto/Connection.h"

#include <chrono>
#include <cstdint>

namespace xw_proto::conn
{
int32_t TransportCallback(void* userData, int32_t event, int32_t* code, void* aux, void* data,
                          uint32_t length);

// Counts a transport started for a connection; its last event (4) counts it ended.
void TransportStarted();

// Waits until no transport of this library is left, at most the given time; true when none is.
bool WaitForTransports(std::chrono::milliseconds limit);

// Lets the connection's transport events through once xw_tcp_connect has returned.
void Started(xw_connection* c);
} // namespace xw_proto::conn
