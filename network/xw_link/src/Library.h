#pragma once
// Process-wide state of the transport: library settings, the list of connections with its lock, the
// owner of the disconnect threads, the count of connections (and sign contexts) per provider id, and the
// guarded process environment.

#include "Connection.h"

#include <functional>
#include <shared_mutex>

namespace xw_link
{
inline constexpr size_t LIBRARY_PATH_SIZE = 1024;

struct Library
{
    std::shared_mutex lock; // the connection list (shared for handle checks) and the library settings
    std::vector<_vtcp_connection*> connections;
    char settingsFile[LIBRARY_PATH_SIZE] = {};
    shlib::LanguageTriple language;
    void* parentWindow = nullptr;
    std::atomic<int32_t> counter{333};
};

Library& TheLibrary();

// Copies of the library settings, read under the shared lock.
std::string LibrarySettingsFile();
shlib::LanguageTriple LibraryLanguage();
void* LibraryParentWindow();

// The size of a caller's error buffer; 0 for a null buffer or a length of 0 or less.
inline size_t BufferSize(const char* buffer, int32_t size)
{
    return buffer == nullptr || size <= 0 ? 0 : static_cast<size_t>(size);
}

// The place of a linked connection in the table of handles. Handles are checked against the table
// without a lock: a slot is found by its connection's address, and its use count (in the slot, which is
// never freed) keeps the connection alive while a use is held.
struct HandleSlot
{
    std::atomic<_vtcp_connection*> connection{nullptr};
    std::atomic<int32_t> uses{0};
    // The connection is being unlinked: no new use is granted, and a use that ends wakes the unlinker.
    std::atomic<bool> closing{false};
};

// One use of a handle by an exported function: the connection is not freed while a use is held.
class ConnectionRef
{
public:
    ConnectionRef() = default;
    ConnectionRef(_vtcp_connection* connection, HandleSlot* slot) : m_connection(connection), m_slot(slot) {}
    ConnectionRef(ConnectionRef&& other) noexcept : m_connection(other.m_connection), m_slot(other.m_slot)
    {
        other.m_connection = nullptr;
        other.m_slot = nullptr;
    }
    ConnectionRef& operator=(ConnectionRef&&) = delete;
    ConnectionRef(const ConnectionRef&) = delete;
    [[gnu::always_inline]] ~ConnectionRef()
    {
        if (m_slot == nullptr)
            return;
        m_slot->uses.fetch_sub(1);
        // Only an unlinking connection waits for its uses to end.
        if (m_slot->closing.load())
            m_slot->uses.notify_all();
    }

    _vtcp_connection* operator->() const { return m_connection; }
    _vtcp_connection* Get() const { return m_connection; }
    explicit operator bool() const { return m_connection != nullptr; }
    // Forgets the connection without giving the use back: a disconnect that ran here took it over.
    void Release()
    {
        m_connection = nullptr;
        m_slot = nullptr;
    }

private:
    _vtcp_connection* m_connection = nullptr;
    HandleSlot* m_slot = nullptr;
};

// The table of handles (Library.cpp). Slots up to the high-water mark have been used; a free one has no
// connection. Linking and unlinking take the library's exclusive lock; checking a handle takes no lock.
inline constexpr size_t HANDLE_SLOTS = 1024;
extern HandleSlot g_handleSlots[HANDLE_SLOTS];
// The slot found last: most callers use one connection again and again. Shared by every thread (a
// thread-local one costs a call per look in a shared library); a stale hint only makes a look search.
extern std::atomic<size_t> g_lastHandleSlot;

// A use of the connection in the slot, when the slot still holds it and it is alive; empty otherwise.
[[gnu::always_inline]] inline ConnectionRef UseSlot(HandleSlot& slot, _vtcp_connection* handle)
{
    // Counted first, then checked again: an unlink either sees this use and waits for it, or has taken
    // the connection out of its slot before, which the second look sees.
    slot.uses.fetch_add(1);
    if (!slot.closing.load() && slot.connection.load() == handle &&
        handle->marker.load() == CONNECTION_MARKER)
        return ConnectionRef(handle, &slot);
    slot.uses.fetch_sub(1);
    if (slot.closing.load())
        slot.uses.notify_all();
    return ConnectionRef();
}

// A use of the connection through the slot found last, without a search: empty when the handle is null,
// is not that slot's, or is not alive.
[[gnu::always_inline]] inline ConnectionRef UseHintedSlot(_vtcp_connection* handle)
{
    HandleSlot& hint = g_handleSlots[g_lastHandleSlot.load(std::memory_order_relaxed)];
    if (handle == nullptr || hint.connection.load(std::memory_order_acquire) != handle)
        return ConnectionRef();
    return UseSlot(hint, handle);
}

// AcquireConnection past the hinted slot: searches the table and writes the failure's text.
ConnectionRef AcquireSearchedConnection(_vtcp_connection* handle, char* errorText, size_t errorSize);

// Checks the handle against the table of linked connections, without a lock: null gives "Wrong tcp
// connection handle info was set, connections list is empty.", one not linked (or not alive) "Wrong tcp
// connection handle info was set."; an empty reference then. A handle is never read before it is found.
[[gnu::always_inline]] inline ConnectionRef AcquireConnection(_vtcp_connection* handle, char* errorText,
                                                              size_t errorSize)
{
    if (ConnectionRef use = UseHintedSlot(handle))
        return use;
    return AcquireSearchedConnection(handle, errorText, errorSize);
}

// Links a connection into the list and the table of handles (std::bad_alloc when neither has room).
void LinkConnection(_vtcp_connection* connection);
// Unlinks under the exclusive lock, then waits until no use other than the caller's own remains; those
// the caller holds end with the connection.
void UnlinkConnection(_vtcp_connection* connection, int selfRefs);

// Runs a disconnect on a thread of its own, owned by the library and joined when it has ended (at the
// next start, at xw_tcp_fin, and when the library is unloaded). False, with the reason, when no thread
// can be started.
bool StartDisconnectThread(std::function<void()> body, std::string& reason);
// Hands a thread that cannot be joined where it is (the calling thread itself) to the same owner, which
// joins it at xw_tcp_fin and when the library is unloaded.
void AdoptThread(std::thread thread);
void JoinDisconnectThreads();

// Uses of a provider id by transport connections and sign contexts, so that a provider is
// de-initialised only with its last user. Callers hold ProviderMutex() around a use's creation or
// release together with the dispatcher call it guards.
std::mutex& ProviderMutex();
void AddProviderUse(int32_t providerId);
// Removes one use; the number of uses left.
int RemoveProviderUse(int32_t providerId);
int ProviderUses(int32_t providerId);

// Creates a connection and starts its connect thread (xw_tcp_connect).
_vtcp_connection* CreateConnection(const char* name, int32_t* number, shlib::LanguageTriple language,
                                   const xw_crypto_params* crypto, void* parentWindow, int32_t prefixWidth,
                                   int32_t negotiationMode, xw_connection_params* params,
                                   xw_tcp_event_callback callback, void* userData, char* errorText,
                                   size_t errorSize);

// Stops and destroys every connection without events (xw_tcp_fin).
void FinishLibrary();

// setenv under one process-wide lock (the transport's connect threads write two variables).
void SetEnvironment(const char* name, const std::string& value);
} // namespace xw_link
