#pragma once
// The failures of a retried step (a portal's connection), by the step's name, kept across the objects
// that retry it: the first failure with a text is logged; the same text at the step's next tries is only
// counted, so that a settings error that cannot heal (a port out of range, a missing password store) is
// written once rather than at every retry. The count is logged when it reaches 10, 100, 1000 and so on,
// and when the step succeeds or fails with another text.

#include <string>

namespace TS::Vesk::RepeatedFailures
{
// True when the failure is to be logged (its text differs from the step's last one); otherwise it is
// counted.
bool IsNew(const std::string& step, const std::string& text);
// The step succeeded: the count of its last failure's repeats, if any, is logged, and the step starts
// afresh.
void Succeeded(const std::string& step);
} // namespace TS::Vesk::RepeatedFailures
