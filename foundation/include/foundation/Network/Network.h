#pragma once
// The gateway's blocking IPv4 TCP sockets: handle holder, listening socket, read/write socket.

#include "foundation/Network/ListenSocket.h"
#include "foundation/Network/RWSocket.h"
#include "foundation/Network/WSAImpl.h"
