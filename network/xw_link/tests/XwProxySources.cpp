// The proxy code the proxy tests drive, compiled once into their program (see XwProxySources.h).
#include "../../../shlib/runtime/src/Profile.cpp"
#include "../src/ProxyDialogs.cpp"
#include "../src/ProxySecret.cpp"
#include "../src/ProxySettingsFile.cpp"
#include "../src/ProxyTunnel.cpp"
