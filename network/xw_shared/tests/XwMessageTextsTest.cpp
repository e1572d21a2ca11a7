/*
 * Checks the transport's message table as read through a Module built from the link resources. One
 * pass walks the whole id range in languages 9 (English) and 25 (Russian); a second compares
 * chosen texts exactly, including the fallback for a language without a table.
 */
#include "xw_shared/MessageTexts.h"

#include "shlib/Cp1251Literal.h"
#include "shlib/Module.h"

#include "testsupport/ModuleText.h"

#include <gtest/gtest.h>

#include <string>

using namespace xw_shared;
using shlib::Cp1251;

using testsupport::ModuleText;

TEST(XwMessageTexts, TransportTableInBothLanguages)
{
    const shlib::Module link{XwLinkResources(), XW_LINK_PROFILE};
    // Every id between the two ends must have a text in both languages, so a gap in the numbering
    // would fail here.
    for (uint32_t id = MSG_PROXY_HTTP; id <= MSG_ERROR; ++id)
    {
        int english = 0;
        int russian = 0;
        const std::string en = ModuleText(link, id, 9, &english);
        const std::string ru = ModuleText(link, id, 25, &russian);
        EXPECT_EQ(english, 1) << std::hex << id;
        EXPECT_EQ(russian, 1) << std::hex << id;
        EXPECT_NE(en, ru) << std::hex << id;
        EXPECT_EQ(en.find_first_of("\r\n"), std::string::npos) << std::hex << id;
    }
    struct Case
    {
        uint32_t id;
        uint16_t language;
        std::string text;
    };
    // Trailing blanks, the open quote and the %s belong to the stored texts and must match to the
    // byte.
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
        EXPECT_EQ(ModuleText(link, c.id, c.language), c.text) << std::hex << c.id;
}
