/*
 * Writes the agent's JSON requests as plain text and reads the server's list of active checks back
 * through jsoncpp. Parsing tests a member's type before converting it, since jsoncpp raises on a
 * wrong one, and reports problems as diagnostics beside the checks. A break in the structure
 * empties the list of checks, while a delay that cannot be used costs only its own element. The
 * functions share no state, so their calls need no order.
 */
#include "Zabbix/ActiveChecksProtocol.h"

#include "foundation/Syslog/MessageCodes.h"

#include <json/json.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace Zabbix
{
namespace
{
constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned char byte)
{
    out += "\\u00";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

ReplyDiagnostic Structure(const std::string& what)
{
    return {SyslogLevel::Error, Syslog::Error::UnexpectedJsonText, what, true};
}

// A member that jsoncpp can give as text without raising: a string, null or a boolean.
bool IsTextLike(const Json::Value& value)
{
    return value.isString() || value.isNull() || value.isBool();
}

// The integer at the start of a text: leading blanks, an optional sign, digits; 0 without digits or
// when it does not fit 32 bits.
int32_t LeadingInteger(const std::string& text)
{
    std::size_t at = text.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string::npos)
        return 0;
    bool negative = false;
    // The sign is taken here because from_chars accepts no plus sign.
    if (text[at] == '+' || text[at] == '-')
        negative = text[at++] == '-';
    int64_t value = 0;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    // Reading stops at the first character that is no digit, so "60s" gives 60. A text without
    // digits, or a number beyond 64 bits, comes back as an error.
    const auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || value > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(negative ? -value : value);
}

// The delay of an element by its JSON type; false (with a diagnostic) when it has no usable number.
bool ReadDelay(const Json::Value& delay, int32_t& out, std::vector<ReplyDiagnostic>& diagnostics)
{
    switch (delay.type())
    {
    case Json::intValue:
    {
        // The library types a non-negative number as signed when it fits 64 bits; one beyond the signed
        // 32-bit range but within the unsigned one is read as the unsigned delay would be.
        const int64_t value = delay.asInt64();
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<uint32_t>::max())
            break;
        // The step through uint32_t keeps the low 32 bits: 3000000000 becomes -1294967296.
        out = value > std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(static_cast<uint32_t>(value))
                                                          : static_cast<int32_t>(value);
        return true;
    }
    case Json::uintValue:
        if (delay.asUInt64() > std::numeric_limits<uint32_t>::max())
            break;
        out = static_cast<int32_t>(static_cast<uint32_t>(delay.asUInt64()));
        return true;
    case Json::realValue:
    {
        // The small addend lifts a number that rounding left just below a whole one: 59.999999999
        // gives 60, while 59.9 gives 59.
        const double value = std::floor(delay.asDouble() + 1e-8);
        // Casting a double that does not fit would be undefined, so such a value gives the lowest
        // 32-bit integer. That is not 0, so the caller keeps the check.
        out = value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()
                  ? static_cast<int32_t>(value)
                  : std::numeric_limits<int32_t>::min();
        return true;
    }
    case Json::stringValue:
        out = LeadingInteger(delay.asString());
        return true;
    default:
        break;
    }
    // Null, booleans, arrays, objects and integers beyond the accepted range end here.
    diagnostics.push_back({SyslogLevel::Warning, Syslog::Warning::UnknownJsonParamType, "delay", true});
    out = 0;
    return false;
}
} // namespace

std::string EscapeJsonText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (byte < 0x20)
            AppendUnicodeEscape(out, byte);
        else
            out += c;
    }
    return out;
}

// Unlike EscapeJsonText this changes the value for good: C:\Temp is sent as C:/Temp, double quotes
// become apostrophes and a tab becomes four spaces. Carriage returns are dropped, so a CR LF pair
// leaves just one \n escape.
std::string EscapeReportValue(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value)
    {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte)
        {
        case 8:
        case 11:
        case 12:
        case 13:
            break;
        case 9:
            out += "    ";
            break;
        case 10:
            out += "\\n";
            break;
        case 34:
            out += '\'';
            break;
        case 92:
            out += '/';
            break;
        default:
            if (byte < 0x20)
                AppendUnicodeEscape(out, byte);
            else
                out += c;
        }
    }
    return out;
}

std::string BuildActiveChecksRequest(const std::string& hostName)
{
    return "{\n\"request\":\"active checks\",\n\"host\":\"" + EscapeJsonText(hostName) + "\"\n}";
}

ActiveChecksReply ParseActiveChecksResponse(const std::string& text)
{
    ActiveChecksReply reply;
    Json::Value root;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    bool parsed = false;
    try
    {
        parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    }
    catch (const Json::Exception& error)
    {
        // The reader raises on nesting deeper than its limit: a text it cannot parse either.
        errors = error.what();
    }
    if (!parsed)
    {
        reply.diagnostics.push_back({SyslogLevel::Error, Syslog::Error::UnableParseJsonText, {}, false});
        return reply;
    }
    // Ends the parse with one more diagnostic. Checks already read are dropped, so a fault in the
    // third element leaves none of the first two, but earlier delay warnings stay.
    auto fail = [&reply](ReplyDiagnostic diagnostic)
    {
        reply.checks.clear();
        reply.diagnostics.push_back(std::move(diagnostic));
        return reply;
    };
    // isMember raises on anything but an object or null, so the types are checked first.
    if (!root.isObject() || !root.isMember("response"))
        return fail(Structure("'response' element missing"));
    const Json::Value& response = root["response"];
    if (!IsTextLike(response))
        return fail(Structure("'response' element is not a text"));
    // Null converts to an empty text and true to "true", so both count as an error returned by the
    // server.
    if (response.asString() != "success")
        return fail({SyslogLevel::Error, Syslog::Error::ZbxServerReturnedError, response.asString(), true});
    if (!root.isMember("data"))
        return fail(Structure("'data' element missing"));
    const Json::Value& data = root["data"];
    // A null has size 0, so the loop below does not run and the reply is an empty list without an
    // error.
    if (!data.isArray() && !data.isNull())
        return fail(Structure("'data' element is not an array"));
    for (Json::ArrayIndex i = 0; i < data.size(); ++i)
    {
        const Json::Value& element = data[i];
        const std::string name = "active check " + std::to_string(i);
        // A null element passes this test and is reported by the next one as having no key.
        if (!element.isObject() && !element.isNull())
            return fail(Structure(name + " is not an object"));
        if (!element.isObject() || !element.isMember("key"))
            return fail(Structure(name + " has no 'key' element"));
        if (!element.isMember("delay"))
            return fail(Structure(name + " has no 'delay' element"));
        const Json::Value& key = element["key"];
        if (!IsTextLike(key))
            return fail(Structure(name + " has a 'key' element that is not a text"));
        int32_t delay = 0;
        // A delay of 0 skips the element without a diagnostic of its own; a negative one is kept.
        if (!ReadDelay(element["delay"], delay, reply.diagnostics) || delay == 0)
            continue;
        reply.checks.push_back({key.asString(), delay});
    }
    return reply;
}

std::string BuildAgentDataReport(const std::vector<std::string>& keys, const std::vector<std::string>& values,
                                 const std::string& hostName, int64_t clock)
{
    const std::string clockText = "\"" + std::to_string(clock) + "\"";
    const std::string host = EscapeJsonText(hostName);
    // Keys and values pair up by index, so the shorter list decides: 3 keys with 2 values give 2
    // entries.
    const std::size_t count = std::min(keys.size(), values.size());
    std::string out = "{\n\"request\":\"agent data\",\n\"data\":[\n";
    for (std::size_t i = 0; i < count; ++i)
    {
        out += "{\n\"host\":\"" + host + "\",\n";
        out += "\"key\":\"" + EscapeJsonText(keys[i]) + "\",\n";
        out += "\"value\":\"" + EscapeReportValue(values[i]) + "\",\n";
        out += "\"clock\":" + clockText + "\n";
        // JSON allows no comma after the last entry.
        out += i + 1 < count ? "},\n" : "}\n";
    }
    out += "],\n\"clock\":" + clockText + "}\n";
    return out;
}
} // namespace Zabbix
