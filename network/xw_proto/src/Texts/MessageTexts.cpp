/*
 * Keeps the protocol layer's messages as constant tables, one per language, and hands them out
 * through a single resources object. The English and Russian tables carry the same ids, so a
 * lookup by id and language finds a counterpart in either. The Russian literals are converted to
 * code page 1251 bytes at compile time.
 */
#include "Texts/MessageTexts.h"

#include "shlib/Cp1251Literal.h"
#include "shlib/Language.h"

namespace xw_proto
{
namespace
{
using shlib::Cp1251;
using shlib::TextEntry;
using shlib::TextTable;

// Each text ends in CR LF, as in a compiled message table; the lookup drops the line end.
constexpr TextEntry ProtoEnglish[] = {
    {MSG_PROXY_HTTP, "CONNECT through HTTP port of proxy server\r\n"},
    {MSG_PROXY_SOCKS5, "SOCKS5 protocol without user identification\r\n"},
    {MSG_PROXY_SOCKS5_AUTH, "SOCKS5 protocol with identification by name and password\r\n"},
    {MSG_PROXY_HTTP_AUTH, "CONNECT through HTTP port with identification by name and password\r\n"},
    {MSG_CONNECTION_NOT_ESTABLISHED,
     "Connection not established. Possibly you try to connect with unregistered "
     "cipher keys. Error message: \"%s\"\r\n"},
    {MSG_SERVER_NOT_FOUND,
     "Server with mentioned IP-address and port not found. Possibly you try to connect in "
     "non-work unit or use wrong IP-address or port in file %s.\r\n"},
    {MSG_ACCESS_SERVER_OPTION,
     "Connection not established because the user description contain option <Access server>.\r\n"},
};

// Keep ids and %s places in step with the English table. Negotiate puts the provider's text where
// the first %s stands in MSG_CONNECTION_NOT_ESTABLISHED; a translation without it would lose that
// text.
constexpr TextEntry ProtoRussian[] = {
    {MSG_PROXY_HTTP, Cp1251<"CONNECT через HTTP порт прокси-сервера\r\n">},
    {MSG_PROXY_SOCKS5, Cp1251<"SOCKS5 без идентификации пользователя\r\n">},
    {MSG_PROXY_SOCKS5_AUTH, Cp1251<"SOCKS5 с идентификацией по имени и паролю\r\n">},
    {MSG_PROXY_HTTP_AUTH, Cp1251<"CONNECT через HTTP порт с идентификацией по имени и паролю\r\n">},
    {MSG_CONNECTION_NOT_ESTABLISHED,
     Cp1251<
         "Соединение установить не удалось. Возможно, Вы используете ключи, которые не зарегистрированы на "
         "сервере. Сообщение об ошибке: \"%s\"\r\n">},
    {MSG_SERVER_NOT_FOUND,
     Cp1251<
         "Сервер по указанным IP-адресу и порту не обнаружен. Возможно, Вы пытаетесь установить соединение в "
         "нерабочее время, или же указываете неверные IP-адрес и порт в файле настроек %s.\r\n">},
    {MSG_ACCESS_SERVER_OPTION,
     Cp1251<"Соединение установить не удалось, так как описание пользователя содержит "
            "настройку <Сервер доступа>. \r\n">},
};

// Ties each table to its language id; a further language needs a row here.
constexpr TextTable ProtoTables[] = {{shlib::LANGID_ENGLISH, ProtoEnglish},
                                     {shlib::LANGID_RUSSIAN, ProtoRussian}};
// A separate list, not derived from the tables, so it has to be extended by hand along with them.
constexpr uint16_t Languages[] = {shlib::LANGID_ENGLISH, shlib::LANGID_RUSSIAN};
} // namespace

const shlib::ModuleResources& XwProtoResources()
{
    // Built at the first call, which C++ makes thread-safe, and shared by later calls, so callers
    // may keep the reference while the library's static objects live.
    static const shlib::ModuleResources resources{"xw_proto", ProtoTables, {}, {}, Languages};
    return resources;
}
} // namespace xw_proto
