// The channel functions in use.

#include "ChannelFunctions.h"

#include <atomic>

namespace mordal32_pr
{
namespace
{

// Each lookup loads one atomic pointer and falls back to the library's table while it is null.
const ChannelFunctions g_library;
std::atomic<const ChannelFunctions*> g_inUse{nullptr};

} // namespace

const ChannelFunctions& Channels()
{
    const ChannelFunctions* functions = g_inUse.load();
    return functions != nullptr ? *functions : g_library;
}

void SetChannelFunctions(const ChannelFunctions* functions)
{
    // Only the pointer is kept, so the caller's table must outlive its use.
    g_inUse.store(functions);
}

} // namespace mordal32_pr
