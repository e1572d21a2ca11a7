// Verb recognition and the argument list of a start.

#include "shell/CommandVerbs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using TS::Kernel::CommandVerb;

// One start: the arguments as typed, and the verb and argument list that ParseVerb and
// ParseArguments must each make of them.
struct Start
{
    std::vector<std::string> arguments; // after the program name
    CommandVerb verb;
    std::vector<std::string> list;
};

// The result points into both parameters, so the caller must keep them alive and unchanged while
// it uses the line.
Library::Srv::CommandLine LineOf(std::vector<std::string>& arguments, std::vector<const char*>& argv)
{
    // The program name takes slot 0, so a start without arguments still has a count of 1.
    argv = {"kestrin"};
    for (const std::string& a : arguments)
        argv.push_back(a.c_str());
    return {static_cast<int32_t>(argv.size()), argv.data()};
}

TEST(CommandVerbs, VerbAndArgumentListOfAStart)
{
    // One leading "-" or "/" is cut, and an argument left empty is dropped. Exact lower-case verb
    // texts are dropped at any position, other spellings stay: "debug -x / v WER" leaves "x" and
    // "WER", while "/INSTALL" is the verb and also stays as "INSTALL".
    const std::vector<Start> starts = {
        {{}, CommandVerb::None, {}},
        {{""}, CommandVerb::None, {}},
        {{"-"}, CommandVerb::None, {}},
        {{"/"}, CommandVerb::None, {}},
        {{"/INSTALL"}, CommandVerb::Install, {"INSTALL"}},
        {{"-Install"}, CommandVerb::Install, {"Install"}},
        {{"install"}, CommandVerb::Install, {}},
        {{"-install"}, CommandVerb::Install, {}},
        {{"install", "DOMAIN\\user", "install"}, CommandVerb::Install, {"DOMAIN\\user"}},
        {{"--install"}, CommandVerb::Unrecognised, {"-install"}},
        {{"rollout", "myservice"}, CommandVerb::Rollout, {"myservice"}},
        {{"debug", "-x", "/", "v", "WER"}, CommandVerb::Debug, {"x", "WER"}},
        {{"parse", "-debug"}, CommandVerb::Unrecognised, {"parse"}},
        {{"V"}, CommandVerb::Version, {"V"}},
        {{"remove"}, CommandVerb::Remove, {}},
        {{"help"}, CommandVerb::Help, {}},
        {{"update", "fromversion", "2.6.5"}, CommandVerb::Unrecognised, {"update", "fromversion", "2.6.5"}},
    };
    // A copy, because LineOf takes a non-const reference and the table is const.
    for (Start start : starts)
    {
        std::vector<const char*> argv;
        const Library::Srv::CommandLine line = LineOf(start.arguments, argv);
        // The first row has no element 0 to show.
        const std::string shown = start.arguments.empty() ? "(none)" : start.arguments[0];
        EXPECT_EQ(TS::Kernel::ParseVerb(line), start.verb) << shown;
        EXPECT_EQ(TS::Kernel::ParseArguments(line), start.list) << shown;
    }
}

TEST(CommandVerbs, VerbTextsBothWays)
{
    const std::vector<std::pair<std::string, CommandVerb>> table = {
        {"install", CommandVerb::Install}, {"remove", CommandVerb::Remove},
        {"debug", CommandVerb::Debug},     {"help", CommandVerb::Help},
        {"v", CommandVerb::Version},       {"rollout", CommandVerb::Rollout}};
    for (const auto& [text, verb] : table)
    {
        EXPECT_EQ(TS::Kernel::FindVerb(text), verb) << text;
        EXPECT_EQ(TS::Kernel::VerbName(verb), text);
    }
    EXPECT_EQ(TS::Kernel::FindVerb(""), CommandVerb::None);
    // FindVerb minds the case, although ParseVerb takes "-Install" as Install.
    EXPECT_EQ(TS::Kernel::FindVerb("Install"), CommandVerb::Unrecognised);
    // None and Unrecognised share the empty text, so a name does not always lead back to its verb.
    EXPECT_EQ(TS::Kernel::VerbName(CommandVerb::None), "");
    EXPECT_EQ(TS::Kernel::VerbName(CommandVerb::Unrecognised), "");
}
} // namespace
