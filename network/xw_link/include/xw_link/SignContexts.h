#pragma once
// Sign contexts of libxw_link.so (signing and checking data through a sign provider of the dispatcher,
// apart from any connection) and the choice, storage and configuration of cipher and sign providers.

#include "xw_link/XwLink.h"

#include <stdint.h>

extern "C"
{

    // The handle of a sign context.
    struct xw_sign_context;

    // A new sign context, its provider chosen by the record's provider choice among sign providers; null on
    // failure (the text in the error buffer).
    XW_LINK_API struct xw_sign_context*
    xw_tcp_init_crypto_sign_context(uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
                                    const struct xw_crypto_params* crypto, void* parentWindow, void* ignored1,
                                    int32_t ignored2, void* ignored3, void* ignored4, char* errorText,
                                    int32_t errorSize);
    // Frees the context; its provider is de-initialised when nothing else uses it. The result of that
    // de-initialisation (1 when none was needed), 0 when the context cannot be freed.
    XW_LINK_API int32_t xw_tcp_delete_crypto_sign_context(struct xw_sign_context* context, void* ignored1,
                                                          int32_t ignored2, void* ignored3, char* errorText,
                                                          int32_t errorSize);
    // Signs (or checks) data; on success *buffer (a malloc block of the caller, or null) is grown to hold the
    // result and *resultLength set. The dispatcher's result.
    XW_LINK_API int32_t xw_tcp_sign_data(struct xw_sign_context* context, const void* data, uint32_t length,
                                         void** buffer, uint32_t* resultLength, void* passThrough1,
                                         int32_t passThrough2, void* passThrough3, void* passThrough4,
                                         char* errorText, int32_t errorSize);
    XW_LINK_API int32_t xw_tcp_check_data(struct xw_sign_context* context, const void* data, uint32_t length,
                                          void** buffer, uint32_t* resultLength, void* passThrough1,
                                          int32_t passThrough2, void* passThrough3, void* passThrough4,
                                          char* errorText, int32_t errorSize);
    XW_LINK_API int32_t xw_tcp_is_data_signed(struct xw_sign_context* context, const void* data,
                                              uint32_t length, void* passThrough1, int32_t passThrough2,
                                              void* passThrough3, void* passThrough4, char* errorText,
                                              int32_t errorSize);

    // The provider name kept in a settings file; 1 when one was found.
    XW_LINK_API int32_t xw_tcp_get_cipher_crypto_provider(char* name, uint32_t size,
                                                          const char* settingsFile);
    XW_LINK_API int32_t xw_tcp_get_sign_crypto_provider(char* name, uint32_t size, const char* settingsFile);
    // Keeps a provider name in a settings file; 1 when the name is not empty.
    XW_LINK_API int32_t xw_tcp_set_cipher_crypto_provider(const char* name, const char* settingsFile);
    XW_LINK_API int32_t xw_tcp_set_sign_crypto_provider(const char* name, const char* settingsFile);
    // The dispatcher's default providers; 1 when not empty.
    XW_LINK_API int32_t xw_tcp_get_default_cipher_crypto_provider(char* name, uint32_t size,
                                                                  void* passThrough1, void* passThrough2);
    XW_LINK_API int32_t xw_tcp_get_default_sign_crypto_provider(char* name, uint32_t size, void* passThrough1,
                                                                void* passThrough2);
    // The user picks the provider for a settings file (not as default); the dispatcher's result.
    XW_LINK_API int32_t xw_tcp_select_cipher_crypto_provider(const char* settingsFile, void* parentWindow,
                                                             char* name, uint32_t size, void* ignored);
    XW_LINK_API int32_t xw_tcp_select_sign_crypto_provider(const char* settingsFile, void* parentWindow,
                                                           char* name, uint32_t size, void* ignored);
    // The user picks the default provider for the library's settings file.
    XW_LINK_API int32_t xw_tcp_set_default_cipher_crypto_provider(void* parentWindow, char* name,
                                                                  uint32_t size, void* ignored1,
                                                                  void* ignored2);
    XW_LINK_API int32_t xw_tcp_set_default_sign_crypto_provider(void* parentWindow, char* name, uint32_t size,
                                                                void* ignored1, void* ignored2);
    // The dispatcher functions of the same names, unchanged.
    XW_LINK_API int32_t xw_tcp_config_crypto_provider(const char* providerName, const char* settingsFile,
                                                      void* parentWindow, void* ignored1, int32_t ignored2,
                                                      void* ignored3, void* ignored4, char* errorText,
                                                      uint32_t errorSize);
    XW_LINK_API int32_t xw_tcp_is_crypto_provider_supported(const char* providerName, int32_t* initialized,
                                                            char* errorText, uint32_t errorSize);
    XW_LINK_API int32_t xw_tcp_get_crypto_provider_info(const char* providerName, char* settingsFile,
                                                        uint32_t settingsFileSize, char* modulePath,
                                                        uint32_t modulePathSize, int32_t* initialized,
                                                        int32_t* configurable, void* ignored1,
                                                        int32_t ignored2, void* ignored3, void* ignored4,
                                                        char* errorText, uint32_t errorSize);
} // extern "C"
