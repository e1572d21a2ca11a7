#include "Kestrin/Dictionaries.h"

#include "foundation/Utils/CodePage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
using namespace TS::Kestrin;

// The Windows-1251 bytes of a UTF-8 text, as the CSV cells carry them.
std::string Cp(const char* utf8)
{
    return Library::Utils::Utf16ToCp1251(Library::Utils::Utf8ToUtf16(utf8));
}

class DictionariesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LoadSecurityTypeDictionary();
        LoadSecuritySubTypeDictionary();
        LoadSettlementTypeDictionary();
        LoadRiskLevelDictionary();
    }
};

struct LookUp
{
    const char* what;
    std::string text;
    int64_t code;
};

TEST_F(DictionariesTest, WordsOfBothLanguagesGiveTheirCodesAndOthersTheDefault)
{
    const LookUp types[] = {
        {"English", "Stocks", 1},
        {"Russian", Cp("Ценные бумаги"), 1},
        {"Russian bytes of another row", Cp("Драгоценные металлы"), 22},
        {"last row", "Mutual funds", 26},
        {"lower case is another word", "bonds", 1},
        {"a blank more", "Bonds ", 1},
        {"UTF-8 bytes are not the word", "Облигации", 1},
        {"Bonds", "Bonds", 2},
    };
    for (const LookUp& c : types)
        EXPECT_EQ(FindSecurityTypeCode(c.text), c.code) << c.what;

    const LookUp subTypes[] = {
        {"REPO basket shares code 2", Cp("Корзина РЕПО"), 2},
        {"preferred share", Cp("Акция привилегированная"), 2},
        {"English in the one table", "Federal bond", 8},
        {"Latin letters inside Russian", Cp("Инструмент иностранного инвестиционного фонда (ETF)"), 7},
        {"Cyrillic look-alikes of ETF", Cp("Инструмент иностранного инвестиционного фонда (ЕТF)"), 1},
        {"unknown", "Bond", 1},
    };
    for (const LookUp& c : subTypes)
        EXPECT_EQ(FindSecuritySubTypeCode(c.text), c.code) << c.what;

    const LookUp settlements[] = {
        {"Deliverable is 0", "Deliverable", 0},
        {"Russian deliverable", Cp("Поставочный"), 0},
        {"Cyrillic Es", Cp("Сash-settled"), 1},
        {"Latin C", "Cash-settled", 65535},
        {"empty", "", 65535},
    };
    for (const LookUp& c : settlements)
        EXPECT_EQ(FindSettlementTypeCode(c.text), c.code) << c.what;

    const LookUp risks[] = {
        {"Russian", Cp("КСУР"), 2}, {"English", "Standard-risk client", 2},
        {"special", Cp("КОУР"), 4}, {"Latin K look-alike", Cp("KСУР"), 0},
        {"empty", "", 0},
    };
    for (const LookUp& c : risks)
        EXPECT_EQ(FindRiskLevelCode(c.text), c.code) << c.what;
}

TEST_F(DictionariesTest, TheCyrillicEsOfCashSettledIsByte0xD1)
{
    const std::string word = Cp("Сash-settled");
    ASSERT_EQ(word.size(), 12u);
    EXPECT_EQ(static_cast<unsigned char>(word[0]), 0xD1);
}

TEST(ParseDateTest, DatesOfTheCsvFiles)
{
    struct Case
    {
        std::string text;
        bool ok;
        uint32_t date;
    };
    const Case cases[] = {
        {"31.12.2024", true, 20241231}, {"29.02.2024", true, 20240229}, {"", true, 0},
        {"01.01.1971", true, 19710101}, {"1.2.2024", false, 0},         {"31.04.2024", false, 0},
        {"29.02.2023", false, 0},       {"29.02.1900", false, 0},       {"2024-12-31", false, 0},
        {"31.12.2024 ", false, 0},      {" 31.12.2024", false, 0},      {"00.01.2024", false, 0},
        {"01.13.2024", false, 0},       {"40.01.2024", false, 0},       {"01.01.1600", false, 0},
        {"01.01.1969", false, 0},       {"31.12.1969", false, 0},       {"02.01.1970", true, 19700102},
        {"31.12.9999", true, 99991231},
    };
    for (const Case& c : cases)
    {
        uint32_t date = 77;
        EXPECT_EQ(ParseDate(c.text, date), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(date, c.date) << "'" << c.text << "'";
    }
}
} // namespace
