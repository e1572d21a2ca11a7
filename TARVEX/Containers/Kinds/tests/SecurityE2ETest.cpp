// What reaches the trading server for securities, through the real client library to the simulator:
// the description record of each kind with its names (and legs), the current parameters after the
// class was described, pack type 16, and the batch path of the container for a reader that does not
// know a security.

#include "Containers/Class.h"
#include "Containers/ReaderPass.h"
#include "Containers/SecurityContainer.h"
#include "SecurityWireBuffers.h"

#include "foundation/Thread/Mutex.h"

#include "testsupport/LogCapture.h"
#include "testsupport/ZelRecordLoopback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Library::Lang;
using Record = tsim::ProtocolPeer::Record;
using TS::CClass;
using TS::CSecurity;
using TS::CSecurityContainer;
namespace W = TS::SecurityWire;
namespace Pack = TS::PackType;

// In these tests a description goes out as a framed group. Kind 1 gives 1, 201, 145, 2, and a
// message 209 has two leg records between its names and the end record.
constexpr uint16_t ListStart = 1;
constexpr uint16_t ListEnd = 2;
constexpr uint16_t Names = 145;
constexpr uint16_t Leg = 146;
// Current parameters travel outside the start and end records of the description list. The tests
// read them back as ZELF_CURRENT_PARAMS_EX.
constexpr uint16_t Params = 212;

// Common ground of the tests: one class with a long and a double parameter, and helpers that build
// securities of it and compare what arrived. The tests fill a record for a reader number, send it
// on the connection handle, then read the records back with Arrived, whose counts run on from the
// start of the test. Where values are expected, the class has to be described to the reader first.
class SecurityE2E : public zel_loopback::RecordApiLoopback
{
protected:
    void SetUp() override
    {
        RecordApiLoopback::SetUp();
        cls.SetClassCode("TQBR");
        cls.SetKind(1);
        // The order of the two parameters fixes the bits of the mask in the current parameters:
        // lotsize is bit 0 and strike bit 1. A full record therefore has mask 3, and a changed lot
        // size alone has mask 1.
        TS::Data::CParameter lot("lotsize");
        TS::Data::CParameter strike("strike");
        strike.flags = 1; // double
        cls.GetParDescs().push_back(lot);
        cls.GetParDescs().push_back(strike);
    }

    // Arrived returns everything since the connection began, so a test passes the number of
    // records it has already checked as from. After DescribeClass that number is 4.
    static std::vector<uint16_t> Ids(const std::vector<Record>& records, std::size_t from = 0)
    {
        std::vector<uint16_t> ids;
        for (std::size_t i = from; i < records.size(); ++i)
            ids.push_back(records[i].id);
        return ids;
    }
    // Compares the leading bytes only, so a record longer than the image still matches. The size
    // is tested first so that memcmp stays inside the record. Padding is compared too, which is
    // why callers pass the reader's own buffer and not a structure built anew.
    template <typename T> static bool Same(const Record& r, const T& image)
    {
        return r.record.size() >= sizeof image && std::memcmp(r.record.data(), &image, sizeof image) == 0;
    }
    // Describes the class on the connection so that its securities' current parameters can be packed.
    void DescribeClass(uint32_t reader)
    {
        ASSERT_TRUE(cls.FillRecord(reader, Pack::FullKind1));
        ASSERT_TRUE(cls.SendRecord(reader, handle, Pack::FullKind1));
        // One record 133 comes for each of the two parameters, between 198 and 9. The count of 4
        // holds only if nothing was sent before, so this call has to be the first to send in a
        // test. A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_EQ(Ids(Arrived(4)), (std::vector<uint16_t>{198, 133, 133, 9}));
    }
    // Builds a security with known values: lot size 10 and strike 1.5 at scale 2, which arrives as
    // 1.5 * 100 = 150. The kind is left unset, and such a security is described with message 201.
    // It is given the address of cls, so it belongs to the test that made it.
    std::unique_ptr<CSecurity> MakeSecurity(const char* code)
    {
        auto s = std::make_unique<CSecurity>();
        s->SetClass(&cls);
        s->SetSecCode(code);
        s->SetScale(2);
        s->SetLotSize(10);
        s->SetStrike(1.5);
        s->SetName("Sber", "Sberbank", Lang::English);
        return s;
    }

    // Shared by the securities from MakeSecurity through its address. A change to its parameters
    // would change the masks and values expected throughout the tests.
    CClass cls;
};

// The description record's image as the reader's buffer holds it.
template <typename Buffers> const auto& Image(uint32_t reader)
{
    // This is a reference into the buffer of that reader, not a copy. The next fill of the same
    // record type for the same reader writes over it, so a test that needs an earlier image has to
    // copy it first.
    return Buffers::Get(reader)->desc;
}

// Sends one security under ten kinds in turn and compares every description that arrives with the
// bytes that the fill left in the reader's buffer.
TEST_F(SecurityE2E, EachKindArrivesAsItsDescriptionWithNamesAndLegs)
{
    // Pairs a security kind with the id of the description message it must produce.
    struct Case
    {
        uint16_t kind;
        uint16_t message;
    };
    // Ten kinds share six messages: 1 and 8 give 201, 3 and 4 give 208, 7 and 22 give 210, 5 and 6
    // give 209. The multi-leg kinds come last on purpose for the checks at the end, which read the
    // legs from the tail of the records.
    const Case cases[] = {{1, 201}, {8, 201},  {2, 202}, {3, 208}, {4, 208},
                          {7, 210}, {22, 210}, {9, 154}, {5, 209}, {6, 209}};
    constexpr uint32_t reader = 2;
    auto legs = std::make_unique<TS::CSecurityLegs>();
    for (const char* code : {"SiZ6", "SiH7"})
    {
        auto leg = std::make_unique<TS::CSecurityLeg>();
        leg->SetClassCode("SPBFUT");
        leg->SetSecCode(code);
        leg->SetRatioQty(1);
        legs->AddLeg(std::move(leg));
    }
    auto security = MakeSecurity("SBER");
    // The legs stay on the security for all the kinds. The expected list shows that only message
    // 209 sends them, so legs on the other kinds must leave no trace on the wire.
    security->SetLegs(std::move(legs));

    std::vector<uint16_t> expected;
    std::vector<std::vector<unsigned char>> images; // description images in order
    for (const Case& c : cases)
    {
        security->SetSecType(c.kind);
        ASSERT_TRUE(security->FillRecord(reader, Pack::FullKind1)) << c.kind;
        ASSERT_TRUE(security->SendRecord(reader, handle, Pack::FullKind1)) << c.kind;
        // Each kind adds four records, and message 209 adds two legs before the end record. The
        // whole list is 10 * 4 + 2 * 2 = 44 records.
        expected.insert(expected.end(), {ListStart, c.message, Names});
        if (c.message == 209)
            expected.insert(expected.end(), {Leg, Leg});
        expected.push_back(ListEnd);
        // The bytes are copied at once because kinds with the same message fill the same buffer.
        // Without the copy, the image of kind 1 would be lost when kind 8 is filled.
        auto keep = [&](const auto& image)
        {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&image);
            images.emplace_back(bytes, bytes + sizeof image);
        };
        // The buffer type has to match the message. A message added to the table without a case
        // here keeps no image, and the comparison below then stops at the ASSERT on the number of
        // images.
        switch (c.message)
        {
        case 201:
            keep(Image<W::SecDescEx7Buffers>(reader));
            break;
        case 202:
            keep(Image<W::BondSecDescEx4Buffers>(reader));
            break;
        case 208:
            keep(Image<W::FutOptSecDescEx6Buffers>(reader));
            break;
        case 210:
            keep(Image<W::FxSecDescEx3Buffers>(reader));
            break;
        case 154:
            keep(Image<W::IndexSecDescExBuffers>(reader));
            break;
        case 209:
            keep(Image<W::MultilegSecDescEx3Buffers>(reader));
            break;
        }
    }
    const auto records = Arrived(expected.size());
    ASSERT_EQ(Ids(records), expected);
    std::size_t next = 0;
    // Walks the records and the kept images side by side. Framing, names and legs have no image
    // and are passed over, so next moves on only with a description.
    for (const Record& r : records)
    {
        if (r.id == ListStart || r.id == ListEnd || r.id == Names || r.id == Leg)
            continue;
        ASSERT_LT(next, images.size());
        EXPECT_GE(r.record.size(), images[next].size()) << r.id;
        EXPECT_EQ(std::memcmp(r.record.data(), images[next].data(), images[next].size()), 0) << r.id;
        ++next;
    }
    // Catches images that no record was compared with.
    EXPECT_EQ(next, images.size());
    const sMultilegSecDescEx3* multileg = W::MultilegSecDescEx3Buffers::Get(reader);
    // The last kind sent is 6, so the records end with leg, leg, end of list, which puts the legs
    // at size - 3 and size - 2. The buffer still holds the legs of that last fill.
    EXPECT_TRUE(Same(records[records.size() - 3], multileg->legs[0]));
    EXPECT_TRUE(Same(records[records.size() - 2], multileg->legs[1]));
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}

// Follows the state kept per reader: the description first, then all values once, then nothing
// while nothing changes, then just the changed value.
TEST_F(SecurityE2E, CurrentParametersFollowTheDescriptionOnceAndThenOnlyChanges)
{
    constexpr uint32_t reader = 3;
    DescribeClass(reader);
    auto security = MakeSecurity("SBER");
    ASSERT_TRUE(security->FillRecord(reader, Pack::FullKind1));
    ASSERT_TRUE(security->SendRecord(reader, handle, Pack::FullKind1));
    // The full pack above sent the description without values, so the first change pack finds both
    // parameters still to be sent.
    ASSERT_TRUE(security->FillRecord(reader, Pack::ChangeKind1));
    ASSERT_TRUE(security->SendRecord(reader, handle, Pack::ChangeKind1));
    // No change: nothing filled, nothing sent.
    EXPECT_FALSE(security->FillRecord(reader, Pack::ChangeKind1));
    // Having nothing to send counts as success. FillRecord tells whether there is something to
    // send, while SendRecord tells whether sending failed.
    EXPECT_TRUE(security->SendRecord(reader, handle, Pack::ChangeKind1));
    security->SetLotSize(20);
    ASSERT_TRUE(security->FillRecord(reader, Pack::ChangeKind1));
    ASSERT_TRUE(security->SendRecord(reader, handle, Pack::ChangeKind1));

    // Four records describe the class, four the security, and two carry values. The unchanged fill
    // in between adds none, so the values stand at indexes 8 and 9.
    const auto records = Arrived(4 + 4 + 2);
    ASSERT_EQ(Ids(records, 4), (std::vector<uint16_t>{ListStart, 201, Names, ListEnd, Params, Params}));
    ZELF_CURRENT_PARAMS_EX first;
    // The bytes are copied into a local structure, which gives its fields proper alignment
    // whatever the address of the received data.
    std::memcpy(&first, records[8].record.data(), sizeof first);
    EXPECT_STREQ(first.class_code, "TQBR");
    EXPECT_STREQ(first.sec_code, "SBER");
    ASSERT_EQ(first.mask_count, 1);
    // Bits 0 and 1 are set: lotsize and strike are both present. Lot size goes to the long values
    // and strike, flagged as a double, to the double values.
    EXPECT_EQ(first.mask[0], 3);
    ASSERT_EQ(first.ldata_count, 1);
    EXPECT_EQ(first.ldata[0], 10u);
    ASSERT_EQ(first.ddata_count, 1);
    // The strike is sent scaled: 1.5 at scale 2 is 150.
    EXPECT_EQ(first.ddata[0], 150.0);
    ZELF_CURRENT_PARAMS_EX second;
    std::memcpy(&second, records[9].record.data(), sizeof second);
    // With bit 0 alone set, the record holds one long value and no double. The strike is left out
    // because it did not change.
    EXPECT_EQ(second.mask[0], 1);
    ASSERT_EQ(second.ldata_count, 1);
    EXPECT_EQ(second.ldata[0], 20u);
    EXPECT_EQ(second.ddata_count, 0);
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}

// A custom pack repeats the description every time, but adds the values only while some are
// waiting for the reader.
TEST_F(SecurityE2E, PackTypeSixteenSendsTheDescriptionAndPendingValues)
{
    constexpr uint32_t reader = 4;
    DescribeClass(reader);
    auto security = MakeSecurity("GAZP");
    ASSERT_TRUE(security->FillRecord(reader, Pack::FullKind1));
    ASSERT_TRUE(security->SendRecord(reader, handle, Pack::FullKind1));
    // The first values are pending: description and values.
    ASSERT_TRUE(security->FillRecord(reader, Pack::Custom));
    ASSERT_TRUE(security->SendRecord(reader, handle, Pack::Custom));
    // Nothing changed since: the description alone.
    ASSERT_TRUE(security->FillRecord(reader, Pack::Custom));
    ASSERT_TRUE(security->SendRecord(reader, handle, Pack::Custom));

    // The first four records are the full pack, the next five the first custom pack with its
    // values, and the last four the second custom pack, which has no values left to send.
    const std::vector<uint16_t> expected = {ListStart, 201,    Names,     ListEnd, ListStart, 201,    Names,
                                            ListEnd,   Params, ListStart, 201,     Names,     ListEnd};
    const auto records = Arrived(4 + expected.size());
    ASSERT_EQ(Ids(records, 4), expected);
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}

// Puts filled securities into one pack and sends them together, in place of a send per security.
// The pack must take the record filled last and must not gain an empty set of values.
TEST_F(SecurityE2E, APushedSecurityCarriesTheKindLastFilledAndValuesOnlyWhenItHasSome)
{
    constexpr uint32_t reader = 6;
    DescribeClass(reader);
    // Unknown to the reader, so that a fill takes the description and the values.
    auto security = MakeSecurity("SBER");
    security->ResetDescriptionState();
    // A security of a class without parameters has no values.
    CClass bareClass;
    bareClass.SetClassCode("EMPTY");
    bareClass.SetKind(1);
    ASSERT_TRUE(bareClass.FillRecord(reader, Pack::FullKind1));
    ASSERT_TRUE(bareClass.SendRecord(reader, handle, Pack::FullKind1));
    // A class without parameters sends 198 and 9 with nothing between. Six records have arrived by
    // now, four of them for the first class.
    ASSERT_EQ(Ids(Arrived(6), 4), (std::vector<uint16_t>{198, 9}));
    CSecurity bare;
    bare.SetClass(&bareClass);
    bare.SetSecCode("BARE");
    bare.ResetDescriptionState();

    sSecDescPack* pack = new_sSecDescPack(handle);
    ASSERT_NE(pack, nullptr);
    // Three refusals, none of which may add to the pack: a security with no fill for this reader,
    // a null pack, and a reader number one past the last slot.
    EXPECT_FALSE(bare.PushToPack(reader, pack)) << "nothing filled for the reader yet";
    EXPECT_FALSE(security->PushToPack(reader, nullptr));
    EXPECT_FALSE(security->PushToPack(TS::ReaderSlotCount, pack));

    security->SetSecType(2); // a bond
    // This fill prepares the bond record for the reader. It is never sent, and the push below must
    // not pick it up.
    ASSERT_TRUE(security->FillRecord(reader, Pack::FullKind1));
    security->SetSecType(3); // then a future: the kind last filled is the one pushed
    ASSERT_TRUE(security->FillRecord(reader, Pack::FullKind1));
    ASSERT_TRUE(security->PushToPack(reader, pack));
    // One description although two kinds were filled, and one set of values.
    EXPECT_EQ(get_sSecDescPack_securities_size(pack), 1u);
    EXPECT_EQ(get_sSecDescPack_params_size(pack), 1u);

    ASSERT_TRUE(bare.FillRecord(reader, Pack::FullKind1));
    ASSERT_TRUE(bare.PushToPack(reader, pack));
    EXPECT_EQ(get_sSecDescPack_securities_size(pack), 2u);
    EXPECT_EQ(get_sSecDescPack_params_size(pack), 1u) << "an empty mask adds no current parameters";

    // Zero means that the pack was sent. The pack belongs to the test, which deletes it after
    // sending.
    ASSERT_EQ(send_sSecDescPack(pack), 0u);
    delete_sSecDescPack(pack);
    // The pack sends its descriptions (the generic records first), then its current parameters.
    const std::vector<uint16_t> expected = {ListStart, 201, 208, Names, ListEnd, Params};
    // One pair of start and end records encloses both descriptions. The bare security was pushed
    // second, yet its 201 comes before the 208. It was given no names, and a single names record
    // arrives.
    const auto records = Arrived(6 + expected.size());
    ASSERT_EQ(Ids(records, 6), expected);
    // Index 6 is the start record, so the bare security is at 7, the future at 8 and the values at
    // 11.
    EXPECT_TRUE(Same(records[7], Image<W::SecDescEx7Buffers>(reader)));
    EXPECT_TRUE(Same(records[8], Image<W::FutOptSecDescEx6Buffers>(reader)));
    ZELF_CURRENT_PARAMS_EX values;
    std::memcpy(&values, records[11].record.data(), sizeof values);
    EXPECT_STREQ(values.sec_code, "SBER");
    EXPECT_EQ(values.ldata[0], 10u);
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}

// Two securities go through the same pass: one that the reader has yet to learn about, and one
// that it knows. They show the two ways out of SendElement and the order in which their records
// arrive.
TEST_F(SecurityE2E, AReaderThatDoesNotKnowASecurityGetsItInThePassBatchThenSingly)
{
    CSecurityContainer container(0);
    const uint32_t reader = container.RegisterReader();
    // A reader number that is not below ReaderSlotCount is no usable slot, so the test stops
    // before using it as one.
    ASSERT_LT(reader, TS::ReaderSlotCount);
    DescribeClass(reader);
    auto made = MakeSecurity("SBER");
    // The plain pointer is taken before the owning pointer is handed to AddSecurity, and the test
    // works on the security through it from then on.
    CSecurity* security = made.get();
    ASSERT_NE(container.AddSecurity(made), nullptr);
    auto known = MakeSecurity("LKOH");
    CSecurity* other = known.get();
    ASSERT_NE(container.AddSecurity(known), nullptr);
    // Makes SBER unknown to the reader again. LKOH is not touched, so the two take different ways
    // in the pass below.
    container.RedescribeSecurity(*security);
    ASSERT_FALSE(security->IsKnownTo(reader));

    // One pass: the unknown security goes into the batch, the known one singly.
    ASSERT_TRUE(container.BeginPass(reader, handle));
    // Both are filled with the same change pack. For SBER, which the reader does not know, this
    // prepares the description as well as the values, while LKOH gets values alone.
    for (CSecurity* s : {security, other})
    {
        ASSERT_TRUE(s->FillRecord(reader, Pack::ChangeKind1));
        ASSERT_TRUE(container.SendElement(s, Pack::ChangeKind1, reader, handle));
    }
    // The security counts as known once it is in the batch, before EndPass sends anything.
    EXPECT_TRUE(security->IsKnownTo(reader));
    // The batch leaves here, which is why LKOH, taken second, arrives first.
    ASSERT_TRUE(container.EndPass(reader));

    // The next pass sends the changed security singly; the empty batch sends nothing.
    security->SetLotSize(30);
    ASSERT_TRUE(container.BeginPass(reader, handle));
    ASSERT_TRUE(security->FillRecord(reader, Pack::ChangeKind1));
    ASSERT_TRUE(container.SendElement(security, Pack::ChangeKind1, reader, handle));
    ASSERT_TRUE(container.EndPass(reader));

    // LKOH's first values go out singly as soon as it is taken; then SBER's batch, then its change.
    const std::vector<uint16_t> expected = {Params, ListStart, 201, Names, ListEnd, Params, Params};
    // After the four class records, index 4 is LKOH, 5 to 9 are the batch for SBER with its
    // description at 6, and 10 is the later change.
    const auto records = Arrived(4 + expected.size());
    ASSERT_EQ(Ids(records, 4), expected);
    ZELF_SEC_DESC_EX7 batched;
    std::memcpy(&batched, records[6].record.data(), sizeof batched);
    EXPECT_STREQ(batched.sec_code, "SBER");
    ZELF_CURRENT_PARAMS_EX single;
    std::memcpy(&single, records[4].record.data(), sizeof single);
    EXPECT_STREQ(single.sec_code, "LKOH");
    ZELF_CURRENT_PARAMS_EX change;
    std::memcpy(&change, records[10].record.data(), sizeof change);
    EXPECT_STREQ(change.sec_code, "SBER");
    EXPECT_EQ(change.ldata[0], 30u);
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}

// Putting a security in the batch succeeds on its own, so a lost connection shows only when the
// pass ends. The failure must reach the caller and the log.
TEST_F(SecurityE2E, ABatchThatCannotBeSentFailsThePass)
{
    CSecurityContainer container(0);
    const uint32_t reader = container.RegisterReader();
    auto made = MakeSecurity("SBER");
    CSecurity* security = made.get();
    container.AddSecurity(made);
    container.RedescribeSecurity(*security);
    // The watch starts before the pass so that it sees the whole of it.
    const testsupport::LogWatch log;
    // The connection closes between the pass's start and its end.
    ASSERT_TRUE(container.BeginPass(reader, handle));
    ASSERT_TRUE(security->FillRecord(reader, Pack::FullKind1));
    // This succeeds because the unknown security is only put into the batch.
    ASSERT_TRUE(container.SendElement(security, Pack::FullKind1, reader, handle));
    zel_disconnect(handle);
    EXPECT_FALSE(container.EndPass(reader));
    const std::string text = log.Text();
    // Exactly one error line is expected, so a failure that is logged twice fails the test too.
    EXPECT_EQ(testsupport::CountOf(
                  text, "[ERROR] An error occurred while sending a message 'SecDescPack' [err_code="),
              1)
        << text;
    // The logged code has to be a real one: zero would read as success.
    EXPECT_EQ(testsupport::CountOf(text, "'SecDescPack' [err_code=0]"), 0) << text;
}

// Runs the complete reader pass three times and follows one security through a full description, a
// custom mark and a plain change.
TEST_F(SecurityE2E, TheReaderPassSendsSinglyAndACustomMarkAsDescriptionAndValues)
{
    CSecurityContainer container(0);
    auto sber = MakeSecurity("SBER");
    CSecurity* marked = sber.get();
    const uint64_t id = container.AddSecurity(sber)->GetId();
    auto lkoh = MakeSecurity("LKOH");
    container.AddSecurity(lkoh);
    // The reader registers after both securities are in the container, and both wait in its queue
    // from then on.
    const uint32_t reader = container.RegisterReader();
    ASSERT_LT(reader, TS::ReaderSlotCount);
    DescribeClass(reader);

    Library::Thread::Mutex registry;
    TS::ReaderPassHooks hooks;
    // The hooks keep only the address of the mutex, so it has to live as long as the passes.
    hooks.registryLock = &registry;
    uint32_t tick = 1000;
    // Each call moves the time on by 1000, starting with 2000, so the passes do not depend on the
    // real clock. The lambda holds tick by reference.
    hooks.tickCount = [&tick] { return tick += 1000; };
    // Runs one pass for the reader. The pack type says what is sent, and the flag asks for a full
    // pass in place of one over the changes.
    auto pass = [&](uint16_t packType, bool full)
    {
        TS::ReaderPassRequest request;
        request.reader = reader;
        request.connection = handle;
        request.packType = packType;
        request.fullPass = full;
        return TS::RunReaderPass(container, request, hooks);
    };
    // With every security known, descriptions go out singly and not in a batch, which would share
    // one pair of start and end records.
    container.MarkAllKnown(reader);
    EXPECT_EQ(pass(Pack::FullKind1, true).sent, 2u);
    // SBER is marked for one description-and-values turn; LKOH still waits in the queue since the
    // reader registered.
    container.MarkChangedCustom(id);
    marked->SetLotSize(30);
    // The count is of securities, not records: SBER makes five records here and LKOH one.
    EXPECT_EQ(pass(Pack::ChangeKind1, false).sent, 2u);
    // SBER's next change goes out as values only.
    marked->SetLotSize(40);
    container.MarkChanged(id);
    // The custom mark was used up by the pass before, so one record with the new lot size is all
    // that goes out.
    EXPECT_EQ(pass(Pack::ChangeKind1, false).sent, 1u);

    // The first eight records are the full pass, the next five SBER's custom turn, then come
    // LKOH's first values and SBER's last change.
    const std::vector<uint16_t> expected = {ListStart, 201, Names, ListEnd, ListStart, 201,    Names, ListEnd,
                                            ListStart, 201, Names, ListEnd, Params,    Params, Params};
    const auto records = Arrived(4 + expected.size());
    ASSERT_EQ(Ids(records, 4), expected);
    ZELF_SEC_DESC_EX7 described;
    // Index 13 is the description in the custom turn: 4 for the class, 8 for the full pass and 1
    // for the start record precede it.
    std::memcpy(&described, records[13].record.data(), sizeof described);
    EXPECT_STREQ(described.sec_code, "SBER");
    const char* codes[] = {"SBER", "LKOH", "SBER"};
    const uint32_t lots[] = {30, 10, 40};
    // The three sets of values stand at 16, 17 and 18. LKOH still has the lot size 10 from
    // MakeSecurity.
    for (int i = 0; i < 3; ++i)
    {
        ZELF_CURRENT_PARAMS_EX values;
        std::memcpy(&values, records[16 + i].record.data(), sizeof values);
        EXPECT_STREQ(values.sec_code, codes[i]) << i;
        EXPECT_EQ(values.ldata[0], lots[i]) << i;
    }
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}
} // namespace
