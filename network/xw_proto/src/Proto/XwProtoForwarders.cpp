// The transport's sign contexts, provider choice and proxy dialog under the protocol library's own names:
// each xw_ function here is the xw_tcp_ function of the same name, with the same arguments and result.
// The two functions that pick a default provider (xw_tcp_set_default_*) have no xw_ name.

#include "xw_link/ProxySettings.h"
#include "xw_link/SignContexts.h"
#include "xw_proto/XwProto.h"

// C linkage exports the plain names and rules out overloads. Many neighbouring parameters share a
// type, so two arguments swapped in a call below would still compile; keep their order in step
// with the declarations.
extern "C"
{

    // The result pointer and its length are written by the transport straight into the caller's
    // variables; nothing is copied or allocated here. xw_sign_data has the same parameter list, so
    // mixing up the two targets would go unnoticed by the compiler.
    XW_PROTO_API int32_t xw_check_data(struct xw_sign_context* context, const void* data, uint32_t length,
                                       void** buffer, uint32_t* resultLength, void* passThrough1,
                                       int32_t passThrough2, void* passThrough3, void* passThrough4,
                                       char* errorText, int32_t errorSize)
    {
        return xw_tcp_check_data(context, data, length, buffer, resultLength, passThrough1, passThrough2,
                                 passThrough3, passThrough4, errorText, errorSize);
    }

    // The arguments named ignored are handed on like the rest, so what becomes of them is up to
    // the transport.
    XW_PROTO_API int32_t xw_config_crypto_provider(const char* providerName, const char* settingsFile,
                                                   void* parentWindow, void* ignored1, int32_t ignored2,
                                                   void* ignored3, void* ignored4, char* errorText,
                                                   uint32_t errorSize)
    {
        return xw_tcp_config_crypto_provider(providerName, settingsFile, parentWindow, ignored1, ignored2,
                                             ignored3, ignored4, errorText, errorSize);
    }

    // The record goes through by pointer, so whatever the transport writes there lands in the
    // caller's structure. The window comes first here but third in xw_config_crypto_provider.
    XW_PROTO_API int32_t xw_config_proxy_settings(void* parentWindow, const char* settingsFile,
                                                  struct xw_proxy_settings* record)
    {
        return xw_tcp_config_proxy_settings(parentWindow, settingsFile, record);
    }

    // The context pointer is passed by value, so the caller's own variable still holds the old
    // address afterwards.
    XW_PROTO_API int32_t xw_delete_crypto_sign_context(struct xw_sign_context* context, void* ignored1,
                                                       int32_t ignored2, void* ignored3, char* errorText,
                                                       int32_t errorSize)
    {
        return xw_tcp_delete_crypto_sign_context(context, ignored1, ignored2, ignored3, errorText, errorSize);
    }

    // The name buffer and its size travel together and unchecked; size must be the real room at
    // name. There is no error text, so the return value alone tells the outcome.
    XW_PROTO_API int32_t xw_get_cipher_crypto_provider(char* name, uint32_t size, const char* settingsFile)
    {
        return xw_tcp_get_cipher_crypto_provider(name, size, settingsFile);
    }

    // Here settingsFile is an output buffer with its own size, unlike the const input of that name
    // in the neighbouring functions. Each of the two text buffers must be followed by its own
    // size.
    XW_PROTO_API int32_t xw_get_crypto_provider_info(const char* providerName, char* settingsFile,
                                                     uint32_t settingsFileSize, char* modulePath,
                                                     uint32_t modulePathSize, int32_t* initialized,
                                                     int32_t* configurable, void* ignored1, int32_t ignored2,
                                                     void* ignored3, void* ignored4, char* errorText,
                                                     uint32_t errorSize)
    {
        return xw_tcp_get_crypto_provider_info(providerName, settingsFile, settingsFileSize, modulePath,
                                               modulePathSize, initialized, configurable, ignored1, ignored2,
                                               ignored3, ignored4, errorText, errorSize);
    }

    // Takes no settings file, unlike xw_get_cipher_crypto_provider; two further pointers stand in
    // that place and are handed on untouched.
    XW_PROTO_API int32_t xw_get_default_cipher_crypto_provider(char* name, uint32_t size, void* passThrough1,
                                                               void* passThrough2)
    {
        return xw_tcp_get_default_cipher_crypto_provider(name, size, passThrough1, passThrough2);
    }

    // Same parameter list as the cipher version above, so only the name of the called function
    // keeps the two apart.
    XW_PROTO_API int32_t xw_get_default_sign_crypto_provider(char* name, uint32_t size, void* passThrough1,
                                                             void* passThrough2)
    {
        return xw_tcp_get_default_sign_crypto_provider(name, size, passThrough1, passThrough2);
    }

    // The sign counterpart of xw_get_cipher_crypto_provider, again with the buffer first and the
    // settings file last.
    XW_PROTO_API int32_t xw_get_sign_crypto_provider(char* name, uint32_t size, const char* settingsFile)
    {
        return xw_tcp_get_sign_crypto_provider(name, size, settingsFile);
    }

    // Returns the transport's own pointer without a wrapper, so the other sign functions here can
    // hand it straight back to the transport. The three language numbers share a type and must
    // stay in this order.
    XW_PROTO_API struct xw_sign_context*
    xw_init_crypto_sign_context(uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
                                const struct xw_crypto_params* crypto, void* parentWindow, void* ignored1,
                                int32_t ignored2, void* ignored3, void* ignored4, char* errorText,
                                int32_t errorSize)
    {
        return xw_tcp_init_crypto_sign_context(languageId, subLanguageId, dialectId, crypto, parentWindow,
                                               ignored1, ignored2, ignored3, ignored4, errorText, errorSize);
    }

    // Reports in two ways, through the return value and through initialized, and both come from
    // the transport unchanged.
    XW_PROTO_API int32_t xw_is_crypto_provider_supported(const char* providerName, int32_t* initialized,
                                                         char* errorText, uint32_t errorSize)
    {
        return xw_tcp_is_crypto_provider_supported(providerName, initialized, errorText, errorSize);
    }

    // Has no result buffer, unlike xw_check_data: the caller gets the return value and the error
    // text only.
    XW_PROTO_API int32_t xw_is_data_signed(struct xw_sign_context* context, const void* data, uint32_t length,
                                           void* passThrough1, int32_t passThrough2, void* passThrough3,
                                           void* passThrough4, char* errorText, int32_t errorSize)
    {
        return xw_tcp_is_data_signed(context, data, length, passThrough1, passThrough2, passThrough3,
                                     passThrough4, errorText, errorSize);
    }

    // The settings file comes first and the name buffer third, the reverse of the xw_get_
    // functions, where the name leads.
    XW_PROTO_API int32_t xw_select_cipher_crypto_provider(const char* settingsFile, void* parentWindow,
                                                          char* name, uint32_t size, void* ignored)
    {
        return xw_tcp_select_cipher_crypto_provider(settingsFile, parentWindow, name, size, ignored);
    }

    // Mirrors the cipher selection above argument for argument.
    XW_PROTO_API int32_t xw_select_sign_crypto_provider(const char* settingsFile, void* parentWindow,
                                                        char* name, uint32_t size, void* ignored)
    {
        return xw_tcp_select_sign_crypto_provider(settingsFile, parentWindow, name, size, ignored);
    }

    // Both arguments are const char*, so swapping them would compile and pass the file's name as
    // the provider's.
    XW_PROTO_API int32_t xw_set_cipher_crypto_provider(const char* name, const char* settingsFile)
    {
        return xw_tcp_set_cipher_crypto_provider(name, settingsFile);
    }

    // Same order as the cipher version, name before settings file.
    XW_PROTO_API int32_t xw_set_sign_crypto_provider(const char* name, const char* settingsFile)
    {
        return xw_tcp_set_sign_crypto_provider(name, settingsFile);
    }

    // As in xw_check_data, buffer and resultLength are filled by the transport, and the error text
    // is bounded by errorSize, which is signed here but unsigned in the provider functions.
    XW_PROTO_API int32_t xw_sign_data(struct xw_sign_context* context, const void* data, uint32_t length,
                                      void** buffer, uint32_t* resultLength, void* passThrough1,
                                      int32_t passThrough2, void* passThrough3, void* passThrough4,
                                      char* errorText, int32_t errorSize)
    {
        return xw_tcp_sign_data(context, data, length, buffer, resultLength, passThrough1, passThrough2,
                                passThrough3, passThrough4, errorText, errorSize);
    }
} // extern "C"
