/*
 * Records, under one mutex, the events and message bodies a protocol connection hands to its
 * callback, and lets a test thread block until a wanted event or number of messages has come.
 * Callback gets the Application as its user pointer and waits for the handle before anything else,
 * because it passes the handle back into the library. It then records the event, sets the answer
 * code and wakes the waiters. A test therefore has to call SetHandle after each connect, and Reset
 * before it uses the object for another connection.
 */
#pragma once
// The application side of the protocol tests: records every event and message of one connection and
// answers them as the test says.

#include "xw_proto/XwProto.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace xw_test
{
inline constexpr std::chrono::seconds TIMEOUT{10};

struct Application
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int32_t> events;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> messages;
    std::string errorAtLoss; // xw_get_last_error at event 3
    std::string sendAtClose; // the error text of xw_sendmsg inside event 4
    uint32_t permissions = 0;
    int32_t frameCode = XW_CODE_CONSUMED;  // what event 5 leaves
    int32_t queuedCode = XW_CODE_CONSUMED; // what event 13 leaves
    bool blockMode = false;                // asks the transport for block encryption on event 1
    xw_connection* handle = nullptr;
    bool handleSet = false;

    // The connection's handle, once xw_connect_ex has returned (its events may come before that).
    void SetHandle(xw_connection* h)
    {
        std::lock_guard lock(mutex);
        handle = h;
        handleSet = true;
        changed.notify_all();
    }
    // Clears what belongs to one connection and keeps permissions, the answer codes, blockMode and
    // sendAtClose. With handleSet false again, the next connection's callbacks wait for their own
    // SetHandle.
    void Reset()
    {
        std::lock_guard lock(mutex);
        events.clear();
        messages.clear();
        errorAtLoss.clear();
        handle = nullptr;
        handleSet = false;
    }

    static int32_t Callback(void* user, int32_t event, int32_t* code, void*, uint32_t id, void* data,
                            uint32_t length)
    {
        auto* app = static_cast<Application*>(user);
        std::unique_lock lock(app->mutex);
        // The wait gives up the mutex, so SetHandle can get in. It tests handleSet and not the
        // pointer, so a null handle from a failed connect ends it too.
        app->changed.wait(lock, [app] { return app->handleSet; });
        app->events.push_back(event);
        if (event == XW_CONNECTED && app->blockMode)
            xw_set_connection_param(app->handle, XW_TCP_PARAM_CRYPTO_MODE, 1, 0, 0, nullptr, 0);
        // Here the code carries a value in, the permissions, while for the message events below it
        // carries the answer out.
        if (event == XW_CONNECTION_ESTABLISHED)
            app->permissions = static_cast<uint32_t>(*code);
        if (event == XW_WAS_RECEIVED || event == XW_QUEUED_MESSAGE)
        {
            const auto* bytes = static_cast<const uint8_t*>(data);
            // A null data pointer gives an empty body whatever length says.
            app->messages.emplace_back(id, std::vector<uint8_t>(bytes, bytes + (bytes ? length : 0)));
            *code = event == XW_WAS_RECEIVED ? app->frameCode : app->queuedCode;
        }
        if (event == XW_DISCONNECTED)
        {
            char text[1024] = {};
            xw_get_last_error(app->handle, text, sizeof text);
            app->errorAtLoss = text;
        }
        if (event == XW_CLOSED)
        {
            char text[256] = {};
            xw_sendmsg(app->handle, 0x0101, &app->permissions, text, sizeof text);
            app->sendAtClose = text;
        }
        app->changed.notify_all();
        return 0;
    }

    // Counts from the last Reset, so an event that came before the call satisfies it at once.
    // False means that TIMEOUT ran out.
    bool WaitFor(int32_t event, size_t count = 1)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(
            lock, TIMEOUT,
            [&] { return static_cast<size_t>(std::count(events.begin(), events.end(), event)) >= count; });
    }
    bool WaitMessages(size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, TIMEOUT, [&] { return messages.size() >= count; });
    }
    std::vector<int32_t> Events()
    {
        std::lock_guard lock(mutex);
        return events;
    }
    bool Closed()
    {
        std::lock_guard lock(mutex);
        return std::find(events.begin(), events.end(), XW_CLOSED) != events.end();
    }
};
} // namespace xw_test
