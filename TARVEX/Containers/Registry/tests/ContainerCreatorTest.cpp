// The container creator makes the five standard containers, each of its kind and publishing state, in
// the registry's order; a derived creator may replace one or fail to make one.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Containers/ContainerCreator.h"
#include "Containers/GlobalData.h"
#include "Containers/KeyedContainers.h"
#include "Containers/SecurityContainer.h"

namespace
{
using namespace TS;

// Checks the creator first one operation at a time, then through CreateStandardContainers, and
// last with its result moved into a CGlobalData registry. RecordingCreator stands between the free
// function and the base creator: its overrides log the call, make the container and pass both
// through Note, which can turn the result into null or an exception. The order in which containers
// are made differs from the order in which they are returned, so the calls and the returned names
// are compared separately.
TEST(ContainerCreator, EachOperationMakesItsContainer)
{
    CContainerCreator creator;
    const auto classes = creator.CreateClassContainer();
    const auto securities = creator.CreateSecurityContainer(500);
    const auto firms = creator.CreateFirmContainer();
    const auto accounts = creator.CreateTrdAccContainer();
    const auto positions = creator.CreatePositionContainer();

    EXPECT_NE(dynamic_cast<CClassContainer*>(classes.get()), nullptr);
    EXPECT_NE(dynamic_cast<CSecurityContainer*>(securities.get()), nullptr);
    EXPECT_NE(dynamic_cast<CFirmContainer*>(firms.get()), nullptr);
    EXPECT_NE(dynamic_cast<CTrdAccContainer*>(accounts.get()), nullptr);
    EXPECT_NE(dynamic_cast<CPositionContainer*>(positions.get()), nullptr);

    EXPECT_FALSE(classes->IsPublished());
    for (const CContainer* published : {securities.get(), firms.get(), accounts.get(), positions.get()})
        EXPECT_TRUE(published->IsPublished());
    // The interval given to the creator reaches the securities container alone; the loop below
    // expects 0 from the other four.
    EXPECT_EQ(securities->GetMinChangeInterval(), 500u);
    for (const CContainer* c : {classes.get(), firms.get(), accounts.get(), positions.get()})
    {
        EXPECT_EQ(c->GetMinChangeInterval(), 0u);
        EXPECT_EQ(c->GetMaxPerPass(), 0u);
        EXPECT_EQ(c->GetCount(), 0u);
    }
}

// Records which operations ran, in order; may replace the securities or fail one operation.
class RecordingCreator : public CContainerCreator
{
public:
    std::unique_ptr<CContainer> CreateClassContainer() override
    {
        return Note("classes", CContainerCreator::CreateClassContainer());
    }
    std::unique_ptr<CContainer> CreateSecurityContainer(uint32_t interval) override
    {
        intervals.push_back(interval);
        // One more than the interval asked for marks this container as the override's own: a
        // request for 250 must come back as 251, which the base operation would not give.
        return Note("securities", std::make_unique<CSecurityContainer>(interval + 1));
    }
    std::unique_ptr<CContainer> CreateFirmContainer() override
    {
        return Note("firms", CContainerCreator::CreateFirmContainer());
    }
    std::unique_ptr<CContainer> CreateTrdAccContainer() override
    {
        return Note("accounts", CContainerCreator::CreateTrdAccContainer());
    }
    std::unique_ptr<CContainer> CreatePositionContainer() override
    {
        return Note("positions", CContainerCreator::CreatePositionContainer());
    }

    std::vector<std::string> calls;
    std::vector<uint32_t> intervals;
    std::string failing;
    std::string throwing;

private:
    // The container is already built when this runs, as it is an argument. The name is recorded
    // before the throw or the null, so a failed operation still shows up in the calls.
    std::unique_ptr<CContainer> Note(const std::string& what, std::unique_ptr<CContainer> made)
    {
        calls.push_back(what);
        if (what == throwing)
            throw std::runtime_error("cannot make " + what);
        // The explicit move is needed because a conditional expression does not move a parameter
        // by itself, and a unique_ptr cannot be copied. On the null branch the container is
        // destroyed with the parameter.
        return what == failing ? nullptr : std::move(made);
    }
};

std::vector<std::string> Names(const std::vector<CNamedContainer>& made)
{
    std::vector<std::string> names;
    for (const CNamedContainer& c : made)
        names.push_back(c.name);
    return names;
}

TEST(ContainerCreator, StandardContainersAreMadeInTheRegistrysOrder)
{
    RecordingCreator creator;
    const auto made = CreateStandardContainers(creator, 250);
    // Firms are made third and positions fourth, yet Positions comes before Firms in the answer
    // below.
    EXPECT_EQ(creator.calls,
              (std::vector<std::string>{"classes", "securities", "firms", "positions", "accounts"}));
    EXPECT_EQ(creator.intervals, std::vector<uint32_t>{250});
    // Answered in the order of registration, the last three change-tracked.
    EXPECT_EQ(Names(made),
              (std::vector<std::string>{"Classes", "Securities", "Positions", "Firms", "TrdAccs"}));
    // Fatal on a mismatch, because the checks below index both the answer and the five flags by
    // position.
    ASSERT_EQ(made.size(), 5u);
    const bool tracked[] = {false, false, true, true, true};
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(made[i].tracked, tracked[i]) << made[i].name;
    // The derived creator's securities container is the one kept.
    EXPECT_EQ(made[1].container->GetMinChangeInterval(), 251u);
    EXPECT_NE(dynamic_cast<CPositionContainer*>(made[2].container.get()), nullptr);
    EXPECT_NE(dynamic_cast<CFirmContainer*>(made[3].container.get()), nullptr);
}

TEST(ContainerCreator, AContainerThatCannotBeMadeIsLeftOut)
{
    RecordingCreator creator;
    // This is the label passed to Note, in lower case, not the registry name "Firms".
    creator.failing = "firms";
    const auto made = CreateStandardContainers(creator, 0);
    EXPECT_EQ(Names(made), (std::vector<std::string>{"Classes", "Securities", "Positions", "TrdAccs"}));
    // A null result drops only its own entry: all five operations still run and four containers
    // come back.
    EXPECT_EQ(creator.calls.size(), 5u);
}

TEST(ContainerCreator, AFailureThrownByTheCreatorPassesOn)
{
    RecordingCreator creator;
    creator.throwing = "positions";
    EXPECT_THROW(CreateStandardContainers(creator, 0), std::runtime_error);
    // Positions is recorded because Note logs before it throws; accounts is absent because the
    // exception ends the sequence there.
    EXPECT_EQ(creator.calls, (std::vector<std::string>{"classes", "securities", "firms", "positions"}));
}

TEST(ContainerCreator, RegisteredStandardContainersLeaveTheClassesUnpublished)
{
    CContainerCreator creator;
    CGlobalData registry;
    // The reference is not const so that the container can be moved out of the vector, which lives
    // until the loop ends. Only the pointer is moved, so the name stays valid for the failure
    // message.
    for (CNamedContainer& made : CreateStandardContainers(creator, 500))
        EXPECT_TRUE(registry.RegisterContainer(made.name, std::move(made.container))) << made.name;
    EXPECT_EQ(registry.GetContainerNames(),
              (std::vector<std::string>{"Classes", "Securities", "Positions", "Firms", "TrdAccs"}));
    EXPECT_EQ(registry.GetPublishedContainerNames(),
              (std::vector<std::string>{"Securities", "Positions", "Firms", "TrdAccs"}));
    EXPECT_NE(dynamic_cast<CFirmContainer*>(registry.FindContainer("Firms")), nullptr);
}

} // namespace
