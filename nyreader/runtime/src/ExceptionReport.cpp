/*
 * Turns a crash record into a process dump and a logged report: a title, the exception's
 * description, the call stack and a closing row of asterisks.
 */
#include "runtime/ExceptionReport.h"

#include "runtime/Dumps.h"
#include "runtime/Log.h"
#include "runtime/StackWalk.h"

#include "platform/CrashHandler.h"

#include <string>

namespace
{
constexpr int FullDump = 2;
constexpr std::size_t ClosingLineSize = 122;
} // namespace

namespace libv
{

std::string DescribeException(const Platform::CrashRecord* record)
{
    if (record == nullptr)
        return {};
    char line[1024];
    const std::size_t size = Platform::FormatExceptionLine(*record, line, sizeof line);
    return std::string(line, size);
}

int WriteExceptionReport(const Platform::CrashRecord* record)
{
    // Without a record no dump is made, but the report is still written, with an empty
    // description, and the result is 1 either way.
    if (record != nullptr)
        CreateProcessCrashDump(FullDump, record, 1);
    init_errorlog(nullptr, "ECTCH", nullptr);
    init_eventlog(nullptr, "ECTCH", nullptr);
    exc_h_print(
        "************** %s Exception report: ************************************************************",
        "SEH exception catched.");
    exc_h_print("%s", DescribeException(record).c_str());
    ReportCallStack(0, nullptr, &EventLogSink);
    exc_h_print("%s", std::string(ClosingLineSize, '*').c_str());
    return 1;
}

} // namespace libv
