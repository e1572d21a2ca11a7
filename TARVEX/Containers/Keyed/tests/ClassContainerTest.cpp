// The class container finds a class by its exact code, refuses a second class of a code (leaving it with
// the caller) and never finds the empty code.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Containers/Class.h"
#include "Containers/Firm.h"
#include "Containers/KeyedContainers.h"

namespace
{
using namespace TS;

// Builds a class record from a code and a market id for the tests to hand to a fresh container
// through AddClass. AddClass takes the pointer by reference, so a test can read afterwards whether
// the container took the record (the pointer is null) or left it. The lookups by code are then
// compared with the element or record that went in, and a clear followed by a second add shows
// that a code can be used again.
std::unique_ptr<CClass> Class(const std::string& code, uint32_t market = 0)
{
    auto cls = std::make_unique<CClass>();
    cls->SetClassCode(code);
    cls->SetMarketId(market);
    return cls;
}

TEST(ClassContainer, FindsTheClassOfExactlyTheCode)
{
    CClassContainer container;
    auto tqbr = Class("TQBR");
    CContainer::CElement* element = container.AddClass(tqbr);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(tqbr, nullptr); // taken
    auto spbfut = Class("SPBFUT");
    container.AddClass(spbfut);

    struct Case
    {
        const char* code;
        bool found;
    };
    for (const Case c : {Case{"TQBR", true}, Case{"SPBFUT", true}, Case{"tqbr", false}, Case{"TQB", false},
                         Case{"TQBRX", false}, Case{"", false}})
    {
        // The three lookups must agree on each code. TQB and TQBRX both miss TQBR, so codes are
        // neither matched by prefix nor cut to a width.
        EXPECT_EQ(container.HasClass(c.code), c.found) << c.code;
        EXPECT_EQ(container.FindClass(c.code) != nullptr, c.found) << c.code;
        EXPECT_EQ(container.FindData(c.code) != nullptr, c.found) << c.code;
    }
    EXPECT_EQ(container.FindData("TQBR"), element);
    EXPECT_EQ(container.FindData(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(container.GetClassCodes(), (std::set<std::string>{"SPBFUT", "TQBR"}));
}

TEST(ClassContainer, SecondClassOfACodeIsRefusedAndStaysWithTheCaller)
{
    CClassContainer container;
    auto first = Class("TQBR", 1);
    container.AddClass(first);
    auto second = Class("TQBR", 2);
    EXPECT_EQ(container.AddClass(second), nullptr);
    ASSERT_NE(second, nullptr);
    // The market ids tell the two classes of one code apart: the caller still holds 2 and the
    // container finds 1.
    EXPECT_EQ(second->GetMarketId(), 2u);
    EXPECT_EQ(container.GetCount(), 1u);
    EXPECT_EQ(container.FindClass("TQBR")->GetMarketId(), 1u);
    std::unique_ptr<CClass> none;
    EXPECT_EQ(container.AddClass(none), nullptr);
}

TEST(ClassContainer, EmptyCodeIsNeverFound)
{
    CClassContainer container;
    auto empty = Class("");
    // The add itself succeeds, so a class without a code is held although no lookup reaches it.
    EXPECT_NE(container.AddClass(empty), nullptr);
    EXPECT_EQ(container.FindClass(""), nullptr);
    EXPECT_FALSE(container.HasClass(""));
}

TEST(ClassContainer, SkipsOtherRecordsAndForgetsEverythingOnClear)
{
    CClassContainer container;
    container.AddElement(std::make_unique<CFirm>());
    auto cls = Class("EQOB");
    container.AddClass(cls);
    EXPECT_NE(container.FindClass("EQOB"), nullptr);
    // The firm was added first and so is the head; the typed access gives null for it.
    EXPECT_EQ(CClassContainer::RecordOf(container.GetHead()), nullptr);
    EXPECT_FALSE(container.IsPublished());

    container.Clear();
    EXPECT_EQ(container.FindData("EQOB"), nullptr);
    EXPECT_TRUE(container.GetClassCodes().empty());
    EXPECT_EQ(container.GetCount(), 0u);
    auto again = Class("EQOB");
    EXPECT_NE(container.AddClass(again), nullptr);
}

} // namespace
