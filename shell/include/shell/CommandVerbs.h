#pragma once
// The verbs of the program's command line and the three verbs answered at once ("help", "v",
// "rollout"), before anything else is set up.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Library::Srv
{
// A non-owning view of one start's arguments; element 0 is the program or service name.
struct CommandLine
{
    int32_t argc = 0;
    const char* const* argv = nullptr;
};
} // namespace Library::Srv

namespace TS
{
class IRollOutFileSetCreator;

namespace Kernel
{
enum class CommandVerb : uint32_t
{
    None = 0,
    Unrecognised = 1,
    Install = 2,
    Remove = 3,
    Debug = 4,
    Help = 5,
    Version = 6,
    Rollout = 7,
};

// The verb of the first argument: None without one (or for "", "-", "/"), the table's verb for its text
// after one leading '/' or '-' is removed and the rest lower-cased ("-h", "/h" and "--help" are Help
// too), Unrecognised otherwise.
CommandVerb ParseVerb(const Library::Srv::CommandLine& commandLine);
// Every argument after the program name without one leading '/' or '-', leaving out empty ones and
// those that are exactly (case-sensitively) a verb text.
std::vector<std::string> ParseArguments(const Library::Srv::CommandLine& commandLine);
// None for an empty text, the table's verb for a verb text, else Unrecognised.
CommandVerb FindVerb(const std::string& text);
// The verb's text; empty for None and Unrecognised.
std::string VerbName(CommandVerb verb);
// The usage text, each line ended by a line end: two lines for each verb (help included), then two
// for each user command ("update", "wer", "parse").
std::string GetUsage();
// Answers Help, Version and Rollout on standard output and returns the exit code (1 for a roll-out that
// could not write a file); nullopt for any other verb.
std::optional<int> HandleImmediateVerb(CommandVerb verb, IRollOutFileSetCreator& rollOutCreator);
// The text of "v": "Version: " and the version record of the program file.
std::string VersionLine();
} // namespace Kernel
} // namespace TS
