// The protocol layer's own texts: the names of the error categories beside the transport's, the rules by
// which it composes a last error, and its message table beside the transport's.

#include "Texts/ErrorTexts.h"
#include "Texts/MessageTexts.h"

#include "shlib/Cp1251Literal.h"
#include "shlib/Module.h"
#include "xw_shared/ErrorModel.h"
#include "xw_shared/MessageTexts.h"

#include "testsupport/ModuleText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

using namespace xw_proto;
using shlib::Cp1251;

using testsupport::ModuleText;

// Runs each category through both layers' name functions. The statuses 0 to 4 have texts only in
// the transport's table, so the protocol layer answers "Unknown error" for them, and -5 is the one
// category that both layers name, but differently.
TEST(XwErrorCategories, NamesDifferByLayer)
{
    struct Case
    {
        xw_error_category category;
        const char* link;
        const char* proto;
    };
    // For -1 both layers give an empty name, not "Unknown error". For -8 only the transport's name
    // is empty: its table holds an entry without text, while the protocol's lookup falls through
    // to the default.
    const Case cases[] = {
        {-1, "", ""},
        {-3, "Application error", "Application error"},
        {-4, "System error", "System error"},
        {-5, "Net error", "Transport level error"},
        {-6, "Unknown error", "Unknown error"},
        {-7, "Crypto error", "Crypto error"},
        {-8, "", "Unknown error"},
        {0, "Connection was closed", "Unknown error"},
        {1, "Connection shutdown", "Unknown error"},
        {2, "Timeout has expired. Connection with server was lost.", "Unknown error"},
        {3, "Receiving queue is empty", "Unknown error"},
        {4, "Connection was closed by peer", "Unknown error"},
        {5, "Unknown error", "Unknown error"},
        {-2, "Unknown error", "Unknown error"},
        {1061, "Unknown error", "Unknown error"}, // a server's error code
    };
    for (const auto& c : cases)
    {
        // EXPECT_STREQ compares the characters; comparing the returned pointers would say nothing
        // about the texts.
        EXPECT_STREQ(xw_shared::LinkCategoryName(c.category), c.link) << c.category;
        EXPECT_STREQ(ProtoCategoryName(c.category), c.proto) << c.category;
    }
}

// The protocol's rules differ from the transport's in what they repeat. A message that already
// begins with the category name still gets the name in front, so "Crypto error: x" under -7
// becomes "Crypto error: Crypto error: x", and an empty message keeps the separator after the
// name.
TEST(XwErrorCompose, ProtocolRules)
{
    struct Case
    {
        xw_error_category category;
        uint32_t code;
        const char* message;
        std::optional<std::string> text;
    };
    // Only the -4 rows carry a code, and there the system's text replaces the message: ENOMEM
    // gives "Cannot allocate memory" and "not shown" is lost. The -5 rows put a line feed after
    // the colon where the others have a space.
    const Case cases[] = {
        {-3, 0, "msg", "Application error: msg"},
        {-5, 0, "msg", "Transport level error:\nmsg"},
        {-5, 0, "", "Transport level error:\n"},
        {-7, 0, "Crypto error: x", "Crypto error: Crypto error: x"},
        {-6, 0, "", "Unknown error: "},
        {-4, ENOMEM, "not shown", "System error: Cannot allocate memory"},
        // A code the system has no text for composes nothing.
        {-4, 4000, "not shown", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComposeProtoErrorText(c.category, c.code, c.message, 9), c.text) << c.message;
}

// The transport's rules keep the thread's error for -5 as well; here ECONNRESET under -5 becomes 0
// and only -4 passes its code through.
TEST(XwErrorCompose, ProtocolKeepsSystemCodesOfSystemErrorsOnly)
{
    EXPECT_EQ(ProtoSystemCode(-5, ECONNRESET), 0u);
    EXPECT_EQ(ProtoSystemCode(-4, EIO), static_cast<uint32_t>(EIO));
    EXPECT_EQ(ProtoSystemCode(-3, EIO), 0u);
}

TEST(XwLastError, ProtocolRulesComposeTheStoredText)
{
    // One object serves all three steps, and the last one checks the text that the second left
    // behind, so the steps can't be reordered or split.
    xw_shared::LastError error;
    char buffer[64];
    // SetF reads errno on entry, so errno is set directly before each call, with nothing between
    // that could change it.
    errno = EIO;
    // A null buffer of size 0 is allowed: the text is still stored in the object. EIO is dropped
    // because -3 is not a system error.
    error.SetF(PROTO_ERRORS, -3, 9, nullptr, 0, "no buffer");
    EXPECT_EQ(error.Text(), "Application error: no buffer");
    EXPECT_EQ(error.SystemCode(), 0u);

    errno = ENOMEM;
    error.SetF(PROTO_ERRORS, -4, 9, buffer, sizeof buffer, "not shown");
    EXPECT_STREQ(buffer, "System error: Cannot allocate memory");
    EXPECT_EQ(error.SystemCode(), static_cast<uint32_t>(ENOMEM));

    // A code without a system text: the caller's buffer is emptied, the stored text stays.
    std::strcpy(buffer, "junk");
    errno = 4000;
    error.SetF(PROTO_ERRORS, -4, 9, buffer, sizeof buffer, "not shown");
    EXPECT_STREQ(buffer, "");
    // After the failed composition code and text no longer belong together: the code is already
    // 4000 while the text is still that of ENOMEM.
    EXPECT_EQ(error.Text(), "System error: Cannot allocate memory");
    EXPECT_EQ(error.SystemCode(), 4000u);
}

// Compares the protocol's table with literal texts first and then with the transport's table,
// reading both through ModuleText by id and language.
TEST(XwMessageTexts, ProtocolTableHasItsOwnTextsAndOnlySevenIds)
{
    const shlib::Module proto{XwProtoResources(), XW_PROTO_PROFILE};
    const shlib::Module link{xw_shared::XwLinkResources(), xw_shared::XW_LINK_PROFILE};
    struct Case
    {
        uint32_t id;
        uint16_t language;
        std::string text;
    };
    // The Russian text is expected as Windows-1251 bytes, hence the Cp1251 literal. The last row
    // asks for an id the protocol's table lacks: the answer is a substitute text with the id as a
    // signed decimal, not an empty string.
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
        {xw_shared::MSG_WRONG_PROTOCOL_VERSION, 9, "Unknown resource identifier -1073740817"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModuleText(proto, c.id, c.language), c.text) << std::hex << c.id;
    // Texts that xw_proto shares with xw_link are the same bytes.
    for (const uint32_t id : {MSG_PROXY_SOCKS5, MSG_ACCESS_SERVER_OPTION})
        for (const uint16_t language : {9, 25})
            EXPECT_EQ(ModuleText(proto, id, language), ModuleText(link, id, language)) << std::hex << id;
    // These three are compared with the transport's table in Russian (25) only; the English texts
    // of the first two are checked as literals above.
    for (const uint32_t id : {MSG_PROXY_HTTP, MSG_PROXY_SOCKS5_AUTH, MSG_PROXY_HTTP_AUTH})
        EXPECT_EQ(ModuleText(proto, id, 25), ModuleText(link, id, 25)) << std::hex << id;
}

// Languages 9 and 25 are accepted with 1 and others tried here are refused with 0: 0xFFFF by the
// protocol's module, 7 by the transport's.
TEST(XwMessageTexts, BothLibrariesAcceptEnglishAndRussianOnly)
{
    shlib::Module proto{XwProtoResources(), XW_PROTO_PROFILE};
    EXPECT_EQ(proto.CheckLanguage(9, 1, 1), 1);
    EXPECT_EQ(proto.CheckLanguage(25, 1, 1), 1);
    EXPECT_EQ(proto.CheckLanguage(0xFFFF, 0xFFFF, 0xFFFF), 0);
    const shlib::Module link{xw_shared::XwLinkResources(), xw_shared::XW_LINK_PROFILE};
    EXPECT_EQ(link.CheckLanguage(25, 1, 1), 1);
    EXPECT_EQ(link.CheckLanguage(7, 1, 1), 0);
}
