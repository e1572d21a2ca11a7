// One reader's pass over a container: what runs, in which order, under which lock, and what is left
// queued after a stop or a failure.

#include "Containers/ReaderPass.h"
#include "Containers/SecurityContainer.h"
#include "TestRecords.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using containers_test::Call;
using containers_test::CCallLog;
using containers_test::CProbeLock;
using containers_test::CProbeRecord;
using TS::CContainer;
using TS::ReaderPassStatus;

// A container that chooses pack type 16 for marked ids and whose EndPass can fail.
class CProbeContainer : public CContainer
{
public:
    using CContainer::CContainer;
    // Leaves a trace of the reader and the connection, so that tests can also show that a pass
    // with nothing to do did not get this far.
    bool BeginPass(uint32_t reader, uint32_t connection) override
    {
        events.push_back("BeginPass " + std::to_string(reader) + " " + std::to_string(connection));
        return true;
    }
    // The event is written before the answer is given, so a failing EndPass appears in the list as
    // well.
    bool EndPass(uint32_t reader) override
    {
        events.push_back("EndPass " + std::to_string(reader));
        return endPassResult;
    }
    // Answering does not use the mark up: the chosen id stays custom until a test changes
    // customId.
    bool TakeCustomMark(uint32_t /*reader*/, uint64_t id) override { return id == customId; }

    std::vector<std::string> events;
    bool endPassResult = true;
    // NoElementId is what an empty queue returns, so with this default no element taken counts as
    // marked.
    uint64_t customId = TS::NoElementId;
};

// Runs passes over one probe container with a lock, a clock and hooks that the test can see into.
// The usual order is Register, Add, then Change or Full, because Register stores the slot that the
// later requests use.
class ReaderPassFixture : public ::testing::Test
{
protected:
    // With the defaults neither an interval nor a maximum holds a change pass back; the derived
    // fixtures set one of the two.
    explicit ReaderPassFixture(uint32_t interval = 0, uint32_t maximum = 0) : container(1, interval, maximum)
    {
        container.SetName("Securities");
        // The call log was built with the same lock, which is how each logged call can tell
        // whether the registry lock was held at that moment.
        hooks.registryLock = &lock;
        hooks.registryContext = &contextTarget;
        // The clock is a plain member, so a test moves time by assigning to it and no test has to
        // wait.
        hooks.tickCount = [this] { return now; };
        hooks.dataLog = [this](const TS::CData&, const std::string& text) { dataLog.push_back(text); };
        hooks.orderOut = [this](uint64_t order) { orders.push_back(order); };
        request.connection = 17;
        request.portalName = &portal;
        request.classFilter = &filter;
    }

    // A probe record named `name`, added and queued.
    CProbeRecord& Add(const std::string& name)
    {
        auto record = std::make_unique<CProbeRecord>(name, log);
        // Taken before the record is moved into the container. The move hands over the pointer and
        // not the object, so the reference stays good for as long as the container keeps the
        // record.
        CProbeRecord& added = *record;
        // Ids are kept in the order of the Add calls: ids[0] belongs to the first record, ids[1]
        // to the second.
        ids.push_back(container.AddElement(std::move(record))->GetId());
        return added;
    }

    // A reader registered before the records were added; its changed flag and queue as AddElement
    // left them.
    uint32_t Register()
    {
        request.reader = container.RegisterReader();
        return request.reader;
    }

    // Sets the pack type and the full flag on each call, since the request is shared and an
    // earlier Full or a test may have left other values in it.
    TS::ReaderPassResult Change()
    {
        request.packType = TS::PackType::ChangeKind1;
        request.fullPass = false;
        return TS::RunReaderPass(container, request, hooks);
    }

    // Walks the container's list whatever the changed flag says, except for a low-memory
    // container, where the queue is taken instead.
    TS::ReaderPassResult Full()
    {
        request.packType = TS::PackType::FullKind1;
        request.fullPass = true;
        return TS::RunReaderPass(container, request, hooks);
    }

    // Names the records whose SendRecord was called, in call order. A send that failed is listed
    // too, so this can hold one name more than result.sent counts.
    std::vector<std::string> Sent() const
    {
        std::vector<std::string> names;
        for (const Call& call : log.Calls())
            if (call.name == "SendRecord")
                names.push_back(call.record);
        return names;
    }

    CProbeLock lock;
    int contextTarget = 0;
    // Declared before the container and so destroyed after it, because the records in the
    // container were made with this log.
    CCallLog log{&lock};
    CProbeContainer container;
    TS::ReaderPassHooks hooks;
    TS::ReaderPassRequest request;
    std::string portal = "MAIN";
    Library::Utils::CFilter<std::string> filter;
    uint32_t now = 1000;
    std::vector<uint64_t> ids;
    std::vector<std::string> dataLog;
    std::vector<uint64_t> orders;
};

// One record goes through a whole pass and the complete call log is compared, so an extra call, a
// missing one or a changed order fails as well.
TEST_F(ReaderPassFixture, RecordCallsRunInOrderWithTheFirstFiveUnderTheRegistryLock)
{
    const uint32_t reader = Register();
    CProbeRecord& record = Add("A");
    record.key = "TQBR";
    record.order = true;
    record.orderNumber = 991;
    // The record's key is in the filter, so the class filter settles the matter and IsFilteredOut
    // does not appear in the expected calls.
    filter.SetInclude("TQBR", ',');

    const TS::ReaderPassResult result = Change();

    EXPECT_EQ(result.status, ReaderPassStatus::Done);
    EXPECT_EQ(result.sent, 1u);
    const uint16_t pack = TS::PackType::ChangeKind1;
    // Each entry holds the call, the reader, the pack type, whether the registry lock was held,
    // and the record. The lock is given up before SendRecord, so sending does not hold up others
    // who need the registry.
    const std::vector<Call> expected = {
        {"GetKey", 0, 0, true, "A"},
        {"IsSendable", reader, 0, true, "A"},
        {"FillRecord", reader, pack, true, "A"},
        {"ToDataLogFor", reader, 0, true, "A"},
        {"OnFilled", reader, pack, true, "A"},
        {"SendRecord", reader, pack, false, "A"},
        {"MarkSent", reader, 0, false, "A"},
        {"GetOrderOutInfo", 0, 0, false, "A"},
    };
    EXPECT_EQ(log.Calls(), expected);
    EXPECT_EQ(record.lastConnection, 17u);
    EXPECT_EQ(record.lastContext, &contextTarget);
    EXPECT_EQ(record.lastPortal, "MAIN");
    EXPECT_EQ(dataLog, (std::vector<std::string>{"Probe: [A]"}));
    // The order number reaches the hook because the record reports an outgoing order whose flag is
    // not 1; the test of the record answers below shows the other case.
    EXPECT_EQ(orders, (std::vector<uint64_t>{991}));
    EXPECT_EQ(container.events, (std::vector<std::string>{"BeginPass 0 17", "EndPass 0"}));
}

TEST_F(ReaderPassFixture, TheRecordHookTakesThePlaceOfTheTextHookAtTheSameStep)
{
    const uint32_t reader = Register();
    Add("A");
    CProbeRecord& skipped = Add("skipped");
    // FillRecord answers false for this record, so the hook must not see it: only A and C are
    // expected in the list.
    skipped.fills = false;
    Add("C");
    std::vector<std::string> records;
    // Calls ToDataLogFor itself, under the registry lock, and so takes over the step that
    // otherwise builds the text for the dataLog hook.
    hooks.dataLogRecord = [&](const TS::CData& record, uint32_t passReader)
    {
        EXPECT_TRUE(lock.HeldByMe());
        EXPECT_EQ(passReader, reader);
        std::string text;
        record.ToDataLogFor(passReader, text);
        records.push_back(text);
    };

    EXPECT_EQ(Change().sent, 2u);

    EXPECT_EQ(records, (std::vector<std::string>{"Probe: [A]", "Probe: [C]"}));
    EXPECT_TRUE(dataLog.empty()) << "the text hook is not called beside the record hook";
    // The hook's own ToDataLogFor is the only one: the pass builds no text of its own.
    EXPECT_EQ(log.Names("A"),
              (std::vector<std::string>{"GetKey", "IsFilteredOut", "IsSendable", "FillRecord", "ToDataLogFor",
                                        "OnFilled", "SendRecord", "MarkSent", "GetOrderOutInfo"}));
}

// Six records each leave the pass at a different step. The names logged for a record show the last
// question it was asked.
TEST_F(ReaderPassFixture, EachRecordAnswerDecidesHowFarItsTurnGoes)
{
    Register();
    filter.SetInclude("TQBR", ',');
    CProbeRecord& otherClass = Add("otherClass");
    // A key outside the filter excludes the record. It is still marked sent, so an exclusion
    // counts as dealt with for this reader.
    otherClass.key = "SPBFUT";
    CProbeRecord& ownFilter = Add("ownFilter");
    // This record has no key, so the class filter cannot decide and the record is asked itself.
    // The outcome is the same as for an excluded class: marked sent without being filled.
    ownFilter.filteredOut = true;
    CProbeRecord& notSendable = Add("notSendable");
    // Unlike an excluded record, one that is not sendable is not marked sent; its turn ends with
    // the question.
    notSendable.sendable = false;
    CProbeRecord& nothingFilled = Add("nothingFilled");
    // Nothing was filled, so there is nothing to log, send or mark.
    nothingFilled.fills = false;
    CProbeRecord& orderFlag1 = Add("orderFlag1");
    orderFlag1.order = true;
    orderFlag1.orderFlag = 1;
    orderFlag1.orderNumber = 5;
    CProbeRecord& keyed = Add("keyed");
    keyed.key = "TQBR";
    keyed.filteredOut = true; // not asked: the key decides

    const TS::ReaderPassResult result = Change();

    // Taken counts what came off the queue, here all six; sent counts just orderFlag1 and keyed.
    EXPECT_EQ(result.taken, 6u);
    EXPECT_EQ(result.sent, 2u) << "excluded records are not counted";
    EXPECT_EQ(log.Names("otherClass"), (std::vector<std::string>{"GetKey", "MarkSent"}));
    EXPECT_EQ(log.Names("ownFilter"), (std::vector<std::string>{"GetKey", "IsFilteredOut", "MarkSent"}));
    EXPECT_EQ(log.Names("notSendable"), (std::vector<std::string>{"GetKey", "IsFilteredOut", "IsSendable"}));
    EXPECT_EQ(log.Names("nothingFilled"),
              (std::vector<std::string>{"GetKey", "IsFilteredOut", "IsSendable", "FillRecord"}));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"orderFlag1", "keyed"}));
    EXPECT_TRUE(orders.empty()) << "an outgoing order with flag 1 is not reported";
    EXPECT_EQ(dataLog.size(), 2u);
    EXPECT_EQ(container.GetQueueSize(request.reader), 0u) << "every record was taken off the queue";
}

TEST_F(ReaderPassFixture, CustomMarkedElementIsFilledAndSentWithPackType16)
{
    Register();
    Add("plain");
    Add("custom");
    // ids[1] is the record named "custom", the second one added.
    container.customId = ids[1];

    Change();

    std::vector<uint16_t> packs;
    for (const Call& call : log.Calls())
        if (call.name == "FillRecord" || call.name == "SendRecord")
            packs.push_back(call.packType);
    // Each record gives two entries, one for the fill and one for the send: 2, 2 for "plain" and
    // 16, 16 for "custom". Both steps have to use the same pack type.
    EXPECT_EQ(packs, (std::vector<uint16_t>{2, 2, 16, 16}));
}

// The securities' custom marks are set by writers at any time, also while a reader's pass runs.
TEST(ReaderPassCustomMarks, AMarkSetDuringThePassReachesTheElementsTakenAfterIt)
{
    CCallLog log;
    TS::CSecurityContainer container(0);
    const uint32_t reader = container.RegisterReader();
    const uint32_t other = container.RegisterReader();
    std::vector<CProbeRecord*> records;
    std::vector<uint64_t> ids;
    for (const char* name : {"A", "B", "C", "D"})
    {
        auto record = std::make_unique<CProbeRecord>(name, log);
        records.push_back(record.get());
        ids.push_back(container.AddElement(std::move(record))->GetId());
    }
    // Marks B for both readers before either has run a pass. B is queued already and keeps its
    // place between A and C.
    container.MarkChangedCustom(ids[1]);
    // While A is sent, C (still queued) and A itself (queued again behind the end marker) are marked.
    bool marked = false;
    // The flag makes this happen once. A is sent again in the second pass, and marking it on each
    // send would queue it anew each time, so the third pass would not find the queue empty.
    records[0]->onSend = [&]
    {
        if (marked)
            return;
        marked = true;
        container.MarkChangedCustom(ids[2]);
        container.MarkChangedCustom(ids[0]);
    };
    TS::ReaderPassRequest request;
    request.packType = TS::PackType::ChangeKind1;
    const TS::ReaderPassHooks hooks;
    // Both readers write to one log, so the sends are picked out by reader slot.
    const auto sends = [&log](uint32_t slot)
    {
        std::vector<std::tuple<std::string, uint16_t>> sent;
        for (const Call& call : log.Calls())
            if (call.name == "SendRecord" && call.reader == slot)
                sent.emplace_back(call.record, call.packType);
        return sent;
    };
    using Sends = std::vector<std::tuple<std::string, uint16_t>>;

    request.reader = reader;
    // A was taken before its mark and goes out with 2. B was marked before the pass and C during
    // it, while still queued, so both go with 16; D has no mark. A's second entry lies behind the
    // end marker and is left for the next pass.
    EXPECT_EQ(TS::RunReaderPass(container, request, hooks).sent, 4u);
    EXPECT_EQ(sends(reader), (Sends{{"A", 2}, {"B", 16}, {"C", 16}, {"D", 2}}));
    log.Clear();
    // Only A was queued again, and its mark, set too late for the first pass, is used now.
    EXPECT_EQ(TS::RunReaderPass(container, request, hooks).sent, 1u);
    EXPECT_EQ(sends(reader), (Sends{{"A", 16}}));
    log.Clear();
    EXPECT_EQ(TS::RunReaderPass(container, request, hooks).sent, 0u);
    EXPECT_FALSE(container.TakeCustomMark(reader, ids[0])) << "every mark of the reader was taken";

    // The other reader's marks are its own: all three still wait for it.
    request.reader = other;
    // This reader had not run yet, so A was still in its queue when marked and is sent once, with
    // 16, in its old place.
    EXPECT_EQ(TS::RunReaderPass(container, request, hooks).sent, 4u);
    EXPECT_EQ(sends(other), (Sends{{"A", 16}, {"B", 16}, {"C", 16}, {"D", 2}}));
}

TEST_F(ReaderPassFixture, PassesWithNothingToDoCallNeitherBeginNorEndPass)
{
    // Not registered.
    Add("A");
    // No reader has been registered at this point, so slot 3 is free and neither kind of pass may
    // run.
    request.reader = 3;
    EXPECT_FALSE(Change().ran);
    EXPECT_FALSE(Full().ran);

    // Registered, changed flag clear: change pass does nothing, queue kept.
    Register();
    // Registering after Add has queued A for the new reader and set its changed flag. Taking the
    // flag here leaves a queue with an entry that a change pass has no reason to look at.
    ASSERT_TRUE(container.TakeChangedFlag(request.reader));
    EXPECT_FALSE(Change().ran);
    EXPECT_EQ(container.GetQueueSize(request.reader), 1u);

    // Changed flag set but the queue empty.
    containers_test::DrainQueue(container, request.reader);
    // Sets the flag without queueing an element, which gives the pass a flag to take and nothing
    // to send.
    container.MarkReaderDirty(request.reader);
    EXPECT_FALSE(Change().ran);
    EXPECT_FALSE(container.IsChangedFor(request.reader)) << "the flag was taken";

    EXPECT_TRUE(container.events.empty());
    EXPECT_TRUE(log.Calls().empty());
}

TEST_F(ReaderPassFixture, ElementsQueuedDuringThePassWaitBehindTheEndMarker)
{
    Register();
    CProbeRecord& first = Add("first");
    Add("second");
    // The record is queued again while it is being sent. Without an end marker the pass would take
    // it again and again and not come to an end.
    first.onSend = [this] { container.MarkChanged(ids[0]); };

    EXPECT_EQ(Change().sent, 2u);
    EXPECT_EQ(container.GetQueueSize(request.reader), 1u);
    EXPECT_EQ(container.GetQueueBack(request.reader), ids[0]);
    EXPECT_TRUE(container.IsChangedFor(request.reader));
    // Otherwise the second pass would queue the record once more.
    first.onSend = nullptr;

    now += 1;
    EXPECT_EQ(Change().sent, 1u);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"first", "second", "first"}));
}

// The second of four sends fails. The failed record has already been taken off the queue, so just
// the third and fourth remain for the next pass.
TEST_F(ReaderPassFixture, FailedSendEndsThePassAndLeavesTheRestQueued)
{
    Register();
    Add("one");
    Add("two").sends = false;
    Add("three");
    Add("four");

    const TS::ReaderPassResult result = Change();

    EXPECT_EQ(result.status, ReaderPassStatus::SendFailed);
    // Only "one" is counted. Sent() also lists "two", because the call was made before it failed.
    EXPECT_EQ(result.sent, 1u);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(log.Names("two").back(), "SendRecord") << "a failed send is not marked sent";
    EXPECT_EQ(containers_test::DrainQueue(container, request.reader), (std::vector<uint64_t>{ids[2], ids[3]}))
        << "the failed record is not queued again";
    EXPECT_EQ(container.events, (std::vector<std::string>{"BeginPass 0 17"})) << "EndPass is not called";
}

TEST_F(ReaderPassFixture, FailedEndPassIsReportedAndPendingDependentsWait)
{
    Register();
    Add("A");
    int processed = 0;
    // Without a hasPending hook each element taken would have its dependents processed, so a count
    // of zero shows that the failed EndPass held them back.
    hooks.processPending = [&processed](uint32_t, const std::string&, CContainer&, CContainer::CElement&)
    {
        ++processed;
        return true;
    };
    container.endPassResult = false;

    EXPECT_EQ(Change().status, ReaderPassStatus::EndPassFailed);
    EXPECT_EQ(processed, 0);
}

// Four elements are taken, three questions are answered with yes. A was sent, B was not sendable
// and C was excluded, yet all three release their dependents; D is sent but releases none.
TEST_F(ReaderPassFixture, PendingDependentsOfEveryElementTakenAreProcessedWhileTheRegistryHasSome)
{
    Register();
    filter.SetInclude("TQBR", ',');
    Add("A").key = "TQBR";
    CProbeRecord& notSendable = Add("B");
    notSendable.key = "TQBR";
    notSendable.sendable = false;
    Add("C").key = "SPBFUT"; // excluded by the class filter: marked sent only
    Add("D").key = "TQBR";
    std::vector<uint64_t> processed;
    int pendingAnswers = 3; // the registry has pending entries while the first three elements are taken
    // Counts down from 3, so the answers for A, B and C are true and the one for D is false. The
    // answer is thus asked anew for each element.
    hooks.hasPending = [&pendingAnswers](uint32_t reader, CContainer&)
    { return reader == 0 && pendingAnswers-- > 0; };
    hooks.processPending =
        [&processed](uint32_t, const std::string& portalName, CContainer&, CContainer::CElement& element)
    {
        EXPECT_EQ(portalName, "MAIN");
        processed.push_back(element.GetId());
        return true;
    };

    EXPECT_EQ(Change().sent, 2u);

    EXPECT_EQ(Sent(), (std::vector<std::string>{"A", "D"}));
    EXPECT_EQ(processed, (std::vector<uint64_t>{ids[0], ids[1], ids[2]}))
        << "dependents are released for elements not sent too, in the order taken";
}

// Which of the pending hooks are given decides, for the whole pass, whether hasPending is asked and whose
// dependents are released: none without processPending, every element's without hasPending.
TEST_F(ReaderPassFixture, PendingHooksGivenDecideWhatIsAskedAndReleased)
{
    struct Case
    {
        const char* name;
        bool withHasPending, withProcessPending, answer;
        int asked;     // hasPending calls over the three elements
        bool released; // every element's dependents are processed (else none)
    };
    const Case cases[] = {
        {"no pending hooks", false, false, true, 0, false},
        {"hasPending alone", true, false, true, 0, false},
        {"processPending alone", false, true, true, 0, true},
        {"both, nothing pending", true, true, false, 3, false},
        {"both, pending", true, true, true, 3, true},
    };
    Register();
    for (const char* name : {"A", "B", "C"})
        Add(name);
    for (const Case& c : cases)
    {
        int asked = 0;
        std::vector<uint64_t> processed;
        // The hooks of the previous case refer to locals that are gone by now, so both are cleared
        // before this case sets its own.
        hooks.hasPending = nullptr;
        hooks.processPending = nullptr;
        if (c.withHasPending)
            hooks.hasPending = [&asked, &c](uint32_t, CContainer&)
            {
                ++asked;
                return c.answer;
            };
        if (c.withProcessPending)
            hooks.processPending =
                [&processed](uint32_t, const std::string&, CContainer&, CContainer::CElement& element)
            {
                processed.push_back(element.GetId());
                return true;
            };

        // A full pass leaves the queue alone and takes the same three elements each time, so the
        // five cases can share one container.
        EXPECT_EQ(Full().taken, 3u) << c.name;

        EXPECT_EQ(asked, c.asked) << c.name;
        // Releasing covers the elements in the order they were taken, which here is the order of
        // ids.
        EXPECT_EQ(processed, c.released ? ids : std::vector<uint64_t>{}) << c.name;
    }
}

// No interval, and at most three records in one change pass.
class LimitedPass : public ReaderPassFixture
{
protected:
    LimitedPass() : ReaderPassFixture(0, 3) {}
};

// Five records are queued: the first pass sends three, leaves two and keeps the changed flag,
// without which the next change pass would not look at the queue. That pass sends the last two.
TEST_F(LimitedPass, MaximumPerPassStopsWarnsAndLeavesTheFlagSet)
{
    const testsupport::LogWatch watch;
    Register();
    for (const char* name : {"1", "2", "3", "4", "5"})
        Add(name);

    const TS::ReaderPassResult result = Change();

    EXPECT_EQ(result.sent, 3u);
    EXPECT_EQ(container.GetQueueSize(request.reader), 2u);
    EXPECT_TRUE(container.IsChangedFor(request.reader));
    EXPECT_EQ(
        testsupport::CountOf(watch.Text(), "Possible sending problems for container 'Securities' [size=2]"),
        1);
    // Reaching the maximum is a regular end, so EndPass is called, unlike after a failed send.
    EXPECT_EQ(container.events.back(), "EndPass 0");

    now += 1;
    EXPECT_EQ(Change().sent, 2u);
    EXPECT_FALSE(container.IsChangedFor(request.reader)) << "nothing left: no warning, flag stays clear";
    // Still one: the second pass emptied the queue and added no warning.
    EXPECT_EQ(testsupport::CountOf(watch.Text(), "Possible sending problems"), 1);
}

// All five go out in one pass, although the maximum is three.
TEST_F(LimitedPass, FullPassesAreNotLimited)
{
    Register();
    for (const char* name : {"1", "2", "3", "4", "5"})
        Add(name);
    EXPECT_EQ(Full().sent, 5u);
}

// At least 500 ticks between change passes and no maximum.
class IntervalPass : public ReaderPassFixture
{
protected:
    IntervalPass() : ReaderPassFixture(500, 0) {}
};

TEST_F(IntervalPass, ChangePassWithinTheIntervalDoesNothing)
{
    Register();
    Add("A");
    ASSERT_EQ(Change().sent, 1u);
    EXPECT_EQ(container.GetLastPassTick(request.reader), 1000u);
    container.MarkChanged(ids[0]);

    // Only 200 of the 500 ticks have gone by. The pass must leave the queue, the flag and the last
    // pass time as they are, so that the change is sent later and the waiting time does not start
    // again.
    now = 1200;
    EXPECT_FALSE(Change().ran);
    EXPECT_EQ(container.GetQueueSize(request.reader), 1u);
    EXPECT_TRUE(container.IsChangedFor(request.reader));
    EXPECT_EQ(container.GetLastPassTick(request.reader), 1000u);

    // Full passes and the pack types of full descriptions are not held back.
    EXPECT_EQ(Full().sent, 1u);
    // Too early for a change pass again. The pass runs because its pack type is FullKind2, even
    // though fullPass is false.
    now = 1300;
    container.MarkChanged(ids[0]);
    request.packType = TS::PackType::FullKind2;
    request.fullPass = false;
    EXPECT_TRUE(TS::RunReaderPass(container, request, hooks).ran);

    // Exactly 500 ticks after the pass at 1300, so the bound itself is enough.
    now = 1800;
    container.MarkChanged(ids[0]);
    EXPECT_EQ(Change().sent, 1u) << "500 ms after the last pass";
}

TEST_F(IntervalPass, DirtyReaderIsReadAtOnce)
{
    Register();
    Add("A");
    Change();
    container.MarkChanged(ids[0]);
    container.MarkReaderDirty(request.reader);
    // One tick after the last pass. MarkReaderDirty lifts the interval; MarkChanged alone would
    // have to wait, as the test above shows.
    now = 1001;
    EXPECT_EQ(Change().sent, 1u);
}

// From 0xFFFFFFFA to 5 there are 11 steps, six up to 0 and five more, but 10 are counted. From
// 0xFFFFFFFF to 0 the one step counts as 0. Equal ticks are no wrap and give 0 as well.
TEST(ElapsedTicks, WrapOfTheTickCountCountsOneLess)
{
    struct Case
    {
        uint32_t last;
        uint32_t now;
        uint32_t elapsed;
    };
    for (const Case c :
         {Case{1000, 1200, 200}, Case{0xFFFFFFFAu, 5, 10}, Case{0xFFFFFFFFu, 0, 0}, Case{7, 7, 0}})
        EXPECT_EQ(TS::ElapsedTicks(c.last, c.now), c.elapsed) << c.last << " -> " << c.now;
}

TEST(ReaderPassInterval, AcrossTheWrapTheIntervalIsMeasuredOneShort)
{
    struct Case
    {
        uint32_t interval;
        bool runs;
    };
    // The ticks set below give 10 elapsed although 11 went by: an interval of 10 is met, one of 11
    // is not.
    for (const Case c : {Case{10, true}, Case{11, false}})
    {
        CCallLog log;
        CContainer container(1, c.interval, 0);
        const uint32_t reader = container.RegisterReader();
        container.AddElement(std::make_unique<CProbeRecord>("A", log));
        container.SetLastPassTick(reader, 0xFFFFFFFAu);
        TS::ReaderPassHooks hooks;
        hooks.tickCount = [] { return 5u; };
        TS::ReaderPassRequest request;
        request.reader = reader;
        request.packType = TS::PackType::ChangeKind2;
        EXPECT_EQ(TS::RunReaderPass(container, request, hooks).ran, c.runs) << c.interval;
    }
}

TEST_F(ReaderPassFixture, FullPassWalksTheListWithoutTouchingTheQueue)
{
    Register();
    Add("A");
    Add("B");
    // With the flag clear a change pass would do nothing, so what is sent here is owed to the full
    // pass alone.
    container.TakeChangedFlag(request.reader);

    const TS::ReaderPassResult result = Full();

    EXPECT_EQ(result.sent, 2u);
    // Both entries are still queued, so a later change pass can send the same records again.
    EXPECT_EQ(container.GetQueueSize(request.reader), 2u);
    for (const Call& call : log.Calls())
    {
        if (call.name == "FillRecord")
        {
            EXPECT_EQ(call.packType, TS::PackType::FullKind1);
        }
    }
}

// The queue, not the list, decides what is sent: C and A go out in the order they were marked, B
// was not marked and stays behind, and the queue ends empty.
TEST_F(ReaderPassFixture, FullPassOfALowMemoryContainerTakesTheQueue)
{
    container.SetLowMemory(true);
    Register();
    Add("A");
    Add("B");
    Add("C");
    // Adding the records queued all three. Draining first leaves just the two marked below, in an
    // order that differs from the list.
    containers_test::DrainQueue(container, request.reader);
    container.MarkChanged(ids[2]);
    container.MarkChanged(ids[0]);

    EXPECT_EQ(Full().sent, 2u);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"C", "A"}));
    EXPECT_EQ(container.GetQueueSize(request.reader), 0u);
}
} // namespace
