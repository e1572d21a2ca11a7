#pragma once
// The messages waiting for a diagnostics log's writer, oldest first, in a ring of slots that grows and
// never shrinks: once it has room for the longest queue, queueing a message allocates nothing.

#include "foundation/Syslog/SyslogData.h"

#include <cstddef>
#include <memory>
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
            Grow();
        m_slots[(m_head + m_size) & (m_slots.size() - 1)] = std::move(message);
        ++m_size;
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

private:
    // Twice the slots (a power of 2), the messages moved over oldest first.
    void Grow()
    {
        std::vector<std::unique_ptr<CSyslogData>> slots(m_slots.empty() ? 64 : 2 * m_slots.size());
        for (std::size_t i = 0; i < m_size; ++i)
            slots[i] = std::move(m_slots[(m_head + i) & (m_slots.size() - 1)]);
        m_slots.swap(slots);
        m_head = 0;
    }

    std::vector<std::unique_ptr<CSyslogData>> m_slots;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};
