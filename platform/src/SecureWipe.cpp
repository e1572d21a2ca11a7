/*
 * Zeroes memory through explicit_bzero, which the compiler may not drop as a dead store, and
 * empties wiped strings.
 */
#include "platform/SecureWipe.h"

#include <string.h>

namespace Platform
{
void SecureWipe(void* data, std::size_t size) noexcept
{
    if (data != nullptr && size != 0)
        ::explicit_bzero(data, size);
}

void SecureWipe(std::string& text) noexcept
{
    SecureWipe(text.data(), text.size());
    text.clear();
}
} // namespace Platform
