// The map container template's two ways of adding: the newest record of a key wins the index, or a
// record whose key is present is refused and destroyed (the price-range containers' rule).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Containers/ContainerKeys.h"
#include "Containers/Firm.h"
#include "Containers/MapContainer.h"

namespace
{
using namespace TS;

// A record that counts its destructions.
class CountedFirm : public CFirm
{
public:
    // The counter is held by reference and must outlive the record, which is why each test
    // declares its counter before the container.
    explicit CountedFirm(int& destroyed) : m_destroyed(destroyed) {}
    ~CountedFirm() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

// The using declarations make both ways of adding callable from the tests, whatever access the
// template gives them.
class RangeLikeContainer : public CMapContainer<CFirm, CRmPriceRangeKey>
{
public:
    using CMapContainer::AppendAndIndex;
    using CMapContainer::AppendUnlessPresent;
};

TEST(MapContainer, RecordOfAPresentKeyIsRefusedAndDestroyed)
{
    int destroyed = 0;
    RangeLikeContainer container;
    // Adding returns the list element together with the record it holds; RecordOf leads from the
    // element back to that same record.
    const auto [element, firm] =
        container.AppendUnlessPresent(std::make_unique<CountedFirm>(destroyed), {"SBER", 1});
    ASSERT_NE(element, nullptr);
    ASSERT_NE(firm, nullptr);
    EXPECT_EQ(RangeLikeContainer::RecordOf(element), firm);

    // Ownership passes to the container even when it refuses, so the second record is destroyed
    // within the call: the counter reaches 1 while the count stays 1 and the index still gives the
    // first element.
    const auto refused = container.AppendUnlessPresent(std::make_unique<CountedFirm>(destroyed), {"SBER", 1});
    EXPECT_EQ(refused.first, nullptr);
    EXPECT_EQ(refused.second, nullptr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(container.GetCount(), 1u);
    EXPECT_EQ(container.FindData({"SBER", 1}), element);

    // Another number or code is another key.
    EXPECT_NE(container.AppendUnlessPresent(std::make_unique<CountedFirm>(destroyed), {"SBER", 2}).first,
              nullptr);
    // "SBERP" begins with "SBER" but is a key of its own, as codes are compared whole.
    EXPECT_NE(container.AppendUnlessPresent(std::make_unique<CountedFirm>(destroyed), {"SBERP", 1}).first,
              nullptr);
    EXPECT_EQ(container.GetCount(), 3u);
    // A null record is refused even under a key not yet present, and comes back as a null element.
    EXPECT_EQ(container.AppendUnlessPresent(nullptr, {"X", 0}).first, nullptr);
}

TEST(MapContainer, NewestRecordOfAKeyWinsAndTheEarlierStaysInTheList)
{
    int destroyed = 0;
    RangeLikeContainer container;
    CContainer::CElement* first =
        container.AppendAndIndex(std::make_unique<CountedFirm>(destroyed), {"K", 0});
    CContainer::CElement* second =
        container.AppendAndIndex(std::make_unique<CountedFirm>(destroyed), {"K", 0});
    EXPECT_EQ(container.FindData({"K", 0}), second);
    EXPECT_EQ(container.GetCount(), 2u);
    // The list holds both records but the index has one entry for the key, now naming the second;
    // replacing the entry destroys nothing, so the first can still be reached through the list.
    EXPECT_EQ(container.IndexSize(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(first->GetNext(), second);
}

TEST(MapContainer, ClearDestroysTheRecordsAndEmptiesTheIndex)
{
    int destroyed = 0;
    {
        RangeLikeContainer container;
        container.AppendAndIndex(std::make_unique<CountedFirm>(destroyed), {"A", 1});
        container.AppendAndIndex(std::make_unique<CountedFirm>(destroyed), {"B", 1});
        container.Clear();
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(container.FindData({"A", 1}), nullptr);
        EXPECT_EQ(container.GetCount(), 0u);
        EXPECT_EQ(container.IndexSize(), 0u);
        // A cleared container can be used again, even with a key it held before. This third record
        // is left for the destructor at the end of the block, bringing the counter from 2 to 3.
        container.AppendAndIndex(std::make_unique<CountedFirm>(destroyed), {"A", 1});
    }
    // The destructor destroys what is left.
    EXPECT_EQ(destroyed, 3);
}

TEST(MapContainer, MissingKeysFindNothing)
{
    int destroyed = 0;
    RangeLikeContainer container;
    EXPECT_EQ(container.FindData({"A", 1}), nullptr);
    container.AppendAndIndex(std::make_unique<CountedFirm>(destroyed), {"B", 1});
    // With {"B", 1} alone in the index, the lookups try a smaller code, a larger code and the
    // neighbouring numbers 0 and 2. A search that settled for the nearest entry instead of an
    // equal key would return the record of B here.
    EXPECT_EQ(container.FindData({"A", 1}), nullptr);
    EXPECT_EQ(container.FindData({"C", 1}), nullptr);
    EXPECT_EQ(container.FindData({"B", 0}), nullptr);
    EXPECT_EQ(container.FindRecord({"B", 2}), nullptr);
    EXPECT_NE(container.FindRecord({"B", 1}), nullptr);
}

} // namespace
