#pragma once
// Timers filed by a key over one platform timer queue. Each timer carries a context that names its key
// and the receiver of its calls; the queue and a running call share the context, so a timer removed
// from inside its own call (or while it runs on the queue's thread) is freed only after that call.

#include "foundation/Thread/Mutex.h"
#include "platform/TimerQueue.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace Library::Thread
{
template <typename Key> class CQtContext;
template <typename Key> class CTimerQueue;

// Receives the calls of due timers, on the timer queue's thread.
template <typename Key> class IQtGlobalWorkflow
{
public:
    virtual void OnTimer(CQtContext<Key>* context) = 0;

protected:
    ~IQtGlobalWorkflow() = default;
};

// What one timer carries: its key, its receiver and the handle of its timer in the queue.
template <typename Key> class CQtContext
{
public:
    using Handle = Platform::TimerQueue::TimerId;

    explicit CQtContext(IQtGlobalWorkflow<Key>* receiver) : m_receiver(receiver) {}
    virtual ~CQtContext() = default;
    CQtContext(const CQtContext&) = delete;
    CQtContext& operator=(const CQtContext&) = delete;

    // The key the context is filed under.
    virtual Key GetId() const = 0;

    IQtGlobalWorkflow<Key>* GetReceiver() const { return m_receiver; }
    // The timer's handle once registered; 0 before.
    Handle GetHandle() const { return m_handle.load(std::memory_order_acquire); }

private:
    friend class CTimerQueue<Key>;

    IQtGlobalWorkflow<Key>* m_receiver;
    std::atomic<Handle> m_handle{0};
};

namespace Detail
{
// Error 36 for an exception that escaped a timer's call.
void ReportTimerCallFault(const std::string& what);
// Error 63 "Unregister timer failed [<reason>]".
void ReportUnregisterFailure(const std::string& reason);
// The texts of the queue's exceptions.
inline constexpr const char* kInvalidQueueText = "Register timer isn't possible. Timer queue is invalid!";
[[noreturn]] void ThrowCreateFailed(const std::string& reason);
[[noreturn]] void ThrowChangeFailed(const std::string& reason);
} // namespace Detail

template <typename Key> class CTimerQueue
{
public:
    using Context = CQtContext<Key>;
    using Handle = typename Context::Handle;

    CTimerQueue() : m_queue(std::make_unique<Platform::TimerQueue>(&Detail::ReportTimerCallFault)) {}
    // Removes every timer (waiting for a running call unless on the queue's thread), then stops the
    // queue's thread. A derived receiver calls UnregisterAll in its own destructor first, so that no
    // call reaches it half destroyed.
    virtual ~CTimerQueue()
    {
        UnregisterAll();
        m_queue.reset();
    }
    CTimerQueue(const CTimerQueue&) = delete;
    CTimerQueue& operator=(const CTimerQueue&) = delete;

    // Files the context under its key with a new timer of that due time and period (ms; period 0 is one
    // call); a key already filed keeps its context and has its timer re-armed. Answers the timer's
    // handle. Throws std::logic_error without a queue, Library::Utils::ExceptionF when the timer cannot
    // be created or changed.
    Handle Register(std::shared_ptr<Context> context, uint32_t dueMs, uint32_t periodMs)
    {
        if (!context)
            throw std::invalid_argument("Register timer isn't possible. No timer context.");
        Library::Thread::Lock guard(m_lock);
        if (!m_queue || !m_queue->IsValid())
            throw std::logic_error(Detail::kInvalidQueueText);
        const Key key = context->GetId();
        const auto found = m_contexts.find(key);
        if (found != m_contexts.end())
        {
            const Handle handle = found->second->GetHandle();
            if (!m_queue->Change(handle, dueMs, periodMs))
                Detail::ThrowChangeFailed("the timer is not in the queue");
            return handle;
        }
        // The queue's copy of the callback shares the context: a running call keeps it alive.
        const Handle handle = m_queue->Create(
            [context]()
            {
                if (IQtGlobalWorkflow<Key>* receiver = context->GetReceiver())
                    receiver->OnTimer(context.get());
            },
            dueMs, periodMs);
        if (handle == 0)
            Detail::ThrowCreateFailed("the timer queue refused the timer");
        context->m_handle.store(handle, std::memory_order_release);
        m_contexts.emplace(key, std::move(context));
        return handle;
    }

    // Takes the key's context out and deletes its timer; with `wait` also waits for a running call,
    // except on the queue's own thread. False for a key not filed.
    bool Unregister(const Key& key, bool wait)
    {
        std::shared_ptr<Context> context;
        {
            Library::Thread::Lock guard(m_lock);
            const auto found = m_contexts.find(key);
            if (found == m_contexts.end())
                return false;
            context = std::move(found->second);
            m_contexts.erase(found);
        }
        // Outside the lock: a running call may itself be waiting for it.
        if (!m_queue || !m_queue->Delete(context->GetHandle(), wait))
        {
            Detail::ReportUnregisterFailure("the timer is not in the queue");
            return false;
        }
        return true;
    }

    // Whether a context is filed under the key.
    bool IsRegistered(const Key& key) const
    {
        Library::Thread::Lock guard(m_lock);
        return m_contexts.count(key) != 0;
    }

    // The handle of the key's timer; 0 for a key not filed.
    Handle FindHandle(const Key& key) const
    {
        Library::Thread::Lock guard(m_lock);
        const auto found = m_contexts.find(key);
        return found == m_contexts.end() ? 0 : found->second->GetHandle();
    }

    // True on the queue's own thread (inside OnTimer).
    bool IsQueueThread() const { return m_queue && m_queue->IsQueueThread(); }
    // Waits until a running call of the timer has returned (at once on the queue's thread).
    void WaitForCall(Handle handle)
    {
        if (m_queue && handle != 0)
            m_queue->WaitForCall(handle);
    }

protected:
    // Removes every timer, waiting for a running call unless on the queue's thread.
    void UnregisterAll()
    {
        std::map<Key, std::shared_ptr<Context>> taken;
        {
            Library::Thread::Lock guard(m_lock);
            taken.swap(m_contexts);
        }
        if (!m_queue)
            return;
        for (const auto& [key, context] : taken)
            m_queue->Delete(context->GetHandle(), true);
    }

private:
    std::unique_ptr<Platform::TimerQueue> m_queue;
    mutable Library::Thread::Mutex m_lock;
    std::map<Key, std::shared_ptr<Context>> m_contexts;
};
} // namespace Library::Thread
