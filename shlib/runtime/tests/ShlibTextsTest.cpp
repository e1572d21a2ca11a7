/*
 * Checks how a module picks its language and finds texts by number, along with the compile-time
 * conversion to Windows-1251 and the system error texts. Small English and Russian tables are
 * bundled into one resource object, and the fixture builds its module from that, so expected
 * results can be read off the tables. Ids missing from the Russian tables drive the fallback
 * cases. Texts come back through a caller's buffer while the return value tells whether the id was
 * found, so the tests check both.
 */
#include "shlib/Cp1251Literal.h"
#include "shlib/Module.h"
#include "shlib/Text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

using namespace shlib;

namespace
{
constexpr uint32_t MsgQuoted = 0xC00003E8;
constexpr uint32_t MsgEnglishOnly = 0xC00003E9;
constexpr uint32_t MsgRussianLineEnd = 0xC00003EF;

constexpr TextEntry English[] = {
    {MsgQuoted, "File #%s# not found\r\n"},
    {MsgEnglishOnly, "Only in English\r\n"},
    {MsgRussianLineEnd, "Wrong protocol version.\r\n"},
};
// MsgEnglishOnly has no entry here, and string 107 has none in StringsRussian; the fallback cases
// depend on both gaps.
constexpr TextEntry Russian[] = {
    {MsgQuoted, Cp1251<"Файл #%s# не найден\r\n">},
    {MsgRussianLineEnd, Cp1251<"Неверная версия протокола. \r\n">},
};
constexpr TextEntry StringsEnglish[] = {{102, "Can't add #%s#"}, {107, "English string"}};
constexpr TextEntry StringsRussian[] = {{102, Cp1251<"Нельзя добавить #%s#">}};

constexpr TextTable Messages[] = {{LANGID_ENGLISH, English}, {LANGID_RUSSIAN, Russian}};
constexpr TextTable Strings[] = {{LANGID_ENGLISH, StringsEnglish}, {LANGID_RUSSIAN, StringsRussian}};
constexpr uint16_t Languages[] = {LANGID_ENGLISH, LANGID_RUSSIAN};

const ModuleResources TestResources{"test", Messages, Strings, {}, Languages};

class ShlibModuleTexts : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so a language set in one test does not reach
    // the next.
    Module module{TestResources, ModuleProfile{}};
};
} // namespace

TEST(ShlibCp1251Literal, ConvertsWhileCompiling)
{
    EXPECT_STREQ(Cp1251<"Ошибка!">, "\xCE\xF8\xE8\xE1\xEA\xE0!");
    // These letters lie outside the unbroken А to я block at C0 to FF. The blank after \xB9 also
    // ends the hex escape: an A directly behind it would be read as another hex digit.
    EXPECT_STREQ(Cp1251<"Ёё№ ASCII">, "\xA8\xB8\xB9 ASCII");
    // The dash is U+2014 but byte 97, so it needs a real mapping, while both quotes keep their
    // code point as the byte.
    EXPECT_STREQ(Cp1251<"«—»">, "\xAB\x97\xBB");
}

TEST_F(ShlibModuleTexts, AcceptsOnlySupportedLanguagesWithTheCurrentDialect)
{
    struct Case
    {
        uint16_t language, sub, dialect;
        int accepted;
    };
    const Case cases[] = {
        {9, 1, 1, 1},
        {25, 1, 1, 1},               // the two languages of the version resource
        {25, 1, 2, 0},               // another dialect
        {7, 1, 1, 0},                // German is not supported
        {25, 2, 1, 0},               // Russian of another sub-language
        {0xFFFF, 0xFFFF, 0xFFFF, 0}, // what the client library passes
    };
    for (const auto& c : cases)
        EXPECT_EQ(module.CheckLanguage(c.language, c.sub, c.dialect), c.accepted)
            << c.language << "," << c.sub << "," << c.dialect;

    // A refused triple must leave the current language as it was.
    EXPECT_EQ(module.SetLanguage(0xFFFF, 0xFFFF, 0xFFFF), 0);
    EXPECT_EQ(module.Language(), DEFAULT_LANGUAGE);
    EXPECT_EQ(module.SetLanguage(25, 1, 1), 1);
    EXPECT_EQ(module.Language(), (LanguageTriple{25, 1, 1}));
}

TEST_F(ShlibModuleTexts, LocaleRecordsFillAndApply)
{
    // Zeroed first, so the values checked below can only come from FillLocale.
    CryptoProviderLocale locale{};
    EXPECT_EQ(module.FillLocale(nullptr), 0);
    ASSERT_EQ(module.FillLocale(&locale), 1);
    EXPECT_EQ(locale.Version, 1);
    EXPECT_EQ(locale.LanguageId, 9);
    EXPECT_EQ(locale.SubLanguageId, 1);
    EXPECT_EQ(locale.LanguageDialectId, 1);

    struct Case
    {
        CryptoProviderLocale locale;
        int applied;
    };
    const Case cases[] = {
        {{2, 25, 1, 1}, 0}, // wrong version
        {{1, 7, 1, 1}, 0},  // unsupported language
        {{1, 25, 1, 1}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(module.ApplyLocale(&c.locale), c.applied) << c.locale.Version << " " << c.locale.LanguageId;
    // The cases share one module, and only the last is accepted, so its triple is the one left.
    EXPECT_EQ(module.Language(), (LanguageTriple{25, 1, 1}));
    EXPECT_EQ(module.ApplyLocale(nullptr), 0);
    // Address 16 is not null but holds no record; the call has to answer 0 instead of crashing.
    EXPECT_EQ(module.ApplyLocale(reinterpret_cast<const CryptoProviderLocale*>(uintptr_t{16})), 0);
    EXPECT_EQ(module.Language(), (LanguageTriple{25, 1, 1}));
}

TEST_F(ShlibModuleTexts, TextByIdLooksUpMessagesThenStrings)
{
    struct Case
    {
        // The not-found text prints the id as a signed number: 0xC0000400 is 3221226496, and less
        // 2^32 that gives -1073740800.
        uint32_t id;
        uint16_t language, sub, dialect;
        int found;
        std::string text;
    };
    const Case cases[] = {
        // '#' becomes a double quote and the CR LF goes.
        {MsgQuoted, 9, 1, 1, 1, "File \"%s\" not found"},
        {MsgQuoted, 25, 1, 1, 1, Cp1251<"Файл \"%s\" не найден">},
        // Only the line end goes; the trailing blank of the Russian text stays.
        {MsgRussianLineEnd, 25, 1, 1, 1, Cp1251<"Неверная версия протокола. ">},
        // Missing in Russian: English.
        {MsgEnglishOnly, 25, 1, 1, 1, "Only in English"},
        // The sub-language of the table is the dialect, not the sub-language argument.
        {MsgQuoted, 25, 7, 1, 1, Cp1251<"Файл \"%s\" не найден">},
        {MsgQuoted, 25, 1, 7, 1, "File \"%s\" not found"},
        // Strings in the module's language (English at first).
        {102, 25, 1, 1, 1, "Can't add \"%s\""},
        {0xC0000400, 9, 1, 1, 0, "Unknown resource identifier -1073740800"},
        {5, 9, 1, 1, 0, "Unknown resource identifier 5"},
    };
    for (const auto& c : cases)
    {
        // Prefilled so that a lookup which writes nothing shows up as "junk", also in the
        // not-found cases.
        char buffer[256] = "junk";
        EXPECT_EQ(module.TextById(c.id, buffer, sizeof buffer, c.language, c.sub, c.dialect), c.found)
            << c.id;
        EXPECT_EQ(std::string(buffer), c.text) << std::hex << c.id;
    }
}

TEST_F(ShlibModuleTexts, StringTableFollowsTheModuleLanguage)
{
    ASSERT_EQ(module.SetLanguage(25, 1, 1), 1);
    char buffer[64];
    // English is asked for, yet the Russian string is expected: strings follow SetLanguage, not
    // the arguments.
    ASSERT_EQ(module.TextById(102, buffer, sizeof buffer, 9, 1, 1), 1);
    EXPECT_STREQ(buffer, Cp1251<"Нельзя добавить \"%s\"">);
    // A string only in English is still found.
    ASSERT_EQ(module.TextById(107, buffer, sizeof buffer, 25, 1, 1), 1);
    EXPECT_STREQ(buffer, "English string");
}

TEST_F(ShlibModuleTexts, TextsAreCutToTheBuffer)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // Size 5 leaves room for four characters and the terminator, so index 5 must keep its 'x'.
    EXPECT_EQ(module.TextById(MsgQuoted, buffer, 5, 9, 1, 1), 1);
    EXPECT_STREQ(buffer, "File");
    EXPECT_EQ(buffer[5], 'x');
    EXPECT_EQ(module.TextById(0xC0000400, buffer, sizeof buffer, 9, 1, 1), 0);
    EXPECT_STREQ(buffer, "Unknown");
    // Null buffer or size 0: the result is still given, nothing written.
    EXPECT_EQ(module.TextById(MsgQuoted, nullptr, 10, 9, 1, 1), 1);
    // A marker: even a lone terminator written at size 0 would replace it.
    buffer[0] = 'q';
    EXPECT_EQ(module.TextById(MsgQuoted, buffer, 0, 9, 1, 1), 1);
    EXPECT_EQ(buffer[0], 'q');
}

TEST_F(ShlibModuleTexts, TextOrSystemTextCopiesTableTextsUnchanged)
{
    char buffer[256];
    EXPECT_EQ(module.TextByIdOrSystemText(MsgQuoted, 25, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, Cp1251<"Файл #%s# не найден\r\n">);
    // No English fallback for the message table here: the system text of the id instead.
    EXPECT_EQ(module.TextByIdOrSystemText(MsgEnglishOnly, 25, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "System error 0xc00003e9");
    EXPECT_EQ(module.TextByIdOrSystemText(102, 9, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "Can't add #%s#");
    // ECONNRESET is 104 on Linux, an id in neither table. The result is 0 although the system text
    // is known, because it reports only a table hit; SystemErrorText answers 1 for the same code.
    EXPECT_EQ(module.TextByIdOrSystemText(ECONNRESET, 9, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "Connection reset by peer");
}

TEST(ShlibSystemErrorText, KnownCodesAndTheFallback)
{
    struct Case
    {
        // Unknown codes are shown in hex with at least four digits: 4000 becomes 0x0fa0.
        uint32_t code;
        int known;
        std::string text;
    };
    const Case cases[] = {
        {ECONNRESET, 1, "Connection reset by peer"},
        {ENOMEM, 1, "Cannot allocate memory"},
        {4000, 0, "System error 0x0fa0"},
        {7, 1, "Argument list too long"},
        {0x80000001u, 0, "System error 0x80000001"},
    };
    for (const auto& c : cases)
    {
        char buffer[128];
        EXPECT_EQ(SystemErrorText(c.code, buffer, sizeof buffer), c.known) << c.code;
        EXPECT_EQ(std::string(buffer), c.text);
    }
    char small[6];
    // Cutting the text to five characters and a terminator does not change the result.
    EXPECT_EQ(SystemErrorText(ECONNRESET, small, sizeof small), 1);
    EXPECT_STREQ(small, "Conne");
}

TEST(ShlibThisModule, IsOnePerDeliverableAndStartsInEnglish)
{
    EXPECT_EQ(&ThisModule(), &ThisModule());
    // Holds only while no earlier test in the process changes the language of this shared object;
    // the tests above use the fixture's own module.
    EXPECT_EQ(ThisModule().Language(), DEFAULT_LANGUAGE);
    char buffer[64];
    EXPECT_EQ(ThisModule().TextById(1, buffer, sizeof buffer, 9, 1, 1), 0);
    EXPECT_STREQ(buffer, "Unknown resource identifier 1");
}
