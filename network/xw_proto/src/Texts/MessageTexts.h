#pragma once
// The protocol layer's message table, in English (1033) and Russian (1049), and the profile with which it
// attaches its copy of the helper module (shlib::Module). Texts are looked up with
// shlib::Module::TextById in the connection's or the library's language, English being the fallback.
// The table holds seven ids; where a text equals the transport's, the bytes are the same.

#include "shlib/Module.h"
#include "shlib/Resources.h"

#include <cstdint>

namespace xw_proto
{
inline constexpr uint32_t MSG_PROXY_HTTP = 0xC00003E8;
inline constexpr uint32_t MSG_PROXY_SOCKS5 = 0xC00003E9;
inline constexpr uint32_t MSG_PROXY_SOCKS5_AUTH = 0xC00003EA;
inline constexpr uint32_t MSG_PROXY_HTTP_AUTH = 0xC00003EB;
inline constexpr uint32_t MSG_CONNECTION_NOT_ESTABLISHED = 0xC00003EC; // one %s: the provider's text
inline constexpr uint32_t MSG_SERVER_NOT_FOUND = 0xC00003ED;           // one %s: the settings file
inline constexpr uint32_t MSG_ACCESS_SERVER_OPTION = 0xC00003EE;

// The protocol layer's resources: its message tables and the languages of its version resource.
const shlib::ModuleResources& XwProtoResources();

// The protocol layer shows no dialog; windows it is asked to centre go to the work area of the nearest
// monitor, not activated.
inline constexpr shlib::ModuleProfile XW_PROTO_PROFILE{.centre = shlib::CentreMode::MonitorWorkArea};
} // namespace xw_proto
