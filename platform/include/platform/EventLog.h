#pragma once

// The system's event log: syslog(3) with the service name as ident, facility daemon. Tests read what
// was reported through a sink: a function in the same process, or, for a program run by a test, the
// file that $KESTRIN_EVENT_LOG_FILE names (one line per event: ident, then the strings, separated by
// " | ").

#include <functional>
#include <string>
#include <vector>

namespace Platform
{

// Writes one informational event with its strings joined by "; ".
void ReportEvent(const std::string& ident, const std::vector<std::string>& strings);

// Replaces syslog by the sink (an empty function restores syslog); for tests.
void SetEventLogSink(std::function<void(const std::string& ident, const std::vector<std::string>&)> sink);

} // namespace Platform
