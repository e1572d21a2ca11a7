#pragma once
// Blocks of the gate's securities taken from their shared pool a batch at a time, for a thread that makes
// many securities while other threads make theirs.

#include "Kestrin/KestrinSecurity.h"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace TS::Kestrin
{
// Blocks of securities taken from their shared pool a batch at a time: builders on several threads then
// ask the pool once a batch instead of once a row. The blocks left over go back to the pool.
class SecurityBlockStash
{
public:
    SecurityBlockStash() { m_blocks.reserve(Batch); }
    ~SecurityBlockStash()
    {
        for (std::size_t i = m_next; i < m_blocks.size(); ++i)
            TS::CKestrinSecurity::operator delete(m_blocks[i], sizeof(TS::CKestrinSecurity));
    }
    SecurityBlockStash(const SecurityBlockStash&) = delete;
    SecurityBlockStash& operator=(const SecurityBlockStash&) = delete;
    SecurityBlockStash(SecurityBlockStash&& other) noexcept
        : m_blocks(std::move(other.m_blocks)), m_next(std::exchange(other.m_next, 0))
    {
    }

    // A new security in the stash's next block (in the order the pool gave them); deleted as any other,
    // its block goes back to the pool.
    std::unique_ptr<TS::CKestrinSecurity> Make()
    {
        if (m_next == m_blocks.size())
        {
            m_blocks.clear();
            m_next = 0;
            while (m_blocks.size() < Batch)
                m_blocks.push_back(TS::CKestrinSecurity::operator new(sizeof(TS::CKestrinSecurity)));
        }
        void* const block = m_blocks[m_next];
        // A constructor that throws leaves the block for the next security; the fault goes to the row.
        auto* security = ::new (block) TS::CKestrinSecurity();
        ++m_next;
        return std::unique_ptr<TS::CKestrinSecurity>(security);
    }

private:
    static constexpr std::size_t Batch = 64;
    std::vector<void*> m_blocks;
    std::size_t m_next = 0; // the first block not used yet
};
} // namespace TS::Kestrin
