// Transaction descriptions of a class: found by id and by name, a taken id or name refused.

#include "Containers/TransactionContainer.h"

#include <gtest/gtest.h>

namespace
{
TEST(TransactionContainer, RefusesATakenIdOrNameAndKeepsBothIndexesInStep)
{
    TS::CTransactionContainer c;
    EXPECT_TRUE(c.Add(1, "NEW_ORDER"));
    EXPECT_TRUE(c.Add(2, "KILL_ORDER"));
    EXPECT_FALSE(c.Add(1, "MOVE_ORDER")); // id taken
    EXPECT_FALSE(c.Add(3, "KILL_ORDER")); // name taken
    EXPECT_EQ(c.GetCount(), 2u);
    EXPECT_FALSE(c.FindByName("MOVE_ORDER").has_value());
    EXPECT_FALSE(c.FindById(3).has_value());
    ASSERT_TRUE(c.FindById(2).has_value());
    EXPECT_EQ(c.At(*c.FindById(2)).name, "KILL_ORDER");
    EXPECT_EQ(c.At(*c.FindByName("NEW_ORDER")).id, 1);
    EXPECT_TRUE(c.Add(3, "MOVE_ORDER"));
    EXPECT_EQ(*c.FindByName("MOVE_ORDER"), 2u);
}

TEST(UniqueIndex, KeysAreUnique)
{
    TS::Utils::CUniqueIndex<std::string> index;
    EXPECT_TRUE(index.Insert("a", 4));
    EXPECT_FALSE(index.Insert("a", 5));
    EXPECT_EQ(index.Find("a").value(), 4u);
    EXPECT_EQ(index.Size(), 1u);
    index.Clear();
    EXPECT_FALSE(index.Contains("a"));
}
} // namespace
