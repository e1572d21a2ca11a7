// The record base's defaults and the per-reader wire-record buffers.

#include "Containers/Data.h"
#include "Containers/WireBuffers.h"
#include "TestRecords.h"
#include "foundation/Utils/Filter.h"
#include "zel/RecordApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace
{
using containers_test::CPlainRecord;

// A record that overrides only the text form, the fill and the send.
TEST(RecordBase, RecordWithOnlyTheRequiredOperationsIsSendableKnownAndUnfiltered)
{
    CPlainRecord record(nullptr, "Plain: [x]");
    TS::CData& data = record;

    Library::Utils::CFilter<std::string> excludeAll;
    // The list has an empty item between its two commas, and the record's key is empty too; the
    // default must still not filter the record out.
    excludeAll.SetExclude("A,B,,C", ',');
    Library::Utils::CFilter<std::string> includeOther;
    includeOther.SetInclude("Z", ',');

    // Slots 0, 7 and 19 are mixed with values that name no slot, since the defaults must answer
    // alike for either.
    for (const uint32_t reader : {0u, 7u, 19u, 20u, TS::NoReaderSlot})
    {
        SCOPED_TRACE(reader);
        EXPECT_TRUE(data.IsSendable(reader, nullptr, "MAIN"));
        EXPECT_TRUE(data.IsKnownTo(reader));
        EXPECT_TRUE(data.PushToPack(reader, nullptr));
        // Both texts start with the same prefix, so a default that replaced the text instead of
        // appending to it would fail the comparison.
        std::string forReader = "prefix ";
        data.ToDataLogFor(reader, forReader);
        std::string plain = "prefix ";
        data.ToDataLog(plain);
        EXPECT_EQ(forReader, plain);
        // These two return nothing; the test only needs them to accept every reader value.
        data.MarkSent(reader);
        data.OnFilled(reader, TS::PackType::ChangeKind1);
    }
    EXPECT_TRUE(data.GetKey().empty());
    EXPECT_FALSE(data.IsFilteredOut(excludeAll));
    EXPECT_FALSE(data.IsFilteredOut(includeOther));
    // Non-zero start values show that a false answer leaves both outputs untouched.
    uint64_t order = 77;
    uint8_t flag = 3;
    EXPECT_FALSE(data.GetOrderOutInfo(order, flag));
    EXPECT_EQ(order, 77u);
    EXPECT_EQ(flag, 3u);
}

using FutPosBuffers = TS::CWireBuffers<sFClientPosEx4, &new_sFClientPosEx4, &zero_sFClientPosEx4>;

TEST(WireBuffers, OneRecordPerReaderSlotMadeOnceAndClearedOnEveryFill)
{
    EXPECT_EQ(FutPosBuffers::Get(5), nullptr) << "nothing is made before the first fill";

    sFClientPosEx4* first = FutPosBuffers::Prepare(5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FutPosBuffers::Get(5), first);
    // Dirties the record, so that the check after the second Prepare has something to find.
    set_sFClientPosEx4_firmid(first, "FIRM1");
    set_sFClientPosEx4_todaybuy(first, 42);

    sFClientPosEx4* again = FutPosBuffers::Prepare(5);
    EXPECT_EQ(again, first) << "the slot's record is reused";
    const sFClientPosEx4* cleared = again;
    const auto* bytes = reinterpret_cast<const unsigned char*>(cleared);
    // Counts zero bytes over the whole struct, padding included; a leftover 42 would make the
    // count fall short of the size.
    EXPECT_EQ(std::count(bytes, bytes + sizeof(sFClientPosEx4), 0), static_cast<long>(sizeof(sFClientPosEx4)))
        << "every fill starts from a cleared record";

    std::set<sFClientPosEx4*> distinct;
    for (uint32_t reader = 0; reader < TS::ReaderSlotCount; ++reader)
        distinct.insert(FutPosBuffers::Prepare(reader));
    EXPECT_EQ(distinct.size(), TS::ReaderSlotCount);
    // A single null would still count as one distinct pointer, so the size check alone would miss
    // it.
    EXPECT_EQ(distinct.count(nullptr), 0u);
}

TEST(WireBuffers, NoSlotGivesNoRecord)
{
    // 20 is the first value past the last slot, 19.
    for (const uint32_t reader : {20u, 21u, TS::NoReaderSlot})
    {
        EXPECT_EQ(FutPosBuffers::Prepare(reader), nullptr) << reader;
        // Asked after Prepare, to show that the refused call left nothing behind.
        EXPECT_EQ(FutPosBuffers::Get(reader), nullptr) << reader;
    }
}
} // namespace
