#pragma once
// The messages handed to a diagnostics log and not taken by its writer yet: a list linked through the
// messages, newest first, that any thread pushes onto with one compare-and-swap of its head and that the
// writer empties with one exchange. No submitter ever waits for another or for the writer here, as they
// did under a lock: a busy log's submitters queued behind each other and the writer, and each that found
// the lock taken slept in the kernel until it was woken.

#include "foundation/Syslog/SyslogData.h"
#include "foundation/Syslog/SyslogQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class alignas(64) CSyslogInbox
{
public:
    CSyslogInbox() = default;
    // Destroys the messages still in it.
    ~CSyslogInbox()
    {
        CSyslogQueue left;
        Close(left);
    }
    CSyslogInbox(const CSyslogInbox&) = delete;
    CSyslogInbox& operator=(const CSyslogInbox&) = delete;

    // Adds the message as the newest and answers true; once the inbox is closed, answers false and
    // leaves the message with the caller. The push is sequentially consistent: a thread that set a flag
    // before its last TakeAll found nothing (the writer's idle mark) has its flag seen by a load after
    // Push, or its TakeAll saw the message.
    bool Push(std::unique_ptr<CSyslogData>& message)
    {
        CSyslogData* const node = message.get();
        CSyslogData* head = m_head.load(std::memory_order_relaxed);
        do
        {
            if (head == Closed())
                return false;
            node->m_next = head;
        } while (
            !m_head.compare_exchange_weak(head, node, std::memory_order_seq_cst, std::memory_order_relaxed));
        message.release();
        m_pushed.fetch_add(1, std::memory_order_seq_cst);
        return true;
    }

    // Messages pushed so far, each counted once its Push has answered true.
    uint64_t Pushed() const { return m_pushed.load(std::memory_order_seq_cst); }

    // Moves every message into the queue, oldest first (one thread at a time); answers how many. Its
    // first look is sequentially consistent, the counterpart of Push's.
    std::size_t TakeAll(CSyslogQueue& queue)
    {
        CSyslogData* const head = m_head.load(std::memory_order_seq_cst);
        if (head == nullptr || head == Closed())
            return 0;
        return Append(m_head.exchange(nullptr, std::memory_order_acquire), queue);
    }

    // Refuses every later push and moves what it holds into the queue, oldest first; answers how many.
    std::size_t Close(CSyslogQueue& queue)
    {
        CSyslogData* const head = m_head.exchange(Closed(), std::memory_order_acq_rel);
        return head == Closed() ? 0 : Append(head, queue);
    }

private:
    // The head of a closed inbox: an address no message has.
    static CSyslogData* Closed()
    {
        alignas(CSyslogData) static char mark;
        return reinterpret_cast<CSyslogData*>(&mark);
    }

    // Reverses the list of `newest` (newest first) and appends it to the queue.
    static std::size_t Append(CSyslogData* newest, CSyslogQueue& queue) noexcept
    {
        if (newest == nullptr)
            return 0;
        CSyslogData* const last = newest;
        CSyslogData* oldest = nullptr;
        std::size_t count = 0;
        while (newest != nullptr)
        {
            CSyslogData* const next = newest->m_next;
            newest->m_next = oldest;
            oldest = newest;
            newest = next;
            ++count;
        }
        queue.Append(oldest, last, count);
        return count;
    }

    // The newest message; null when empty, Closed() once closed. The inbox fills a cache line of its own,
    // so that data the writer changes as it goes do not share it.
    std::atomic<CSyslogData*> m_head{nullptr};
    std::atomic<uint64_t> m_pushed{0};
};
