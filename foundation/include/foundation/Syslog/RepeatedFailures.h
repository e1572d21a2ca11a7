#pragma once
// The failures of a retried step (a portal's connection, the Zabbix agent's listener), by the step's
// name, kept across the objects that retry it: the first failure with a text is logged; the same text at
// the step's next tries is only counted, so that a failure that comes back at every retry (a port out of
// range, a missing password store, a port another program holds) is written once rather than at every
// retry. The count is written when it reaches 10, 100, 1000 and so on, and when the step succeeds or
// fails with another text, as "<step>: the same failure again, <n> times so far: <text>" (or "... times
// in all: ..." once the failure has ended).

#include <functional>
#include <string>

namespace Library::RepeatedFailures
{
// Writes one line of a count to the log the step's failures go to.
using CountWriter = std::function<void(const std::string& line)>;

// Writes the line to the diagnostics log (Info 84 InfoFreeText).
void WriteToDiagnosticsLog(const std::string& line);

// True when the failure is to be logged (its text differs from the step's last one); otherwise it is
// counted. A count due now is written through `write`.
bool IsNew(const std::string& step, const std::string& text,
           const CountWriter& write = WriteToDiagnosticsLog);
// The step succeeded: the count of its last failure's repeats, if any, is written through `write`, and
// the step starts afresh.
void Succeeded(const std::string& step, const CountWriter& write = WriteToDiagnosticsLog);
} // namespace Library::RepeatedFailures
