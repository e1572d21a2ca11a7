#pragma once
// A stand-in of the transport (the xw_tcp_ functions) for the protocol layer's tests. Each connection has
// one worker thread that delivers its events in order, as the transport's threads would: 1 and 11 at the
// start, then every frame the server side injects (0xF001 as event 18, others as event 5, kept frames as
// event 6), and 3 (or 21) and 4 at the end. Whatever the protocol layer sends goes to the server hook.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "xw_link/XwLink.h"

namespace fake_transport
{
struct Options
{
    bool compression = false;
    bool failHandshake = false;
    int32_t providerId = 7;
    bool holdStart = false; // the connect thread waits for Release before event 1
    // From frame number refuseFrom on (counted from SetOptions, the first is 1; 0: none), every frame
    // after the handshake is refused, with refuseText as the transport's text (empty: without text).
    int refuseFrom = 0;
    const char* refuseText = "";
};

// What the client sent: raw bytes before the provider handshake (the check interval), frames after it.
using ServerHook = std::function<void(_vtcp_connection* link, const uint8_t* bytes, size_t length, bool raw)>;

void SetOptions(const Options& options);
void SetServerHook(ServerHook hook);
// A frame from the server, delivered on the connection's worker.
void Inject(_vtcp_connection* link, std::vector<uint8_t> frame);
// An event with the code preset (for instance 9 with a server text), delivered on the worker.
void InjectEvent(_vtcp_connection* link, int32_t event, int32_t code, std::vector<char> text);
// The server closes the connection: events 3 and 4.
void Close(_vtcp_connection* link);
// Waits until every connection's worker ended (after its event 4), then forgets them.
void JoinAll();
// Lets a held connection start.
void Release(_vtcp_connection* link);
// Lets every held connection start.
void ReleaseAll();
// The version-29 record of the last xw_tcp_connect.
xw_server_params LastServerRecord();
// The number of frames kept in the connection's receive queue.
size_t QueuedFrames(_vtcp_connection* link);
} // namespace fake_transport
