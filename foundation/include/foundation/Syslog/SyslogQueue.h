#pragma once
// The messages taken by a diagnostics log's writer and not written yet, oldest first, in a ring of slots
// that grows and never shrinks: once it has room for the longest queue, queueing a message allocates
// nothing, and taking them out reads the slots in order instead of following a link into each message.

#include "foundation/Syslog/SyslogData.h"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

class CSyslogQueue
{
public:
    bool Empty() const { return m_size == 0; }
    std::size_t Size() const { return m_size; }

    // Appends the message as the newest.
    void Push(std::unique_ptr<CSyslogData> message)
    {
        if (m_size == m_slots.size())
            Grow(m_size + 1);
        m_slots[(m_head + m_size) & (m_slots.size() - 1)] = std::move(message);
        ++m_size;
    }

    // Appends the messages linked newest first through their list links from `newest` on, oldest
    // first, taking them over; answers how many. The list is walked once (each message is read once
    // more when it is written). When the room for them cannot be made, destroys them, adds them to
    // `dropped` and answers 0.
    std::size_t AppendNewestFirst(CSyslogData* newest, std::size_t& dropped) noexcept
    {
        m_list.clear();
        try
        {
            for (CSyslogData* node = newest; node != nullptr; node = node->m_next)
                m_list.push_back(node);
            if (m_slots.size() - m_size < m_list.size())
                Grow(m_size + m_list.size());
        }
        catch (const std::bad_alloc&)
        {
            m_list.clear();
            dropped += DeleteList(newest);
            return 0;
        }
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = m_list.size(); i-- > 0;)
            m_slots[(m_head + m_size++) & mask].reset(m_list[i]);
        const std::size_t count = m_list.size();
        m_list.clear();
        return count;
    }

    // Takes the oldest message out (the queue must not be empty).
    std::unique_ptr<CSyslogData> Pop()
    {
        std::unique_ptr<CSyslogData> message = std::move(m_slots[m_head]);
        m_head = (m_head + 1) & (m_slots.size() - 1);
        --m_size;
        return message;
    }

    void Swap(CSyslogQueue& other) noexcept
    {
        m_slots.swap(other.m_slots);
        std::swap(m_head, other.m_head);
        std::swap(m_size, other.m_size);
    }

    // Destroys the messages linked from `node` on; answers how many.
    static std::size_t DeleteList(CSyslogData* node) noexcept
    {
        std::size_t count = 0;
        for (; node != nullptr; ++count)
        {
            CSyslogData* const next = node->m_next;
            delete node;
            node = next;
        }
        return count;
    }

private:
    // Room for `needed` messages (slots a power of 2, at least 64), the messages moved over oldest first.
    void Grow(std::size_t needed)
    {
        std::size_t size = m_slots.empty() ? 64 : m_slots.size();
        while (size < needed)
            size *= 2;
        std::vector<std::unique_ptr<CSyslogData>> slots(size);
        for (std::size_t i = 0; i < m_size; ++i)
            slots[i] = std::move(m_slots[(m_head + i) & (m_slots.size() - 1)]);
        m_slots.swap(slots);
        m_head = 0;
    }

    std::vector<std::unique_ptr<CSyslogData>> m_slots;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
    // The list being appended, newest first; its room only grows.
    std::vector<CSyslogData*> m_list;
};
