#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinSecurity.h"

#include "Containers/Class.h"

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

// Codes of every length a security keeps, which share their first or last bytes (the code's hash reads
// a short code in overlapping pieces): each is found as itself and as no other, a later security of the
// same code in another class leaves the entry to the first, and a longer code or one of a zero byte
// finds nothing.
TEST(SecCodeIndex, CodesOfEveryLengthSharingTheirEndsAreToldApart)
{
    TS::CKestrinSecurityContainer securities(0);
    std::vector<std::string> codes;
    const std::string letters = "ABCDEFGHIJKL";
    for (std::size_t length = 1; length <= letters.size(); ++length)
    {
        codes.push_back(letters.substr(0, length));                       // a shared start
        codes.push_back(std::string(length - 1, 'Z') + "Y");              // a shared run, another end
        codes.push_back("Y" + std::string(length - 1, 'Z'));              // the same bytes, turned
        codes.push_back(letters.substr(letters.size() - length, length)); // a shared end
    }
    codes.push_back(std::string("\xff\x01", 2));
    std::vector<const TS::CSecurity*> added;
    std::vector<std::string> kept;
    TS::CClass first;
    first.SetClassCode("ONE");
    TS::CClass second;
    second.SetClassCode("TWO");
    for (const std::string& code : codes)
    {
        if (securities.HasSecCode(code))
            continue; // a code that two of the rules give alike ("Y" twice, the whole letters twice)
        std::unique_ptr<TS::CSecurity> security = SecurityOfCode(code);
        security->SetClass(&first);
        added.push_back(security.get());
        kept.push_back(code);
        ASSERT_NE(securities.AddSecurity(security), nullptr) << code;
        std::unique_ptr<TS::CSecurity> later = SecurityOfCode(code);
        later->SetClass(&second);
        ASSERT_NE(securities.AddSecurity(later), nullptr) << code;
    }
    for (std::size_t i = 0; i < kept.size(); ++i)
    {
        EXPECT_TRUE(securities.HasSecCode(kept[i])) << kept[i];
        EXPECT_EQ(securities.FindBySecCode(kept[i]), added[i]) << kept[i];
    }
    for (const std::string& absent :
         {std::string("ABCDEFGHIJKLM"), std::string("ZZZZZZZZZZZZZZZZZY"), std::string("ABC\0", 4),
          std::string("ABCDEFGHIJKK"), std::string("ZZ"), std::string("AC"), std::string("\xff")})
    {
        EXPECT_FALSE(securities.HasSecCode(absent)) << absent;
        EXPECT_EQ(securities.FindBySecCode(absent), nullptr) << absent;
    }
}
