#pragma once
// Last-resort reports: a failed check the caller survives, an exception caught by a catch-all
// handler, and a collected text raised as an error. The reports go to standard error and the error
// log, and return.

#include <sstream>
#include <string>

namespace libv
{
// What ReportUnhandledException learns of the exception it reports.
struct UnhandledExceptionInfo
{
    const char* function;
    const char* file;
    int line;
    const char* kind;
    std::string text;
    std::ostringstream& report;
};

// Writes "Assertion Failed (predefined): "<expression>" in file <file>, line <line>." and returns.
void ReportAssertion(const char* expression, const char* file, int line);
// Inside a catch handler: identifies the exception being handled and reports it; never throws.
void ReportUnhandledException(const char* function, const char* file, int line);
// Raises a CError whose text is everything collected in the stream, unchanged.
[[noreturn]] void RaiseErrorText(std::ostringstream& messages);
} // namespace libv
