#pragma once
// The transport's message table, in English (1033) and Russian (1049), and the profile with which it
// attaches its copy of the helper module (shlib::Module). Texts are looked up with
// shlib::Module::TextById in the connection's or the library's language, English being the fallback.

#include "shlib/Module.h"
#include "shlib/Resources.h"

#include <cstdint>

namespace xw_shared
{
inline constexpr uint32_t MSG_PROXY_HTTP = 0xC00003E8;
inline constexpr uint32_t MSG_PROXY_SOCKS5 = 0xC00003E9;
inline constexpr uint32_t MSG_PROXY_SOCKS5_AUTH = 0xC00003EA;
inline constexpr uint32_t MSG_PROXY_HTTP_AUTH = 0xC00003EB;
inline constexpr uint32_t MSG_CONNECTION_NOT_ESTABLISHED = 0xC00003EC;
inline constexpr uint32_t MSG_SERVER_NOT_FOUND = 0xC00003ED;
inline constexpr uint32_t MSG_ACCESS_SERVER_OPTION = 0xC00003EE;
inline constexpr uint32_t MSG_WRONG_PROTOCOL_VERSION = 0xC00003EF;
inline constexpr uint32_t MSG_INSUFFICIENT_MEMORY = 0xC00003F0;
inline constexpr uint32_t MSG_ATTENTION = 0xC00003F1;
inline constexpr uint32_t MSG_BAD_OUTBOUND_ADDRESS = 0xC00003F2;
inline constexpr uint32_t MSG_PROXY_PORT_NOT_SET = 0xC00003F3;
inline constexpr uint32_t MSG_PROXY_ADDRESS_NOT_SET = 0xC00003F4;
inline constexpr uint32_t MSG_PROXY_ADDRESS_WRONG = 0xC00003F5;
inline constexpr uint32_t MSG_ERROR = 0xC00003F6;

// The transport's resources: its message tables and the languages of its version resource.
const shlib::ModuleResources& XwLinkResources();

// Dialogs and message boxes through VCtrls when it is loaded, looked up once and kept; windows centred on
// the work area of the nearest monitor, not activated.
inline constexpr shlib::ModuleProfile XW_LINK_PROFILE{.dialogsThroughVCtrls = true,
                                                      .messageBoxThroughVCtrls = true,
                                                      .keepVCtrls = true,
                                                      .centre = shlib::CentreMode::MonitorWorkArea};
} // namespace xw_shared
