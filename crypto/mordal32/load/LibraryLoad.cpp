// Loading and unloading libmordal32.so: vInit prepares the loading thread and reads the settings, and
// the loading thread's context is freed (its seed saved) when the library goes. Other threads get their
// contexts on first use and free them when they end.

#include "Internal.h"

#include <cstdio>

namespace
{
__attribute__((constructor)) void LoadLibrary()
{
    const vResult result = vInit(reinterpret_cast<void*>(&vInit), nullptr);
    if (result != V_OK)
        std::fprintf(stderr, "libmordal32: vInit failed with %d at load\n", static_cast<int>(result));
}

__attribute__((destructor)) void UnloadLibrary()
{
    vExit();
    // The database password the configuration file gave leaves memory with the library.
    mordal::ReplaceText(&vSettings->db_userpassword, nullptr);
}
} // namespace
