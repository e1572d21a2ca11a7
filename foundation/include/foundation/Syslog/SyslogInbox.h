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
        CSyslogData* const head = m_head.exchange(nullptr, std::memory_order_acquire);
        if (head != Closed())
            CSyslogQueue::DeleteList(head);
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

    // Moves every message into the queue, oldest first (one thread at a time); answers how many were
    // taken. Messages the queue had no room for are destroyed and added to `dropped`. Its first look is
    // sequentially consistent, the counterpart of Push's.
    std::size_t TakeAll(CSyslogQueue& queue, std::size_t& dropped) noexcept
    {
        CSyslogData* const head = m_head.load(std::memory_order_seq_cst);
        if (head == nullptr || head == Closed())
            return 0;
        return queue.AppendNewestFirst(m_head.exchange(nullptr, std::memory_order_acquire), dropped);
    }

    // Refuses every later push and moves what it holds into the queue as TakeAll does.
    std::size_t Close(CSyslogQueue& queue, std::size_t& dropped) noexcept
    {
        CSyslogData* const head = m_head.exchange(Closed(), std::memory_order_acq_rel);
        return head == Closed() ? 0 : queue.AppendNewestFirst(head, dropped);
    }

private:
    // The head of a closed inbox: an address no message has.
    static CSyslogData* Closed()
    {
        alignas(CSyslogData) static char mark;
        return reinterpret_cast<CSyslogData*>(&mark);
    }

    // The newest message; null when empty, Closed() once closed. The inbox fills a cache line of its own,
    // so that data the writer changes as it goes do not share it.
    std::atomic<CSyslogData*> m_head{nullptr};
    std::atomic<uint64_t> m_pushed{0};
};
