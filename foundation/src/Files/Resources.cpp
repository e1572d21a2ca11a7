/*
 * Keeps one process-wide table of binary resources, keyed by module name, type and id, and finds
 * them again for existence checks and text loads. Registering, removing and finding each scan the
 * table linearly under its one mutex. The table holds the caller's pointer and not a copy, so the
 * bytes must outlive the entry and also a load in progress, which copies them after the lock is
 * released.
 */
#include "foundation/Files/Resources.h"

#include "platform/Program.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace Library::Utils
{
namespace
{
struct Entry
{
    std::string module;
    bool inExecutable;
    uint16_t type;
    uint16_t id;
    const void* data;
    std::size_t size;
};

struct Registry
{
    std::mutex lock;
    std::vector<Entry> entries;
};

// Built on first use, so registrations made during static initialisation of any unit are safe.
Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

// Folds only A-Z, whatever the locale, so "Core.DLL" equals "core.dll" while bytes outside ASCII
// must match exactly.
bool SameModule(const std::string& a, const char* b) noexcept
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto lower = [](char c)
        { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A null module accepts an entry of the executable under whatever module name it was registered;
// an empty string is a name like the others.
bool Matches(const Entry& e, uint16_t type, uint16_t id, const char* module) noexcept
{
    return e.type == type && e.id == id &&
           (module == nullptr ? e.inExecutable : SameModule(e.module, module));
}

// Data and size of the resource, taken under the registry's lock; false when there is none.
bool Find(uint16_t type, uint16_t id, const char* module, const void*& data, std::size_t& size)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (const Entry& e : registry.entries)
        if (Matches(e, type, id, module))
        {
            data = e.data;
            size = e.size;
            return true;
        }
    return false;
}
} // namespace

void RegisterResource(const char* module, uint16_t type, uint16_t id, const void* data, std::size_t size,
                      const void* owner)
{
    // Without an owner the entry counts as the executable's. Null data forces size 0: such a
    // resource exists, yet has no text to load.
    Entry entry{module ? module : "", owner == nullptr || Platform::IsInProgram(owner), type, id, data,
                data ? size : 0};
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // Replacing in place keeps each key unique and the entry's position, which decides the winner
    // when a lookup with a null module matches several.
    for (Entry& e : registry.entries)
        if (e.type == type && e.id == id && SameModule(e.module, entry.module.c_str()))
        {
            e = std::move(entry);
            return;
        }
    registry.entries.push_back(std::move(entry));
}

// A null module means the empty name here, not the executable as in a lookup.
bool UnregisterResource(const char* module, uint16_t type, uint16_t id)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    const auto it =
        std::find_if(registry.entries.begin(), registry.entries.end(),
                     [&](const Entry& e)
                     { return e.type == type && e.id == id && SameModule(e.module, module ? module : ""); });
    if (it == registry.entries.end())
        return false;
    registry.entries.erase(it);
    return true;
}

bool ResourceExists(uint16_t type, uint16_t id, const char* module)
{
    const void* data = nullptr;
    std::size_t size = 0;
    return Find(type, id, module, data, size);
}

bool LoadResourceText(uint16_t type, uint16_t id, std::vector<char>& buffer, const char* module)
{
    buffer.clear();
    const void* data = nullptr;
    std::size_t size = 0;
    if (!Find(type, id, module, data, size) || size == 0 || data == nullptr)
        return false;
    // The extra byte guarantees a terminator. The five bytes "ab\0cd" give a buffer of six: "ab"
    // and four zeros, so the buffer's size is not the text's length.
    buffer.assign(size + 1, '\0');
    const auto* bytes = static_cast<const char*>(data);
    const void* zero = std::memchr(bytes, '\0', size);
    const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes) : size;
    std::memcpy(buffer.data(), bytes, length);
    return true;
}
} // namespace Library::Utils
