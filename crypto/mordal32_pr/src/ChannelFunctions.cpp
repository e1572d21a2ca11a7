// Binding the channel functions by name from the crypto library the provider is linked with.

#include "ChannelFunctions.h"

#include <mutex>

#include "platform/ModuleLoader.h"
#include "platform/Program.h"

namespace mordal32_pr
{
namespace
{

template <typename F> void Bind(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(Platform::FindSymbol(library, name));
}

ChannelFunctions BindFromLibrary()
{
    ChannelFunctions functions;
    // The library is already in the process (the provider links it): this only takes a handle to it.
    const std::string path = Platform::ModulePathOf(reinterpret_cast<const void*>(&vMalloc));
    const Platform::LoadResult loaded = Platform::ModuleLoader().Load(path);
    if (loaded.status != Platform::LoadStatus::Loaded)
    {
        return functions;
    }
    Bind(loaded.handle, "LogMan", functions.LogMan);
    Bind(loaded.handle, "Login", functions.Login);
    Bind(loaded.handle, "LogOut", functions.LogOut);
    Bind(loaded.handle, "vChanInfo", functions.vChanInfo);
    Bind(loaded.handle, "Protect", functions.Protect);
    Bind(loaded.handle, "Unprotect", functions.Unprotect);
    Bind(loaded.handle, "HaveSystemMessage", functions.HaveSystemMessage);
    Bind(loaded.handle, "SystemMessage", functions.SystemMessage);
    Bind(loaded.handle, "SetRealloc", functions.SetRealloc);
    // The handle is kept: the functions stay in use for the life of the process.
    return functions;
}

std::mutex g_lock;
const ChannelFunctions* g_override = nullptr;
ChannelFunctions g_bound;
bool g_isBound = false;

} // namespace

const ChannelFunctions& Channels()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_override != nullptr)
    {
        return *g_override;
    }
    if (!g_isBound)
    {
        g_bound = BindFromLibrary();
        g_isBound = true;
    }
    return g_bound;
}

void SetChannelFunctions(const ChannelFunctions* functions)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_override = functions;
}

} // namespace mordal32_pr
