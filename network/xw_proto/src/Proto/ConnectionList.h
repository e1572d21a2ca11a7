#pragma once
// The library state and its list of connections: every handle is looked up there before it is used.

#include "Proto/Connection.h"
#include "Proto/ListLock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

namespace xw_proto::conn
{
// --- library state -----------------------------------------------------------------------------------

struct Library
{
    std::mutex initMutex;
    std::atomic<bool> initialized{false};
    char settingsPath[1024] = {};
    void* parentWindow = nullptr;
    X_MTABLE_TYPE* layouts = nullptr;
    X_WTABLE_TYPE* handlers = nullptr;

    xw_proto::ListLock listLock; // shared for the handle checks, exclusive for changes
    xw_connection* head = nullptr;
    xw_connection* tail = nullptr;
    std::atomic<int32_t> counter{333};

    // Transports started for connections and not yet reported destroyed (event 4): while there are any,
    // a transport thread may still call into this library.
    std::mutex transportsMutex;
    std::condition_variable transportsChanged;
    int liveTransports = 0;
};

// Inlined: every call of the library looks the state up, most of them once per frame.
[[gnu::always_inline]] inline Library& Lib()
{
    static Library library;
    return library;
}

void Link(xw_connection* c);
void UnlinkLocked(xw_connection* c);
bool LinkedLocked(const xw_connection* c);

// Frees a connection whose last reference is gone (ConnectionList.cpp).
void Free(xw_connection* c);

// Inlined: every exported call gives its reference back here; the freeing stays out of line.
[[gnu::always_inline]] inline void Release(xw_connection* c)
{
    if (c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Free(c);
}

// Unlinks the connection and drops the list's reference; the caller holds a reference of its own (or
// owns the connection alone), so the object is still there when this is called.
void Destroy(xw_connection* c);

// A handle is looked up in the list before anything is read through it, so a stale or foreign pointer is
// never dereferenced. Texts: null "4...", a connection that is closing "5...", one not in the list "6...".
[[gnu::always_inline]] inline bool CheckHandleLocked(const Library& lib, const xw_connection* c, char* buffer,
                                                     int32_t size)
{
    if (c == nullptr)
    {
        WriteError(buffer, size, "4Wrong connection handle info was set.");
        return false;
    }
    for (const xw_connection* p = lib.head; p != nullptr; p = p->next)
    {
        if (p != c)
            continue;
        if (p->marker != MARKER_ALIVE)
        {
            WriteError(buffer, size, "5Wrong connection handle info was set.");
            return false;
        }
        return true;
    }
    WriteError(buffer, size, "6Wrong connection handle info was set.");
    return false;
}

// A checked handle with a reference held for the length of a call.
class Use
{
public:
    // Inlined: every exported call takes one, the sends one per frame.
    [[gnu::always_inline]] Use(xw_connection* c, char* buffer, int32_t size)
    {
        // The lock is taken and given back by hand, so that both stay inlined here; the check throws
        // nothing.
        Library& lib = Lib();
        lib.listLock.lock_shared();
        if (CheckHandleLocked(lib, c, buffer, size))
        {
            c->refs.fetch_add(1, std::memory_order_relaxed);
            m_c = c;
        }
        lib.listLock.unlock_shared();
    }
    ~Use()
    {
        if (m_c != nullptr)
            Release(m_c);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return m_c != nullptr; }

private:
    xw_connection* m_c = nullptr;
};

} // namespace xw_proto::conn
