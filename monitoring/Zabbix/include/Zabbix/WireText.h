#pragma once
// The code page of the texts the agent exchanges with a Zabbix server. The wire is UTF-8. Keys come from
// the server in UTF-8; the host name and the paths that the system gives (gw.binary, gw.config, gw.log,
// gw.dir) are UTF-8 already; every other metric value is a text of the program, in Windows-1251.

#include <string>

namespace Zabbix
{
// The key as the metric registry files it: the server's UTF-8 in Windows-1251, so that a bracketed
// portal name matches; a key that is not valid UTF-8 is passed on as it came.
std::string KeyFromWire(const std::string& key);

// The value of `key` (the internal form KeyFromWire gave) in UTF-8 for the wire: converted from
// Windows-1251 unless the metric holds a system path, which is sent as it is.
std::string ValueToWire(const std::string& key, const std::string& value);
} // namespace Zabbix
