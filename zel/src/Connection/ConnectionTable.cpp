// The connection table and the exported functions that open, close and look into its slots.

#include "Connection/ConnectionTable.h"

#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "Connection/CopyOut.h"
#include "Connection/DeferredDestruction.h"
#include "Connection/HostReports.h"
#include "Settings/Ini.h"
#include "System/ProcessUtils.h"
#include "zel/Catalog.h"
#include "zel/NetworkLink.h"

// Keeps the process's connections in a fixed array whose index is the caller's handle. A connect
// reads its settings, initialises the network library if needed, runs the end point's connect and
// only then claims a slot, so no slot is taken by a connection still being made. Calls that act on
// an end point reach it through OpenSlot, while a disconnect empties the slot under its lock and
// closes the end point after releasing it. The start of the network library has a process-wide
// mutex of its own.
sEntryItem connection_array[ZEL_CONNECTION_COUNT];
std::atomic<uint32_t> gZEL_max_mtu{4096};
uint32_t g_TCP_init_result = 0;

namespace
{
// Old copies of a connection log kept at most: the rotation at each connect stays a matter of moments.
constexpr common::Range LOG_DEPTH_RANGE{0, 1000};

// `log_depth` within its range (absent: 0). A value outside it is named in `warning` and replaced by the
// nearest depth allowed: the largest for one too large, 0 for a negative one or no number.
uint32_t ReadLogDepth(const libv::Ini& ini, const char* section, std::string& warning)
{
    std::string message;
    if (const std::optional<int64_t> depth = ini.getRanged(section, "log_depth", 0, LOG_DEPTH_RANGE, message))
        return static_cast<uint32_t>(*depth);
    // getRanged gives no value outside the range, so the raw text is read again: 5000 becomes
    // 1000, while -3 becomes 0.
    const int64_t used = common::NearestAllowed(ini.getString(section, "log_depth"), LOG_DEPTH_RANGE, 0);
    warning = message + "; " + std::to_string(used) + " used";
    return static_cast<uint32_t>(used);
}

std::string Absolute(const std::string& path)
{
    // The overload with an error code gives an empty path instead of throwing; the text then stays
    // as given.
    std::error_code ignored;
    const std::filesystem::path full = std::filesystem::absolute(path, ignored);
    return full.empty() ? path : full.string();
}

// Initialises the network library once per process; false with the reason in error when it failed (the
// next connect tries again).
bool InitialiseNetwork(const std::string& settingsFile, char* error)
{
    // Held over the whole start, so two first connects cannot both initialise the library: the
    // second waits and then finds the flag set. After that, the settings file of a later connect
    // plays no part here.
    std::lock_guard lock(tcp_connect_mutex());
    if (g_TCP_init_result != 0)
        return true;
    if (xw_is_initialized() == 0)
    {
        char text[ZEL_ERROR_BUFFER_SIZE] = {};
        if (netlib_init(settingsFile.c_str(), text, sizeof text) == 0)
        {
            CopyOut(error, ZEL_ERROR_BUFFER_SIZE,
                    text[0] != '\0' ? text : "Network library initialisation failed");
            return false;
        }
    }
    g_TCP_init_result = 1;
    return true;
}

// Claims the first free slot for the end point; its index, or -1 when every slot is taken.
int ClaimSlot(cTCPEntryPoint* entry, uint32_t type)
{
    for (uint32_t i = 0; i < ZEL_CONNECTION_COUNT; ++i)
    {
        sEntryItem& item = connection_array[i];
        // Check and claim share the lock, so two connects cannot take the same slot. A slot
        // another thread holds through zel_lock_connection keeps the search waiting there, even if
        // a later one is free.
        std::lock_guard lock(item.lock);
        if (item.state != 0)
            continue;
        // Entry and index are in place before the state turns 1, so a reader that loads the state
        // with acquire sees them too.
        item.entry = entry;
        entry->set_connection_id(i);
        // Stored as the senders read it without the slot lock (SlotLooksOpen).
        __atomic_store_n(&item.state, 1, __ATOMIC_RELEASE);
        if (type == ZEL_CONNECTION_TRANSACTIONS)
            entry->set_transaction_flag();
        return static_cast<int>(i);
    }
    return -1;
}

uint32_t Connect(const char* section, const char* iniPath, uint32_t* handle, uint32_t type, char* error,
                 zel_connect_stop* stop)
{
    const std::string path = iniPath != nullptr ? iniPath : "";
    const std::string name = section != nullptr ? section : "";
    const libv::Ini ini(path);
    // An absolute log_path replaces the module's directory; a relative one is taken below it,
    // whatever the working directory is.
    const std::string logDirectory =
        (std::filesystem::path(GetModulePath()) / ini.getString(name.c_str(), "log_path")).string();
    std::string depthWarning;
    const uint32_t logDepth = ReadLogDepth(ini, name.c_str(), depthWarning);
    if (!depthWarning.empty())
        ReportWarningToHost(depthWarning);
    const std::string logName =
        ini.getString(name.c_str(), type == ZEL_CONNECTION_TRANSACTIONS ? "trans_connection_log_prefix"
                                                                        : "data_connection_log_prefix");

    // Without a vcrypto entry the connection's own settings file serves the library. This runs
    // before the end point is made, so a failure here leaves none to let go.
    if (!InitialiseNetwork(Absolute(ini.getString(name.c_str(), "vcrypto", path.c_str())), error))
        return ZEL_CONNECT_FAILED;

    auto* entry = new cTCPEntryPoint();
    entry->set_connect_stop(stop);
    if (!depthWarning.empty())
        entry->warn_when_log_opens(depthWarning);
    // info and info_section may send the end point to another file and section; each falls back to
    // the one given to this call. Both strings must outlive connect, since target holds only
    // pointers into them.
    const std::string info = Absolute(ini.getString(name.c_str(), "info", path.c_str()));
    const std::string infoSection = ini.getString(name.c_str(), "info_section", name.c_str());
    const ConnectTarget target{info.c_str(), infoSection.c_str()};
    const uint32_t connected = entry->connect(&target, sizeof target, logDirectory, logDepth, logName, error);
    // The caller may delete its stop once this call has returned, so the end point must not keep
    // the pointer.
    entry->set_connect_stop(nullptr);
    if (connected != ZEL_OK)
    {
        // No slot is claimed yet, so only the end point is let go. A stopped connect keeps its own
        // code; other failures become ZEL_CONNECT_FAILED.
        SetGatewayState(entry, 0, true);
        return connected == ZEL_CONNECT_STOPPED ? ZEL_CONNECT_STOPPED : ZEL_CONNECT_FAILED;
    }
    const int slot = ClaimSlot(entry, type);
    if (slot < 0)
    {
        // Nobody could reach this connection: close it and let it go as a failed one.
        entry->disconnect();
        entry->close_callbacks();
        SetGatewayState(entry, 0, true);
        return ZEL_NO_FREE_SLOT;
    }
    if (handle != nullptr)
        *handle = static_cast<uint32_t>(slot);
    return ZEL_OK;
}

// Runs `act` on the open connection of `handle` under its slot lock: ZEL_OK, or ZEL_NOT_OPEN where the
// slot holds none.
template <typename Act> uint32_t OnOpenSlot(uint32_t handle, Act act)
{
    // The slot object lives until the return, so act runs wholly under the lock and a disconnect
    // on another thread cannot take the end point away meanwhile.
    const OpenSlot slot(handle);
    if (!slot)
        return ZEL_NOT_OPEN;
    act(*slot.entry());
    return ZEL_OK;
}
} // namespace

std::mutex& tcp_connect_mutex()
{
    // Made at the first call, which the language guards against racing threads, so it works even
    // while other globals are being constructed.
    static std::mutex mutex;
    return mutex;
}

std::string GetModulePath()
{
    return std::filesystem::path(libv::GetModuleFullName(nullptr)).parent_path().string();
}

extern "C"
{

    ZEL_API int32_t netlib_init(const char* settingsFile, char* error, int32_t size)
    {
        return xw_init(settingsFile, _x_mtable, _x_wtable, 0xFFFF, 0xFFFF, 0xFFFF, nullptr, nullptr, nullptr,
                       nullptr, nullptr, error, size);
    }

    ZEL_API xw_connection* net_connect(const xw_crypto_params* connection, xw_connection_params* transport,
                                       xw_event_callback callback, void* userData, char* error, int32_t size)
    {
        int32_t number = 1;
        return xw_connect_ex(_x_wtable, _x_mtable, "zel", &number, connection, 9, 1, 1, nullptr, transport,
                             callback, userData, nullptr, nullptr, nullptr, nullptr, error, size);
    }

    ZEL_API uint32_t zel_connect(const char* section, const char* iniPath, uint32_t* handle, uint32_t type,
                                 char* error)
    {
        return zel_connect_until_stop(section, iniPath, handle, type, error, nullptr);
    }

    ZEL_API uint32_t zel_connect_until_stop(const char* section, const char* iniPath, uint32_t* handle,
                                            uint32_t type, char* error, zel_connect_stop* stop)
    {
        // An exception must not reach a caller written in C, so its text goes to error and the
        // call fails like any refused connect.
        try
        {
            return Connect(section, iniPath, handle, type, error, stop);
        }
        catch (const std::exception& e)
        {
            CopyOut(error, ZEL_ERROR_BUFFER_SIZE, e.what());
            return ZEL_CONNECT_FAILED;
        }
    }

    ZEL_API uint32_t zel_disconnect(uint32_t handle)
    {
        if (handle >= ZEL_CONNECTION_COUNT)
            return ZEL_NOT_OPEN;
        cTCPEntryPoint* entry = nullptr;
        {
            // The slot is freed first, so that senders and a second disconnect see it closed at once and
            // nobody waits on the slot lock while the transport closes.
            sEntryItem& item = connection_array[handle];
            std::lock_guard lock(item.lock);
            // Check and change happen under one lock: of two disconnects at once, one takes the
            // end point and the other gets ZEL_NOT_OPEN.
            if (item.state != 1)
                return ZEL_NOT_OPEN;
            __atomic_store_n(&item.state, 0, __ATOMIC_RELEASE);
            entry = static_cast<cTCPEntryPoint*>(item.entry);
            item.entry = nullptr;
        }
        if (entry != nullptr)
        {
            // The order counts: the gate is still open while disconnect runs, then close_callbacks
            // waits for callbacks on other threads, and only after that is the end point let go. A
            // callback may disconnect its own connection, since the gate does not wait for the
            // calling thread.
            entry->disconnect();
            entry->close_callbacks();
            SetGatewayState(entry, 0, true);
        }
        return ZEL_OK;
    }

    ZEL_API uint32_t is_connected(uint32_t handle)
    {
        const OpenSlot slot(handle);
        return slot && slot.entry()->is_connected() ? 0 : 1;
    }

    ZEL_API uint32_t zel_get_source_ip(uint32_t handle, char* address, uint32_t size, int* port)
    {
        const OpenSlot slot(handle);
        // 0 is success; 1 does not tell a closed slot from an address the end point could not
        // give.
        return slot && slot.entry()->getSourceIp(address, size, port) ? 0 : 1;
    }

    ZEL_API uint32_t zel_get_dest_ip(uint32_t handle, char* address, uint32_t size, int* port)
    {
        const OpenSlot slot(handle);
        return slot && slot.entry()->getDestinationIp(address, size, port) ? 0 : 1;
    }

    ZEL_API uint32_t set_error_handler_callback(uint32_t handle, ZEL_ERROR_HANDLER handler)
    {
        return OnOpenSlot(handle, [=](cTCPEntryPoint& entry) { entry.set_error_handler(handler); });
    }

    ZEL_API uint32_t set_NOP_MAGIC_callback(uint32_t handle, ZEL_NOP_CALLBACK callback)
    {
        return OnOpenSlot(handle, [=](cTCPEntryPoint& entry) { entry.set_NOP_MAGIC_handler(callback); });
    }

    ZEL_API uint32_t set_unified_transaction_callback(uint32_t handle, ZEL_TRANS_CALLBACK callback)
    {
        return OnOpenSlot(handle, [=](cTCPEntryPoint& entry) { entry.set_transaction_handler(callback); });
    }

    ZEL_API uint32_t set_unified_transaction_ex_callback(uint32_t handle, ZEL_TRANS_CALLBACK_EX callback)
    {
        return OnOpenSlot(handle, [=](cTCPEntryPoint& entry) { entry.set_transaction_handler_ex(callback); });
    }

    ZEL_API uint32_t set_transaction_tag(uint32_t handle, void* tag)
    {
        return OnOpenSlot(handle, [=](cTCPEntryPoint& entry) { entry.set_transaction_tag(tag); });
    }

    ZEL_API uint32_t get_transaction_tag(uint32_t handle, void** tag)
    {
        // The lambda copies the pointer, not what it points to, so the tag lands in the caller's
        // variable. A null tag still tells whether the slot is open; a closed slot leaves the
        // variable untouched.
        return OnOpenSlot(handle,
                          [=](cTCPEntryPoint& entry)
                          {
                              if (tag != nullptr)
                                  *tag = entry.get_transaction_tag();
                          });
    }

    ZEL_API uint32_t set_transaction_flag(uint32_t handle)
    {
        return OnOpenSlot(handle, [](cTCPEntryPoint& entry) { entry.set_transaction_flag(); });
    }

    ZEL_API uint32_t start_transaction_thread(uint32_t handle)
    {
        return OnOpenSlot(handle, [](cTCPEntryPoint& entry) { entry.start_transaction_thread(); });
    }

    ZEL_API void* get_transaction_thread_handle(uint32_t)
    {
        return nullptr;
    }

    ZEL_API uint32_t set_max_zel_mtu(uint32_t, uint32_t value)
    {
        // One value for the whole process: the handle plays no part, so a call for one connection
        // changes it for the others.
        gZEL_max_mtu.exchange(value);
        return ZEL_OK;
    }

    ZEL_API uint32_t zel_lock_connection(uint32_t handle)
    {
        if (handle >= ZEL_CONNECTION_COUNT)
            return ZEL_NOT_OPEN;
        // Locks the slot, open or not, and returns still holding it. Until zel_unlock_connection,
        // a disconnect of this handle on another thread waits, and so does a connect whose search
        // reaches this slot.
        connection_array[handle].lock.lock();
        return ZEL_OK;
    }

    ZEL_API uint32_t zel_unlock_connection(uint32_t handle)
    {
        if (handle >= ZEL_CONNECTION_COUNT)
            return ZEL_NOT_OPEN;
        // Must pair with an earlier zel_lock_connection on the same thread. The state is not
        // looked at, so the lock can be given back even if the connection was closed in between.
        connection_array[handle].lock.unlock();
        return ZEL_OK;
    }

    ZEL_API uint32_t zel_hold_flush(uint32_t handle)
    {
        return OnOpenSlot(handle, [](cTCPEntryPoint& entry) { entry.hold_flush(); });
    }

    ZEL_API uint32_t zel_release_flush(uint32_t handle)
    {
        return OnOpenSlot(handle, [](cTCPEntryPoint& entry) { entry.release_flush(); });
    }

    ZEL_API uint32_t zel_read(uint32_t handle, void*, uint32_t length)
    {
        const OpenSlot slot(handle);
        return slot ? length : static_cast<uint32_t>(ZEL_NOT_OPEN);
    }

    ZEL_API uint32_t zel_write(uint32_t handle, const void*, uint32_t length)
    {
        const OpenSlot slot(handle);
        return slot ? length : static_cast<uint32_t>(ZEL_NOT_OPEN);
    }

    ZEL_API void chop(char* field)
    {
        // The field must have at least 512 bytes, as byte 511 is written whatever the text's
        // length; longer text is cut to 511 characters.
        if (field != nullptr)
            field[511] = '\0';
    }

    ZEL_API void strncpy2(char* field, const char* text)
    {
        if (field == nullptr)
            return;
        // The field must have room for 512 bytes; a null text empties it rather than leaving the
        // old text.
        CopyOut(field, 512, text != nullptr ? text : "");
    }

} // extern "C"
