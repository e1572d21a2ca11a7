// The alerts file's words against the positions of its header, directory and records.

#include "nygen/AlertFile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
uint64_t Word(const std::string& bytes, uint64_t word)
{
    uint64_t value;
    std::memcpy(&value, bytes.data() + 8 * word, sizeof value);
    return value;
}

TEST(NygenAlertFile, AnEmptyArrayIsAHeaderWithoutDirectory)
{
    const std::string bytes = nygen::AlertFileBytes({});
    ASSERT_EQ(bytes.size(), 800u);
    EXPECT_EQ(Word(bytes, 0), 888888888u);
    EXPECT_EQ(Word(bytes, 1), 888888888u);
    EXPECT_EQ(Word(bytes, 2), 100u);
    EXPECT_EQ(Word(bytes, 3), 0u);
    EXPECT_EQ(Word(bytes, 4), 0u);
}

TEST(NygenAlertFile, RecordsAreFoundThroughTheDirectory)
{
    nygen::AlertPlan first;
    first.send_type = 3;
    first.firm_id = "MC0001";
    first.type = 806;
    first.body = "BODY";
    first.class_codes = {"TQBR", "SPBFUT"};
    first.user_ids = {7};
    nygen::AlertPlan second;
    second.type = 1401;
    second.data_id = "id";
    const std::string bytes = nygen::AlertFileBytes({first, second});
    // Header 100 words, top block at 100, one second-level block at 16484, records from 32868.
    EXPECT_EQ(Word(bytes, 3), 100u);
    EXPECT_EQ(Word(bytes, 4), 2u);
    EXPECT_EQ(Word(bytes, 100), 16484u);
    const uint64_t head0 = Word(bytes, 16484), head1 = Word(bytes, 16485);
    EXPECT_EQ(head0, 32868u);
    EXPECT_EQ(Word(bytes, head0), head0 + 1);
    const std::string body0 = nygen::AlertBodyBytes(first);
    EXPECT_EQ(bytes.substr(8 * (head0 + 1), body0.size()), body0);
    EXPECT_EQ(head1, head0 + 1 + (body0.size() + 7) / 8);
    EXPECT_EQ(Word(bytes, 2), bytes.size() / 8);
    // The body stream: send_type at 12, firm_id at 13, type at 26, the body's count at 73 and bytes at 81.
    EXPECT_EQ(static_cast<uint8_t>(body0[12]), 3);
    EXPECT_STREQ(body0.c_str() + 13, "MC0001");
    uint32_t type = 0;
    std::memcpy(&type, body0.data() + 26, 4);
    EXPECT_EQ(type, 806u);
    uint64_t bodyCount = 0;
    std::memcpy(&bodyCount, body0.data() + 73, 8);
    EXPECT_EQ(bodyCount, 4u);
    EXPECT_EQ(body0.substr(81, 4), "BODY");
    // Body size, four words, a 64-bit value, 2 class codes, 1 user id, a 64-bit value.
    EXPECT_EQ(body0.size(), 81u + 4 + 8 + 16 + 8 + 8 + 26 + 8 + 4 + 8);
}

} // namespace
