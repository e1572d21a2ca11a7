#pragma once
// Resources embedded into a module at build time (cmake/KestrinResources.cmake) and looked up by
// numeric type and id. A module is named as at embedding ("kestrin"); a null module means the
// executable itself.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Library::Utils
{
// True when the module has a resource of that type and id.
bool ResourceExists(uint16_t type, uint16_t id, const char* module = nullptr);
// Empties the buffer; then, for a resource of non-zero size, sizes it to the resource size plus 1 and
// copies the bytes up to the first zero byte (at most the size), followed by zeros. False, with the
// buffer empty, when the resource is missing or empty.
bool LoadResourceText(uint16_t type, uint16_t id, std::vector<char>& buffer, const char* module = nullptr);

// Registration, called by the code that the build generates for each embedded resource (and by tests).
// The bytes are not copied and must outlive the registration. `owner` is any address inside the module
// that holds them; it tells whether they belong to the executable. A null owner stands for the
// executable. A second registration of the same module, type and id replaces the first. Module names
// are compared without regard to ASCII case.
void RegisterResource(const char* module, uint16_t type, uint16_t id, const void* data, std::size_t size,
                      const void* owner = nullptr);
// Removes the registration; true when there was one.
bool UnregisterResource(const char* module, uint16_t type, uint16_t id);
} // namespace Library::Utils
