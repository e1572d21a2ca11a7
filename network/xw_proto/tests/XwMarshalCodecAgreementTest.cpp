// The network library's marshaller and the client library's codec implement the same layout rules
// separately over the same table. With texts converted by the marshaller (the connection's mode) both
// give the same packed bytes and the same native records, and the same level digests: a text crosses
// the wire converted once, whichever of the two packs it and whichever unpacks it.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "XwCatalogRecords.h"
#include "xw_proto/Marshal.h"
#include "zel/Catalog.h"
#include "zel/Codec.h"

namespace
{

using namespace xw_proto;
using xw_test::CatalogMessage;
using xw_test::Fill;
using Bytes = std::vector<uint8_t>;

const MarshalTable& Table()
{
    static const std::unique_ptr<MarshalTable> table = MarshalTable::Prepare(_x_mtable);
    return *table;
}

TEST(XwMarshalCodecAgreement, BothSidesPackAndUnpackEveryMessageAlike)
{
    xc_EDInit(_x_mtable);
    xw_test::RecordMaker maker(41, TextMode::CONVERT);
    for (const CatalogMessage& m : xw_test::CatalogMessages())
    {
        SCOPED_TRACE(m.id);
        const auto id = static_cast<uint16_t>(m.id);
        for (int round = 0; round < 6; ++round)
        {
            const Bytes rec = maker.Make(*m.layout, round == 0 ? Fill::FULL : Fill::RANDOM);
            Bytes ours(MAX_BODY_SIZE), theirs(MAX_BODY_SIZE);
            const int n =
                Table().Pack(id, rec.data(), rec.size(), ours.data(), ours.size(), TextMode::CONVERT);
            const int k = xc_Encode(id, rec.data(), rec.size(), theirs.data(), theirs.size());
            ASSERT_GE(n, 0);
            ASSERT_EQ(k, n);
            ASSERT_TRUE(xw_test::SameBytes(ours.data(), theirs.data(), static_cast<size_t>(n)));

            // Each side unpacks what the other packed, back to the windows-1251 record.
            Bytes byCodec(rec.size() + 8, 0), byUs(RECORD_BUFFER_SIZE, 0);
            ASSERT_GE(xc_Decode(id, ours.data(), static_cast<size_t>(n), byCodec.data(), byCodec.size()), 0);
            ASSERT_GE(Table().Unpack(id, theirs.data(), static_cast<size_t>(k), byUs.data(), byUs.size(),
                                     TextMode::CONVERT),
                      0);
            ASSERT_TRUE(xw_test::SameBytes(byCodec.data(), rec.data(), rec.size()));
            ASSERT_TRUE(xw_test::SameBytes(byUs.data(), rec.data(), rec.size()));
        }
    }
}

TEST(XwMarshalCodecAgreement, LevelDigestsMatchTheCodecsExchangeValues)
{
    xc_EDInit(_x_mtable);
    for (int level = 0; level < LEVEL_COUNT; ++level)
    {
        EXPECT_EQ(Table().LevelDigest(level), GetHSum(static_cast<int16_t>(level))) << level;
        EXPECT_EQ(CheckHSum(static_cast<int16_t>(level), Table().LevelDigest(level)), 0) << level;
    }
    EXPECT_EQ(Table().HighestLevel(), MaxLVer);
}

TEST(XwMarshalCodecAgreement, CharacterTablesAreTheSame)
{
    for (int c = 0; c < 256; ++c)
    {
        const auto b = static_cast<unsigned char>(c);
        EXPECT_EQ(TextCharToWire(b), c_hton(b)) << c;
        EXPECT_EQ(TextCharFromWire(b), c_ntoh(b)) << c;
    }
}

} // namespace
