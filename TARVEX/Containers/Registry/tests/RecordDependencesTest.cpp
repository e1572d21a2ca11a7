// Records that wait for another record per reader: declaring dependences, releasing them reader by
// reader once the awaited record was sent, the reader filter, unregistered stores and readers, and
// containers cleared while entries wait.

#include "RegistryFixture.h"

#include "Containers/Class.h"
#include "Containers/ReaderPass.h"
#include "Containers/RecordDependences.h"
#include "Containers/SecurityContainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using registry_test::MakeRegistry;
using registry_test::RegistryFiles;
using TS::CContainer;
using CElement = TS::CContainer::CElement;

// A record that counts its resends and destruction and answers the reader filter as told.
class CWaitingRecord : public TS::CData
{
public:
    // A null counter means that the test does not follow this record's destruction.
    explicit CWaitingRecord(std::atomic<int>* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~CWaitingRecord() override
    {
        if (m_destroyed != nullptr)
            ++*m_destroyed;
    }
    void ToDataLog(std::string& text) const override { text += "Waiting: "; }
    bool FillRecord(uint32_t, uint16_t) override { return true; }
    // Sends nothing and reports success. onSend lets a test act in the middle of a pass, at the
    // point where the registry lock is not held.
    bool SendRecord(uint32_t, uint32_t, uint16_t) override
    {
        if (onSend)
            onSend();
        return true;
    }
    // Serves as the reader filter when dependences are released, and keeps the portal name so that
    // a test can see which portal was asked about.
    bool IsSendable(uint32_t, void*, const std::string& portal) override
    {
        lastPortal = portal;
        return sendable;
    }
    // Keeps each slot in call order, including slots that have no reader, so repeated or missing
    // calls show up.
    void MarkSent(uint32_t reader) override { sentTo.push_back(reader); }
    // Called when a waiting record is released to a reader; the count shows how many entries were
    // released, even if the queue holds the record once.
    void PrepareResend() override { ++resends; }

    bool sendable = true;
    std::function<void()> onSend;
    int resends = 0;
    std::vector<uint32_t> sentTo;
    std::string lastPortal;

private:
    std::atomic<int>* m_destroyed;
};

// A storage item with a key chosen by the test, so that two items can share one.
class CKeyedItem : public TS::CStorageItem
{
public:
    explicit CKeyedItem(std::string key) : m_key(std::move(key)) {}
    std::string GetKey() const override { return m_key; }
    void PrepareResend() override { ++resends; }
    int resends = 0;

private:
    std::string m_key;
};

// Pops until the queue returns NoElementId and gives back the ids in queue order. Tests also call
// it just to empty a queue, so that later entries can be told from earlier ones.
std::vector<uint64_t> Drain(CContainer& container, uint32_t reader)
{
    std::vector<uint64_t> ids;
    for (uint64_t id = container.PopChanged(reader); id != TS::NoElementId; id = container.PopChanged(reader))
        ids.push_back(id);
    return ids;
}

// A registry with one security and three empty stores. The raw pointers are borrowed: the registry
// owns the stores, so they are good until it clears or destroys them. Most tests call
// RegisterTwoReaders first, then add elements, declare a dependence and process it reader by
// reader.
class Dependences : public ::testing::Test
{
protected:
    Dependences()
    {
        cls.SetClassCode("TQBR");
        securities = dynamic_cast<TS::CSecurityContainer*>(registry->GetSecurities());
        auto security = securities->CreateSecurity();
        security->SetClass(&cls);
        security->SetSecCode("SBER");
        security_ = securities->AddSecurity(security);

        auto owned = std::make_unique<CContainer>(1, 0, 0);
        // The pointer is read before ownership passes to the registry; afterwards `owned` is empty
        // and is used again for the next store.
        awaited = owned.get();
        registry->RegisterContainer("Awaited", std::move(owned));
        owned = std::make_unique<CContainer>(1, 0, 0);
        target = owned.get();
        registry->RegisterContainer("Targets", std::move(owned));
        auto storageOwned = std::make_unique<TS::CStorageContainer>(true, true);
        storage = storageOwned.get();
        registry->RegisterStorageContainer("Items", std::move(storageOwned));
    }

    // Registers readers 0 and 1 with every store and empties their queues.
    void RegisterTwoReaders()
    {
        for (CContainer* c : {static_cast<CContainer*>(securities), awaited, target})
        {
            // A waiting entry belongs to a reader slot, and the same slot number is used for the
            // awaited store and the waiting one. The numbers therefore have to agree in each
            // store.
            ASSERT_EQ(c->RegisterReader(), 0u);
            ASSERT_EQ(c->RegisterReader(), 1u);
            Drain(*c, 0);
            Drain(*c, 1);
        }
        ASSERT_EQ(storage->RegisterReader(), 0u);
        ASSERT_EQ(storage->RegisterReader(), 1u);
    }

    // Gives back the record and, through the reference parameter, the element that holds it.
    // Dependences are declared between elements, while the checks look at the record. The new
    // element is also queued for registered readers.
    CWaitingRecord* AddTo(CContainer& container, CElement*& element, std::atomic<int>* destroyed = nullptr)
    {
        auto record = std::make_unique<CWaitingRecord>(destroyed);
        CWaitingRecord* kept = record.get();
        element = container.AddElement(std::move(record));
        return kept;
    }

    // Takes the registry's lock around the declaration, so it must not be called where the caller
    // relies on that lock staying free. The awaited store comes before the waiting one, and
    // likewise the awaited element before the waiting one.
    void DeclareUnderLock(CContainer* from, CElement* awaitedElement, CElement* waiting)
    {
        const Library::Thread::Lock guard(*registry);
        registry->AddContainerDependence(from, target, awaitedElement, waiting);
    }

    // The files and the stop event are declared before the registry that is made from them, so
    // they are destroyed after it.
    RegistryFiles files;
    Library::Thread::Event stop{false};
    std::unique_ptr<TS::CGlobalData> registry = MakeRegistry(files, &stop);
    TS::CClass cls;
    TS::CSecurityContainer* securities = nullptr;
    CElement* security_ = nullptr;
    CContainer* awaited = nullptr;
    CContainer* target = nullptr;
    TS::CStorageContainer* storage = nullptr;
};

TEST_F(Dependences, AStorageItemReachesEachReaderAfterItsSecurity)
{
    RegisterTwoReaders();
    // The container takes ownership and hands back a plain item pointer, so the cast restores the
    // type that has the resend counter.
    auto* item = static_cast<CKeyedItem*>(storage->AddItem(std::make_unique<CKeyedItem>("k")));
    // Called without taking the registry's lock here, unlike the Add...Dependence calls in the
    // other tests.
    registry->SetDependence(security_, storage, item);

    // The security goes to every reader again; the item waits.
    for (uint32_t reader : {0u, 1u})
        EXPECT_EQ(Drain(*securities, reader), std::vector<uint64_t>{security_->GetId()});
    EXPECT_TRUE(registry->HasPendingForReader(0, securities));
    EXPECT_FALSE(registry->HasPendingForReader(0, target)); // entries of another container only

    // Releases reader 0 alone: its item is queued and made ready for a resend once, while reader
    // 1's entry stays until reader 1 has been sent the security.
    EXPECT_TRUE(registry->ProcessPendingElement(0, "MAIN", securities, security_));
    EXPECT_EQ(storage->TakeQueued(0), std::vector<TS::CStorageItem*>{item});
    EXPECT_EQ(storage->GetQueuedCount(1), 0u);
    EXPECT_EQ(item->resends, 1);
    EXPECT_FALSE(registry->HasPendingForReader(0, securities));
    EXPECT_FALSE(registry->ProcessPendingElement(0, "MAIN", securities, security_)); // released once

    EXPECT_TRUE(registry->ProcessPendingElement(1, "MAIN", securities, security_));
    EXPECT_EQ(storage->TakeQueued(1), std::vector<TS::CStorageItem*>{item});
    EXPECT_EQ(registry->GetPendingEntryCount(), 0u);
}

// The same pair is declared twice, which gives two entries per reader, yet the queue may hold the
// waiting element just once.
TEST_F(Dependences, AWaitingElementIsQueuedOncePerReader)
{
    RegisterTwoReaders();
    CElement* waiting = nullptr;
    CWaitingRecord* record = AddTo(*target, waiting);
    // Adding the element queued it for both readers. These entries have to go, or the queues would
    // show it without any release.
    Drain(*target, 0);
    Drain(*target, 1);
    {
        const Library::Thread::Lock guard(*registry);
        registry->AddSecurityContainerDependence(security_, target, waiting);
        registry->AddSecurityContainerDependence(security_, target, waiting); // declared twice
    }
    // Reader 1 has it queued already: it stays queued once, with the changed flag set again.
    target->EnqueueForReader(1, waiting->GetId());
    // Takes the flag that queueing may have set, so the flag seen after the release comes from the
    // release itself.
    target->TakeChangedFlag(1);

    EXPECT_TRUE(registry->ProcessPendingElement(0, "P", securities, security_));
    EXPECT_TRUE(registry->ProcessPendingElement(1, "P", securities, security_));
    // Two entries for each of two readers give four resends, although each queue ends up with a
    // single id.
    EXPECT_EQ(record->resends, 4); // once per entry and reader
    EXPECT_EQ(Drain(*target, 0), std::vector<uint64_t>{waiting->GetId()});
    EXPECT_TRUE(target->TakeChangedFlag(1));
    EXPECT_EQ(Drain(*target, 1), std::vector<uint64_t>{waiting->GetId()});
}

// Releasing first asks the awaited record's IsSendable for the portal. While the answer is no, the
// entries have to stay, since the waiting element would otherwise go out ahead of a record the
// reader has not been given.
TEST_F(Dependences, ARefusingFilterKeepsTheEntriesWaiting)
{
    RegisterTwoReaders();
    CElement* first = nullptr;
    CWaitingRecord* gate = AddTo(*awaited, first);
    CElement* waiting = nullptr;
    AddTo(*target, waiting);
    Drain(*target, 0);
    DeclareUnderLock(awaited, first, waiting);
    // Adding `first` queued it and the declaration queues it again, but there is one entry in the
    // queue.
    EXPECT_EQ(Drain(*awaited, 0), std::vector<uint64_t>{first->GetId()});

    gate->sendable = false;
    EXPECT_FALSE(registry->ProcessPendingElement(0, "P2", awaited, first));
    EXPECT_EQ(gate->lastPortal, "P2");
    // The refusal queued nothing, and the next line shows that the entry was not lost either.
    EXPECT_TRUE(Drain(*target, 0).empty());
    EXPECT_TRUE(registry->HasPendingForReader(0, awaited));

    gate->sendable = true;
    EXPECT_TRUE(registry->ProcessPendingElement(0, "P2", awaited, first));
    EXPECT_EQ(Drain(*target, 0), std::vector<uint64_t>{waiting->GetId()});
}

// Declarations with an unregistered store, an awaited element that is no security, or a null
// pointer are ignored without trace: no entry is made and the awaited element is not queued again.
TEST_F(Dependences, DeclarationsThatCannotHoldChangeNothing)
{
    RegisterTwoReaders();
    CElement* first = nullptr;
    AddTo(*awaited, first);
    CElement* waiting = nullptr;
    AddTo(*target, waiting);
    // Emptied first, so that an awaited element queued by one of the refused declarations would be
    // noticed.
    Drain(*awaited, 0);
    CContainer stranger(1, 0, 0);
    CElement* strangeElement = nullptr;
    AddTo(stranger, strangeElement);
    TS::CStorageContainer unregistered(true, false);
    TS::CStorageItem* item = unregistered.AddItem(std::make_unique<TS::CStorageItem>());
    {
        const Library::Thread::Lock guard(*registry);
        // The waiting store is not registered.
        registry->AddContainerDependence(awaited, &stranger, first, strangeElement);
        registry->AddStorageDependence(awaited, &unregistered, first, item);
        // The awaited element is not a security.
        registry->AddSecurityContainerDependence(first, target, waiting);
        // Null pointers.
        registry->AddContainerDependence(awaited, target, nullptr, waiting);
    }
    // `first` is a plain element and not a security, so this route through SetDependence is
    // refused as well.
    registry->SetDependence(first, storage, storage->AddItem(std::make_unique<TS::CStorageItem>()));
    EXPECT_EQ(registry->GetPendingEntryCount(), 0u);
    EXPECT_TRUE(Drain(*awaited, 0).empty()); // nothing queued again
    EXPECT_FALSE(registry->HasPendingForReader(0, awaited));
    EXPECT_FALSE(registry->HasPendingForReader(0, nullptr));
    // A null element is answered with false and releases nothing.
    EXPECT_FALSE(registry->ProcessPendingElement(0, "P", awaited, nullptr));
}

// Entries were declared for both readers before reader 1 leaves. Releasing reader 0 then leaves no
// entry behind, so nobody waits for a reader that will not come back.
TEST_F(Dependences, AReaderThatLeftLosesItsWaitingEntries)
{
    RegisterTwoReaders();
    CElement* first = nullptr;
    CWaitingRecord* gate = AddTo(*awaited, first);
    CElement* waiting = nullptr;
    AddTo(*target, waiting);
    DeclareUnderLock(awaited, first, waiting);

    awaited->ReleaseReader(1);
    EXPECT_TRUE(registry->ProcessPendingElement(0, "P", awaited, first));
    EXPECT_FALSE(registry->HasPendingForReader(1, awaited));
    // Marked as done for every slot without a reader: the one that left and the ones never taken.
    std::vector<uint32_t> withoutReader;
    // Starts at 1 because reader 0 is still registered; marking it sent is the business of the
    // pass, which this test does not run.
    for (uint32_t slot = 1; slot < TS::ReaderSlotCount; ++slot)
        withoutReader.push_back(slot);
    EXPECT_EQ(gate->sentTo, withoutReader);
    EXPECT_EQ(registry->GetPendingEntryCount(), 0u);

    // Processing for a reader no longer registered empties its map and releases nothing.
    DeclareUnderLock(awaited, first, waiting);
    // The declaration made entries for reader 1 too, although it has gone. The call drops them and
    // answers false, while reader 0's entry goes on waiting.
    EXPECT_FALSE(registry->ProcessPendingElement(1, "P", awaited, first));
    EXPECT_FALSE(registry->HasPendingForReader(1, awaited));
    EXPECT_TRUE(registry->HasPendingForReader(0, awaited));
}

TEST_F(Dependences, ClearedContainersDropTheirEntriesSafely)
{
    RegisterTwoReaders();
    // Counts four records in all: `waiting`, `first`, `fresh` and `second`. The checks below
    // follow which of them are still held.
    std::atomic<int> destroyed{0};
    CElement* first = nullptr;
    AddTo(*awaited, first, &destroyed);
    CElement* waiting = nullptr;
    AddTo(*target, waiting, &destroyed);
    DeclareUnderLock(awaited, first, waiting);

    // The waiting element goes with a reload of its container: nothing may reach it afterwards.
    target->Clear();
    EXPECT_EQ(destroyed.load(), 0); // still held while entries refer to it
    // The entry is found to be out of date: it is dropped, not released, and with it the last hold
    // on the cleared element.
    EXPECT_FALSE(registry->ProcessPendingElement(0, "P", awaited, first));
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_TRUE(Drain(*target, 0).empty());
    EXPECT_EQ(registry->GetPendingEntryCount(), 0u);

    // The awaited element goes: a new element cannot match the old entries.
    CElement* fresh = nullptr;
    AddTo(*target, fresh, &destroyed);
    DeclareUnderLock(awaited, first, fresh);
    awaited->Clear();
    CElement* second = nullptr;
    AddTo(*awaited, second, &destroyed);
    EXPECT_FALSE(registry->HasPendingForReader(0, awaited));
    // `second` is a new element in the same container. It must not set off the entry declared for
    // `first`, even if it were given the same address.
    EXPECT_FALSE(registry->ProcessPendingElement(0, "P", awaited, second));
    // `waiting` and `first` are gone; `fresh` and `second` are still stored.
    EXPECT_EQ(destroyed.load(), 2);

    // Entries left when the registry's containers go are dropped first.
    DeclareUnderLock(awaited, second, fresh);
    // Destroys the two remaining records as well, which makes four. The counter is a local, so no
    // record may be left that would count itself after the test has returned.
    registry->ClearContainers();
    EXPECT_EQ(registry->GetPendingEntryCount(), 0u);
    EXPECT_EQ(destroyed.load(), 4);
}

// Here the release is not called by hand but comes out of a reader pass with the registry's own
// hooks.
TEST_F(Dependences, TheReaderPassReleasesWhatWaitedForTheElementsItSent)
{
    RegisterTwoReaders();
    CElement* first = nullptr;
    AddTo(*awaited, first);
    CElement* waiting = nullptr;
    AddTo(*target, waiting);
    // The queues are emptied before the declaration, so the pass has just `first` to send and what
    // lands in `target` afterwards comes from the release.
    Drain(*awaited, 0);
    Drain(*target, 0);
    Drain(*target, 1);
    DeclareUnderLock(awaited, first, waiting); // queues `first` again for both readers

    const TS::ReaderPassHooks hooks = TS::MakeReaderPassHooks(*registry);
    const std::string portal = "MAIN";
    TS::ReaderPassRequest request;
    request.reader = 0;
    request.packType = TS::PackType::ChangeKind1;
    request.portalName = &portal;
    // Sends `first` to reader 0 and then releases what waited for it, for that reader alone.
    const TS::ReaderPassResult result = TS::RunReaderPass(*awaited, request, hooks);
    EXPECT_EQ(result.sent, 1u);
    EXPECT_EQ(Drain(*target, 0), std::vector<uint64_t>{waiting->GetId()});
    // Reader 1 has not been sent `first` yet: its entry still waits.
    EXPECT_TRUE(Drain(*target, 1).empty());
    EXPECT_TRUE(registry->HasPendingForReader(1, awaited));
}

TEST_F(Dependences, ADependenceDeclaredDuringAPassIsSeenForTheElementsTakenAfterIt)
{
    RegisterTwoReaders();
    CElement* first = nullptr;
    CWaitingRecord* firstRecord = AddTo(*awaited, first);
    CElement* second = nullptr;
    AddTo(*awaited, second);
    CElement* waiting = nullptr;
    AddTo(*target, waiting);
    Drain(*target, 0);
    Drain(*target, 1);
    ASSERT_FALSE(registry->HasPendingForReader(0, awaited)) << "nothing waits before the pass";
    // While `first` is sent (outside the registry's lock), a writer makes `waiting` wait for `second`,
    // which is still queued behind it.
    bool declared = false;
    // Declares the dependence from inside the send. DeclareUnderLock takes the registry's lock,
    // which the pass does not hold at that point. The flag keeps it to one declaration if `first`
    // should be sent again.
    firstRecord->onSend = [&]
    {
        if (!declared)
            DeclareUnderLock(awaited, second, waiting);
        declared = true;
    };

    const TS::ReaderPassHooks hooks = TS::MakeReaderPassHooks(*registry);
    TS::ReaderPassRequest request;
    request.reader = 0;
    request.packType = TS::PackType::ChangeKind1;
    // Nothing waited when the pass began, so a pass that looked for waiting entries once at its
    // start would miss this one. `second` is still queued when it is declared as awaited, so it is
    // sent once and the count is 2.
    EXPECT_EQ(TS::RunReaderPass(*awaited, request, hooks).sent, 2u);
    EXPECT_EQ(Drain(*target, 0), std::vector<uint64_t>{waiting->GetId()})
        << "released once `second` was sent";
    EXPECT_FALSE(registry->HasPendingForReader(0, awaited));
    EXPECT_TRUE(registry->HasPendingForReader(1, awaited));

    // Reader 1 has had no pass, so its entry is released by hand; after that the registry has no
    // entry left.
    EXPECT_TRUE(registry->ProcessPendingElement(1, "P", awaited, second));
    EXPECT_EQ(registry->GetPendingEntryCount(), 0u);
    EXPECT_FALSE(registry->HasPendingForReader(1, awaited));
}

// Whether anything waits is also kept for readers that ask without the registry's lock: it must follow
// the entries through every change.
TEST(PendingDependences, TheFlagReadWithoutTheLockFollowsTheEntries)
{
    // The dependences are used directly, without a registry and without registered readers, so the
    // steps below work on slots alone.
    CContainer awaited(1, 0, 0);
    CContainer targets(1, 0, 0);
    CElement* element = awaited.AddElement(std::make_unique<CWaitingRecord>());
    CElement* waiting = targets.AddElement(std::make_unique<CWaitingRecord>());
    TS::CPendingDependences pending;
    // One declaration makes an entry for each reader slot, whether or not a reader holds it. That
    // is why the loops below run over ReaderSlotCount.
    const auto declare = [&] {
        pending.Add(awaited, *element, "Targets", &targets, nullptr, {waiting, nullptr});
    };
    // Compares the flag and the entry count with the same expected value, so the two cannot drift
    // apart unnoticed.
    const auto expect = [&pending](bool any, const char* step)
    {
        EXPECT_EQ(pending.MayHaveAny(), any) << step;
        EXPECT_EQ(pending.GetEntryCount() != 0, any) << step;
    };
    expect(false, "new");

    declare();
    expect(true, "declared");
    pending.Remove(0, &awaited, element);
    expect(true, "released for one reader");
    // Slot 0 was released above, so the loop starts at 1 and removes the rest; only then may the
    // flag drop.
    for (uint32_t reader = 1; reader < TS::ReaderSlotCount; ++reader)
        pending.Remove(reader, &awaited, element);
    expect(false, "released for every reader");

    declare();
    declare();
    // Stops one slot short of the end, so that the last slot alone has to keep the flag set.
    for (uint32_t reader = 0; reader + 1 < TS::ReaderSlotCount; ++reader)
        pending.ClearReader(reader);
    expect(true, "one reader left");
    pending.ClearReader(TS::ReaderSlotCount - 1);
    expect(false, "every reader cleared");

    declare();
    pending.ClearAll();
    expect(false, "all cleared");

    declare();
    // Neither container was cleared since the declaration, so nothing may be dropped.
    pending.DropStale();
    expect(true, "nothing stale");
    // Clearing the waiting store makes its entries out of date, and DropStale has to lower the
    // flag along with them.
    targets.Clear();
    pending.DropStale();
    expect(false, "the waiting store was cleared");
}

// The registry's hooks read its pending flag before they ask hasPending for an element: over the ways
// entries wait or not, such a pass releases what a pass that asks hasPending for every element releases.
TEST(DependencesPass, ReadingTheFlagFirstReleasesWhatAskingForEveryElementReleases)
{
    enum class Waits
    {
        Nothing,
        ForTheElement,
        ForReaderOneOnly,
        ForAnotherContainer
    };
    const struct
    {
        Waits waits;
        const char* name;
    } cases[] = {{Waits::Nothing, "nothing waits"},
                 {Waits::ForTheElement, "an entry waits for the element"},
                 {Waits::ForReaderOneOnly, "the entry waits for the other reader only"},
                 {Waits::ForAnotherContainer, "an entry waits for another container"}};
    for (const auto& c : cases)
    {
        // Index 0 holds the result of the pass that reads the flag first, index 1 that of the pass
        // that asks for each element.
        std::vector<uint64_t> outcomes[2];
        // Each run builds its own registry, so the second does not start from what the first has
        // released.
        for (const bool readFlag : {true, false})
        {
            RegistryFiles files;
            Library::Thread::Event stop{false};
            const std::unique_ptr<TS::CGlobalData> registry = MakeRegistry(files, &stop);
            for (const char* name : {"Awaited", "Targets", "Other"})
                registry->RegisterContainer(name, std::make_unique<CContainer>(1, 0, 0));
            CContainer& awaited = *registry->FindContainer("Awaited");
            CContainer& target = *registry->FindContainer("Targets");
            CContainer& other = *registry->FindContainer("Other");
            for (CContainer* store : {&awaited, &target, &other})
            {
                ASSERT_EQ(store->RegisterReader(), 0u);
                ASSERT_EQ(store->RegisterReader(), 1u);
            }
            CElement* first = awaited.AddElement(std::make_unique<CWaitingRecord>());
            CElement* waiting = target.AddElement(std::make_unique<CWaitingRecord>());
            CElement* elsewhere = other.AddElement(std::make_unique<CWaitingRecord>());
            // Adding queued each element for both readers; emptying the queues leaves what the
            // declaration and the pass add.
            for (CContainer* store : {&awaited, &target, &other})
            {
                Drain(*store, 0);
                Drain(*store, 1);
            }
            {
                const Library::Thread::Lock guard(*registry);
                if (c.waits == Waits::ForAnotherContainer)
                    registry->AddContainerDependence(&other, &target, elsewhere, waiting);
                else if (c.waits != Waits::Nothing)
                    registry->AddContainerDependence(&awaited, &target, first, waiting);
            }
            // Both readers get an entry when a dependence is declared. Releasing reader 0 here
            // leaves reader 1's entry alone, and the drain removes what that release queued, so it
            // is not taken for the work of the pass.
            if (c.waits == Waits::ForReaderOneOnly)
            {
                EXPECT_TRUE(registry->ProcessPendingElement(0, "P", &awaited, first)) << c.name;
                Drain(target, 0);
            }
            // In some cases the declaration has queued `first` again, in others not. Emptying the
            // queue and adding it by hand gives each case one element to send.
            Drain(awaited, 0);
            awaited.EnqueueForReader(0, first->GetId());

            TS::ReaderPassHooks hooks = TS::MakeReaderPassHooks(*registry);
            // Without the registry pointer the pass cannot read the flag and has to ask hasPending
            // for the element.
            if (!readFlag)
                hooks.pendingRegistry = nullptr;
            TS::ReaderPassRequest request;
            request.reader = 0;
            request.packType = TS::PackType::ChangeKind1;
            const TS::ReaderPassResult result = TS::RunReaderPass(awaited, request, hooks);
            // What was sent, what was queued for each reader and what still waits are put into one
            // list of numbers, the yes and no answers as 1 and 0, so one comparison covers them
            // all.
            outcomes[readFlag ? 0 : 1] = {result.sent,
                                          Drain(target, 0).size(),
                                          Drain(target, 1).size(),
                                          registry->GetPendingEntryCount(),
                                          registry->HasPendingForReader(0, &awaited),
                                          registry->HasPendingForReader(1, &awaited),
                                          registry->HasPendingForReader(0, &other)};
        }
        EXPECT_EQ(outcomes[0], outcomes[1]) << c.name;
        // Two passes that did nothing would agree as well, so the send itself is checked too.
        EXPECT_EQ(outcomes[0][0], 1u) << c.name;
    }
}

// One thread declares dependences and clears the waiting store while another releases them. A
// release must not queue an element whose container was cleared in between.
TEST_F(Dependences, AReloadRacingTheReleaseNeverQueuesAClearedElement)
{
    RegisterTwoReaders();
    std::atomic<int> destroyed{0};
    constexpr int Rounds = 200;
    // Filled before the thread starts and just read afterwards, so both threads can use it without
    // a lock.
    std::vector<CElement*> firsts;
    for (int n = 0; n < Rounds; ++n)
    {
        CElement* first = nullptr;
        AddTo(*awaited, first);
        firsts.push_back(first);
    }
    // The gate reloads the targets while a portal releases what waits for them.
    std::atomic<bool> declared{false};
    std::thread gate(
        [&]
        {
            for (int n = 0; n < Rounds; ++n)
            {
                CElement* waiting = nullptr;
                AddTo(*target, waiting, &destroyed);
                DeclareUnderLock(awaited, firsts[n], waiting);
                // Set after the first declaration, so the releasing loop below does not finish
                // before there is anything to release.
                declared.store(true);
                // Follows the declaration at once, which leaves a short span in which the other
                // thread can release the element just before, during or after the clearing.
                target->Clear();
            }
        });
    while (!declared.load())
        std::this_thread::yield();
    // Goes over the elements three times, since many of them have no entry yet when the first
    // round reaches them.
    for (int pass = 0; pass < 3; ++pass)
        for (CElement* first : firsts)
            registry->ProcessPendingElement(0, "P", awaited, first);
    gate.join();
    // Entries declared after the loop above had passed their element are handled here, when
    // nothing changes the stores any more.
    for (CElement* first : firsts)
        registry->ProcessPendingElement(0, "P", awaited, first);
    // Whatever was queued belongs to the current (empty) content: nothing is left in the queue.
    EXPECT_EQ(target->GetQueueSize(0), 0u);
    EXPECT_EQ(target->GetCount(), 0u);
    // Entries that still hold cleared elements are dropped, after which each of the 200 waiting
    // records has to be destroyed, none lost and none counted twice.
    registry->ClearPendingMaps();
    EXPECT_EQ(destroyed.load(), Rounds);
}

TEST(StorageQueue, AKeyedStoreQueuesOneItemPerKeyAndReader)
{
    TS::CStorageContainer keyed(true, true);
    ASSERT_EQ(keyed.RegisterReader(), 0u);
    TS::CStorageItem* a = keyed.AddItem(std::make_unique<CKeyedItem>("a"));
    TS::CStorageItem* a2 = keyed.AddItem(std::make_unique<CKeyedItem>("a"));
    TS::CStorageItem* b = keyed.AddItem(std::make_unique<CKeyedItem>("b"));
    // `a2` has the key of `a`, which is queued already, so it is left out; the null item is
    // ignored. The queue is then `a`, `b`.
    for (TS::CStorageItem* item : {a, a2, b, static_cast<TS::CStorageItem*>(nullptr)})
        keyed.QueueForReader(0, item);
    keyed.QueueForReader(1, a); // not registered
    EXPECT_EQ(keyed.TakeQueued(0), (std::vector<TS::CStorageItem*>{a, b}));
    EXPECT_EQ(keyed.GetQueuedCount(1), 0u);
    keyed.QueueForReader(0, a2); // the key set went with the queue
    EXPECT_EQ(keyed.TakeQueued(0), std::vector<TS::CStorageItem*>{a2});
}
} // namespace
