#pragma once
// The names of every record-API and control-code function the library exports, from the same tables
// that generate the functions: the library's version script lists them, so a name without a
// definition fails the link.

#include <array>
#include <string_view>

namespace zel::recordapi
{
inline constexpr std::string_view RECORD_API_NAMES[] = {
#define ZEL_PLAIN_RECORD(R, ALLOC, message, sender, logName, LOG)                                            \
    "new_" #R, "zero_" #R, "delete_" #R, #sender,
#include "zel/PlainRecords.def"
#define ZEL_SETTER(R, name, field, KIND, N) "set_" #R "_" #name,
#include "zel/RecordSetters.def"
#define ZEL_CONTROL(function, code) "send_" #function,
#include "zel/ControlCodes.def"
#define ZEL_EXTRA(result, name, arguments) #name,
#include "zel/RecordApiExtras.def"
#define ZEL_DESCRIPTION_LEGS_NAME_0(R)
#define ZEL_DESCRIPTION_LEGS_NAME_1(R) "push_back_" #R "_leg",
#define ZEL_DESCRIPTION(R, message, logName, LEGS)                                                           \
    "new_" #R, "zero_" #R, "delete_" #R, "copy_" #R, "push_" #R "_name", "send_" #R "_no_list", "send_" #R,  \
        "push_back_" #R, ZEL_DESCRIPTION_LEGS_NAME_##LEGS(R)
#include "zel/DescriptionRecords.def"
#define ZEL_EXTRA(result, name, arguments) #name,
#include "zel/DescriptionExtras.def"
};
} // namespace zel::recordapi
