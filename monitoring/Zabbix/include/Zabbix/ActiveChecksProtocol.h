#pragma once
// The texts of the active-checks exchange: the "active checks" request, the parsing of the server's
// reply into a list of (key, delay), and the "agent data" report. Pure functions: what the parse finds
// wrong is answered as diagnostics (catalog level, code and parameter) for the caller to log.

#include "foundation/Syslog/SyslogData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zabbix
{
// One entry of the server's list.
struct ActiveCheck
{
    std::string key;
    int32_t delay = 0; // seconds
    bool operator==(const ActiveCheck&) const = default;
};

// One finding of the parse: a catalog message and its one parameter (empty when it has none).
struct ReplyDiagnostic
{
    SyslogLevel level = SyslogLevel::Error;
    uint32_t code = 0;
    std::string parameter;
    bool hasParameter = false;
};

struct ActiveChecksReply
{
    std::vector<ActiveCheck> checks; // empty after any structural error
    std::vector<ReplyDiagnostic> diagnostics;
};

// The request, four lines without blanks:
// {\n"request":"active checks",\n"host":"<host>"\n}  (the host JSON-escaped).
std::string BuildActiveChecksRequest(const std::string& hostName);

// Parses the reply text. A reply that is not JSON, has no "response" of "success", no "data" array, or
// an element that is not an object with a text "key" and a "delay", gives an empty list; an element
// whose delay is 0 or not a number is skipped. Never throws on the reply's content.
ActiveChecksReply ParseActiveChecksResponse(const std::string& text);

// A value for the report: backspace, vertical tab, form feed and carriage return are dropped, a tab
// becomes four blanks, a line feed "\n", '"' an apostrophe, '\' a slash, and other control bytes
// \u00XX; every other byte is kept.
std::string EscapeReportValue(const std::string& value);
// Text for a JSON string: '"' and '\' escaped, control bytes as \u00XX, other bytes kept.
std::string EscapeJsonText(const std::string& text);

// The "agent data" report of the keys and values (as many items as both have), one clock (seconds
// since 1970, UTC) for every item and the whole report; lines end with a line feed.
std::string BuildAgentDataReport(const std::vector<std::string>& keys, const std::vector<std::string>& values,
                                 const std::string& hostName, int64_t clock);
} // namespace Zabbix
