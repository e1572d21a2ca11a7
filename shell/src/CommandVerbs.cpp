/*
 * Turns the command line into a verb and its arguments, and carries out the verbs that need no
 * service: help, version and rollout. One table of verb texts drives the parsing, the filtering of
 * arguments and, read in reverse, the names in the usage text. The caller parses first and then
 * offers the verb to HandleImmediateVerb, which answers an exit code or leaves the verb to the
 * caller.
 */
#include "shell/CommandVerbs.h"

#include "shell/RollOut.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/Utils/StringUtils.h"
#include "platform/VersionRecord.h"

#include <iostream>
#include <map>

namespace TS::Kernel
{
namespace
{
// Keys must be lower case and without a dash, because ParseVerb strips and lower-cases the
// argument before it looks here.
const std::map<std::string, CommandVerb>& VerbsByText()
{
    static const std::map<std::string, CommandVerb> verbs = {
        {"install", CommandVerb::Install}, {"remove", CommandVerb::Remove},
        {"debug", CommandVerb::Debug},     {"help", CommandVerb::Help},
        {"v", CommandVerb::Version},       {"rollout", CommandVerb::Rollout}};
    return verbs;
}

const std::map<CommandVerb, std::string>& TextsByVerb()
{
    static const std::map<CommandVerb, std::string> texts = []
    {
        std::map<CommandVerb, std::string> reverse;
        // emplace keeps the first text, so if two texts shared a verb, the alphabetically first
        // would become its name.
        for (const auto& [text, verb] : VerbsByText())
            reverse.emplace(verb, text);
        return reverse;
    }();
    return texts;
}

// The argument without one leading '/' or '-'.
std::string Cleaned(const char* argument)
{
    // Strips one character only: "-help" becomes "help", but "--help" becomes "-help", which
    // IsHelpSpelling catches.
    std::string text = argument != nullptr ? argument : "";
    if (!text.empty() && (text.front() == '/' || text.front() == '-'))
        text.erase(0, 1);
    return text;
}

struct UsageLine
{
    CommandVerb verb;
    const char* hint;
    const char* description;
};

// Printed in this order. The verb's word comes from VerbName, so an entry here also needs its text
// in VerbsByText.
constexpr UsageLine Usage[] = {
    {CommandVerb::Install, " [username{optional}]", "to install the service."},
    {CommandVerb::Remove, "", "to remove the service."},
    {CommandVerb::Rollout, " [servicename{optional}]",
     "to rollout minimal required set of configuration files."},
    {CommandVerb::Debug, " [param]...", "to run as a console app for debugging."},
    {CommandVerb::Version, "", "to show the module version."},
    {CommandVerb::Help, " (or -h, --help)", "to show this text."},
};

// The user commands, which run once in this process beside a running gateway.
struct UserCommandLine
{
    const char* command;
    const char* description;
};

constexpr UserCommandLine UserCommandUsage[] = {
    {"update [fromversion <x.y.z>]",
     "to convert the settings files of an older version (from 3.1.0 without fromversion)."},
    {"wer", "to switch on the crash dumps of the crash-dump settings."},
    {"parse", "to set the kernel up from the settings once, and end."},
};

// Other spellings of "help" that operators type.
bool IsHelpSpelling(const std::string& cleaned)
{
    return cleaned == "h" || cleaned == "-help";
}
} // namespace

// Empty text means no verb was given; any other text outside the table is Unrecognised, which
// includes user commands such as "wer".
CommandVerb FindVerb(const std::string& text)
{
    if (text.empty())
        return CommandVerb::None;
    const auto found = VerbsByText().find(text);
    return found != VerbsByText().end() ? found->second : CommandVerb::Unrecognised;
}

CommandVerb ParseVerb(const Library::Srv::CommandLine& commandLine)
{
    // argv[0] is the program itself, so a verb needs at least two entries.
    if (commandLine.argc < 2 || commandLine.argv == nullptr)
        return CommandVerb::None;
    const std::string text = Library::Utils::ToLower(Cleaned(commandLine.argv[1]));
    return IsHelpSpelling(text) ? CommandVerb::Help : FindVerb(text);
}

std::vector<std::string> ParseArguments(const Library::Srv::CommandLine& commandLine)
{
    std::vector<std::string> arguments;
    for (int32_t i = 1; commandLine.argv != nullptr && i < commandLine.argc; ++i)
    {
        std::string text = Cleaned(commandLine.argv[i]);
        // A verb's own word is no argument: "-install bob" yields just "bob". A lone "-" is empty
        // once cleaned and is dropped too.
        if (text.empty() || VerbsByText().count(text) != 0)
            continue;
        arguments.push_back(std::move(text));
    }
    return arguments;
}

std::string VerbName(CommandVerb verb)
{
    // None and Unrecognised have no text in the table and give an empty string.
    const auto found = TextsByVerb().find(verb);
    return found != TextsByVerb().end() ? found->second : std::string();
}

std::string GetUsage()
{
    std::string text;
    for (const UsageLine& line : Usage)
        text += "-" + VerbName(line.verb) + line.hint + "\n\t" + line.description + "\n";
    for (const UserCommandLine& line : UserCommandUsage)
        text += std::string(line.command) + "\n\t" + line.description + "\n";
    return text;
}

std::string VersionLine()
{
    return "Version: " + Platform::ReadVersionRecord(Library::FileUtils::GetModulePath());
}

// An empty result means the verb was not handled here and the caller must dispatch it; a number is
// the exit code.
std::optional<int> HandleImmediateVerb(CommandVerb verb, IRollOutFileSetCreator& rollOutCreator)
{
    switch (verb)
    {
    case CommandVerb::Help:
        std::cout << GetUsage() << "\n" << std::flush;
        return 0;
    case CommandVerb::Version:
        std::cout << VersionLine() << "\n" << std::flush;
        return 0;
    case CommandVerb::Rollout:
    {
        std::cout << "Rolling out default configuration files...\n" << std::flush;
        const std::unique_ptr<CRollOutFileSet> files = rollOutCreator.Create();
        // Every file is tried; one that could not be written fails the verb.
        bool written = true;
        // The write stands left of && so that it still runs after an earlier file has failed.
        files->ForEachFile([&written](const std::filesystem::path& path, const RollOutLines& lines)
                           { written = WriteRollOutFile(path, lines) && written; });
        return written ? 0 : 1;
    }
    default:
        return std::nullopt;
    }
}
} // namespace TS::Kernel
