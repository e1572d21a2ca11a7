// The exception filter the crash handler and the exception translator call.
#include "libvEx/ExceptionReport.h"
#include "libvEx/Log.h"

extern "C"
{
    int ExcFilterI(const Platform::CrashRecord* record)
    {
        return libv::WriteExceptionReport(record);
    }
}
