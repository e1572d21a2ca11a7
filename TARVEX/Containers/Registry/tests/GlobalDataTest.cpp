// The registry's containers by name and its lists, and a reader pass run with the registry's hooks.

#include "Containers/GlobalData.h"
#include "Containers/ReaderPass.h"
#include "TestRecords.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using TS::CContainer;
using TS::CGlobalData;

// A container that tells when it is destroyed.
class CWatchedContainer : public CContainer
{
public:
    CWatchedContainer(uint8_t publish, bool& destroyed) : CContainer(publish, 0, 0), m_destroyed(destroyed) {}
    ~CWatchedContainer() override { m_destroyed = true; }

private:
    bool& m_destroyed;
};

// std::move only offers the pointer. Ownership passes when the registration succeeds, so a refused
// container can still be used through the caller's variable, here even for a second attempt.
TEST(GlobalData, DuplicateNameIsRefusedReportedAndTheRefusedContainerLeftWithTheCaller)
{
    const testsupport::LogWatch watch;
    CGlobalData registry;
    bool firstDestroyed = false;
    bool secondDestroyed = false;
    std::unique_ptr<CContainer> first = std::make_unique<CWatchedContainer>(1, firstDestroyed);
    // Taken before the move, because first is null once the registry has accepted it.
    CContainer* firstPointer = first.get();
    ASSERT_TRUE(registry.RegisterContainer("Firms", std::move(first)));
    EXPECT_EQ(first, nullptr) << "the registry owns the registered container";

    std::unique_ptr<CContainer> second = std::make_unique<CWatchedContainer>(1, secondDestroyed);
    CContainer* secondPointer = second.get();
    EXPECT_FALSE(registry.RegisterContainer("Firms", std::move(second)));

    EXPECT_FALSE(secondDestroyed) << "the refused container is neither stored nor destroyed";
    EXPECT_EQ(second.get(), secondPointer) << "the caller still owns it";
    EXPECT_FALSE(firstDestroyed);
    EXPECT_EQ(registry.FindContainer("Firms"), firstPointer);
    EXPECT_EQ(registry.GetContainerNames(), (std::vector<std::string>{"Firms"}));
    EXPECT_EQ(registry.GetPublishedContainerNames(), (std::vector<std::string>{"Firms"}));
    // The searched text stops before the file name, so the check does not depend on where the
    // sources lie.
    EXPECT_EQ(testsupport::CountOf(watch.Text(), "Assertion Failed: \"Duplicated container name\" in file "),
              1);

    // The tracked registration refuses a taken name as well, and refuses before its flag takes
    // effect: neither the stored container nor the offered one turns to low memory.
    EXPECT_FALSE(registry.RegisterTrackedContainer("Firms", std::move(second), true));
    EXPECT_FALSE(secondDestroyed);
    EXPECT_EQ(second.get(), secondPointer);
    EXPECT_FALSE(firstPointer->IsLowMemory());
    EXPECT_FALSE(secondPointer->IsLowMemory());
    // A null container is refused and its name stays unknown, so no lookup can find an entry
    // without an object.
    EXPECT_FALSE(registry.RegisterContainer("Null", nullptr));
    EXPECT_FALSE(registry.HasContainer("Null"));

    // Destruction at this point shows that the caller held the one owning pointer through both
    // refusals.
    second.reset();
    EXPECT_TRUE(secondDestroyed);
}

TEST(GlobalData, NameListsKeepRegistrationOrderAndOnlyPublishedContainersArePublished)
{
    CGlobalData registry;
    // The first constructor argument decides publication: with 0, "Classes" appears in the full
    // list but not in the published one.
    ASSERT_TRUE(registry.RegisterContainer("Classes", std::make_unique<CContainer>(0, 0, 0)));
    ASSERT_TRUE(registry.RegisterContainer("Securities", std::make_unique<CContainer>(1, 500, 0)));
    // The last argument of the tracked registration is what IsLowMemory answers later, true here
    // and false for "Firms".
    ASSERT_TRUE(registry.RegisterTrackedContainer("Positions", std::make_unique<CContainer>(1, 0, 0), true));
    ASSERT_TRUE(registry.RegisterTrackedContainer("Firms", std::make_unique<CContainer>(1, 0, 0), false));

    EXPECT_EQ(registry.GetContainerNames(),
              (std::vector<std::string>{"Classes", "Securities", "Positions", "Firms"}));
    EXPECT_EQ(registry.GetPublishedContainerNames(),
              (std::vector<std::string>{"Securities", "Positions", "Firms"}));
    EXPECT_TRUE(registry.FindContainer("Positions")->IsLowMemory());
    EXPECT_FALSE(registry.FindContainer("Firms")->IsLowMemory());
    EXPECT_EQ(registry.FindContainer("Securities")->GetName(), "Securities");
    EXPECT_EQ(registry.FindContainer("securities"), nullptr) << "names are case-sensitive";

    // The reverse lookup goes by the object, not by its content. A container that was not
    // registered, or a null pointer, gives an empty name and no error.
    CContainer stranger(1, 0, 0);
    EXPECT_EQ(registry.GetContainerName(&stranger), "");
    EXPECT_EQ(registry.GetContainerName(nullptr), "");
    EXPECT_EQ(registry.GetContainerName(registry.FindContainer("Firms")), "Firms");
}

TEST(GlobalData, InitialSendListAndConstantAnswers)
{
    CGlobalData registry;
    const std::vector<CGlobalData::InitialSendEntry>& list = registry.GetInitialSendList();
    // A fatal check, since the loop below indexes the expected entries by the size of this list.
    ASSERT_EQ(list.size(), 4u);
    // Order counts here as much as content. "Securities" stands in the list twice, before the end
    // of data with mask 1 and after it with mask 2, so the container name alone does not identify
    // an entry.
    const std::vector<std::tuple<std::string, bool, uint16_t>> expected = {
        {"Classes", true, 5}, {"Securities", true, 1}, {"Firms", false, 1}, {"Securities", false, 2}};
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(std::make_tuple(list[i].container, list[i].beforeEndOfData, list[i].kindMask), expected[i])
            << i;
    EXPECT_FALSE(registry.QueryFlag1());
    EXPECT_FALSE(registry.QueryFlag2());
    EXPECT_TRUE(registry.QueryFlag3());
    EXPECT_TRUE(registry.LoadSettings(nullptr)); // a null settings file changes nothing
}

// The context pointer travels from the registry through the hooks made from it into the record.
// The pass itself gets only the container, the request and those hooks.
TEST(GlobalData, ReaderPassWithTheRegistrysHooksHandsItsContextToRecords)
{
    CGlobalData registry;
    int context = 0;
    registry.SetRegistryContext(&context);
    auto container = std::make_unique<CContainer>(1, 0, 0);
    const uint32_t reader = container->RegisterReader();
    containers_test::CCallLog log;
    auto record = std::make_unique<containers_test::CProbeRecord>("A", log);
    // A reference to the record is kept before ownership goes to the container. The move hands
    // over the pointer and not the object, so the probe stays usable after the pass.
    containers_test::CProbeRecord& probe = *record;
    probe.order = true;
    probe.orderNumber = 12;
    container->AddElement(std::move(record));
    // Bound before the unique_ptr is moved into the registry; afterwards container is null and
    // could not be dereferenced.
    CContainer& registered = *container;
    ASSERT_TRUE(registry.RegisterContainer("Orders", std::move(container)));

    TS::ReaderPassRequest request;
    request.reader = reader;
    request.packType = TS::PackType::ChangeKind2;
    const TS::ReaderPassResult result =
        TS::RunReaderPass(registered, request, TS::MakeReaderPassHooks(registry));

    EXPECT_EQ(result.status, TS::ReaderPassStatus::Done);
    EXPECT_EQ(result.sent, 1u);
    // Compared by address: the record must see the very object set in the registry.
    EXPECT_EQ(probe.lastContext, &context);
    // As the probe is marked as an order, the pass ends by asking it for its order output.
    EXPECT_EQ(log.Names("A").back(), "GetOrderOutInfo");
}
} // namespace
