#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinSecurity.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
std::unique_ptr<TS::CSecurity> SecurityOfCode(const std::string& code)
{
    auto security = std::make_unique<TS::CKestrinSecurity>();
    security->SetSecCode(code);
    return security;
}
} // namespace

// Enough securities to grow the code index several times: each stays found as itself, through a clear
// and a second load of the same codes.
TEST(SecCodeIndex, EverySecurityIsFoundByItsCodeAcrossGrowthAndClear)
{
    TS::CKestrinSecurityContainer securities(0);
    constexpr int Count = 1000;
    for (int load = 0; load < 2; ++load)
    {
        std::vector<const TS::CSecurity*> added;
        for (int i = 0; i < Count; ++i)
        {
            std::unique_ptr<TS::CSecurity> security = SecurityOfCode("C" + std::to_string(i));
            added.push_back(security.get());
            ASSERT_NE(securities.AddSecurity(security), nullptr) << i;
        }
        for (int i = 0; i < Count; ++i)
            ASSERT_EQ(securities.FindBySecCode("C" + std::to_string(i)), added[static_cast<std::size_t>(i)])
                << "load " << load << ", code C" << i;
        for (const char* absent : {"", "C", "C1000", "C12 ", "c1"})
            EXPECT_EQ(securities.FindBySecCode(absent), nullptr) << absent;
        securities.Clear();
        EXPECT_EQ(securities.FindBySecCode("C0"), nullptr);
    }
}
