// Legs of a multi-leg security: positions, cutting of codes, clones, look-up and the comparisons.

#include "Containers/SecurityLegs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using TS::CSecurityLeg;
using TS::CSecurityLegs;

// The defaults let a test name just the fields it is about. Position is not among them: AddLeg
// gives it, or the test sets it.
std::unique_ptr<CSecurityLeg> MakeLeg(const char* classCode, const char* secCode, int64_t ratio = 1,
                                      uint16_t side = 0, uint32_t settle = 20261218,
                                      const char* cfi = "FFXXXX")
{
    auto leg = std::make_unique<CSecurityLeg>();
    leg->SetClassCode(classCode);
    leg->SetSecCode(secCode);
    leg->SetCfi(cfi);
    leg->SetRatioQty(ratio);
    leg->SetLegSide(side);
    leg->SetSettleDate(settle);
    return leg;
}

// Leg i has the code LEGi and the ratio i + 1, so MakeLegs(3) gives ratios 1, 2 and 3. A shorter
// collection equals the start of a longer one, which the comparison test relies on.
std::unique_ptr<CSecurityLegs> MakeLegs(int count)
{
    auto legs = std::make_unique<CSecurityLegs>();
    for (int i = 0; i < count; ++i)
        legs->AddLeg(MakeLeg("SPBFUT", ("LEG" + std::to_string(i)).c_str(), i + 1));
    return legs;
}

TEST(SecurityLegs, PositionsFollowTheOrderOfAdditionAndStartAgainAfterClear)
{
    auto legs = MakeLegs(3);
    ASSERT_EQ(legs->GetCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(legs->GetLeg(i)->GetPosition(), i);
    EXPECT_EQ(legs->GetSecond()->GetSecCode(), "LEG1");
    EXPECT_TRUE(legs->GetFirst()->IsFirst());
    EXPECT_TRUE(legs->GetSecond()->IsSecond());
    // The index equal to the count is already outside, and the answer is null.
    EXPECT_EQ(legs->GetLeg(3), nullptr);

    legs->Clear();
    EXPECT_TRUE(legs->IsEmpty());
    EXPECT_EQ(legs->GetFirst(), nullptr);
    // The position comes from the number of legs held, so after Clear it is 0 again and not 3.
    EXPECT_EQ(legs->AddLeg(MakeLeg("A", "B"))->GetPosition(), 0u);
}

TEST(SecurityLegs, ANullLegIsRefusedAndLeavesTheCollectionAsItWas)
{
    auto legs = MakeLegs(1);
    EXPECT_EQ(legs->AddLeg(nullptr), nullptr);
    EXPECT_EQ(legs->GetCount(), 1u);
    // The refused leg used up no position: the next one gets 1, right after the leg at 0.
    EXPECT_EQ(legs->AddLeg(MakeLeg("A", "B"))->GetPosition(), 1u);
}

// Class and security codes keep 12 characters and CFI codes 6. Longer text is cut without an
// error.
TEST(SecurityLegs, CodesAreCutToTheirFields)
{
    struct Case
    {
        const char* text;
        std::string classCode; // as kept for a class or security code
        std::string cfi;       // as kept for a CFI code
    };
    // The lengths 0, 6, 7, 12 and 15 touch both limits: 7 is one past the CFI field, 12 just fits
    // a code, and 15 is cut for both.
    const Case cases[] = {
        {"", "", ""},
        {"ABCDEF", "ABCDEF", "ABCDEF"},
        {"ABCDEFG", "ABCDEFG", "ABCDEF"},
        {"ABCDEFGHIJKL", "ABCDEFGHIJKL", "ABCDEF"},
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKL", "ABCDEF"},
    };
    for (const Case& c : cases)
    {
        CSecurityLeg leg;
        // One code is set from a character pointer and the other from a std::string, so both ways
        // in are cut alike.
        leg.SetClassCode(c.text);
        leg.SetSecCode(std::string(c.text));
        leg.SetCfi(c.text);
        EXPECT_EQ(leg.GetClassCode(), c.classCode) << c.text;
        EXPECT_EQ(leg.GetSecCode(), c.classCode) << c.text;
        EXPECT_EQ(leg.GetCfi(), c.cfi) << c.text;
    }
    CSecurityLeg leg;
    leg.SetClassCode("X");
    // A null pointer clears the code that was there. The cast gives the argument the pointer type,
    // so that form of the setter is the one called.
    leg.SetClassCode(static_cast<const char*>(nullptr));
    EXPECT_EQ(leg.GetClassCode(), "");
}

// A trailing space or a missing last character is enough for no match.
TEST(SecurityLegs, FindLegComparesTheWholeTexts)
{
    auto legs = std::make_unique<CSecurityLegs>();
    legs->AddLeg(MakeLeg("AB", "SI"));
    // An exact duplicate is accepted, and the search gives the first of the two.
    legs->AddLeg(MakeLeg("AB", "SI"));
    EXPECT_EQ(legs->FindLeg("AB", "SI"), legs->GetFirst());
    EXPECT_EQ(legs->FindLeg("AB ", "SI"), nullptr);
    EXPECT_EQ(legs->FindLeg("A", "SI"), nullptr);
    EXPECT_EQ(legs->FindLeg("AB", "S"), nullptr);
}

TEST(SecurityLegs, ACloneHoldsEqualLegsAtEqualPositionsAndSharesNone)
{
    auto legs = MakeLegs(3);
    const auto copy = legs->Clone();
    ASSERT_EQ(copy->GetCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_NE(copy->GetLeg(i), legs->GetLeg(i));
        // Equality leaves the position out, so the position needs its own check on the next line.
        EXPECT_EQ(*copy->GetLeg(i), *legs->GetLeg(i));
        EXPECT_EQ(copy->GetLeg(i)->GetPosition(), i);
    }
    // Emptying the original shows that the clone owns its legs: they remain readable afterwards.
    legs->Clear();
    EXPECT_EQ(copy->GetCount(), 3u);
    EXPECT_EQ(copy->GetLeg(2)->GetSecCode(), "LEG2");
}

TEST(SecurityLegs, ACloneOfALegCopiesItsPosition)
{
    auto leg = MakeLeg("SPBFUT", "SiZ6", -3, 1, 20270318, "FFCCSX");
    // The position is set by hand, as this leg is in no collection. The clone must keep 7 and not
    // start from 0. The negative ratio checks that the sign is kept too.
    leg->SetPosition(7);
    const auto copy = leg->Clone();
    EXPECT_EQ(copy->GetPosition(), 7u);
    EXPECT_EQ(copy->GetRatioQty(), -3);
    EXPECT_EQ(copy->GetLegSide(), 1);
    EXPECT_TRUE(copy->IsSideOne());
    EXPECT_EQ(copy->GetSettleDate(), 20270318u);
    EXPECT_EQ(copy->GetCfi(), "FFCCSX");
}

// Each row changes one field of a fresh clone, so a failure points to the field by its name.
TEST(SecurityLegs, LegEqualityLooksAtEveryFieldButThePosition)
{
    const auto base = MakeLeg("SPBFUT", "SiZ6", 2, 1, 20261218, "FFXXXX");
    struct Case
    {
        const char* what;
        std::function<void(CSecurityLeg&)> change;
        bool equal;
    };
    // The position is the only row that stays equal. Each of the others sets a value that differs
    // from the base, and a new compared field should get its row here.
    const Case cases[] = {
        {"position", [](CSecurityLeg& l) { l.SetPosition(5); }, true},
        {"class code", [](CSecurityLeg& l) { l.SetClassCode("SPBOPT"); }, false},
        {"security code", [](CSecurityLeg& l) { l.SetSecCode("SiH7"); }, false},
        {"CFI", [](CSecurityLeg& l) { l.SetCfi("FFXXXY"); }, false},
        {"side", [](CSecurityLeg& l) { l.SetLegSide(2); }, false},
        {"settle date", [](CSecurityLeg& l) { l.SetSettleDate(20261219); }, false},
        {"ratio", [](CSecurityLeg& l) { l.SetRatioQty(-2); }, false},
    };
    for (const Case& c : cases)
    {
        auto other = base->Clone();
        c.change(*other);
        EXPECT_EQ(*base == *other, c.equal) << c.what;
        // The two operators are checked apart so that they cannot drift from each other.
        EXPECT_EQ(*base != *other, !c.equal) << c.what;
    }
}

// The comparison is not symmetric: it asks whether each leg on the left has its equal at the same
// place on the right, and extra legs on the right do not count.
TEST(SecurityLegs, CollectionEqualityWalksOnlyTheLeftHandLegs)
{
    const auto two = MakeLegs(2);
    const auto three = MakeLegs(3);
    const auto empty = MakeLegs(0);
    EXPECT_TRUE(*two == *three);
    // The third leg on the left has no partner on the right, so the answer is no.
    EXPECT_FALSE(*three == *two);
    EXPECT_TRUE(*three != *two);
    // With no legs on the left there is nothing to compare, so an empty collection equals any
    // other placed on its right.
    EXPECT_TRUE(*empty == *three);
    EXPECT_TRUE(*two == *two->Clone());

    auto changed = MakeLegs(2);
    changed->Clear();
    changed->AddLeg(MakeLeg("SPBFUT", "LEG0", 1));
    // Same code as the second leg of two, but ratio 99 in place of 2, so a difference past the
    // first leg is noticed.
    changed->AddLeg(MakeLeg("SPBFUT", "LEG1", 99));
    EXPECT_FALSE(*two == *changed);
}

TEST(SecurityLegs, ForEachVisitsEveryLegInOrder)
{
    const auto legs = MakeLegs(4);
    std::vector<std::string> seen;
    legs->ForEach([&](const CSecurityLeg* leg) { seen.push_back(leg->GetSecCode()); });
    EXPECT_EQ(seen, (std::vector<std::string>{"LEG0", "LEG1", "LEG2", "LEG3"}));

    // An empty std::function throws when it is called. With legs present it is called, and with
    // none, as on the next line, it is not, so nothing is thrown.
    EXPECT_THROW(legs->ForEachLeg(CSecurityLegs::LegFunction()), std::bad_function_call);
    EXPECT_NO_THROW(MakeLegs(0)->ForEach(CSecurityLegs::LegFunction()));
}

// Clone gets its new collection from the virtual CreateEmpty. A derived type that overrides it is
// therefore cloned as itself and not as the base.
TEST(SecurityLegs, CreateEmptyGivesANewCollectionOfTheSameKind)
{
    struct CountingLegs : CSecurityLegs
    {
        std::unique_ptr<CSecurityLegs> CreateEmpty() const override
        {
            return std::make_unique<CountingLegs>();
        }
    };
    CountingLegs legs;
    legs.AddLeg(MakeLeg("A", "B"));
    const auto copy = legs.Clone();
    // The cast gives null if the clone is a plain CSecurityLegs, which is what a derived type
    // without the override would get.
    EXPECT_NE(dynamic_cast<CountingLegs*>(copy.get()), nullptr);
    EXPECT_EQ(copy->GetCount(), 1u);
}
} // namespace
