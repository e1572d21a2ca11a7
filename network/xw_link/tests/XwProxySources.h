#pragma once
// libxw_link.so exports only its C interface, so the proxy tests compile the code they test into
// themselves: the tunnels, the password seal, the [proxy] section and the ini layer under it.
#include "../../../crypto/ui/src/Profile.cpp"
#include "../src/ProxyDialogs.cpp"
#include "../src/ProxySecret.cpp"
#include "../src/ProxySettingsFile.cpp"
#include "../src/ProxyTunnel.cpp"
