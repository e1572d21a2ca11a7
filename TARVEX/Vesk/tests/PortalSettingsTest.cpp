// The description of a data portal: its defaults and the names data portals report themselves under.

#include "Vesk/PortalSettings.h"

#include <gtest/gtest.h>

namespace
{
using TS::Vesk::CPortalSettings;

// A default object already has the main kind, but id 0. Its class filter has no lists, so it
// restricts nothing and even an empty class code passes.
TEST(PortalSettings, DefaultLetsEveryClassPassAndNamesNothing)
{
    const CPortalSettings settings;
    EXPECT_EQ(settings.portalId, 0u);
    EXPECT_EQ(settings.portalKind, CPortalSettings::MainPortal);
    EXPECT_EQ(settings.initWaitSeconds, 0u);
    EXPECT_TRUE(settings.containerNames.empty());
    EXPECT_TRUE(settings.queueNames.empty());
    EXPECT_TRUE(settings.classFilter.Matches("TQBR"));
    EXPECT_TRUE(settings.classFilter.Matches(""));
}

TEST(PortalSettings, DisplayNameFollowsKindAndId)
{
    struct Case
    {
        uint32_t kind;
        uint32_t id;
        const char* expected;
    };
    // Kind 1 shows the bare name whatever its id. The other kinds add "_sl", followed by id - 1
    // when the id is above 2: 3 gives "P_sl2" and 12 gives "P_sl11". Ids 0, 1 and 2 get no number.
    const Case cases[] = {
        {1, 1, "P"},     {1, 5, "P"},      {2, 2, "P_sl"}, {2, 3, "P_sl2"},
        {2, 4, "P_sl3"}, {2, 12, "P_sl11"}, {3, 1, "P_sl"}, {2, 0, "P_sl"},
    };
    for (const Case& c : cases)
    {
        CPortalSettings settings;
        settings.name = "P";
        settings.portalKind = c.kind;
        settings.portalId = c.id;
        settings.UpdateDisplayName();
        EXPECT_EQ(settings.displayName, c.expected) << c.kind << "/" << c.id;
    }
}
} // namespace
