/*
 * Wraps a recursive mutex, so its holder may lock it again.
 */
#include "runtime/Lock.h"

namespace libv
{

CS::CS() : m_mutex(std::make_unique<std::recursive_mutex>()) {}

CS::~CS() = default;

void CS::Lock()
{
    m_mutex->lock();
}

void CS::Unlock()
{
    m_mutex->unlock();
}

} // namespace libv
