#pragma once

#include <cstdint>

#include "shlib/Resources.h"

namespace inerto
{

// Message ids of the texts the provider writes.
inline constexpr uint32_t MESSAGE_PARAM_NOT_SUPPORTED = 0xC00003F9;
inline constexpr uint32_t MESSAGE_PARAM_NOT_READABLE = 0xC0000403;

shlib::ModuleResources Resources();

} // namespace inerto
