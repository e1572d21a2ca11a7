// The host's warning handler: one for the process, set and read without a lock.

#include "Connection/HostReports.h"

#include <atomic>

#include "zel/Connection.h"

namespace
{
std::atomic<ZEL_WARNING_HANDLER> g_warning_handler{nullptr};
} // namespace

void ReportWarningToHost(const std::string& text)
{
    if (const ZEL_WARNING_HANDLER handler = g_warning_handler.load(std::memory_order_acquire))
        handler(text.c_str());
}

extern "C"
{
    ZEL_API void zel_set_warning_handler(ZEL_WARNING_HANDLER handler)
    {
        g_warning_handler.store(handler, std::memory_order_release);
    }
} // extern "C"
