/*
 * Sets and tests numbered bits in a fixed-size byte array; Set refuses an index past its end, and
 * Test reads it as unset.
 */
#include "Containers/ParMask.h"

namespace TS
{
bool CParMask::Set(std::size_t i)
{
    const std::size_t byte = i / 8;
    if (byte >= Bytes)
        return false;
    // Index 10 is byte 1, bit 2.
    m_bits[byte] = static_cast<uint8_t>(m_bits[byte] | (1u << (i % 8)));
    if (byte > m_top)
        m_top = byte;
    return true;
}

bool CParMask::Test(std::size_t i) const
{
    const std::size_t byte = i / 8;
    return byte < Bytes && (m_bits[byte] & (1u << (i % 8))) != 0;
}
} // namespace TS
