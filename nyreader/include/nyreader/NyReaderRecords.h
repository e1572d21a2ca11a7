#ifndef NYREADER_NYREADERRECORDS_H
#define NYREADER_NYREADERRECORDS_H

/* The reader's records as its callers see them (opaque) and their field accessors, one per field, each
   generated from the tables below. The class, parameter and security accessors test the record first:
   a null record stores "Invalid argument: <accessor>" as the reader's last error and answers null, 0 or
   0.0. The futures accessors take the record their callback received and do not test it.
   The class, parameter and security records live until the next classes init; their field accessors
   (all but get_sParDesc_next and get_sClassParUnitedDesc_par_desc, which move the parameter cursor)
   only read a non-null record and may be called from any thread meanwhile, beside the one thread that
   calls the rest of the reader. */

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct sClassParUnitedDesc sClassParUnitedDesc;
    typedef struct PARAMS_DESC sParDesc;
    typedef struct SECURITY_DESC sSecurityDesc;
    typedef struct sFutLimit sFutLimit;
    typedef struct sFutPosition sFutPosition;

/* The bytes of one record of the futures-limits and of the futures-positions file. */
#define NY_FUT_LIMIT_RECORD_SIZE 216
#define NY_FUT_POSITION_RECORD_SIZE 168

/* The mark of what the library exports; jddata/Descriptors.h carries the same for the C++ types the
   library shares. */
#define NY_EXPORT __attribute__((visibility("default")))

/* X(result type, field) of the security record, in the record's order. */
#define NY_SECURITY_ACCESSORS(X)                                                                             \
    X(const char*, sec_code)                                                                                 \
    X(const char*, ISIN)                                                                                     \
    X(const char*, reg_number)                                                                               \
    X(const char*, CFI)                                                                                      \
    X(const char*, base_sec_code)                                                                            \
    X(const char*, base_class_code)                                                                          \
    X(uint16_t, sec_type)                                                                                    \
    X(uint16_t, sec_subtype)                                                                                 \
    X(uint16_t, list_level)                                                                                  \
    X(uint32_t, specific_flags)                                                                              \
    X(int32_t, min_step)                                                                                     \
    X(double, face_value)                                                                                    \
    X(const char*, face_unit)                                                                                \
    X(uint16_t, scale)                                                                                       \
    X(int32_t, mat_date)                                                                                     \
    X(int32_t, lot_size)                                                                                     \
    X(const char*, trade_currency)                                                                           \
    X(int64_t, option_strike)                                                                                \
    X(const char*, CCY1)                                                                                     \
    X(const char*, CCY2)                                                                                     \
    X(double, couponvalue)                                                                                   \
    X(uint16_t, couponperiod)                                                                                \
    X(int32_t, nextcoupon)                                                                                   \
    X(int32_t, buybackdate)                                                                                  \
    X(int64_t, buybackprice)                                                                                 \
    X(double, yieldatprevwaprice)                                                                            \
    X(const char*, step_price_currency)                                                                      \
    X(int32_t, closeval)                                                                                     \
    X(const char*, stock_code)                                                                               \
    X(const char*, sedol_code)                                                                               \
    X(const char*, ric_code)                                                                                 \
    X(const char*, cusip_code)                                                                               \
    X(const char*, stock_name)                                                                               \
    X(const char*, bsid)                                                                                     \
    X(uint16_t, qtyScale)                                                                                    \
    X(uint16_t, qty_scale_CCY1)                                                                              \
    X(uint16_t, qty_scale_CCY2)                                                                              \
    X(int32_t, expdate)                                                                                      \
    X(const char*, settleCode)                                                                               \
    X(const char*, tickSizeTableId)                                                                          \
    X(int32_t, settleDate)                                                                                   \
    X(int64_t, accruedint)                                                                                   \
    X(int16_t, accruedIntScale)                                                                              \
    X(const char*, benchmark)

/* X(result type, field) of the parameter record without a language argument. */
#define NY_PARAM_ACCESSORS(X)                                                                                \
    X(uint16_t, par_id)                                                                                      \
    X(uint16_t, flags)                                                                                       \
    X(uint16_t, scale)                                                                                       \
    X(const char*, db_name)                                                                                  \
    X(uint32_t, par_info)                                                                                    \
    X(uint32_t, par_info_ex)

/* X(field) of the class record's texts. */
#define NY_CLASS_TEXT_ACCESSORS(X) X(class_code) X(fh) X(fl) X(ch) X(cl)

/* X(result type, stored kind, field, offset) of the futures records: TEXT (a pointer to the field),
   I32W (a signed 32-bit value widened to 64 bits), or the stored number type itself. */
#define NY_FUTLIMIT_ACCESSORS(X)                                                                             \
    X(const char*, TEXT, firmid, 8)                                                                          \
    X(const char*, TEXT, trdaccid, 21)                                                                       \
    X(uint16_t, uint16_t, limit_type, 34)                                                                    \
    X(double, double, liquidity_coeff, 40)                                                                   \
    X(double, double, cbp_prev_limit, 48)                                                                    \
    X(double, double, cbplimit, 56)                                                                          \
    X(double, double, cbplused, 64)                                                                          \
    X(double, double, cbplplanned, 72)                                                                       \
    X(double, double, varmargin, 80)                                                                         \
    X(double, double, accruedint, 88)                                                                        \
    X(double, double, kgo, 96)                                                                               \
    X(double, double, cbplused_for_orders, 112)                                                              \
    X(double, double, cbplused_for_positions, 120)                                                           \
    X(double, double, options_premium, 128)                                                                  \
    X(double, double, net_options_value, 136)                                                                \
    X(double, double, ts_comission, 144)                                                                     \
    X(const char*, TEXT, currcode, 152)                                                                      \
    X(double, double, real_varmargin, 168)                                                                   \
    X(int32_t, int32_t, risk_level, 180)                                                                     \
    X(double, double, go_planned, 184)                                                                       \
    X(double, double, go_without_orders, 192)                                                                \
    X(double, double, indicative_varmargin, 200)

#define NY_FUTPOSITION_ACCESSORS(X)                                                                          \
    X(const char*, TEXT, firmid, 8)                                                                          \
    X(const char*, TEXT, trdaccid, 21)                                                                       \
    X(const char*, TEXT, seccode, 34)                                                                        \
    X(int64_t, I32W, start_buy, 52)                                                                          \
    X(int64_t, I32W, start_sell, 56)                                                                         \
    X(int64_t, I32W, start_net, 60)                                                                          \
    X(int64_t, I32W, today_buy, 64)                                                                          \
    X(int64_t, I32W, today_sell, 68)                                                                         \
    X(int64_t, I32W, total_net, 72)                                                                          \
    X(int64_t, I32W, open_buys, 76)                                                                          \
    X(int64_t, I32W, open_sells, 80)                                                                         \
    X(double, double, cbplplanned, 96)                                                                       \
    X(double, double, varmargin, 104)                                                                        \
    X(double, double, avrposnprice, 120)                                                                     \
    X(double, double, positionvalue, 128)                                                                    \
    X(double, double, total_varmargin, 136)                                                                  \
    X(double, double, real_varmargin, 144)                                                                   \
    X(double, double, premium, 160)

#define NY_DECLARE_SECURITY(type, field)                                                                     \
    NY_EXPORT type get_sSecurityDesc_##field(const sSecurityDesc* record);
    NY_SECURITY_ACCESSORS(NY_DECLARE_SECURITY)
#undef NY_DECLARE_SECURITY
    /* The security's short or long name of the language, or null when it has none of that language. */
    NY_EXPORT const char* get_sSecurityDesc_short_name(const sSecurityDesc* record, uint16_t lang);
    NY_EXPORT const char* get_sSecurityDesc_long_name(const sSecurityDesc* record, uint16_t lang);

#define NY_DECLARE_PARAM(type, field) NY_EXPORT type get_sParDesc_##field(const sParDesc* record);
    NY_PARAM_ACCESSORS(NY_DECLARE_PARAM)
#undef NY_DECLARE_PARAM
    /* The parameter's texts of the language (the first entry of it), or null. */
    NY_EXPORT const char* get_sParDesc_short_name(const sParDesc* record, uint16_t lang);
    NY_EXPORT const char* get_sParDesc_long_name(const sParDesc* record, uint16_t lang);
    NY_EXPORT const char* get_sParDesc_enum(const sParDesc* record, uint16_t lang);
    /* The class's parameter at its cursor, advancing the cursor; null at the end or for no parameters. */
    NY_EXPORT const sParDesc* get_sParDesc_next(const sClassParUnitedDesc* record);

#define NY_DECLARE_CLASS_TEXT(field)                                                                         \
    NY_EXPORT const char* get_sClassParUnitedDesc_##field(const sClassParUnitedDesc* record);
    NY_CLASS_TEXT_ACCESSORS(NY_DECLARE_CLASS_TEXT)
#undef NY_DECLARE_CLASS_TEXT
    /* The class's first parameter (the cursor then stands at 1), or null when it has none. */
    NY_EXPORT const sParDesc* get_sClassParUnitedDesc_par_desc(const sClassParUnitedDesc* record);

#define NY_DECLARE_FUTLIMIT(type, kind, field, offset)                                                       \
    NY_EXPORT type get_sFutLimit_##field(const sFutLimit* record);
    NY_FUTLIMIT_ACCESSORS(NY_DECLARE_FUTLIMIT)
#undef NY_DECLARE_FUTLIMIT
#define NY_DECLARE_FUTPOSITION(type, kind, field, offset)                                                    \
    NY_EXPORT type get_sFutPosition_##field(const sFutPosition* record);
    NY_FUTPOSITION_ACCESSORS(NY_DECLARE_FUTPOSITION)
#undef NY_DECLARE_FUTPOSITION

#ifdef __cplusplus
}
#endif

#endif
