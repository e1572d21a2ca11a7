// Writers marking and clearing while reader threads run their passes: no id is lost or sent twice in a
// pass, and no element is destroyed while a pass still uses it.

#include "Containers/ReaderPass.h"
#include "foundation/Thread/Mutex.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
using TS::CContainer;

// A record with a version the writer changes under the registry's lock; each reader fills its own copy
// of it and keeps the last version it sent.
class CVersionedRecord : public TS::CData
{
public:
    // The counter is optional and must outlive the record; it is atomic because the thread that
    // ends a pass may be the one that destroys the record.
    explicit CVersionedRecord(std::atomic<int>* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~CVersionedRecord() override
    {
        // Spoils the marker that FillRecord and SendRecord compare with kAlive, so that using a
        // destroyed record can show up as a failed check.
        alive = 0;
        if (m_destroyed != nullptr)
            ++*m_destroyed;
    }
    void ToDataLog(std::string& text) const override { text += "Versioned: "; }
    bool FillRecord(uint32_t reader, uint16_t /*packType*/) override
    {
        EXPECT_EQ(alive, kAlive);
        // Takes a copy of the version for this reader, so SendRecord does not have to read
        // version, which the writer may be changing.
        filled[reader] = version;
        return true;
    }
    bool SendRecord(uint32_t reader, uint32_t /*connection*/, uint16_t /*packType*/) override
    {
        EXPECT_EQ(alive, kAlive);
        sent[reader] = filled[reader];
        ++deliveries[reader];
        if (onSend)
            onSend();
        return true;
    }

    static constexpr uint32_t kAlive = 0x5AFE;
    uint32_t alive = kAlive;
    uint32_t version = 0; // guarded by the registry's lock
    std::array<uint32_t, TS::ReaderSlotCount> filled{};
    std::array<uint32_t, TS::ReaderSlotCount> sent{};
    std::array<uint32_t, TS::ReaderSlotCount> deliveries{};
    std::function<void()> onSend;

private:
    std::atomic<int>* m_destroyed;
};

// The hooks keep a pointer to the mutex, which therefore must outlive the passes. The tick count
// is a constant 1, so no time appears to elapse during a pass.
TS::ReaderPassHooks HooksWith(Library::Thread::Mutex& registry)
{
    TS::ReaderPassHooks hooks;
    hooks.registryLock = &registry;
    hooks.tickCount = [] { return 1u; };
    return hooks;
}

TS::ReaderPassRequest ChangePass(uint32_t reader)
{
    TS::ReaderPassRequest request;
    request.reader = reader;
    request.packType = TS::PackType::ChangeKind1;
    return request;
}

TEST(ContainerConcurrency, WriterMarkingWhileTwoReadersPassLosesAndDuplicatesNoId)
{
    constexpr int kElements = 200;
    constexpr uint32_t kRounds = 300;
    Library::Thread::Mutex registry;
    CContainer container(1, 0, 0);
    std::vector<CVersionedRecord*> records;
    std::vector<uint64_t> ids;
    for (int i = 0; i < kElements; ++i)
    {
        auto record = std::make_unique<CVersionedRecord>();
        records.push_back(record.get());
        ids.push_back(container.AddElement(std::move(record))->GetId());
    }
    const std::array<uint32_t, 2> readers = {container.RegisterReader(), container.RegisterReader()};
    // Written by the writer thread alone and read after its join, so it needs no lock of its own.
    std::vector<uint32_t> finalVersion(kElements, 0);
    std::atomic<bool> writerDone{false};

    std::thread writer(
        [&]
        {
            for (uint32_t round = 1; round <= kRounds; ++round)
            {
                // Held for the whole round, so that a version and its mark change together for
                // whoever takes the same lock.
                const Library::Thread::Lock guard(registry);
                for (int i = 0; i < kElements; ++i)
                {
                    // Leaves out a different third in successive rounds, so final versions differ:
                    // element 0 is skipped in round 300 and ends at 299, element 1 ends at 300.
                    if ((i + round) % 3 == 0)
                        continue;
                    records[i]->version = round;
                    finalVersion[i] = round;
                    container.MarkChanged(ids[i]);
                }
            }
            writerDone = true;
        });

    auto readerBody = [&](uint32_t reader)
    {
        TS::ReaderPassHooks hooks = HooksWith(registry);
        std::vector<const TS::CData*> inPass;
        hooks.dataLog = [&inPass](const TS::CData& record, const std::string&) { inPass.push_back(&record); };
        for (;;)
        {
            // Read before the pass: once it is true all marks have been made, so an empty queue
            // after the pass means that nothing more can arrive.
            const bool done = writerDone.load();
            inPass.clear();
            EXPECT_EQ(TS::RunReaderPass(container, ChangePass(reader), hooks).status,
                      TS::ReaderPassStatus::Done);
            // The set drops repeated pointers, so equal sizes mean that no element was logged
            // twice in this pass.
            EXPECT_EQ(std::set<const TS::CData*>(inPass.begin(), inPass.end()).size(), inPass.size())
                << "an element is sent at most once per pass";
            // The writer makes 40000 marks in all, 200 for each element, yet the queue may hold at
            // most 200 entries: an id marked again while it waits must not take a second place.
            EXPECT_LE(container.GetQueueSize(reader), static_cast<uint64_t>(kElements));
            if (done && container.GetQueueSize(reader) == 0)
                return;
        }
    };
    std::thread first(readerBody, readers[0]);
    std::thread second(readerBody, readers[1]);
    writer.join();
    first.join();
    second.join();

    for (int i = 0; i < kElements; ++i)
        for (const uint32_t reader : readers)
            ASSERT_EQ(records[i]->sent[reader], finalVersion[i]) << "element " << i << ", reader " << reader;

    // Once everything is drained, one mark gives exactly one delivery per reader.
    for (CVersionedRecord* record : records)
        record->deliveries = {};
    for (const uint64_t id : ids)
        container.MarkChanged(id);
    for (const uint32_t reader : readers)
        EXPECT_EQ(TS::RunReaderPass(container, ChangePass(reader), HooksWith(registry)).sent,
                  static_cast<uint64_t>(kElements));
    for (CVersionedRecord* record : records)
        for (const uint32_t reader : readers)
            EXPECT_EQ(record->deliveries[reader], 1u);
}

// Opens and closes a gate between two threads.
class CGate
{
public:
    // The gate stays open once opened, so a Wait that comes after Open returns at once and neither
    // thread has to arrive first.
    void Open()
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_open = true;
        m_condition.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_condition.wait(guard, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
};

// Of every kind of pass, the list walk and the queue's: the pass looks a few elements ahead of the one
// it sends, so that a Clear during that send leaves elements behind it that the pass has already looked
// at; they must outlive the pass as the one it sends (under the address sanitizer a look at a destroyed
// one fails), and none of them is sent.
TEST(ContainerConcurrency, ClearDuringAPassDefersDestructionAndEndsThePass)
{
    struct Case
    {
        const char* name;
        bool fullPass;
        bool lowMemory;     // a full pass of a low-memory container takes the queue
        std::size_t sentAt; // the element whose send the Clear comes during
    };
    const Case cases[] = {
        {"change pass, first element", false, false, 0},
        {"change pass, third element", false, false, 2},
        {"full pass along the list, first element", true, false, 0},
        {"full pass along the list, third element", true, false, 2},
        {"full pass of a low-memory container, second element", true, true, 1},
    };
    constexpr int kElements = 8;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::atomic<int> destroyed{0};
        Library::Thread::Mutex registry;
        CContainer container(1, 0, 0);
        container.SetLowMemory(c.lowMemory);
        const uint32_t reader = container.RegisterReader();
        CGate inSend;
        CGate cleared;
        for (int i = 0; i < kElements; ++i)
        {
            auto record = std::make_unique<CVersionedRecord>(&destroyed);
            // One record gets the callback; its send opens inSend and then blocks the pass thread
            // until the test opens cleared.
            if (static_cast<std::size_t>(i) == c.sentAt)
                record->onSend = [&]
                {
                    inSend.Open();
                    cleared.Wait();
                };
            container.AddElement(std::move(record));
        }

        TS::ReaderPassHooks hooks = HooksWith(registry);
        int pendingProcessed = 0;
        hooks.processPending =
            [&pendingProcessed](uint32_t, const std::string&, CContainer&, CContainer::CElement&)
        {
            ++pendingProcessed;
            return true;
        };
        TS::ReaderPassRequest request = ChangePass(reader);
        if (c.fullPass)
        {
            request.fullPass = true;
            request.packType = TS::PackType::FullKind1;
        }
        // result and pendingProcessed are plain variables that the pass thread may write; they are
        // read after the join.
        TS::ReaderPassResult result;
        std::thread pass([&] { result = TS::RunReaderPass(container, request, hooks); });
        inSend.Wait();
        // Runs while the pass is stuck inside a send, so Clear must not wait for the pass to end:
        // cleared is opened after it, and both threads would hang.
        container.Clear();
        EXPECT_EQ(container.GetCount(), 0u);
        EXPECT_EQ(destroyed.load(), 0) << "the pass still uses its element and looked at those behind it";
        cleared.Open();
        pass.join();

        EXPECT_EQ(result.status, TS::ReaderPassStatus::Done);
        // With sentAt 2 the elements 0, 1 and 2 are sent, the last being the one under way when
        // Clear came, and the other five are not.
        EXPECT_EQ(result.sent, c.sentAt + 1) << "the cleared elements behind it are not sent";
        EXPECT_EQ(destroyed.load(), kElements) << "destroyed when the pass ended";
        EXPECT_EQ(pendingProcessed, 0) << "no dependents of cleared elements are queued";
        EXPECT_EQ(container.GetQueueSize(reader), 0u);
    }
}

TEST(ContainerConcurrency, ClearRacingFullAndChangePassesIsSafe)
{
    constexpr int kRounds = 150;
    constexpr int kPerRound = 40;
    std::atomic<int> destroyed{0};
    // The writer thread alone counts, up to 150 * 40 = 6000 records, and the count is read after
    // its join.
    int made = 0;
    Library::Thread::Mutex registry;
    std::atomic<bool> writerDone{false};
    {
        // The inner scope lets the count be checked twice: after the threads end, while the
        // container still exists, and again after its destructor, which must not destroy a record
        // a second time.
        CContainer container(1, 0, 0);
        const std::array<uint32_t, 2> readers = {container.RegisterReader(), container.RegisterReader()};

        std::thread writer(
            [&]
            {
                for (int round = 0; round < kRounds; ++round)
                {
                    std::vector<uint64_t> ids;
                    {
                        const Library::Thread::Lock guard(registry);
                        for (int i = 0; i < kPerRound; ++i, ++made)
                            ids.push_back(
                                container.AddElement(std::make_unique<CVersionedRecord>(&destroyed))
                                    ->GetId());
                        for (size_t i = 0; i < ids.size(); i += 2)
                            container.MarkChanged(ids[i]);
                    }
                    if (round % 2 == 0)
                    {
                        // The lock was released after adding and is taken again here, so a pass
                        // can start on the new elements before they are cleared.
                        const Library::Thread::Lock guard(registry);
                        container.Clear();
                    }
                    else
                        container.Clear(); // the gate's reload may clear without the registry's lock
                }
                writerDone = true;
            });

        auto readerBody = [&](uint32_t reader)
        {
            const TS::ReaderPassHooks hooks = HooksWith(registry);
            TS::ReaderPassRequest full = ChangePass(reader);
            full.fullPass = true;
            full.packType = TS::PackType::FullKind1;
            // Passes run as long as the writer does, even numbers full and odd ones change passes;
            // how many there are depends on timing, so just the status is checked.
            for (int pass = 0; !writerDone.load(); ++pass)
            {
                // One branch is a temporary, so the whole expression yields one, a copy of full in
                // the even case; the const reference keeps it alive until the end of the
                // iteration.
                const TS::ReaderPassRequest& request = (pass % 2 == 0) ? full : ChangePass(reader);
                EXPECT_EQ(TS::RunReaderPass(container, request, hooks).status, TS::ReaderPassStatus::Done);
            }
        };
        std::thread first(readerBody, readers[0]);
        std::thread second(readerBody, readers[1]);
        writer.join();
        first.join();
        second.join();
        // Each round ends with a Clear, so no element is left in the container by now and all 6000
        // must be gone.
        EXPECT_EQ(destroyed.load(), made) << "every cleared element is destroyed once the passes end";
    }
    EXPECT_EQ(destroyed.load(), made);
}
} // namespace
