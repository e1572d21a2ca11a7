#pragma once

// The order in which the class file serialises a security description, one row per field: X(kind,
// member). Kinds: U8, U16, I16, U32, I32, U64, I64, F64 (little-endian numbers of that width), TEXT (a
// fixed text field of the member's size), NAMES (the counted per-language names), LIST (the counted
// second list). Without lists an entry takes SecurityEntryMinSize bytes.

#include <cstddef>
#include <cstdint>

#define NY_SECURITY_FILE_LAYOUT(X)                                                                           \
    X(U32, sec_id)                                                                                           \
    X(TEXT, sec_code)                                                                                        \
    X(TEXT, ISIN)                                                                                            \
    X(TEXT, reg_number)                                                                                      \
    X(TEXT, CFI)                                                                                             \
    X(NAMES, names)                                                                                          \
    X(TEXT, base_sec_code)                                                                                   \
    X(TEXT, base_class_code)                                                                                 \
    X(U16, sec_type)                                                                                         \
    X(U16, sec_subtype)                                                                                      \
    X(U16, list_level)                                                                                       \
    X(U32, specific_flags)                                                                                   \
    X(I32, min_step)                                                                                         \
    X(F64, face_value)                                                                                       \
    X(TEXT, face_unit)                                                                                       \
    X(U16, scale)                                                                                            \
    X(I32, mat_date)                                                                                         \
    X(I32, lot_size)                                                                                         \
    X(U8, reserved_byte)                                                                                     \
    X(U64, reserved_word)                                                                                    \
    X(TEXT, trade_currency)                                                                                  \
    X(I64, option_strike)                                                                                    \
    X(TEXT, CCY1)                                                                                            \
    X(TEXT, CCY2)                                                                                            \
    X(F64, couponvalue)                                                                                      \
    X(U16, couponperiod)                                                                                     \
    X(I32, nextcoupon)                                                                                       \
    X(I32, buybackdate)                                                                                      \
    X(I64, buybackprice)                                                                                     \
    X(F64, yieldatprevwaprice)                                                                               \
    X(TEXT, step_price_currency)                                                                             \
    X(I32, closeval)                                                                                         \
    X(LIST, second_list)                                                                                     \
    X(TEXT, stock_code)                                                                                      \
    X(TEXT, sedol_code)                                                                                      \
    X(TEXT, ric_code)                                                                                        \
    X(TEXT, cusip_code)                                                                                      \
    X(TEXT, stock_name)                                                                                      \
    X(TEXT, bsid)                                                                                            \
    X(U16, qtyScale)                                                                                         \
    X(U16, qty_scale_CCY1)                                                                                   \
    X(U16, qty_scale_CCY2)                                                                                   \
    X(U64, reserved_scale)                                                                                   \
    X(I32, expdate)                                                                                          \
    X(TEXT, settleCode)                                                                                      \
    X(TEXT, tickSizeTableId)                                                                                 \
    X(I32, settleDate)                                                                                       \
    X(I16, accruedIntScale)                                                                                  \
    X(I64, accruedint)                                                                                       \
    X(I32, reserved_after_scale)                                                                             \
    X(U8, reserved_last)                                                                                     \
    X(TEXT, benchmark)

namespace jddata
{
// A security entry without names and second-list entries.
inline constexpr std::size_t SecurityEntryMinSize = 500;
// A parameter entry without names: identifiers, scale, database name, name count, information words.
inline constexpr std::size_t ParamEntryMinSize = 2 + 2 + 2 + 17 + 4 + 4 + 4;
// One entry of the second list.
inline constexpr std::size_t SecondListEntrySize = 47;
// Limits of what one entry may hold, beyond which a block is taken as damaged: a counted text's length,
// the per-language name entries and the second list's entries.
inline constexpr uint32_t MaxTextLength = 1 << 20;
inline constexpr uint32_t MaxNameEntries = 1024;
inline constexpr uint32_t MaxSecondListEntries = 65536;
// A name entry without its texts: the language and the length of each text.
inline constexpr std::size_t SecurityNameMinSize = 2 + 4 + 4;
inline constexpr std::size_t ParamNameMinSize = 2 + 4 + 4 + 4;
} // namespace jddata
