// The exception filter the crash handler and the exception translator call.
#include "runtime/ExceptionReport.h"
#include "runtime/Log.h"

extern "C"
{
    int ExcFilterI(const Platform::CrashRecord* record)
    {
        return libv::WriteExceptionReport(record);
    }
}
