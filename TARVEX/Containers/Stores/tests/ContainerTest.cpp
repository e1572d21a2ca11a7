// The container's elements and per-reader queues: de-duplication, registration, reset, release and
// Clear.

#include "Containers/Container.h"
#include "TestRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace
{
using containers_test::CPlainRecord;
using containers_test::DrainQueue;
using TS::CContainer;

// Gives each test an empty container and a counter that the records raise when they are destroyed.
// Add goes through AddElement, so its records are also queued for each reader registered at that
// moment.
class ContainerFixture : public ::testing::Test
{
protected:
    CContainer container{1, 0, 0};
    std::atomic<int> destroyed{0};

    // Adds `count` records; answers their ids in list order.
    std::vector<uint64_t> Add(int count)
    {
        std::vector<uint64_t> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(container.AddElement(std::make_unique<CPlainRecord>(&destroyed))->GetId());
        return ids;
    }
};

// The queue holds ids 0, 1, 2 before the marks. Marking 0, 1 and 0 again must leave that order and
// length alone, yet raise the flag that TakeChangedFlag has just cleared.
TEST_F(ContainerFixture, MarkingAQueuedIdKeepsItsPlaceAddsNoCopyAndSetsTheFlagAgain)
{
    const uint32_t reader = container.RegisterReader();
    const std::vector<uint64_t> ids = Add(3);
    ASSERT_EQ(container.GetQueueSize(reader), 3u);
    ASSERT_TRUE(container.TakeChangedFlag(reader));
    ASSERT_FALSE(container.IsChangedFor(reader));

    container.MarkChanged(ids[0]);
    container.MarkChanged(ids[1]);
    container.MarkChanged(ids[0]);

    EXPECT_TRUE(container.IsChangedFor(reader));
    EXPECT_EQ(container.GetQueueBack(reader), ids[2]);
    EXPECT_EQ(DrainQueue(container, reader), ids);
}

TEST_F(ContainerFixture, TakenIdsAndResetOrReleasedSlotsCanBeQueuedAgain)
{
    // The per-element reader bit must go with the id, or the element would never be queued again.
    const uint32_t reader = container.RegisterReader();
    const std::vector<uint64_t> ids = Add(2);

    // Popping id 0 leaves only id 1 queued, so marking id 0 again puts it behind: the order
    // becomes 1, 0.
    EXPECT_EQ(container.PopChanged(reader), ids[0]);
    container.MarkChanged(ids[0]);
    EXPECT_EQ(DrainQueue(container, reader), (std::vector<uint64_t>{ids[1], ids[0]}));

    container.MarkChanged(ids[1]);
    // The reset drops id 1 unread. Marking it afterwards must queue it again, which works only if
    // the reset also cleared the element's bit for this reader.
    container.ResetReader(reader);
    EXPECT_EQ(container.GetQueueSize(reader), 0u);
    EXPECT_TRUE(container.IsChangedFor(reader));
    container.MarkChanged(ids[1]);
    EXPECT_EQ(DrainQueue(container, reader), (std::vector<uint64_t>{ids[1]}));

    container.MarkChanged(ids[0]);
    container.ReleaseReader(reader);
    EXPECT_FALSE(container.IsReaderRegistered(reader));
    // No reader is registered now, so this mark reaches no queue.
    container.MarkChanged(ids[0]);
    EXPECT_EQ(container.GetQueueSize(reader), 0u) << "a released slot collects nothing";
    EXPECT_EQ(container.RegisterReader(), reader) << "the released slot is the lowest free one";
    // Registering walks the list, so the reader gets both elements in append order, whatever was
    // marked before the release.
    EXPECT_EQ(DrainQueue(container, reader), ids);
}

// PopChangedAhead takes what PopChanged takes, and answers the ids that then stand at the queue's front
// and `distance` places behind it: over queues of every length up to past the distance, each drained by
// both in turn from the same content.
TEST_F(ContainerFixture, PopChangedAheadTakesAsPopChangedAndAnswersTheIdsAhead)
{
    const uint32_t reader = container.RegisterReader();
    // The second reader gets the same ids through Add and is drained with PopChanged's order as
    // the yardstick for what the first one took.
    const uint32_t other = container.RegisterReader();
    for (const std::size_t distance : {std::size_t{1}, std::size_t{2}, std::size_t{3}})
        for (int length = 0; length <= 5; ++length)
        {
            SCOPED_TRACE("distance " + std::to_string(distance) + ", length " + std::to_string(length));
            static_cast<void>(DrainQueue(container, reader));
            // Needed from the second round on: the marks at the end of a round go to both readers,
            // and only the first one's queue is drained there.
            static_cast<void>(DrainQueue(container, other));
            // Elements of earlier rounds stay in the container's list but are not queued again, so
            // each queue holds just these new ids.
            const std::vector<uint64_t> ids = Add(length);
            std::vector<uint64_t> taken;
            for (std::size_t at = 0;; ++at)
            {
                // Both outputs start at 1, so an answer that is left unwritten does not pass for a
                // real one.
                uint64_t next = 1;
                uint64_t further = 1;
                const uint64_t id = container.PopChangedAhead(reader, distance, next, further);
                // The id expected at a position, or NoElementId past the end. With 5 ids and
                // distance 2, the first call takes id 0 and answers ids 1 and 3; the third takes
                // id 2 and answers id 3 and NoElementId, as index 5 does not exist.
                const auto expected = [&](std::size_t index)
                { return index < ids.size() ? ids[index] : TS::NoElementId; };
                EXPECT_EQ(id, expected(at));
                // A call that finds the queue empty has to set both outputs to NoElementId as
                // well; that call also ends the loop.
                EXPECT_EQ(next, id == TS::NoElementId ? TS::NoElementId : expected(at + 1));
                EXPECT_EQ(further, id == TS::NoElementId ? TS::NoElementId : expected(at + 1 + distance));
                if (id == TS::NoElementId)
                    break;
                taken.push_back(id);
            }
            EXPECT_EQ(taken, DrainQueue(container, other)) << "the other reader's queue is untouched";
            // Each id taken left the queue whole: marked again, it is queued again, once.
            for (const uint64_t id : taken)
                container.MarkChanged(id);
            EXPECT_EQ(DrainQueue(container, reader), taken);
        }
    uint64_t next = 1;
    uint64_t further = 1;
    // ReaderSlotCount is the first number that is no slot, so the call must take nothing and still
    // write both outputs.
    EXPECT_EQ(container.PopChangedAhead(TS::ReaderSlotCount, 1, next, further), TS::NoElementId);
    EXPECT_EQ(next, TS::NoElementId) << "no slot";
    EXPECT_EQ(further, TS::NoElementId) << "no slot";
}

TEST_F(ContainerFixture, ChangesBeforeAnyReaderQueueNothingAndALateReaderGetsEveryElementOnce)
{
    const std::vector<uint64_t> ids = Add(4);
    // With no slot registered these marks are dropped, so marking id 2 twice cannot show up later
    // as a second entry.
    for (const uint64_t id : ids)
        container.MarkChanged(id);
    container.MarkChanged(ids[2]);

    const uint32_t reader = container.RegisterReader();
    ASSERT_EQ(reader, 0u);
    EXPECT_TRUE(container.IsChangedFor(reader));
    EXPECT_EQ(container.GetLastPassTick(reader), 0u);
    // Comes from the list walk in RegisterReader, which is why the order is that of adding and not
    // that of marking.
    EXPECT_EQ(DrainQueue(container, reader), ids);
    EXPECT_EQ(container.PopChanged(reader), TS::NoElementId);
    EXPECT_EQ(container.GetQueueBack(reader), TS::NoElementId);
}

TEST_F(ContainerFixture, OnlyRegisteredSlotsBelowTwentyTakeIds)
{
    const std::vector<uint64_t> ids = Add(1);
    const uint32_t reader = container.RegisterReader();
    ASSERT_EQ(DrainQueue(container, reader).size(), 1u);

    // Slots 1 and 19 are valid but not registered, while 20 and NoReaderSlot are no slots at all;
    // the queue methods must treat both kinds as empty.
    for (const uint32_t slot : {1u, 19u, 20u, TS::NoReaderSlot})
    {
        container.EnqueueForReader(slot, ids[0]);
        EXPECT_EQ(container.GetQueueSize(slot), 0u) << slot;
        EXPECT_EQ(container.PopChanged(slot), TS::NoElementId) << slot;
    }
    container.EnqueueForReader(reader, ids[0]);
    // The second call finds the element's bit set, so one entry remains.
    container.EnqueueForReader(reader, ids[0]);
    EXPECT_EQ(DrainQueue(container, reader), ids);
}

TEST_F(ContainerFixture, TwentyFirstReaderGetsNoSlotAndTheFirstTwentyKeepTheirs)
{
    const std::vector<uint64_t> ids = Add(2);
    for (uint32_t expected = 0; expected < TS::ReaderSlotCount; ++expected)
        ASSERT_EQ(container.RegisterReader(), expected);
    // The failed registration must not disturb a slot in use, which the loop below checks through
    // registrations and queue contents.
    EXPECT_EQ(container.RegisterReader(), TS::NoReaderSlot);
    EXPECT_FALSE(TS::IsReaderSlot(TS::NoReaderSlot));
    for (uint32_t reader = 0; reader < TS::ReaderSlotCount; ++reader)
    {
        EXPECT_TRUE(container.IsReaderRegistered(reader));
        EXPECT_EQ(DrainQueue(container, reader), ids) << reader;
    }
}

// An added element is queued for exactly the slots registered at the time, whatever registrations and
// releases came before: a slot given back takes nothing, the same slot registered again takes it again.
TEST_F(ContainerFixture, AnAddedElementIsQueuedForExactlyTheRegisteredSlots)
{
    for (uint32_t expected = 0; expected < TS::ReaderSlotCount; ++expected)
        ASSERT_EQ(container.RegisterReader(), expected);
    const std::vector<uint32_t> released = {0, 1, 5, 18, 19};
    for (const uint32_t reader : released)
        container.ReleaseReader(reader);
    // Resets released slots too: a reset must not bring a registration back, or those slots would
    // collect the next element.
    for (uint32_t reader = 0; reader < TS::ReaderSlotCount; ++reader)
        container.ResetReader(reader);

    // At this point 15 of the 20 slots are registered. Slot 0 then comes back, so the second
    // element goes to 16.
    const std::vector<uint64_t> first = Add(1);
    ASSERT_EQ(container.RegisterReader(), 0u);
    const std::vector<uint64_t> second = Add(1);
    // Slot 0, registered again, took the first element when it registered and the second when added.
    for (uint32_t reader = 0; reader < TS::ReaderSlotCount; ++reader)
    {
        // True for slots 1, 5, 18 and 19, which stay released and must end up with nothing.
        const bool given =
            reader != 0 && std::find(released.begin(), released.end(), reader) != released.end();
        const std::vector<uint64_t> expected =
            given ? std::vector<uint64_t>{} : std::vector<uint64_t>{first[0], second[0]};
        EXPECT_EQ(DrainQueue(container, reader), expected) << reader;
    }
}

TEST_F(ContainerFixture, ClearEmptiesEveryQueueKeepsRegistrationsAndDestroysTheRecords)
{
    const uint32_t first = container.RegisterReader();
    const uint32_t second = container.RegisterReader();
    Add(5);
    for (const uint32_t reader : {first, second})
    {
        // The flag is cleared and the tick set to 1234 first, so that the checks after Clear can
        // tell a real reset from values that never changed.
        container.TakeChangedFlag(reader);
        container.SetLastPassTick(reader, 1234);
    }

    container.Clear();

    // No read scope is open, so Clear destroys the list at once instead of setting it aside.
    EXPECT_EQ(destroyed.load(), 5);
    EXPECT_EQ(container.GetCount(), 0u);
    EXPECT_EQ(container.GetHead(), nullptr);
    for (const uint32_t reader : {first, second})
    {
        EXPECT_TRUE(container.IsReaderRegistered(reader));
        EXPECT_EQ(container.GetQueueSize(reader), 0u);
        EXPECT_TRUE(container.IsChangedFor(reader));
        EXPECT_EQ(container.GetLastPassTick(reader), 0u);
    }
    // The surviving registrations are put to use: both readers get the new elements without
    // registering again, and nothing of the old five.
    const std::vector<uint64_t> fresh = Add(2);
    EXPECT_EQ(container.GetCount(), 2u);
    EXPECT_EQ(DrainQueue(container, first), fresh);
    EXPECT_EQ(DrainQueue(container, second), fresh);
}

TEST_F(ContainerFixture, ElementListKeepsAppendOrderAndRefusesNullRecords)
{
    EXPECT_EQ(container.AddElement(nullptr), nullptr);
    // A refused record must not be counted, so the null check has to come before the count is
    // raised.
    EXPECT_EQ(container.GetCount(), 0u);
    const std::vector<uint64_t> ids = Add(3);
    std::vector<uint64_t> walked;
    for (CContainer::CElement* element = container.GetHead(); element != nullptr;
         element = element->GetNext())
        walked.push_back(element->GetId());
    EXPECT_EQ(walked, ids);
    EXPECT_EQ(container.GetTail()->GetId(), ids.back());
    // An id converts to its element and back without loss, which MarkChanged and the queues rely
    // on.
    EXPECT_EQ(CContainer::CElement::FromId(ids[1])->GetId(), ids[1]);
    EXPECT_EQ(container.GetCount(), 3u);
}

TEST(Container, DestructionDestroysEveryRecord)
{
    // Declared outside the inner block, so the counter outlives the container and can be read
    // after its destructor has run.
    std::atomic<int> destroyed{0};
    {
        CContainer container(0, 500, 3);
        // With a reader registered, the container is destroyed while its queue still holds four
        // ids.
        container.RegisterReader();
        for (int i = 0; i < 4; ++i)
            container.AddElement(std::make_unique<CPlainRecord>(&destroyed));
        EXPECT_FALSE(container.IsPublished());
        EXPECT_EQ(container.GetMinChangeInterval(), 500u);
        EXPECT_EQ(container.GetMaxPerPass(), 3u);
    }
    EXPECT_EQ(destroyed.load(), 4);
}
// A container that chooses its custom marks itself and never says whether a reader holds any: the pass's
// TakeCustomMarkIfHeld must still ask it for every reader slot and beyond.
TEST(Container, TakeCustomMarkIfHeldAsksAContainerThatSaidNothing)
{
    // Counts how often it is asked and holds a mark for id 7 with each reader but 3, so the
    // answers differ by both reader and id.
    class CMarking : public CContainer
    {
    public:
        CMarking() : CContainer(1, 0, 0) {}
        bool TakeCustomMark(uint32_t reader, uint64_t id) override
        {
            ++asked;
            return id == 7 && reader != 3;
        }
        int asked = 0;
    } container;
    for (const uint32_t reader : {0u, 3u, 19u, 20u, TS::NoReaderSlot})
        for (const uint64_t id : {uint64_t{7}, uint64_t{8}})
        {
            const int before = container.asked;
            // Asks once through TakeCustomMarkIfHeld and once directly, so the count must rise by
            // exactly 2. A shortcut that answered without asking would raise it by only 1, even
            // where the answer false happened to be right, as for id 8.
            EXPECT_EQ(container.TakeCustomMarkIfHeld(reader, id), container.TakeCustomMark(reader, id))
                << reader << " " << id;
            EXPECT_EQ(container.asked, before + 2) << reader << " " << id;
        }
}
} // namespace
