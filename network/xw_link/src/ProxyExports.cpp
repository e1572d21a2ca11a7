// The exported proxy dialog of libxw_link.so over the library's UI host, texts and language.
#include "Library.h"
#include "ProxyDialogs.h"
#include "ProxyTunnel.h"

#include "shlib/CaughtText.h"
#include "shlib/Module.h"
#include "shlib/Text.h"

namespace
{
// Reads the module's language at each call, so a dialog text follows the language in force at that
// moment rather than the one at load time. A text is limited by the 512-byte buffer.
std::string LibraryText(uint32_t id)
{
    const shlib::LanguageTriple language = shlib::ThisModule().Language();
    char text[512];
    shlib::ThisModule().TextById(id, text, sizeof(text), language.languageId, language.subLanguageId,
                                 language.dialectId);
    return text;
}
} // namespace

xw_link::TunnelResult xw_link::EstablishConnectionTunnel(int fd, xw_proxy_settings& proxy,
                                                         const TunnelTarget& target,
                                                         xw_proxy_credentials_callback callback,
                                                         void* parentWindow, uint16_t languageId,
                                                         int checkTimeoutSeconds)
{
    // The callable holds references to this function's parameters, so it may be used only while
    // this call runs. The record it fills in is the one the tunnel code passes, not necessarily
    // proxy itself.
    const ProxyCredentialsSource ask = [&](xw_proxy_settings& record)
    { return AskProxyCredentials(shlib::ThisModule().Host(), parentWindow, languageId, callback, record); };
    return EstablishProxyTunnel(fd, proxy, target, ask, checkTimeoutSeconds);
}

extern "C" XW_LINK_API int32_t xw_tcp_config_proxy_settings(void* parentWindow, const char* settingsFile,
                                                            xw_proxy_settings* record)
{
    try
    {
        shlib::Module& module = shlib::ThisModule();
        return xw_link::ConfigProxySettings(module.Host(), LibraryText, module.Language().languageId,
                                            parentWindow, settingsFile, record);
    }
    catch (...)
    {
        // Nothing crosses the C interface; without an error buffer the fault goes to standard error.
        shlib::ReportCaught("xw_link", "xw_tcp_config_proxy_settings");
        return 0;
    }
}

// Returns 1 only for a connection that has its own proxy record with use set, else 0. The unnamed
// parameters are ignored. On an exception the caught text goes to the caller's error buffer, if
// there is one.
extern "C" XW_LINK_API int32_t xw_tcp_get_proxy_settings_description(_vtcp_connection* handle, char* text,
                                                                     int32_t textSize, void*, int32_t, void*,
                                                                     void*, char* errorText,
                                                                     int32_t errorSize)
{
    try
    {
        // The reference is held until return, because proxy below points into the connection's
        // settings.
        const xw_link::ConnectionRef connection =
            xw_link::AcquireConnection(handle, errorText, xw_link::BufferSize(errorText, errorSize));
        if (!connection)
            return 0;
        // The connection's own record: the caller's need not outlive the connect call, and a settings-file
        // connection has none.
        const xw_proxy_settings* proxy = connection->settings.proxyRecord.get();
        if (proxy == nullptr || proxy->use == 0)
            return 0;
        // Without a text buffer the answer is still 1, so a caller can ask just whether a proxy is
        // in use.
        if (text != nullptr && textSize > 0)
            shlib::CopyText(text, static_cast<size_t>(textSize), xw_link::ProxyDescription(*proxy).c_str());
        return 1;
    }
    catch (...)
    {
        if (errorText != nullptr && errorSize > 0)
            shlib::CopyText(errorText, static_cast<size_t>(errorSize), shlib::CaughtText());
        return 0;
    }
}
