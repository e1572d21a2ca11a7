#pragma once
// What libzel.so exports of its binding to the network library: the one-time initialisation, the opening
// of one network connection from its parameter records, and the event callback every connection of the
// library registers.

#include <stdint.h>

#include "xw_proto/XwProto.h"

#ifndef ZEL_API
#define ZEL_API __attribute__((visibility("default")))
#endif

extern "C"
{

    // Initialises the network library once for the process with the settings file and the library's layout
    // table (the handler table is empty, so every message reaches the connection's event callback); the
    // network library's result.
    ZEL_API int32_t netlib_init(const char* settingsFile, char* error, int32_t size);

    // Opens one network connection named "zel" from the connection and transport parameter records with the
    // event callback and its user data; the handle, or null with the reason in error.
    ZEL_API xw_connection* net_connect(const xw_crypto_params* connection, xw_connection_params* transport,
                                       xw_event_callback callback, void* userData, char* error, int32_t size);

    // The event callback of every connection the library opens; userData is the connection's end point.
    // Answers 0.
    ZEL_API int32_t NetFunction(void* userData, int32_t event, int32_t* code, void* aux, uint32_t id,
                                void* data, uint32_t size);

} // extern "C"
