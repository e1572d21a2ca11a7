// The lines of an ini file as each dialect reads them: one table of lines, the answer of every dialect.

#include "common/IniLine.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using common::IniLine::Dialect;
using common::IniLine::Kind;
using namespace std::literals;

struct Read
{
    Kind kind;
    std::string_view name = {};
    std::string_view value = {};
    bool hasValue = false;
};

template <const Dialect& dialect>
void Expect(std::string_view text, const char* dialectName, const Read& want)
{
    const common::IniLine::Line line = common::IniLine::Classify<dialect>(text);
    SCOPED_TRACE(std::string(dialectName) + " reads \"" + std::string(text) + "\"");
    EXPECT_EQ(line.kind, want.kind);
    EXPECT_EQ(line.name, want.name);
    EXPECT_EQ(line.value, want.value);
    EXPECT_EQ(line.hasValue, want.hasValue);
}

TEST(CommonIniLine, EachDialectReadsTheSameLinesByItsOwnRules)
{
    using common::IniLine::ClientLibrary;
    using common::IniLine::Gateway;
    using common::IniLine::GatewayUpdater;
    using common::IniLine::Profile;
    using common::IniLine::ServerRuntime;
    // Lines every dialect reads alike.
    const struct
    {
        std::string_view text;
        Read each;
    } alike[] = {
        {"", {Kind::Blank}},
        {" \t\r", {Kind::Blank}},
        {" [ Main ] tail", {Kind::Header, "Main"}},
        {"[]", {Kind::Header}},
        {" Key = some value ", {Kind::Entry, "Key", "some value", true}},
        {"k=", {Kind::Entry, "k", "", true}},
        {"k = \"quoted\" ", {Kind::Entry, "k", "\"quoted\"", true}},
        {"a=b=c", {Kind::Entry, "a", "b=c", true}},
        // Bytes of the code page and NUL stay in names and values as they are.
        {"\xC8\xEC\xFF=\x01\0x"sv, {Kind::Entry, "\xC8\xEC\xFF", "\x01\0x"sv, true}},
    };
    // Lines the dialects read apart.
    const struct
    {
        std::string_view text;
        Read gateway, updater, client, server, profile;
    } cases[] = {
        // Vertical tab and form feed are blanks of the gateway and the profile, a line feed of the profile.
        {"\v\f", {Kind::Blank}, {Kind::Blank}, {Kind::Other}, {Kind::Other}, {Kind::Blank}},
        {"\n", {Kind::Entry, "\n"}, {Kind::Other}, {Kind::Other}, {Kind::Other}, {Kind::Blank}},
        {"  ; note",
         {Kind::Comment},
         {Kind::Comment},
         {Kind::Comment},
         {Kind::Comment},
         {Kind::Comment, "; note"}},
        // A comment of the profile keeps what it would hold as an entry: asked for by name, it answers.
        {" ; k = v ",
         {Kind::Comment},
         {Kind::Comment},
         {Kind::Comment},
         {Kind::Comment},
         {Kind::Comment, "; k", "v", true}},
        {"# note",
         {Kind::Entry, "# note"},
         {Kind::Other},
         {Kind::Comment},
         {Kind::Comment},
         {Kind::Entry, "# note"}},
        // The gateway closes a header at its last ']', the others at the first.
        {"[a]b]",
         {Kind::Header, "a]b"},
         {Kind::Header, "a]b"},
         {Kind::Header, "a"},
         {Kind::Header, "a"},
         {Kind::Header, "a"}},
        {"[open=1",
         {Kind::Entry, "[open", "1", true},
         {Kind::Other},
         {Kind::OpenHeader},
         {Kind::OpenHeader},
         {Kind::Header, "open=1"}},
        // A header without ']' is named by the rest of its line in the profile.
        {" [ open ",
         {Kind::Entry, "[ open"},
         {Kind::Other},
         {Kind::OpenHeader},
         {Kind::OpenHeader},
         {Kind::Header, "open"}},
        // Only the client library ends a value at a comment mark.
        {"k = a ; b # c",
         {Kind::Entry, "k", "a ; b # c", true},
         {Kind::Entry, "k", "a ; b # c", true},
         {Kind::Entry, "k", "a", true},
         {Kind::Entry, "k", "a ; b # c", true},
         {Kind::Entry, "k", "a ; b # c", true}},
        {"k=#",
         {Kind::Entry, "k", "#", true},
         {Kind::Entry, "k", "#", true},
         {Kind::Entry, "k", "", true},
         {Kind::Entry, "k", "#", true},
         {Kind::Entry, "k", "#", true}},
        // Loose entries: a name alone, or a value without a name, are entries of the gateway's reader and
        // the profile.
        {" bare ", {Kind::Entry, "bare"}, {Kind::Other}, {Kind::Other}, {Kind::Other}, {Kind::Entry, "bare"}},
        {" = v",
         {Kind::Entry, "", "v", true},
         {Kind::Other},
         {Kind::Other},
         {Kind::Other},
         {Kind::Entry, "", "v", true}},
        {"\t=",
         {Kind::Entry, "", "", true},
         {Kind::Other},
         {Kind::Other},
         {Kind::Other},
         {Kind::Entry, "", "", true}},
        // A byte-order mark is the caller's: a line that keeps it starts with no '['.
        {"\xEF\xBB\xBF[s]",
         {Kind::Entry, "\xEF\xBB\xBF[s]"},
         {Kind::Other},
         {Kind::Other},
         {Kind::Other},
         {Kind::Entry, "\xEF\xBB\xBF[s]"}},
    };
    const auto expectEach = [](std::string_view text, const Read& gateway, const Read& updater,
                               const Read& client, const Read& server, const Read& profile)
    {
        Expect<Gateway>(text, "the gateway", gateway);
        Expect<GatewayUpdater>(text, "the gateway's updater", updater);
        Expect<ClientLibrary>(text, "the client library", client);
        Expect<ServerRuntime>(text, "the server runtime", server);
        Expect<Profile>(text, "the profile", profile);
    };
    for (const auto& c : alike)
        expectEach(c.text, c.each, c.each, c.each, c.each, c.each);
    for (const auto& c : cases)
        expectEach(c.text, c.gateway, c.updater, c.client, c.server, c.profile);
}

TEST(CommonIniLine, TrimCutsOnlyTheDialectsBlanks)
{
    EXPECT_EQ(common::IniLine::Trim("\v\f x \t\r", common::IniLine::Gateway.blanks), "x");
    EXPECT_EQ(common::IniLine::Trim("\v x \t\r", common::IniLine::ServerRuntime.blanks), "\v x");
    EXPECT_EQ(common::IniLine::Trim(" \t ", common::IniLine::ClientLibrary.blanks), "");
}
} // namespace
