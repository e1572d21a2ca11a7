#include "platform/SystemText.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Platform
{

std::string SystemErrorText(int code)
{
    // strerror_r invents "Unknown error N" for codes it does not know; those read "unknown error".
    if (::strerrordesc_np(code) == nullptr)
        return "unknown error";
    char buffer[256];
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string("unknown error");
}

int LastSystemError() noexcept
{
    return errno;
}

void SetLastSystemError(int code) noexcept
{
    errno = code;
}

unsigned ProcessId() noexcept
{
    return static_cast<unsigned>(::getpid());
}

} // namespace Platform
