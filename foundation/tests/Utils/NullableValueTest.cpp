#include "foundation/Utils/NullableValue.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

using Library::Utils::CNullableValue;

namespace
{
// How callers pass values: plain values and literals convert, a default-built one is null.
bool IsNullArgument(const CNullableValue<std::string>& v)
{
    return v.IsNull();
}
} // namespace

TEST(NullableValue, NullUntilAValueIsGiven)
{
    CNullableValue<uint32_t> n;
    EXPECT_TRUE(n.IsNull());
    EXPECT_EQ(n.Value(), 0u);
    EXPECT_EQ(n.ValueOr(7), 7u);
    n.Set(0); // zero is a value, not null
    EXPECT_FALSE(n.IsNull());
    EXPECT_EQ(n.ValueOr(7), 0u);
    n.SetNull();
    EXPECT_TRUE(n.IsNull());

    EXPECT_TRUE(IsNullArgument({}));
    EXPECT_TRUE(IsNullArgument(CNullableValue<std::string>::Null()));
    EXPECT_FALSE(IsNullArgument("literal"));
    EXPECT_FALSE(IsNullArgument(std::string()));

    const CNullableValue<std::string> copy = CNullableValue<std::string>("x");
    CNullableValue<std::string> other(copy); // copies, does not wrap
    EXPECT_EQ(other.Value(), "x");
}

TEST(NullableValue, Equality)
{
    EXPECT_EQ(CNullableValue<int>(), CNullableValue<int>());
    EXPECT_EQ(CNullableValue<int>(3), CNullableValue<int>(3));
    EXPECT_NE(CNullableValue<int>(3), CNullableValue<int>(4));
    EXPECT_NE(CNullableValue<int>(0), CNullableValue<int>());
}
