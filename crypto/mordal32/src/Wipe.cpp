// Zeroing memory that held secrets, in a way the compiler keeps.

#include "Internal.h"

#include "platform/SecureWipe.h"

namespace mordal
{
void Wipe(void* data, std::size_t size) noexcept
{
    Platform::SecureWipe(data, size);
}
} // namespace mordal
