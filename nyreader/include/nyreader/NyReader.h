#ifndef NYREADER_NYREADER_H
#define NYREADER_NYREADER_H

/* The reader's C interface: the inits that locate and open the trading server's data files named in the
   caller's settings, the walks that hand each record to a callback, and the last error. Results are 1
   for success and 0 for failure, whose text get_nyreader_error answers; a success never clears it.
   The library keeps one process-wide state, takes no locks and must be called from one thread at a
   time (but for the record field accessors, see NyReaderRecords.h); a callback must not call an init
   or a walk. Relative file names resolve against the folder of the program's executable, not the
   current directory. */

#include "nyreader/NyReaderRecords.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct sAlertDesc sAlertDesc;

    /* A walk's callback over one read-only record (sClassParUnitedDesc, sDynamicParams, sAlertDesc,
       sFutLimit or sFutPosition by the walk): 1 goes on; 2 stops (the record-file walks then answer 1,
       the class walks 0); anything else stops with 0. */
    typedef int32_t (*NyEnumCallback)(const void* record);
    /* A security walk's callback over a class and one of its securities; answers as NyEnumCallback. */
    typedef int32_t (*NySecurityCallback)(const sClassParUnitedDesc* classDesc,
                                          const sSecurityDesc* security);

    /* Loads the class file (key classes, default "class.ny") with the filter class_filter of the section. */
    NY_EXPORT int init_nyreader_classes(const char* iniPath, const char* section);
    /* Loads the given class file without a filter. */
    NY_EXPORT int init_nyreader_classes_file(const char* path);
    /* Opens the current-data file (key dynparams, default "data.ny"); needs the classes. */
    NY_EXPORT int init_nyreader_dyn_params(const char* iniPath, const char* section);
    /* Opens the given current-data file; needs the classes. */
    NY_EXPORT int init_nyreader_dyn_params_file(const char* path);
    /* Checks and remembers the alerts file (key alerts, default "alert.ny"); needs the classes. */
    NY_EXPORT int init_nyreader_alerts(const char* iniPath, const char* section);
    /* Checks and remembers the futures-limits file (key flimits, default "flimit.ny"). */
    NY_EXPORT int init_nyreader_futlimits(const char* iniPath, const char* section);
    /* Checks and remembers the futures-positions file (key fclipos, default "fclipos.ny"). */
    NY_EXPORT int init_nyreader_futpositions(const char* iniPath, const char* section);

    /* Every loaded class in load order (records live until the next classes init). */
    NY_EXPORT int for_each_class(NyEnumCallback callback);
    /* Every security of every class (records live until the next classes init). */
    NY_EXPORT int for_each_security(NySecurityCallback callback);
    /* The securities of the classes whose code equals the text exactly (records live until the next
       classes init). */
    NY_EXPORT int for_each_security_in_class(const char* classCode, NySecurityCallback callback);
    /* The change records of the current-data file (records live during the callback only). */
    NY_EXPORT int for_each_dynamic_params(NyEnumCallback callback);
    /* Every record of the alerts file, read anew (records live during the callback only). */
    NY_EXPORT int for_each_alert(NyEnumCallback callback);
    /* Every record of the futures-limits file, read anew. */
    NY_EXPORT int for_each_futlimit(NyEnumCallback callback);
    /* Every record of the futures-positions file, read anew. */
    NY_EXPORT int for_each_futposition(NyEnumCallback callback);

    /* Copies the security's present values into the caller's 1552-byte buffer: the 16-byte mask at 0,
       32-bit values at 16 + 4 i, 64-bit values at 528 + 8 i; slots of absent values are left alone. */
    NY_EXPORT int get_sSecurityDesc_last_dynamic_params(const sSecurityDesc* security, void* buffer);

    /* The last failure's text, or "Unknown error" before any; valid until the next failing call. */
    NY_EXPORT const char* get_nyreader_error(void);

    /* The alert's fields; valid during the walk's callback only, for the record it received. */
    NY_EXPORT uint8_t get_sAlertDesc_send_type(const sAlertDesc* record);
    NY_EXPORT const char* get_sAlertDesc_firm_id(const sAlertDesc* record);
    NY_EXPORT uint32_t get_sAlertDesc_type(const sAlertDesc* record);
    NY_EXPORT uint32_t get_sAlertDesc_perms(const sAlertDesc* record);
    NY_EXPORT uint32_t get_sAlertDesc_perms_ex(const sAlertDesc* record);
    NY_EXPORT uint32_t get_sAlertDesc_perms_ex2(const sAlertDesc* record);
    /* The low 32 bits of the flags. */
    NY_EXPORT uint32_t get_sAlertDesc_flags(const sAlertDesc* record);
    NY_EXPORT const char* get_sAlertDesc_client_code(const sAlertDesc* record);
    /* The data id's first byte, or null when it is empty. */
    NY_EXPORT const uint8_t* get_sAlertDesc_data_id_ptr(const sAlertDesc* record);
    NY_EXPORT uint64_t get_sAlertDesc_data_id_size(const sAlertDesc* record);
    /* The body's first byte, or an empty text when the body size is 0. */
    NY_EXPORT const uint8_t* get_sAlertDesc_body_ptr(const sAlertDesc* record);
    /* The stored body size, never more than the body bytes the record holds. */
    NY_EXPORT uint64_t get_sAlertDesc_body_size(const sAlertDesc* record);
    /* The first class code, or null when there is none. */
    NY_EXPORT const char* get_sAlertDesc_class_code(const sAlertDesc* record);
    /* The first user id, or null when there is none, and the number of user ids. */
    NY_EXPORT const uint32_t* get_sAlertDesc_user_id_ptr(const sAlertDesc* record);
    NY_EXPORT uint64_t get_sAlertDesc_user_id_size(const sAlertDesc* record);

#ifdef __cplusplus
}
#endif

#endif
