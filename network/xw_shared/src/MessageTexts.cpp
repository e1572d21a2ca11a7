/*
 * Holds the transport's message texts as constant tables, one per language, and hands them out
 * bundled as a shlib::ModuleResources. A text is found by language and message id, so the tables
 * share the ids declared in the header. XwLinkResources is the only way out of this file for the
 * tables; it builds the bundle once and returns the same object on each call.
 */
#include "xw_shared/MessageTexts.h"

#include "shlib/Cp1251Literal.h"
#include "shlib/Language.h"

namespace xw_shared
{
namespace
{
using shlib::Cp1251;
using shlib::TextEntry;
using shlib::TextTable;

// Each text ends in CR LF, as in a compiled message table; the lookup drops the line end.
constexpr TextEntry LinkEnglish[] = {
    {MSG_PROXY_HTTP, "CONNECT through HTTP port\r\n"},
    {MSG_PROXY_SOCKS5, "SOCKS5 protocol without user identification\r\n"},
    {MSG_PROXY_SOCKS5_AUTH, "SOCKS5 with username and password\r\n"},
    {MSG_PROXY_HTTP_AUTH, "CONNECT through HTTP port with username and password\r\n"},
    {MSG_CONNECTION_NOT_ESTABLISHED, "Connection not established \r\n"},
    {MSG_SERVER_NOT_FOUND,
     "Server with mentioned network address and port not found. Possibly you try to connect "
     "in non-work unit or use wrong network address or port.\r\n"},
    {MSG_ACCESS_SERVER_OPTION,
     "Connection not established because the user description contain option <Access server>.\r\n"},
    {MSG_WRONG_PROTOCOL_VERSION, "Wrong protocol version.\r\n"},
    {MSG_INSUFFICIENT_MEMORY,
     "Insufficient memory for complete operation. You need to free some memory or enlarge "
     "pagefile size. Connection will be terminated.\r\n"},
    {MSG_ATTENTION, "Attention\r\n"},
    {MSG_BAD_OUTBOUND_ADDRESS, "IP address %s can't be used as outbound.\r\n"},
    {MSG_PROXY_PORT_NOT_SET, "Proxy server port was not set.\r\n"},
    {MSG_PROXY_ADDRESS_NOT_SET, "Proxy server IP address was not set.\r\n"},
    {MSG_PROXY_ADDRESS_WRONG, "Wrong proxy server IP address given: '\r\n"},
    {MSG_ERROR, "Error!\r\n"},
};

// Lists the same ids as the English table, in the same order; an id added to one belongs in the
// other too. The outbound address text has one %s in both languages, so a caller can format either
// with the same argument. The texts pass through Cp1251 at compile time, as the table is
// constexpr.
constexpr TextEntry LinkRussian[] = {
    {MSG_PROXY_HTTP, Cp1251<"CONNECT через HTTP порт прокси-сервера\r\n">},
    {MSG_PROXY_SOCKS5, Cp1251<"SOCKS5 без идентификации пользователя\r\n">},
    {MSG_PROXY_SOCKS5_AUTH, Cp1251<"SOCKS5 с идентификацией по имени и паролю\r\n">},
    {MSG_PROXY_HTTP_AUTH, Cp1251<"CONNECT через HTTP порт с идентификацией по имени и паролю\r\n">},
    {MSG_CONNECTION_NOT_ESTABLISHED, Cp1251<"Соединение установить не удалось\r\n">},
    {MSG_SERVER_NOT_FOUND,
     Cp1251<"Сервер по указанным сетевому адресу и порту не обнаружен. Возможно, Вы пытаетесь установить "
            "соединение в нерабочее время, или же указываете неверные сетевой адрес и порт.\r\n">},
    {MSG_ACCESS_SERVER_OPTION,
     Cp1251<"Соединение установить не удалось, так как описание пользователя содержит "
            "настройку <Сервер доступа>. \r\n">},
    {MSG_WRONG_PROTOCOL_VERSION, Cp1251<"Неверная версия протокола. \r\n">},
    {MSG_INSUFFICIENT_MEMORY,
     Cp1251<
         "Недостаточно памяти для завершения операции. Необходимо освободить часть оперативной памяти, либо "
         "увеличить размер файла подкачки. Соединение будет разорвано.\r\n">},
    {MSG_ATTENTION, Cp1251<"Внимание\r\n">},
    {MSG_BAD_OUTBOUND_ADDRESS, Cp1251<"Невозможно использовать IP-адрес %s в качестве исходящего\r\n">},
    {MSG_PROXY_PORT_NOT_SET, Cp1251<"Не указан порт прокси-сервера.\r\n">},
    {MSG_PROXY_ADDRESS_NOT_SET, Cp1251<"Не указан IP-адрес прокси-сервера.\r\n">},
    {MSG_PROXY_ADDRESS_WRONG, Cp1251<"Неверно указан IP-адрес прокси-сервера: '\r\n">},
    {MSG_ERROR, Cp1251<"Ошибка!\r\n">},
};

// Ties each table to its language id. A further language needs an entry here and in Languages
// below.
constexpr TextTable LinkTables[] = {{shlib::LANGID_ENGLISH, LinkEnglish},
                                    {shlib::LANGID_RUSSIAN, LinkRussian}};
constexpr uint16_t Languages[] = {shlib::LANGID_ENGLISH, shlib::LANGID_RUSSIAN};
} // namespace

// The bundle is a function-local static: it is built on the first call, with concurrent first
// calls synchronised by the language, so callers may keep the reference while the program runs.
const shlib::ModuleResources& XwLinkResources()
{
    // The members are given by position, so the two empty braces must stay to keep Languages in
    // its place.
    static const shlib::ModuleResources resources{"xw_link", LinkTables, {}, {}, Languages};
    return resources;
}
} // namespace xw_shared
