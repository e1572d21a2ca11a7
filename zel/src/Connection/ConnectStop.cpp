// The caller's stop of connects in progress and its exported functions.

#include "Connection/ConnectStop.h"

#include <algorithm>
#include <new>

#include "Connection/EntryPoint.h"

ConnectStopWatch::ConnectStopWatch(zel_connect_stop* stop, cTCPEntryPoint* entry) : stop_(stop), entry_(entry)
{
    if (stop_ == nullptr)
        return;
    std::lock_guard lock(stop_->lock);
    stop_->connecting.push_back(entry_);
    if (stop_->raised)
        entry_->stop_connect();
}

ConnectStopWatch::~ConnectStopWatch()
{
    if (stop_ == nullptr)
        return;
    std::lock_guard lock(stop_->lock);
    auto& list = stop_->connecting;
    list.erase(std::remove(list.begin(), list.end(), entry_), list.end());
}

extern "C"
{
    ZEL_API zel_connect_stop* zel_new_connect_stop(void)
    {
        return new (std::nothrow) zel_connect_stop();
    }

    ZEL_API void zel_raise_connect_stop(zel_connect_stop* stop)
    {
        if (stop == nullptr)
            return;
        // The end points stay on the list while their connect runs: each is woken under the lock, which
        // its connect takes to leave the list.
        std::lock_guard lock(stop->lock);
        stop->raised = true;
        for (cTCPEntryPoint* entry : stop->connecting)
            entry->stop_connect();
    }

    ZEL_API void zel_delete_connect_stop(zel_connect_stop* stop)
    {
        delete stop;
    }
} // extern "C"
