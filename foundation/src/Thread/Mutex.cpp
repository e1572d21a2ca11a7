#include "foundation/Thread/Mutex.h"

namespace Library::Thread
{
void Mutex::Lock()
{
    m_section.lock();
}

void Mutex::Unlock()
{
    m_section.unlock();
}

Lock::Lock(LockObject& object) : m_object(object)
{
    m_object.Lock();
}

Lock::~Lock()
{
    m_object.Unlock();
}
} // namespace Library::Thread
