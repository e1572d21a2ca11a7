#include "Containers/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// A queued record that carries a number and counts its destruction.
class Numbered : public TS::CData
{
public:
    Numbered(int number, std::atomic<int>* destroyed = nullptr) : m_number(number), m_destroyed(destroyed) {}
    ~Numbered() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    void ToDataLog(std::string& text) const override { text += std::to_string(m_number); }
    bool FillRecord(uint32_t, uint16_t) override { return true; }
    bool SendRecord(uint32_t, uint32_t, uint16_t) override { return true; }
    int Number() const { return m_number; }

private:
    int m_number;
    std::atomic<int>* m_destroyed;
};

int NumberOf(TS::CData* record)
{
    return record ? static_cast<Numbered*>(record)->Number() : -1;
}

// Everything the reader takes now, in order.
std::vector<int> Drain(TS::CMessageQueue& queue, uint32_t reader)
{
    std::vector<int> taken;
    while (TS::CData* record = queue.Next(reader))
        taken.push_back(NumberOf(record));
    return taken;
}

void PushNumbers(TS::CMessageQueue& queue, int from, int to, std::atomic<int>* destroyed = nullptr)
{
    for (int n = from; n <= to; ++n)
        queue.Push(std::make_unique<Numbered>(n, destroyed));
}
} // namespace

TEST(MessageQueue, PurgeWithoutReadersDropsEverything)
{
    std::atomic<int> destroyed = 0;
    TS::CMessageQueue queue;
    PushNumbers(queue, 1, 3, &destroyed);
    queue.Purge();
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_EQ(destroyed, 3);
    // The queue is usable again and a new reader starts at what comes next.
    const auto reader = queue.AddReader();
    ASSERT_TRUE(reader);
    PushNumbers(queue, 4, 4);
    EXPECT_EQ(Drain(queue, *reader), std::vector<int>{4});
}

TEST(MessageQueue, LateReaderSeesHistoryOnlyWhenAsked)
{
    TS::CMessageQueue queue;
    PushNumbers(queue, 1, 3);
    const auto full = queue.AddReader();
    queue.SetFullHistory(false);
    const auto recent = queue.AddReader();
    ASSERT_TRUE(full && recent);
    EXPECT_NE(*full, *recent);
    PushNumbers(queue, 4, 5);
    EXPECT_EQ(Drain(queue, *full), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Drain(queue, *recent), (std::vector<int>{4, 5}));
}

TEST(MessageQueue, NextAtTheEndWaitsForThePush)
{
    TS::CMessageQueue queue;
    const auto reader = queue.AddReader();
    ASSERT_TRUE(reader);
    PushNumbers(queue, 1, 2);
    EXPECT_EQ(Drain(queue, *reader), (std::vector<int>{1, 2}));
    EXPECT_EQ(queue.Next(*reader), nullptr);
    PushNumbers(queue, 3, 3);
    EXPECT_EQ(NumberOf(queue.Next(*reader)), 3);
}

TEST(MessageQueue, PurgeKeepsWhatAReaderStillNeeds)
{
    std::atomic<int> destroyed = 0;
    TS::CMessageQueue queue;
    const auto ahead = queue.AddReader();
    const auto idle = queue.AddReader();
    ASSERT_TRUE(ahead && idle);
    PushNumbers(queue, 1, 3, &destroyed);
    queue.Next(*ahead);
    queue.Next(*ahead);
    // The idle reader has not started: nothing goes.
    queue.Purge();
    EXPECT_EQ(queue.GetCount(), 3u);
    EXPECT_EQ(destroyed, 0);
    // A cursor holds its own element back: with the idle reader on the first, the first stays; once
    // both stand on the second, the first goes.
    queue.Next(*idle);
    queue.Purge();
    EXPECT_EQ(queue.GetCount(), 3u);
    queue.Next(*idle);
    queue.Purge();
    EXPECT_EQ(queue.GetCount(), 2u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(Drain(queue, *ahead), std::vector<int>{3});
    EXPECT_EQ(Drain(queue, *idle), std::vector<int>{3});
    // Both stand on the last element, which stays until something follows it.
    queue.Purge();
    EXPECT_EQ(queue.GetCount(), 1u);
    PushNumbers(queue, 4, 4, &destroyed);
    EXPECT_EQ(NumberOf(queue.Next(*ahead)), 4);
    EXPECT_EQ(NumberOf(queue.Next(*idle)), 4);
}

TEST(MessageQueue, ClearRestartsRegisteredReadersAtWhatFollows)
{
    std::atomic<int> destroyed = 0;
    TS::CMessageQueue queue;
    const auto reader = queue.AddReader();
    ASSERT_TRUE(reader);
    PushNumbers(queue, 1, 3, &destroyed);
    queue.Next(*reader);
    queue.Clear();
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_TRUE(queue.IsRegistered(*reader));
    EXPECT_EQ(queue.Next(*reader), nullptr);
    PushNumbers(queue, 7, 8);
    EXPECT_EQ(Drain(queue, *reader), (std::vector<int>{7, 8}));
}

TEST(MessageQueue, SlotsAreLimitedAndGivenBack)
{
    TS::CMessageQueue queue;
    for (uint32_t n = 0; n < TS::ReaderSlotCount; ++n)
        ASSERT_EQ(queue.AddReader(), n);
    EXPECT_FALSE(queue.AddReader());
    PushNumbers(queue, 1, 1);
    queue.RemoveReader(5);
    EXPECT_FALSE(queue.IsRegistered(5));
    // An unregistered or out-of-range slot takes nothing.
    EXPECT_EQ(queue.Next(5), nullptr);
    EXPECT_EQ(queue.Next(TS::ReaderSlotCount), nullptr);
    EXPECT_EQ(queue.AddReader(), 5u);
    EXPECT_EQ(NumberOf(queue.Next(5)), 1);
    queue.Push(nullptr);
    EXPECT_EQ(queue.GetCount(), 1u);
}

// A producer pushes while two readers take and purge: each reader gets every record once, in order,
// and the queue ends empty once both have passed everything.
TEST(MessageQueue, ReadersAndProducerRunTogether)
{
    constexpr int COUNT = 20000;
    std::atomic<int> destroyed = 0;
    TS::CMessageQueue queue;
    const auto first = queue.AddReader();
    const auto second = queue.AddReader();
    ASSERT_TRUE(first && second);

    std::vector<int> taken[2];
    auto read = [&](uint32_t reader, std::vector<int>& into)
    {
        while (into.size() < static_cast<size_t>(COUNT))
        {
            if (TS::CData* record = queue.Next(reader))
                into.push_back(NumberOf(record));
            else
                std::this_thread::yield();
            if (into.size() % 64 == 0)
                queue.Purge();
        }
    };
    std::thread producer([&] { PushNumbers(queue, 1, COUNT, &destroyed); });
    std::thread a(read, *first, std::ref(taken[0]));
    std::thread b(read, *second, std::ref(taken[1]));
    producer.join();
    a.join();
    b.join();

    for (const auto& into : taken)
    {
        ASSERT_EQ(into.size(), static_cast<size_t>(COUNT));
        for (int n = 0; n < COUNT; ++n)
            ASSERT_EQ(into[n], n + 1);
    }
    queue.Purge();
    // Both cursors stand on the last record; everything before it is gone.
    EXPECT_EQ(queue.GetCount(), 1u);
    EXPECT_EQ(destroyed, COUNT - 1);
}
