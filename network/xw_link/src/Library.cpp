#include "Library.h"

#include "shlib/CaughtText.h"
#include "shlib/Module.h"
#include "shlib/Text.h"
#include "xw_shared/MessageTexts.h"

#include <algorithm>
#include <cstdlib>
#include <list>
#include <map>

namespace xw_link
{
namespace
{
// The library's texts are its own from the moment it is loaded.
__attribute__((constructor)) void AttachResources()
{
    shlib::ThisModule().Attach(xw_shared::XwLinkResources(), xw_shared::XW_LINK_PROFILE);
}

// Owner of the disconnect threads: each runs one disconnect and is joined once it has ended.
class DisconnectThreads
{
public:
    ~DisconnectThreads() { JoinAll(); }

    // False, with the reason, when no thread could be started; the body is then not run.
    bool Start(std::function<void()> body, std::string& reason)
    {
        std::list<Entry> finished;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();)
        {
            auto next = std::next(it);
            if (it->done && it->done->load())
                finished.splice(finished.end(), m_entries, it);
            it = next;
        }
        for (auto& entry : finished)
            entry.thread.join(); // the body has returned; only the thread's exit remains
        try
        {
            // The entry exists before its thread does, so that a running thread always has its owner.
            auto done = std::make_shared<std::atomic<bool>>(false);
            Entry& entry = m_entries.emplace_back();
            entry.done = done;
            try
            {
                entry.thread = std::thread(
                    [body = std::move(body), done]
                    {
                        body();
                        done->store(true);
                    });
            }
            catch (...)
            {
                m_entries.pop_back();
                throw;
            }
        }
        catch (...)
        {
            reason = shlib::CaughtText();
            return false;
        }
        return true;
    }

    // Takes over a thread that cannot be joined where it is (the calling thread itself); it is joined
    // with the others.
    void Adopt(std::thread thread)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        try
        {
            m_entries.emplace_back().thread = std::move(thread);
        }
        catch (const std::bad_alloc&)
        {
            // No memory for the entry: the thread is the caller itself, which ends on its own; its handle
            // is let go rather than ending the process.
            thread.detach();
        }
    }

    // Joins every thread; a thread that asks for this itself is kept for the next join.
    void JoinAll()
    {
        for (;;)
        {
            std::list<Entry> taken;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (auto it = m_entries.begin(); it != m_entries.end();)
                {
                    auto next = std::next(it);
                    if (it->thread.get_id() != std::this_thread::get_id())
                        taken.splice(taken.end(), m_entries, it);
                    it = next;
                }
            }
            if (taken.empty())
                return;
            for (auto& entry : taken)
                entry.thread.join();
        }
    }

private:
    struct Entry
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_mutex;
    std::list<Entry> m_entries;
};

DisconnectThreads& Disconnects()
{
    static DisconnectThreads threads;
    return threads;
}

struct ProviderUseTable
{
    std::mutex mutex;
    std::map<int32_t, int> uses;
};

ProviderUseTable& ProviderUsesTable()
{
    static ProviderUseTable table;
    return table;
}

std::mutex& EnvironmentMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

Library& TheLibrary()
{
    static Library library;
    return library;
}

std::string LibrarySettingsFile()
{
    Library& library = TheLibrary();
    std::shared_lock<std::shared_mutex> lock(library.lock);
    return library.settingsFile;
}

shlib::LanguageTriple LibraryLanguage()
{
    Library& library = TheLibrary();
    std::shared_lock<std::shared_mutex> lock(library.lock);
    return library.language;
}

void* LibraryParentWindow()
{
    Library& library = TheLibrary();
    std::shared_lock<std::shared_mutex> lock(library.lock);
    return library.parentWindow;
}

HandleSlot g_handleSlots[HANDLE_SLOTS];
std::atomic<size_t> g_lastHandleSlot{0};

namespace
{
std::atomic<size_t> g_slotsUsed{0};
HandleSlot* FindSlot(const _vtcp_connection* handle)
{
    HandleSlot& hint = g_handleSlots[g_lastHandleSlot.load(std::memory_order_relaxed)];
    if (hint.connection.load(std::memory_order_acquire) == handle)
        return &hint;
    const size_t used = g_slotsUsed.load(std::memory_order_acquire);
    for (size_t i = 0; i < used; ++i)
    {
        if (g_handleSlots[i].connection.load(std::memory_order_acquire) == handle)
        {
            g_lastHandleSlot.store(i, std::memory_order_relaxed);
            return &g_handleSlots[i];
        }
    }
    return nullptr;
}
} // namespace

ConnectionRef AcquireSearchedConnection(_vtcp_connection* handle, char* errorText, size_t errorSize)
{
    if (handle == nullptr)
    {
        shlib::CopyText(errorText, errorSize,
                        "Wrong tcp connection handle info was set, connections list is empty.");
        return ConnectionRef();
    }
    HandleSlot* slot = FindSlot(handle);
    if (slot != nullptr)
    {
        ConnectionRef use = UseSlot(*slot, handle);
        if (use)
            return use;
    }
    shlib::CopyText(errorText, errorSize, "Wrong tcp connection handle info was set.");
    return ConnectionRef();
}

void LinkConnection(_vtcp_connection* connection)
{
    Library& library = TheLibrary();
    std::unique_lock<std::shared_mutex> lock(library.lock);
    size_t free = 0;
    const size_t used = g_slotsUsed.load();
    while (free < used && g_handleSlots[free].connection.load() != nullptr)
        ++free;
    if (free == HANDLE_SLOTS)
        throw std::bad_alloc();
    library.connections.push_back(connection);
    g_handleSlots[free].closing.store(false);
    g_handleSlots[free].connection.store(connection);
    if (free == used)
        g_slotsUsed.store(used + 1);
}

void UnlinkConnection(_vtcp_connection* connection, int selfRefs)
{
    Library& library = TheLibrary();
    HandleSlot* slot = nullptr;
    {
        std::unique_lock<std::shared_mutex> lock(library.lock);
        auto& list = library.connections;
        list.erase(std::remove(list.begin(), list.end(), connection), list.end());
        const size_t used = g_slotsUsed.load();
        for (size_t i = 0; i < used && slot == nullptr; ++i)
            if (g_handleSlots[i].connection.load() == connection)
                slot = &g_handleSlots[i];
        if (slot == nullptr)
            return;
        // Out of reach for new uses; the slot stays taken until the uses held now have ended.
        slot->closing.store(true);
    }
    for (int32_t uses = slot->uses.load(); uses > selfRefs; uses = slot->uses.load())
        slot->uses.wait(uses);
    // The caller's own uses are given up with the connection (its references are released, not ended).
    std::unique_lock<std::shared_mutex> lock(library.lock);
    slot->uses.fetch_sub(selfRefs);
    slot->connection.store(nullptr);
    slot->closing.store(false);
}

bool StartDisconnectThread(std::function<void()> body, std::string& reason)
{
    return Disconnects().Start(std::move(body), reason);
}

void AdoptThread(std::thread thread)
{
    Disconnects().Adopt(std::move(thread));
}

void JoinDisconnectThreads()
{
    Disconnects().JoinAll();
}

std::mutex& ProviderMutex()
{
    static std::mutex mutex;
    return mutex;
}

void AddProviderUse(int32_t providerId)
{
    ProviderUseTable& table = ProviderUsesTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    ++table.uses[providerId];
}

int RemoveProviderUse(int32_t providerId)
{
    ProviderUseTable& table = ProviderUsesTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.uses.find(providerId);
    if (it == table.uses.end())
        return 0;
    const int left = --it->second;
    if (left <= 0)
    {
        table.uses.erase(it);
        return 0;
    }
    return left;
}

int ProviderUses(int32_t providerId)
{
    ProviderUseTable& table = ProviderUsesTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.uses.find(providerId);
    return it == table.uses.end() ? 0 : it->second;
}

void SetEnvironment(const char* name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(EnvironmentMutex());
    ::setenv(name, value.c_str(), 1);
}
} // namespace xw_link
