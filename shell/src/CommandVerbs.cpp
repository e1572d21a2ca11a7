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
        for (const auto& [text, verb] : VerbsByText())
            reverse.emplace(verb, text);
        return reverse;
    }();
    return texts;
}

// The argument without one leading '/' or '-'.
std::string Cleaned(const char* argument)
{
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

constexpr UsageLine Usage[] = {
    {CommandVerb::Install, " [username{optional}]", "to install the service."},
    {CommandVerb::Remove, "", "to remove the service."},
    {CommandVerb::Rollout, " [servicename{optional}]",
     "to rollout minimal required set of configuration files."},
    {CommandVerb::Debug, " [param]...", "to run as a console app for debugging."},
    {CommandVerb::Version, "", "to show the module version."},
};
} // namespace

CommandVerb FindVerb(const std::string& text)
{
    if (text.empty())
        return CommandVerb::None;
    const auto found = VerbsByText().find(text);
    return found != VerbsByText().end() ? found->second : CommandVerb::Unrecognised;
}

CommandVerb ParseVerb(const Library::Srv::CommandLine& commandLine)
{
    if (commandLine.argc < 2 || commandLine.argv == nullptr)
        return CommandVerb::None;
    return FindVerb(Library::Utils::ToLower(Cleaned(commandLine.argv[1])));
}

std::vector<std::string> ParseArguments(const Library::Srv::CommandLine& commandLine)
{
    std::vector<std::string> arguments;
    for (int32_t i = 1; commandLine.argv != nullptr && i < commandLine.argc; ++i)
    {
        std::string text = Cleaned(commandLine.argv[i]);
        if (text.empty() || VerbsByText().count(text) != 0)
            continue;
        arguments.push_back(std::move(text));
    }
    return arguments;
}

std::string VerbName(CommandVerb verb)
{
    const auto found = TextsByVerb().find(verb);
    return found != TextsByVerb().end() ? found->second : std::string();
}

std::string GetUsage()
{
    std::string text;
    for (const UsageLine& line : Usage)
        text += "-" + VerbName(line.verb) + line.hint + "\n\t" + line.description + "\n";
    return text;
}

std::string VersionLine()
{
    return "Version: " + Platform::ReadVersionRecord(Library::FileUtils::GetModulePath());
}

bool HandleImmediateVerb(CommandVerb verb, IRollOutFileSetCreator& rollOutCreator)
{
    switch (verb)
    {
    case CommandVerb::Help:
        std::cout << GetUsage() << "\n" << std::flush;
        return true;
    case CommandVerb::Version:
        std::cout << VersionLine() << "\n" << std::flush;
        return true;
    case CommandVerb::Rollout:
    {
        std::cout << "Rolling out default configuration files...\n" << std::flush;
        const std::unique_ptr<CRollOutFileSet> files = rollOutCreator.Create();
        files->ForEachFile(&WriteRollOutFile);
        return true;
    }
    default:
        return false;
    }
}
} // namespace TS::Kernel
