// Unloading the library: what is left open is closed, and the unloading waits for the last transport
// event, except at process exit.

#include "Proto/Unload.h"
#include "Proto/ConnectionList.h"
#include "Proto/TransportEvents.h"

#include <atomic>
#include <chrono>
#include <cstdio>

using namespace xw_proto::conn;

namespace
{
// Set once the static objects that a close at unloading needs may be gone (see FinishAtUnload).
constinit std::atomic<bool> g_exitBegun{false};

struct ExitMarker
{
    ExitMarker() = default;
    ~ExitMarker() { g_exitBegun.store(true); }
    ExitMarker(const ExitMarker&) = delete;
    ExitMarker& operator=(const ExitMarker&) = delete;
};

// Made after the library state, so that it is destroyed before it.
struct LoadMarker : ExitMarker
{
    LoadMarker() { Lib(); }
} g_loadMarker;

} // namespace

namespace xw_proto::conn
{
void MarkTransportStart()
{
    static ExitMarker marker;
}
} // namespace xw_proto::conn

namespace
{
// xw_fin also runs when the library is unloaded. At dlclose the destructor function below runs before
// any static object of this library (or of the transport, which is unloaded after it) is destroyed, so
// it can close every connection and then wait for the last transport event: no transport thread may be
// inside this library, nor use one of its connections, once its code is gone. The wait has no limit
// (going on would let those threads run into unmapped code and freed memory); a wait that lasts is
// reported once.
//
// At process exit nothing is done: the code stays mapped and every thread ends with the process. A close
// could not finish there anyway: exit() first destroys the static objects made since the program
// started, the transport's own state among them (made at its first use), and only then runs the
// libraries' destructor functions, so the transport would never deliver its last event. Static objects
// made while the libraries were loaded, before the program started, go after their destructor functions
// instead. Two markers (above) tell the moments apart: one made at load (for a library opened with dlopen,
// whose objects all come after the program's start) and one made when the first transport starts (for a
// library the program was linked with). At process exit one of them is destroyed before the destructor
// function runs; at dlclose both go after it, with the rest of this library's static objects.
constexpr std::chrono::seconds UNLOAD_REPORT_AFTER{10};

__attribute__((destructor)) void FinishAtUnload()
{
    if (g_exitBegun.load())
        return;
    xw_fin(nullptr, nullptr);
    if (WaitForTransports(UNLOAD_REPORT_AFTER))
        return;
    std::fprintf(stderr, "xw_proto: unloading waits for transport connections that still run\n");
    while (!WaitForTransports(UNLOAD_REPORT_AFTER))
    {
    }
}
} // namespace
