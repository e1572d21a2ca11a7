/*
 * Packs an error into a fixed record and hands it to the SendInfo function of a library loaded on
 * the first send. The load is tried once per notifier; after a failure each send logs an error and
 * returns 0.
 */
#include "runtime/Notification.h"

#include "runtime/Log.h"

#include <cstring>

namespace libv
{
VornelInfo MakeVornelInfo(uint32_t code, uint16_t kind, uint32_t first, uint32_t second, bool flag,
                          const char* text)
{
    VornelInfo info;
    // Clears padding and unused text too, so no stale stack bytes leave with the record; strncpy
    // adds no terminator to a text of 900 characters or more.
    std::memset(&info, 0, sizeof info);
    info.kind = kind;
    info.code = code;
    info.first = first;
    info.second = second;
    info.flags = flag ? 0 : 4;
    if (text != nullptr)
        std::strncpy(info.text, text, 900);
    return info;
}

void VornelNotifier::Load()
{
    const std::lock_guard<std::mutex> lock(m_loadLock);
    if (m_loadAttempted)
        return;
    m_loadAttempted = true;
    m_library = std::make_unique<Dll>(m_module);
    m_sendInfo = reinterpret_cast<SendInfoFunction>(m_library->FindFunction("SendInfo"));
    if (m_sendInfo == nullptr)
        error("jdevs Can't load jd_vornel_SendInfo function");
}

int VornelNotifier::Send(uint32_t target, const VornelInfo& record)
{
    SendInfoFunction send = nullptr;
    {
        const std::lock_guard<std::mutex> lock(m_loadLock);
        send = m_sendInfo;
    }
    if (send == nullptr)
    {
        // Load takes the same non-recursive mutex, so the lock above must be released first.
        // Threads arriving together are sorted out by its attempted flag.
        Load();
        const std::lock_guard<std::mutex> lock(m_loadLock);
        send = m_sendInfo;
    }
    if (send == nullptr)
    {
        error("Can't send extended error notification: VORNEL SendInfo function is missing");
        return 0;
    }
    VornelInfo copy = record;
    return send(target, 34, &copy);
}
} // namespace libv

extern "C" int SendVornelError(uint32_t target, uint32_t code, uint16_t kind, uint32_t first, uint32_t second,
                               bool flag, const char* text)
{
    static libv::VornelNotifier notifier("ostrand.dll");
    return notifier.Send(target, libv::MakeVornelInfo(code, kind, first, second, flag, text));
}
