// The single-bit permission checks the kernel's gate code may make on an incoming transaction: bits 1,
// 4, 8, 10, 11, 16, 17, 18 and 21 of word 0, bits 13 and 22 of word 1 and bit 3 of word 2, each false
// when the list is too short.

#include "Containers/TransData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
struct Bit
{
    std::size_t word;
    uint32_t bit;
};

constexpr Bit NamedBits[] = {{0, 1},  {0, 4},  {0, 8},  {0, 10}, {0, 11}, {0, 16},
                             {0, 17}, {0, 18}, {0, 21}, {1, 13}, {1, 22}, {2, 3}};

TS::Kernel::CTransData WithPerms(std::vector<uint32_t> words)
{
    return TS::Kernel::CTransData(static_cast<uint16_t>(words.size()), words.data(), {},
                                  TS::Kernel::TransOrigin::TradingServer);
}

TEST(TransactionPermissions, EachNamedBitIsTestedAloneInItsWord)
{
    for (const Bit& b : NamedBits)
    {
        SCOPED_TRACE("word " + std::to_string(b.word) + " bit " + std::to_string(b.bit));
        const uint32_t mask = 1u << b.bit;
        // The bit alone is set; every other bit of its word (and the other words) set but this one.
        std::vector<uint32_t> only(3, 0);
        only[b.word] = mask;
        std::vector<uint32_t> others(3, 0xFFFFFFFFu);
        others[b.word] = ~mask;
        EXPECT_TRUE(WithPerms(only).HasAllPermBits(b.word, mask));
        EXPECT_TRUE(WithPerms(only).HasAnyPermBit(b.word, mask));
        EXPECT_FALSE(WithPerms(others).HasAllPermBits(b.word, mask));
        EXPECT_FALSE(WithPerms(others).HasAnyPermBit(b.word, mask));
        // A list too short for the word answers false, whatever the shorter words hold.
        const std::vector<uint32_t> shorter(b.word, 0xFFFFFFFFu);
        EXPECT_FALSE(WithPerms(shorter).HasAllPermBits(b.word, mask));
        EXPECT_FALSE(WithPerms(shorter).HasAnyPermBit(b.word, mask));
    }
}

TEST(TransactionPermissions, SettingABitGrowsTheListAndOringIntoAnEmptyListAppendsWordZero)
{
    TS::Kernel::CTransData t = WithPerms({});
    t.SetPermBits(0, 1u << 4);
    EXPECT_EQ(t.GetPerms(), std::vector<uint32_t>{1u << 4});
    t.SetPermBits(0, 1u << 21);
    EXPECT_EQ(t.GetPerms(), std::vector<uint32_t>{(1u << 4) | (1u << 21)});
    t.SetPermBits(2, 1u << 3);
    EXPECT_EQ(t.GetPerms(), (std::vector<uint32_t>{(1u << 4) | (1u << 21), 0, 1u << 3}));
    EXPECT_TRUE(t.HasAllPermBits(2, 1u << 3));
    EXPECT_FALSE(t.HasAnyPermBit(1, 1u << 13));
}
} // namespace
