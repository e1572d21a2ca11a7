// The exception filter alone in its file: programs that capture the log functions (the tests) define
// their own filter in its place.
#include "libvEx/ExceptionReport.h"
#include "libvEx/Log.h"

extern "C"
{
    int ExcFilterI(const Platform::CrashRecord* record)
    {
        return libv::WriteExceptionReport(record);
    }
}
