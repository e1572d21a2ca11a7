// The futures client position container indexes by (trade account, firm, security): the newest position
// of a key wins, and a clear forgets them all.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Containers/FutClientPos.h"
#include "Containers/KeyedContainers.h"
#include "Containers/Security.h"

namespace
{
using namespace TS;

// Builds a position for one firm, account and security, with the start net as the mark by which
// the tests recognise it. The container derives the key from the record itself, so the positions
// are added without naming a key, and lookups then pass firm, account and security code. A reader
// registered before the adds shows separately what is published, since the index and the published
// elements differ once a key is repeated.
std::unique_ptr<CFutClientPos> Position(const char* firm, const char* account, CSecurity* security,
                                        int32_t net)
{
    auto position = std::make_unique<CFutClientPos>();
    position->SetFirmId(firm);
    position->SetTrdAccId(account);
    position->SetSecurity(security);
    position->SetStartNet(net);
    return position;
}

TEST(FutClientPosContainer, FindsByTheThreeCodesAndTheNewestWins)
{
    // Declared before the container, the securities are destroyed after it and the positions that
    // were given their addresses.
    CSecurity riz5;
    riz5.SetSecCode("RIZ5");
    CSecurity siz5;
    siz5.SetSecCode("SIZ5");
    CFutClientPosContainer container;
    const uint32_t reader = container.RegisterReader();
    CContainer::CElement* older = container.AddFutClientPos(Position("F1", "A1", &riz5, 1));
    CContainer::CElement* newer = container.AddFutClientPos(Position("F1", "A1", &riz5, 2));
    container.AddFutClientPos(Position("F2", "A1", &riz5, 3));
    container.AddFutClientPos(Position("F1", "A1", &siz5, 4));

    EXPECT_EQ(container.GetCount(), 4u);
    EXPECT_EQ(container.FindData("F1", "A1", "RIZ5"), newer);
    struct Case
    {
        const char *firm, *account, *security;
        int32_t net; // 0: not found
    };
    for (const Case c :
         {Case{"F1", "A1", "RIZ5", 2}, Case{"F2", "A1", "RIZ5", 3}, Case{"F1", "A1", "SIZ5", 4},
          Case{"F1", "A2", "RIZ5", 0}, Case{"A1", "F1", "RIZ5", 0}, Case{"F1", "A1", "", 0}})
    {
        // Swapping firm and account (A1, F1) must miss, so the two codes are not interchangeable,
        // and an empty security code does not act as a wildcard.
        const CFutClientPos* found = container.FindFutClientPos(c.firm, c.account, c.security);
        EXPECT_EQ(found != nullptr, c.net != 0) << c.firm << "/" << c.account << "/" << c.security;
        if (found != nullptr)
        {
            EXPECT_EQ(found->GetStartNet(), c.net);
        }
    }
    // The reader gets the older position first although the index now leads to the newer one: a
    // repeated key redirects the lookup without withdrawing the earlier element.
    EXPECT_EQ(container.PopChanged(reader), older->GetId()); // the older one stays published
    EXPECT_EQ(container.AddFutClientPos(nullptr), nullptr);
    EXPECT_TRUE(container.IsPublished());

    container.Clear();
    EXPECT_EQ(container.FindData("F1", "A1", "RIZ5"), nullptr);
    EXPECT_EQ(container.GetCount(), 0u);
}

} // namespace
