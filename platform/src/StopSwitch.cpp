#include "platform/StopSwitch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace Platform
{
StopSwitch::StopSwitch() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSwitch::~StopSwitch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void StopSwitch::Raise() noexcept
{
    if (m_raised.exchange(true, std::memory_order_acq_rel) || m_fd < 0)
        return;
    // The counter is never read: the descriptor stays readable for every later wait.
    const int saved = errno;
    const uint64_t one = 1;
    ssize_t written = -1;
    do
        written = ::write(m_fd, &one, sizeof one);
    while (written < 0 && errno == EINTR);
    errno = saved;
}
} // namespace Platform
