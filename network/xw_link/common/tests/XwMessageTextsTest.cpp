/*
 * Checks the message tables of the link and protocol libraries through crypto_ui::Module, each
 * module being built from one library's resources and profile. The lookups go through the Text
 * helper, with language 9 for English and 25 for Russian, and Russian texts are compared as Cp1251
 * bytes. The tests also cover what a lookup gives for a missing language or id, and which
 * languages a module accepts.
 */
#include "xw_common/MessageTexts.h"

#include "crypto_ui/Cp1251Literal.h"
#include "crypto_ui/Module.h"

#include <gtest/gtest.h>

#include <string>

using namespace xw_common;
using crypto_ui::Cp1251;

namespace
{
// Returns the text whatever the lookup's result, so fallback texts can be compared too; a caller
// that needs the result passes found. The buffer starts uninitialised, so this relies on TextById
// to terminate it.
std::string Text(const crypto_ui::Module& module, uint32_t id, uint16_t language, int* found = nullptr)
{
    char buffer[1024];
    const int result = module.TextById(id, buffer, sizeof buffer, language, 1, 1);
    if (found != nullptr)
        *found = result;
    return buffer;
}
} // namespace

TEST(XwMessageTexts, TransportTableInBothLanguages)
{
    const crypto_ui::Module link{XwLinkResources(), crypto_ui::XW_LINK_PROFILE};
    // Walks the ids as one unbroken range, so a gap between the first and last id would fail the
    // result checks.
    for (uint32_t id = MSG_PROXY_HTTP; id <= MSG_ERROR; ++id)
    {
        int english = 0;
        int russian = 0;
        const std::string en = Text(link, id, 9, &english);
        const std::string ru = Text(link, id, 25, &russian);
        EXPECT_EQ(english, 1) << std::hex << id;
        EXPECT_EQ(russian, 1) << std::hex << id;
        // Equal texts would mean an untranslated entry or a Russian lookup that fell back to
        // English.
        EXPECT_NE(en, ru) << std::hex << id;
        EXPECT_EQ(en.find_first_of("\r\n"), std::string::npos) << std::hex << id;
    }
    struct Case
    {
        uint32_t id;
        uint16_t language;
        std::string text;
    };
    // Trailing blanks and the open quote belong to the texts, and %s comes back unexpanded. The
    // MSG_ERROR row gives its bytes directly, so it does not depend on the Cp1251 helper.
    const Case cases[] = {
        {MSG_WRONG_PROTOCOL_VERSION, 25, Cp1251<"Неверная версия протокола. ">},
        {MSG_WRONG_PROTOCOL_VERSION, 9, "Wrong protocol version."},
        {MSG_CONNECTION_NOT_ESTABLISHED, 9, "Connection not established "},
        {MSG_PROXY_ADDRESS_WRONG, 9, "Wrong proxy server IP address given: '"},
        {MSG_BAD_OUTBOUND_ADDRESS, 25, Cp1251<"Невозможно использовать IP-адрес %s в качестве исходящего">},
        {MSG_ERROR, 25, "\xCE\xF8\xE8\xE1\xEA\xE0!"},
        {MSG_ATTENTION, 7, "Attention"}, // a language without a table: English
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(link, c.id, c.language), c.text) << std::hex << c.id;
}

TEST(XwMessageTexts, ProtocolTableHasItsOwnTextsAndOnlySevenIds)
{
    const crypto_ui::Module proto{XwProtoResources(), crypto_ui::XW_PROTO_PROFILE};
    const crypto_ui::Module link{XwLinkResources(), crypto_ui::XW_LINK_PROFILE};
    struct Case
    {
        uint32_t id;
        uint16_t language;
        std::string text;
    };
    // The last id has a text in the link table but none here, and the lookup gives a placeholder
    // with the id as a signed number: -1073740817 is 0xC00003EF read as a signed 32-bit value.
    const Case cases[] = {
        {MSG_PROXY_HTTP, 9, "CONNECT through HTTP port of proxy server"},
        {MSG_PROXY_SOCKS5_AUTH, 9, "SOCKS5 protocol with identification by name and password"},
        {MSG_CONNECTION_NOT_ESTABLISHED, 9,
         "Connection not established. Possibly you try to connect with unregistered cipher keys. Error "
         "message: "
         "\"%s\""},
        {MSG_CONNECTION_NOT_ESTABLISHED, 25,
         Cp1251<"Соединение установить не удалось. Возможно, Вы используете ключи, которые не "
                "зарегистрированы на "
                "сервере. Сообщение об ошибке: \"%s\"">},
        {MSG_WRONG_PROTOCOL_VERSION, 9, "Unknown resource identifier -1073740817"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(proto, c.id, c.language), c.text) << std::hex << c.id;
    // Texts that xw_proto shares with xw_link are the same bytes.
    for (const uint32_t id : {MSG_PROXY_SOCKS5, MSG_ACCESS_SERVER_OPTION})
        for (const uint16_t language : {9, 25})
            EXPECT_EQ(Text(proto, id, language), Text(link, id, language)) << std::hex << id;
    // These ids are compared in Russian only; the table above fixes the English protocol texts of
    // the first two.
    for (const uint32_t id : {MSG_PROXY_HTTP, MSG_PROXY_SOCKS5_AUTH, MSG_PROXY_HTTP_AUTH})
        EXPECT_EQ(Text(proto, id, 25), Text(link, id, 25)) << std::hex << id;
}

TEST(XwMessageTexts, BothLibrariesAcceptEnglishAndRussianOnly)
{
    crypto_ui::Module proto{XwProtoResources(), crypto_ui::XW_PROTO_PROFILE};
    EXPECT_EQ(proto.CheckLanguage(9, 1, 1), 1);
    EXPECT_EQ(proto.CheckLanguage(25, 1, 1), 1);
    EXPECT_EQ(proto.CheckLanguage(0xFFFF, 0xFFFF, 0xFFFF), 0);
    const crypto_ui::Module link{XwLinkResources(), crypto_ui::XW_LINK_PROFILE};
    EXPECT_EQ(link.CheckLanguage(25, 1, 1), 1);
    // Language 7 is refused here although a text lookup with it gives English: acceptance and
    // lookup follow separate rules.
    EXPECT_EQ(link.CheckLanguage(7, 1, 1), 0);
}
