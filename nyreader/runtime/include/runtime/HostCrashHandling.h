#pragma once
// The runtime's fault reports for a host program that has no fault handler of its own: the platform's
// crash handler, installed when the host asks for fault translation (util_set_se_translator), writes
// the exception line, the module list, the call stack and the dump report into the events log and a
// dump file (under "Dumps" in the current directory while automatic dumps are on, else beside the
// program, named after it); then the process ends by the signal. A host that
// handles the fatal signals itself (the gateway) keeps its handler.

#include <string>

namespace libv
{
// Installs the handler once per process unless the host handles the fatal signals; true when the
// runtime's handler is in place.
bool InstallHostCrashHandling();
// Sends the reports of the runtime's handler to the events log at the path from now on (standard error
// until the events log is opened).
void FollowEventsLog(const std::string& path);
// The automatic dump switch was set: with it on, the handler's dumps go under "Dumps".
void FollowDumpSwitch(bool automatic);
} // namespace libv
