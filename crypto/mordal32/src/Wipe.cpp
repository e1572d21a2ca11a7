// Zeroing memory that held secrets, in a way the compiler keeps.

#include "Internal.h"

#include <cstring>

namespace mordal
{
void Wipe(void* data, std::size_t size) noexcept
{
    if (data != nullptr && size != 0)
        ::explicit_bzero(data, size);
}
} // namespace mordal
