#pragma once
// The program's start-up: the verbs answered at once, crash handling, the settings-file check, the
// diagnostics log, the gate's factory and the service object, then the dispatch on the verb. The
// program's own main supplies the parts that belong to the product.

#include "shell/KernelService.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TS
{
class CCreator;

namespace Kernel
{
struct ProgramParts
{
    // Makes the gate's object factory (after the diagnostics log is set up).
    std::function<std::unique_ptr<CCreator>()> makeFactory;
    MonitoringAgent agent;
    // The arguments that make a start a user command.
    std::vector<std::string> userCommands = KernelUserCommands();
};

// Runs the program and answers its exit code.
int RunProgram(int argc, char** argv, const ProgramParts& parts);
} // namespace Kernel
} // namespace TS
