#pragma once
// The messages taken by a diagnostics log's writer and not written yet, oldest first: a list linked
// through the messages themselves, so that queueing a message never allocates and cannot fail.

#include "foundation/Syslog/SyslogData.h"

#include <cstddef>
#include <memory>
#include <utility>

class CSyslogQueue
{
public:
    CSyslogQueue() = default;
    // Destroys the messages still waiting.
    ~CSyslogQueue()
    {
        while (!Empty())
            Pop();
    }
    CSyslogQueue(const CSyslogQueue&) = delete;
    CSyslogQueue& operator=(const CSyslogQueue&) = delete;

    bool Empty() const { return m_size == 0; }
    std::size_t Size() const { return m_size; }

    // Appends the message as the newest.
    void Push(std::unique_ptr<CSyslogData> message) noexcept
    {
        CSyslogData* const node = message.release();
        node->m_next = nullptr;
        Append(node, node, 1);
    }

    // Appends `count` messages linked oldest first from `first` to `last` (whose link is null), taking
    // them over.
    void Append(CSyslogData* first, CSyslogData* last, std::size_t count) noexcept
    {
        if (m_newest != nullptr)
            m_newest->m_next = first;
        else
            m_oldest = first;
        m_newest = last;
        m_size += count;
    }

    // Takes the oldest message out (the queue must not be empty).
    std::unique_ptr<CSyslogData> Pop() noexcept
    {
        CSyslogData* const node = m_oldest;
        m_oldest = node->m_next;
        if (m_oldest == nullptr)
            m_newest = nullptr;
        node->m_next = nullptr;
        --m_size;
        return std::unique_ptr<CSyslogData>(node);
    }

    void Swap(CSyslogQueue& other) noexcept
    {
        std::swap(m_oldest, other.m_oldest);
        std::swap(m_newest, other.m_newest);
        std::swap(m_size, other.m_size);
    }

private:
    CSyslogData* m_oldest = nullptr;
    CSyslogData* m_newest = nullptr;
    std::size_t m_size = 0;
};
