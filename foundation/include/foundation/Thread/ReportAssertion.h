#pragma once
// Report of a failed internal check; the program goes on.

namespace Library::Thread
{
void ReportAssertion(const char* text, const char* file, unsigned line) noexcept;
}
