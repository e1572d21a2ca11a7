/*
 * Keeps one pointer per thread under a pthread key; without a key, Get gives null and Set does
 * nothing.
 */
#include "platform/ThreadSlot.h"

#include <pthread.h>

namespace Platform
{
ThreadSlot::ThreadSlot(CleanUp cleanUp) : m_key(0), m_valid(false)
{
    pthread_key_t key;
    if (::pthread_key_create(&key, cleanUp) == 0)
    {
        m_key = static_cast<unsigned>(key);
        m_valid = true;
    }
}

ThreadSlot::~ThreadSlot()
{
    // Deleting the key runs no clean-up for values that threads still hold.
    if (m_valid)
        ::pthread_key_delete(static_cast<pthread_key_t>(m_key));
}

void* ThreadSlot::Get() const
{
    return m_valid ? ::pthread_getspecific(static_cast<pthread_key_t>(m_key)) : nullptr;
}

void ThreadSlot::Set(void* value)
{
    if (m_valid)
        ::pthread_setspecific(static_cast<pthread_key_t>(m_key), value);
}
} // namespace Platform
