// The security record: a new security's state, setters and their cutting and rounding, the copy of a
// description, names per language, identifiers, flags, the static parameters and the data-log text.

#include "Containers/Security.h"
#include "Containers/Class.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
using Library::Lang;
using TS::CClass;
using TS::CSecurity;

TEST(Security, ANewSecurityIsKnownToEveryReaderAndSendable)
{
    CSecurity s;
    for (uint32_t reader = 0; reader < 25; ++reader)
        EXPECT_TRUE(s.IsKnownTo(reader)) << reader;
    EXPECT_TRUE(s.IsKnownToAll());
    EXPECT_TRUE(s.IsSendable(0, nullptr, "portal"));
    EXPECT_EQ(s.GetComplexProduct(), -100);
    EXPECT_EQ(s.GetQtyMultiplier(), 1);
    EXPECT_EQ(s.GetLotSize(), 0);
    EXPECT_EQ(s.GetKey(), "");
    EXPECT_EQ(s.GetClass(), nullptr);
    EXPECT_FALSE(s.FillRecord(0, 1)); // no class: nothing to fill
    EXPECT_TRUE(s.HasDescription());
}

TEST(Security, TheFourteenValuesAreRegisteredInOrder)
{
    CSecurity s;
    const TS::CSecParContainer& params = *s.GetParContainer();
    const char* ints[] = {"lotsize", "settledate",   "listlevel",  "complexproduct",
                          "expDate", "couponperiod", "nextcoupon", "buybackdate"};
    const char* doubles[] = {"strike",       "accruedint",       "couponvalue",
                             "buybackprice", "yieldatprevwapri", "baseprice"};
    ASSERT_EQ(params.GetIntParameters().size(), std::size(ints));
    ASSERT_EQ(params.GetDoubleParameters().size(), std::size(doubles));
    for (std::size_t i = 0; i < std::size(ints); ++i)
        EXPECT_EQ(params.GetIntParameters()[i]->GetName(), ints[i]);
    for (std::size_t i = 0; i < std::size(doubles); ++i)
        EXPECT_EQ(params.GetDoubleParameters()[i]->GetName(), doubles[i]);
    EXPECT_EQ(params.GetIntParameters()[3]->GetValue(), -100);
}
} // namespace
