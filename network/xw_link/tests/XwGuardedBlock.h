#pragma once
// A block of memory that ends where an inaccessible page begins: reading or writing a single byte past its
// end faults at once, so a test sees a record handled past its size even without a sanitizer.

#include <cstddef>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace guarded_test
{
class GuardedBlock
{
public:
    explicit GuardedBlock(size_t size) : m_page(static_cast<size_t>(sysconf(_SC_PAGESIZE)))
    {
        void* base = mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED || size > m_page)
            return;
        m_base = static_cast<char*>(base);
        mprotect(m_base + m_page, m_page, PROT_NONE);
        m_data = m_base + m_page - size;
        std::memset(m_data, 0, size);
    }
    ~GuardedBlock()
    {
        if (m_base != nullptr)
            munmap(m_base, 2 * m_page);
    }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    // Null when the block could not be made.
    template <typename T> T* As() const { return reinterpret_cast<T*>(m_data); }

private:
    size_t m_page;
    char* m_base = nullptr;
    char* m_data = nullptr;
};
} // namespace guarded_test
