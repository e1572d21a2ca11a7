#include "xw_shared/ReceiveStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

using xw_shared::ReceiveStore;

namespace
{
// Records whose first and last four bytes hold their sequence number, between them a fixed pattern:
// any loss, repetition, reordering or shift shows. One scratch buffer serves every record, so the test
// measures the store and not the allocator.
class Records
{
public:
    explicit Records(size_t longest) : m_scratch(longest)
    {
        for (size_t i = 0; i < longest; ++i)
            m_scratch[i] = static_cast<unsigned char>(i * 7 + 3);
    }

    // The record's bytes, valid until the next call.
    const unsigned char* Make(uint32_t sequence, size_t length)
    {
        Restore();
        const size_t n = std::min(length, sizeof sequence);
        if (n > 0)
        {
            std::memcpy(m_scratch.data(), &sequence, n);
            std::memcpy(m_scratch.data() + length - n, &sequence, n);
            m_stamped = {length, n};
        }
        return m_scratch.data();
    }

    bool Matches(const void* bytes, uint32_t sequence, size_t length)
    {
        Make(sequence, length);
        return length == 0 || std::memcmp(bytes, m_scratch.data(), length) == 0;
    }

private:
    // Puts the pattern back where the last record was stamped.
    void Restore()
    {
        const auto [length, n] = m_stamped;
        for (size_t i = 0; i < n; ++i)
        {
            m_scratch[i] = static_cast<unsigned char>(i * 7 + 3);
            m_scratch[length - n + i] = static_cast<unsigned char>((length - n + i) * 7 + 3);
        }
        m_stamped = {0, 0};
    }

    std::vector<unsigned char> m_scratch;
    std::pair<size_t, size_t> m_stamped{0, 0};
};

// Takes one record and checks it against the one put with this sequence number and length.
void ExpectTake(ReceiveStore& store, Records& records, uint32_t sequence, size_t length)
{
    void* bytes = nullptr;
    uint32_t got = 99;
    ASSERT_TRUE(store.Take(&bytes, &got)) << sequence;
    ASSERT_NE(bytes, nullptr) << sequence;
    ASSERT_EQ(got, length) << sequence;
    EXPECT_TRUE(records.Matches(bytes, sequence, length)) << sequence;
    std::free(bytes);
}

class XwReceiveStore : public ::testing::Test
{
protected:
    ReceiveStore store;
    Records records{store.MaxRecordLength()};
};
} // namespace

TEST_F(XwReceiveStore, KeepsRecordsInOrder)
{
    size_t segments = 9;
    EXPECT_EQ(store.Count(&segments), 0u);
    EXPECT_EQ(segments, 0u); // no segment before the first record

    const size_t lengths[] = {1, 0, 65535, 17, store.MaxRecordLength(), 3};
    for (uint32_t i = 0; i < std::size(lengths); ++i)
        ASSERT_TRUE(store.Put(records.Make(i, lengths[i]), static_cast<uint32_t>(lengths[i])));
    EXPECT_EQ(store.Count(&segments), std::size(lengths));
    EXPECT_EQ(segments, 1u);
    for (uint32_t i = 0; i < std::size(lengths); ++i)
        ExpectTake(store, records, i, lengths[i]);
    EXPECT_EQ(store.Count(), 0u);
}

TEST_F(XwReceiveStore, TakeOnAnEmptyStoreSucceedsWithoutARecord)
{
    void* bytes = reinterpret_cast<void*>(1);
    uint32_t length = 5;
    EXPECT_TRUE(store.Take(&bytes, &length));
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(store.Take(nullptr, &length));
    EXPECT_FALSE(store.Take(&bytes, nullptr));
}

TEST_F(XwReceiveStore, RefusesRecordsThatDoNotFitAView)
{
    std::vector<unsigned char> big(store.MaxRecordLength() + 1);
    EXPECT_FALSE(store.Put(big.data(), static_cast<uint32_t>(big.size())));
    EXPECT_FALSE(store.Put(big.data(), 0xFFFFFFFFu));
    EXPECT_FALSE(store.Put(nullptr, 5));
    EXPECT_EQ(store.Count(), 0u);
    // A refused record does not stop the store.
    ASSERT_TRUE(store.Put(records.Make(1, 10), 10));
    ExpectTake(store, records, 1, 10);
}

TEST_F(XwReceiveStore, TwoHundredMebibytesComeBackInOrderAndLeaveOneSegment)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> size(0, 65535);
    std::vector<size_t> lengths;
    size_t total = 0;
    size_t most = 0;
    while (total < 200u << 20)
    {
        // Now and then a record as long as a view allows, to cross view ends at every offset.
        const size_t length = lengths.size() % 97 == 0 ? store.MaxRecordLength() : size(random);
        ASSERT_TRUE(store.Put(records.Make(static_cast<uint32_t>(lengths.size()), length),
                              static_cast<uint32_t>(length)));
        lengths.push_back(length);
        total += length + 4;
        size_t segments = 0;
        store.Count(&segments);
        most = std::max(most, segments);
    }
    EXPECT_EQ(most, 3u);
    EXPECT_EQ(store.Count(), lengths.size());
    for (uint32_t i = 0; i < lengths.size(); ++i)
        ExpectTake(store, records, i, lengths[i]);
    size_t segments = 0;
    EXPECT_EQ(store.Count(&segments), 0u);
    EXPECT_EQ(segments, 1u);
}

TEST_F(XwReceiveStore, AReaderCloseBehindTheWriterFollowsItIntoNewSegments)
{
    const size_t length = store.MaxRecordLength();
    uint32_t written = 0;
    uint32_t read = 0;
    size_t most = 0;
    // 120 MiB through the store, never more than two records stored: the reader closes the first
    // segment while the writer is in the second.
    for (; written < 120; ++written)
    {
        ASSERT_TRUE(store.Put(records.Make(written, length), static_cast<uint32_t>(length)));
        if (written % 2 == 1)
            while (read < written)
                ExpectTake(store, records, read++, length);
        size_t segments = 0;
        store.Count(&segments);
        ASSERT_LE(segments, 2u) << written;
        most = std::max(most, segments);
    }
    EXPECT_EQ(most, 2u);
    while (read < written)
        ExpectTake(store, records, read++, length);
    EXPECT_EQ(store.Count(), 0u);
}

TEST_F(XwReceiveStore, ResetDiscardsEveryRecordAndSegment)
{
    const size_t length = store.MaxRecordLength();
    for (uint32_t i = 0; i < 120; ++i)
        ASSERT_TRUE(store.Put(records.Make(i, length), static_cast<uint32_t>(length)));
    size_t segments = 0;
    store.Count(&segments);
    EXPECT_EQ(segments, 2u);
    store.Reset();
    EXPECT_EQ(store.Count(&segments), 0u);
    EXPECT_EQ(segments, 0u);
    void* bytes = nullptr;
    uint32_t got = 0;
    EXPECT_TRUE(store.Take(&bytes, &got));
    EXPECT_EQ(bytes, nullptr);
    // Writing starts afresh after the reset.
    ASSERT_TRUE(store.Put(records.Make(500, 9), 9));
    ExpectTake(store, records, 500, 9);
}
