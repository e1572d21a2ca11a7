// The current-data file's layout, against positions computed by hand from its block and page sizes.

#include "nygen/DataFile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
template <typename T> T At(const std::string& bytes, std::size_t offset)
{
    // Copied rather than read through a cast pointer because some offsets are unaligned, such as
    // the value at r + 33 below. The offset is not checked, so callers must stay within the bytes.
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

TEST(NygenDataFile, AFullSizeFileHasTheServersPagePositions)
{
    nygen::DataFilePlan plan;
    plan.maxElements = 50000;
    // An element takes 1080 bytes, so a page of 196608 holds 182 of them; 50000 / 182 is 274 and a
    // remainder, which needs 275 pages.
    EXPECT_EQ(nygen::DataPageCount(plan), 275u);
    // 132 bytes of file head, then 275 data pages of 196608 + 28 bytes each: 132 + 54074900.
    EXPECT_EQ(nygen::FirstIndexPagePosition(plan), 54075032u);
    // The end of a single index page: its 0x14000 (81920) bytes of capacity plus the same 28 bytes
    // that each data page adds.
    EXPECT_EQ(nygen::FirstIndexPagePosition(plan) + 0x14000 + 28, 54156980u);
}

TEST(NygenDataFile, HeadElementsAndChangesStandWhereTheReaderLooks)
{
    nygen::DataFilePlan plan; // 182 elements: two data pages of 196608 bytes, one index page of 81920
    nygen::ElementPlan element;
    element.sec_id = 6;
    element.class_id = 7;
    element.ints[0] = -3;
    element.doubles[9] = 2.5;
    plan.elements.push_back(element);
    nygen::ChangePlan change;
    change.number = 1;
    change.sec_id = 6;
    change.class_id = 7;
    change.mask = {0x01};
    change.values4 = {42};
    change.values8 = {0x1122334455667788ull};
    // The same change twice, so that finding the second one also proves the length of the first.
    plan.changes = {change, change};
    const std::string bytes = nygen::DataFileBytes(plan);

    const std::size_t indexPage = 132 + 2 * (196608 + 28); // 393404
    ASSERT_EQ(bytes.size(), indexPage + 81920 + 28);
    EXPECT_EQ(At<uint16_t>(bytes, 0), 0xFFED);
    EXPECT_EQ(At<uint32_t>(bytes, 4), 104u);
    EXPECT_EQ(bytes.substr(24, 37), std::string("0B6C6676-8C6E-4807-B8CA-60367206277A\0", 37));
    // One element is given, yet the count is 7: it reaches up to the highest sec_id, 6, because
    // elements are placed by sec_id.
    EXPECT_EQ(At<uint32_t>(bytes, 24 + 44), 7u); // elements
    EXPECT_EQ(At<uint32_t>(bytes, 24 + 48), 182u);
    EXPECT_EQ(At<uint32_t>(bytes, 24 + 52), 2u);
    EXPECT_EQ(At<uint32_t>(bytes, 24 + 56), 196608u);
    EXPECT_EQ(At<uint64_t>(bytes, 24 + 64), 132u);
    EXPECT_EQ(At<uint32_t>(bytes, 24 + 72), 81920u);
    EXPECT_EQ(At<uint64_t>(bytes, 24 + 80), indexPage);
    // Equal to the position before it because there is one index page; with two pages, as in the
    // last test, this one points at the second.
    EXPECT_EQ(At<uint64_t>(bytes, 24 + 88), indexPage);
    EXPECT_EQ(At<uint32_t>(bytes, 24 + 96), 0xDDFDDFDDu);
    EXPECT_EQ(At<uint32_t>(bytes, 24 + 100), 1u);
    // The second data page's header carries its own position.
    EXPECT_EQ(At<uint16_t>(bytes, 132 + 196636), 0xFFED);
    EXPECT_EQ(At<uint32_t>(bytes, 132 + 196636 + 12), 132u + 196636u);

    // The slot of sec_id 6: past the 132-byte head and the page's 24-byte header, then six slots
    // of 1080 bytes.
    const std::size_t e = 132 + 24 + 6 * 1080;
    EXPECT_EQ(At<uint16_t>(bytes, e + 8), 1);
    EXPECT_EQ(At<uint32_t>(bytes, e + 28), 7u);
    EXPECT_EQ(At<uint8_t>(bytes, e + 36), 0x01);
    // One bit per value index: index 0 is bit 0 of the byte before, and index 9 is bit 1 of this
    // one (9 = 8 + 1).
    EXPECT_EQ(At<uint8_t>(bytes, e + 37), 0x02);
    EXPECT_EQ(At<int32_t>(bytes, e + 56), -3);
    // Values stand in 8-byte slots by index, so double 9 is nine slots after int 0.
    EXPECT_EQ(At<double>(bytes, e + 56 + 9 * 8), 2.5);

    EXPECT_EQ(At<uint32_t>(bytes, indexPage + 8), 2u * (32 + 1 + 4 + 8)); // used
    EXPECT_EQ(At<uint32_t>(bytes, indexPage + 12), indexPage);
    EXPECT_EQ(At<uint32_t>(bytes, indexPage + 20), 2u); // records
    const std::size_t r = indexPage + 24 + 45;          // the second record
    EXPECT_EQ(At<int32_t>(bytes, r + 8), 1);
    EXPECT_EQ(At<uint8_t>(bytes, r + 16), 1);
    EXPECT_EQ(At<uint8_t>(bytes, r + 17), 1);
    EXPECT_EQ(At<uint8_t>(bytes, r + 18), 1);
    EXPECT_EQ(At<uint32_t>(bytes, r + 20), 6u);
    EXPECT_EQ(At<uint32_t>(bytes, r + 24), 7u);
    // The variable part follows 32 fixed bytes without padding: the mask byte at 32, the 4-byte
    // value at 33, the 8-byte value at 37.
    EXPECT_EQ(At<uint32_t>(bytes, r + 33), 42u);
    EXPECT_EQ(At<uint64_t>(bytes, r + 37), 0x1122334455667788ull);
}

TEST(NygenDataFile, RecordsThatDoNotFitArePutOnFurtherIndexPages)
{
    nygen::DataFilePlan plan;
    // Three records use 96 of the 100 bytes and a fourth would need 128, so it opens a second
    // page. Each page takes 100 + 28 = 128 bytes in the file.
    plan.indexPageCapacity = 100;
    nygen::ChangePlan change; // 32 bytes each: three fit a page
    plan.changes.assign(4, change);
    const std::string bytes = nygen::DataFileBytes(plan);
    const std::size_t first = 132 + 2 * (196608 + 28);
    EXPECT_EQ(At<uint32_t>(bytes, 24 + 100), 2u);
    EXPECT_EQ(At<uint64_t>(bytes, 24 + 88), first + 128);
    EXPECT_EQ(At<uint32_t>(bytes, first + 20), 3u);
    EXPECT_EQ(At<uint32_t>(bytes, first + 128 + 20), 1u);
    EXPECT_EQ(At<uint32_t>(bytes, first + 128 + 12), first + 128);
    EXPECT_EQ(bytes.size(), first + 2 * 128);

    plan.elements.push_back({});
    // With the default 182 elements the valid sec_ids are 0 to 181, so 182 is the first one
    // refused.
    plan.elements.back().sec_id = 182;
    EXPECT_THROW(nygen::DataFileBytes(plan), std::invalid_argument);
}

} // namespace
