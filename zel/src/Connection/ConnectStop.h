#pragma once
// A caller's stop of connects in progress (zel_connect_until_stop): the end points that connect under
// it, each woken when the stop is raised.

#include <mutex>
#include <vector>

#include "zel/Connection.h"

class cTCPEntryPoint;

#pragma GCC visibility push(hidden)

struct zel_connect_stop
{
    std::mutex lock;
    bool raised = false;
    std::vector<cTCPEntryPoint*> connecting; // under the lock
};

// Holds the end point on the stop's list for the length of its connect; an end point that comes to a
// stop already raised is told at once. No stop: nothing is watched.
class ConnectStopWatch
{
public:
    ConnectStopWatch(zel_connect_stop* stop, cTCPEntryPoint* entry);
    ~ConnectStopWatch();
    ConnectStopWatch(const ConnectStopWatch&) = delete;
    ConnectStopWatch& operator=(const ConnectStopWatch&) = delete;

private:
    zel_connect_stop* stop_;
    cTCPEntryPoint* entry_;
};

#pragma GCC visibility pop
