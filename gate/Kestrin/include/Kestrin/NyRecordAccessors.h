#pragma once
// The data-file reader's record accessors the gate reads records with: one function pointer per
// export of libnyreader.so, named as the export and resolved once when the library is loaded. The
// gate never links the reader; it reaches these functions only through a table the library gave.

#include "nyreader/NyReader.h"

// The accessors outside the reader's generated field lists, by export name.
#define KESTRIN_NY_OTHER_ACCESSORS(X)                                                                        \
    X(get_sClassParUnitedDesc_par_desc)                                                                      \
    X(get_sParDesc_next)                                                                                     \
    X(get_sParDesc_short_name)                                                                               \
    X(get_sParDesc_long_name)                                                                                \
    X(get_sParDesc_enum)                                                                                     \
    X(get_sSecurityDesc_short_name)                                                                          \
    X(get_sSecurityDesc_long_name)                                                                           \
    X(get_sSecurityDesc_last_dynamic_params)                                                                 \
    X(get_sAlertDesc_send_type)                                                                              \
    X(get_sAlertDesc_firm_id)                                                                                \
    X(get_sAlertDesc_type)                                                                                   \
    X(get_sAlertDesc_perms)                                                                                  \
    X(get_sAlertDesc_perms_ex)                                                                               \
    X(get_sAlertDesc_perms_ex2)                                                                              \
    X(get_sAlertDesc_flags)                                                                                  \
    X(get_sAlertDesc_client_code)                                                                            \
    X(get_sAlertDesc_data_id_ptr)                                                                            \
    X(get_sAlertDesc_data_id_size)                                                                           \
    X(get_sAlertDesc_body_ptr)                                                                               \
    X(get_sAlertDesc_body_size)                                                                              \
    X(get_sAlertDesc_class_code)                                                                             \
    X(get_sAlertDesc_user_id_ptr)                                                                            \
    X(get_sAlertDesc_user_id_size)

// Every accessor by export name: the reader's field lists and the others above.
#define KESTRIN_NY_SECURITY_NAME(type, field) KESTRIN_NY_ACCESSOR(get_sSecurityDesc_##field)
#define KESTRIN_NY_PARAM_NAME(type, field) KESTRIN_NY_ACCESSOR(get_sParDesc_##field)
#define KESTRIN_NY_CLASS_NAME(field) KESTRIN_NY_ACCESSOR(get_sClassParUnitedDesc_##field)
#define KESTRIN_NY_FUTLIMIT_NAME(type, kind, field, offset) KESTRIN_NY_ACCESSOR(get_sFutLimit_##field)
#define KESTRIN_NY_FUTPOSITION_NAME(type, kind, field, offset) KESTRIN_NY_ACCESSOR(get_sFutPosition_##field)
#define KESTRIN_NY_ALL_ACCESSORS                                                                             \
    NY_SECURITY_ACCESSORS(KESTRIN_NY_SECURITY_NAME)                                                          \
    NY_PARAM_ACCESSORS(KESTRIN_NY_PARAM_NAME)                                                                \
    NY_CLASS_TEXT_ACCESSORS(KESTRIN_NY_CLASS_NAME)                                                           \
    NY_FUTLIMIT_ACCESSORS(KESTRIN_NY_FUTLIMIT_NAME)                                                          \
    NY_FUTPOSITION_ACCESSORS(KESTRIN_NY_FUTPOSITION_NAME)                                                    \
    KESTRIN_NY_OTHER_ACCESSORS(KESTRIN_NY_ACCESSOR)

namespace TS::Kestrin
{
// The accessor table; a member is null until the library that gave the table resolved it.
struct NyRecordAccessors
{
#define KESTRIN_NY_ACCESSOR(name) decltype(&::name) name = nullptr;
    KESTRIN_NY_ALL_ACCESSORS
#undef KESTRIN_NY_ACCESSOR

    // Calls visit(export name, member) for every member, in declaration order.
    template <typename Visit> void ForEach(Visit&& visit)
    {
#define KESTRIN_NY_ACCESSOR(name) visit(#name, name);
        KESTRIN_NY_ALL_ACCESSORS
#undef KESTRIN_NY_ACCESSOR
    }
};
} // namespace TS::Kestrin
