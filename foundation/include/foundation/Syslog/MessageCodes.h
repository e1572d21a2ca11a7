#pragma once
// Named codes of the built-in message catalog, one namespace per level:
//   NewSyslogError(Syslog::Error::GeneralExceptionCaught, g_Syslog)   // Error 36
// A code is the entry's 1-based position in its level's group.

#include <cstdint>

namespace Syslog::Error
{
#define SYSLOG_ERROR(code, name, severity, text) inline constexpr uint32_t name = code;
#include "foundation/Syslog/MessageCatalog.def"
} // namespace Syslog::Error

namespace Syslog::Info
{
#define SYSLOG_INFO(code, name, severity, text) inline constexpr uint32_t name = code;
#include "foundation/Syslog/MessageCatalog.def"
} // namespace Syslog::Info

namespace Syslog::Warning
{
#define SYSLOG_WARNING(code, name, severity, text) inline constexpr uint32_t name = code;
#include "foundation/Syslog/MessageCatalog.def"
} // namespace Syslog::Warning

namespace Syslog::Debug
{
#define SYSLOG_DEBUG(code, name, severity, text) inline constexpr uint32_t name = code;
#include "foundation/Syslog/MessageCatalog.def"
} // namespace Syslog::Debug

// Size of each group of the built-in catalog.
namespace Syslog
{
inline constexpr uint32_t ErrorCount = 0
#define SYSLOG_ERROR(code, name, severity, text) +1
#include "foundation/Syslog/MessageCatalog.def"
    ;
inline constexpr uint32_t InfoCount = 0
#define SYSLOG_INFO(code, name, severity, text) +1
#include "foundation/Syslog/MessageCatalog.def"
    ;
inline constexpr uint32_t WarningCount = 0
#define SYSLOG_WARNING(code, name, severity, text) +1
#include "foundation/Syslog/MessageCatalog.def"
    ;
inline constexpr uint32_t DebugCount = 0
#define SYSLOG_DEBUG(code, name, severity, text) +1
#include "foundation/Syslog/MessageCatalog.def"
    ;
} // namespace Syslog
