/*
 * Turns failed checks and unhandled exceptions into one line of text for standard error and the
 * error log. ReportUnhandledException has to be called from within a catch handler, because
 * Identify rethrows the exception being handled to learn its type. The report is composed first
 * and sent second, and an exception in either stage ends in ReportAssertion.
 */
#include "runtime/Reports.h"

#include "runtime/Errors.h"
#include "runtime/Log.h"

#include <exception>
#include <iostream>

namespace libv
{
namespace
{
void Identify(UnhandledExceptionInfo& info)
{
    try
    {
        // With no exception being handled, this rethrow calls std::terminate, which the handlers
        // below cannot stop.
        throw;
    }
    catch (const vesk::Exception& e)
    {
        info.kind = "LOCAL";
        info.text = e.what();
    }
    catch (const std::exception& e)
    {
        info.kind = "STANDART";
        info.text = e.what();
    }
    catch (const char* text)
    {
        info.kind = "C-STRING";
        info.text = text != nullptr ? text : "";
    }
    catch (const int& code)
    {
        std::ostringstream number;
        number << "Code: " << code;
        info.kind = "INTEGER";
        info.text = number.str();
    }
    catch (...)
    {
        // kind and text keep the caller's "UNKNOWN" and "Unresolved Exception", so the full report
        // still follows this line.
        ReportAssertion("Unhandled exception caught", __FILE__, __LINE__);
    }
}
} // namespace

void ReportAssertion(const char* expression, const char* file, int line)
{
    std::ostringstream text;
    text << "Assertion Failed (predefined): " << '"' << expression << '"' << " in file " << file << ", line "
         << line << ".";
    const std::string composed = text.str();
    std::cerr << composed << std::endl;
    // Passing the text through "%s" keeps percent signs in the expression or path from being read
    // as conversions.
    error("%s", composed.c_str());
}

void ReportUnhandledException(const char* function, const char* file, int line)
{
    std::string composed;
    try
    {
        std::ostringstream report;
        UnhandledExceptionInfo info{function, file, line, "UNKNOWN", "Unresolved Exception", report};
        Identify(info);
        report << "Unhandled " << info.kind << " exception caught"
               << " in function " << info.function << ","
               << " file " << info.file << ","
               << " line " << info.line << ":"
               << " \"" << info.text << "\".";
        composed = report.str();
        info.text.clear();
    }
    catch (...)
    {
        ReportAssertion("Unhandled exception caught", __FILE__, __LINE__);
        return;
    }
    try
    {
        std::cerr << composed << std::endl;
        error("%s", composed.c_str());
    }
    catch (...)
    {
        ReportAssertion("Unhandled exception caught", __FILE__, __LINE__);
    }
}

void RaiseErrorText(std::ostringstream& messages)
{
    const std::string text = messages.str();
    jdraise_ex(__FILE__, __LINE__, "%s", text.c_str());
}
} // namespace libv
