// The texts of active checks: the request, the parsing of the server's reply (types, structure errors
// and what is skipped), the report and its escaping, and the schedule that decides which items are due.
#include "Zabbix/ActiveChecksProtocol.h"
#include "Zabbix/ActiveChecker.h"

#include "foundation/Syslog/MessageCodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Zabbix::ActiveCheck;
using Zabbix::ParseActiveChecksResponse;

// Flattens the diagnostics into one string of "level/code:parameter;" entries, so that a single
// comparison checks their number, order and content. A diagnostic without a parameter reads
// "1/74:;", and a reply without diagnostics gives an empty string.
std::string Diagnostics(const Zabbix::ActiveChecksReply& reply)
{
    std::string out;
    for (const Zabbix::ReplyDiagnostic& d : reply.diagnostics)
        out += std::to_string(static_cast<uint32_t>(d.level)) + "/" + std::to_string(d.code) + ":" +
               d.parameter + ";";
    return out;
}

TEST(ActiveChecksRequest, FourLinesWithTheHostName)
{
    // The whole text is compared, so a change of member order or line breaks fails here too.
    EXPECT_EQ(Zabbix::BuildActiveChecksRequest("kestrin"),
              "{\n\"request\":\"active checks\",\n\"host\":\"kestrin\"\n}");
    // A quote or backslash in the host name would break the JSON text.
    EXPECT_EQ(Zabbix::BuildActiveChecksRequest("a\"b\\c"),
              "{\n\"request\":\"active checks\",\n\"host\":\"a\\\"b\\\\c\"\n}");
}

// A reply that is sound as a whole yields its usable checks, and an element with an unusable delay
// is skipped without losing its neighbours.
TEST(ActiveChecksReply, ListsAndSkippedElements)
{
    struct Case
    {
        const char* reply;
        std::vector<ActiveCheck> checks;
        std::string diagnostics;
    };
    // One entry is expected for each element skipped because of its delay's type or range, hence
    // the doubled text in the rows that skip two.
    const std::string unknownType = "3/30:delay;";
    // A delay of 0 drops the check without a diagnostic, and so does the text "x", which holds no
    // number. The text " -7x" gives its leading number, -7. A fraction is cut, 30.9 to 30, and
    // 1e300 ends as INT32_MIN. 4294967295 still fits 32 unsigned bits and comes out as -1, while
    // 5000000000 does not fit and is skipped. A null key becomes an empty text and true becomes
    // "true".
    const Case cases[] = {
        {R"({"response":"success","data":[{"key":"gw.status","delay":30},{"key":"gw.ver","delay":0}]})",
         {{"gw.status", 30}},
         ""},
        {R"({"response":"success","data":[{"key":"a","delay":"60"},{"key":"b","delay":" -7x"},{"key":"c","delay":"x"}]})",
         {{"a", 60}, {"b", -7}},
         ""},
        {R"({"response":"success","data":[{"key":"a","delay":30.9},{"key":"b","delay":1e300}]})",
         {{"a", 30}, {"b", INT32_MIN}},
         ""},
        {R"({"response":"success","data":[{"key":"a","delay":true},{"key":"b","delay":null},{"key":"c","delay":5}]})",
         {{"c", 5}},
         unknownType + unknownType},
        // Integers beyond 32 bits: skipped, never a raised conversion.
        {R"({"response":"success","data":[{"key":"a","delay":5000000000},{"key":"b","delay":-5000000000},{"key":"c","delay":4294967295}]})",
         {{"c", -1}},
         unknownType + unknownType},
        {R"({"response":"success","data":[{"key":null,"delay":1},{"key":true,"delay":2}]})",
         {{"", 1}, {"true", 2}},
         ""},
        {R"({"response":"success","data":null})", {}, ""},
        {R"({"response":"success","data":[],"info":"x"})", {}, ""},
        {R"({"response":"success","data":[{"key":"k","delay":3,"lastlogsize":0,"mtime":0}]})",
         {{"k", 3}},
         ""},
    };
    for (const Case& c : cases)
    {
        const Zabbix::ActiveChecksReply reply = ParseActiveChecksResponse(c.reply);
        EXPECT_EQ(reply.checks, c.checks) << c.reply;
        EXPECT_EQ(Diagnostics(reply), c.diagnostics) << c.reply;
    }
}

// One structure error empties the list, even when valid checks came before it. Code 74 stands for
// text that cannot be parsed, 75 for a missing or mistyped element, and 76 for a response other
// than "success", with that response as its parameter.
TEST(ActiveChecksReply, StructureErrorsDiscardTheWholeReply)
{
    struct Case
    {
        // Owns its text, unlike the table above, because one row is built at run time from 1100
        // brackets.
        std::string reply;
        std::string diagnostic;
    };
    const std::string e75 = "1/75:";
    // Elements are numbered from 0, so the second one is reported as "active check 1". A null
    // element is reported as lacking its key, whereas the number 3 is reported as not being an
    // object.
    const Case cases[] = {
        {"not json", "1/74:;"},
        {std::string(1100, '['), "1/74:;"}, // deeper than the reader's nesting limit
        {"[1,2]", e75 + "'response' element missing;"},
        {"42", e75 + "'response' element missing;"},
        {R"({"data":[]})", e75 + "'response' element missing;"},
        {R"({"response":"failed","info":"host [kestrin] not found"})", "1/76:failed;"},
        {R"({"response":7,"data":[]})", e75 + "'response' element is not a text;"},
        {R"({"response":{"a":1},"data":[]})", e75 + "'response' element is not a text;"},
        {R"({"response":"success"})", e75 + "'data' element missing;"},
        {R"({"response":"success","data":{"key":"a"}})", e75 + "'data' element is not an array;"},
        {R"({"response":"success","data":[{"key":"a","delay":1},{"delay":2}]})",
         e75 + "active check 1 has no 'key' element;"},
        {R"({"response":"success","data":[{"key":"a"}]})", e75 + "active check 0 has no 'delay' element;"},
        {R"({"response":"success","data":[3]})", e75 + "active check 0 is not an object;"},
        {R"({"response":"success","data":[null]})", e75 + "active check 0 has no 'key' element;"},
        {R"({"response":"success","data":[{"key":12,"delay":1}]})",
         e75 + "active check 0 has a 'key' element that is not a text;"},
    };
    for (const Case& c : cases)
    {
        const Zabbix::ActiveChecksReply reply = ParseActiveChecksResponse(c.reply);
        EXPECT_TRUE(reply.checks.empty()) << c.reply;
        EXPECT_EQ(Diagnostics(reply), c.diagnostic) << c.reply;
    }
}

TEST(AgentDataReport, ExactTextWithOneClockAndEscapedValues)
{
    // The second value packs one character of each kind that the report treats specially.
    const std::string report = Zabbix::BuildAgentDataReport(
        {"gw.status", "gw.messages"}, {"0", "a\"b\\c\td\ne\r\x08\x0b\x0c\x01\xE9"}, "kestrin", 1700000000);
    EXPECT_EQ(
        report,
        "{\n\"request\":\"agent data\",\n\"data\":[\n"
        "{\n\"host\":\"kestrin\",\n\"key\":\"gw.status\",\n\"value\":\"0\",\n\"clock\":\"1700000000\"\n},\n"
        "{\n\"host\":\"kestrin\",\n\"key\":\"gw.messages\",\n"
        "\"value\":\"a'b/c    d\\ne\\u0001\xE9\",\n\"clock\":\"1700000000\"\n}\n"
        "],\n\"clock\":\"1700000000\"}\n");
    // With two keys but one value, "b" is left out and no comma trails the only entry.
    EXPECT_EQ(
        Zabbix::BuildAgentDataReport({"a", "b"}, {"1"}, "h", 5),
        "{\n\"request\":\"agent data\",\n\"data\":[\n{\n\"host\":\"h\",\n\"key\":\"a\",\n\"value\":\"1\",\n"
        "\"clock\":\"5\"\n}\n],\n\"clock\":\"5\"}\n");
    // Host and key keep their quote and backslash behind an escaping backslash, since a replaced
    // character would name another item.
    EXPECT_NE(Zabbix::BuildAgentDataReport({"k\"1"}, {"v"}, "h\\", 5)
                  .find("\"host\":\"h\\\\\",\n\"key\":\"k\\\"1\""),
              std::string::npos);
}

TEST(ActiveSchedule, RefreshKeepsKnownEntriesAndDueEntriesAreTakenOnce)
{
    using Checker = Zabbix::CZabbixActiveChecker;
    // Delays are in seconds and times in milliseconds: counted from 1000, "a" is first due at 3000
    // and "b" at 6000.
    std::vector<Checker::ScheduledCheck> schedule = Checker::Reschedule({}, {{"a", 2}, {"b", 5}}, 1000);
    EXPECT_TRUE(Checker::TakeDue(schedule, 2999).empty());
    EXPECT_EQ(Checker::TakeDue(schedule, 3000), std::vector<std::string>{"a"});
    EXPECT_TRUE(Checker::TakeDue(schedule, 3001).empty());
    // "a" was taken at 3000, so it has been due again since 5000, and "b" reaches its first turn
    // exactly now.
    EXPECT_EQ(Checker::TakeDue(schedule, 6000), (std::vector<std::string>{"a", "b"}));

    // A refreshed list: "a" keeps its delay and last report though the server changed it, "b" goes,
    // "c" is new from now on.
    schedule = Checker::Reschedule(schedule, {{"c", 1}, {"a", 100}}, 6500);
    // The schedule follows the order of the new list, so "c" comes before the retained "a".
    ASSERT_EQ(schedule.size(), 2u);
    EXPECT_EQ(schedule[0].key, "c");
    EXPECT_EQ(schedule[1].delay, 2);
    // "c" has been due since 7500. Had the refresh restarted "a" at 6500, its 2 seconds would end
    // only at 8500 and it would be missing here.
    EXPECT_EQ(Checker::TakeDue(schedule, 8000), (std::vector<std::string>{"c", "a"}));

    // A negative delay reads as an unsigned number of milliseconds: -1 is about 49.7 days.
    schedule = Checker::Reschedule({}, {{"n", -1}}, 0);
    // -1 times 1000 wraps to 2^32 - 1000 = 4294966296, so one millisecond earlier nothing is due.
    EXPECT_TRUE(Checker::TakeDue(schedule, 4294966295ull).empty());
    EXPECT_EQ(Checker::TakeDue(schedule, 4294966296ull), std::vector<std::string>{"n"});
}
} // namespace
