#pragma once
// Short names of the records' small enumerations (for the data log and diagnostics), the converters of
// kernel values to the values a wire record accepts, and text overloads that return copies. Every name
// function answers a reference to a constant text made on first use and kept until the program ends;
// a value the table does not list gives the table's default ("?" unless stated). Rows are in
// EnumerationTexts.def.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace TS
{
// One row of an enumeration table.
struct EnumText
{
    int64_t value;
    std::string_view text;
};

// A whole table: its function's name, rows, the text of unlisted values, and the assertion reported
// (Error 55) for an unlisted value, or null.
struct EnumTextTable
{
    std::string_view function;
    std::span<const EnumText> rows;
    std::string_view other;
    const char* assertion;
};

namespace EnumTables
{
#define ENUM_TABLE(function, type, other, assertion) inline constexpr EnumText function##Rows[] = {
#define ENUM_TEXT(value, text) {value, text},
#define ENUM_END()                                                                                           \
    }                                                                                                        \
    ;
#include "NameTables/EnumerationTexts.def"

#define ENUM_TABLE(function, type, other, assertion)                                                         \
    inline constexpr EnumTextTable function{#function, function##Rows, other, assertion};
#define ENUM_TEXT(value, text)
#define ENUM_END()
#include "NameTables/EnumerationTexts.def"

// Every table, in the order of the rows file.
inline constexpr const EnumTextTable* All[] = {
#define ENUM_TABLE(function, type, other, assertion) &function,
#define ENUM_TEXT(value, text)
#define ENUM_END()
#include "NameTables/EnumerationTexts.def"
};
} // namespace EnumTables

// The shared unknown-value text "?".
const std::string& UnknownValueName();

// CapacityName(uint16_t), TimeInForceName(uint32_t), OrderExecStatusName(uint16_t), ...: the text of
// the value in its table.
#define ENUM_TABLE(function, type, other, assertion) const std::string& function(type value);
#define ENUM_TEXT(value, text)
#define ENUM_END()
#include "NameTables/EnumerationTexts.def"

// The optional code of an order (client, investment decision maker and executing trader qualifiers):
// the code and a flag that is non-zero when no code is set.
struct OrderOptionalCode
{
    uint8_t code = 0;
    uint8_t empty = 0;
};
static_assert(sizeof(OrderOptionalCode) == 2);

// "empty" when the code is marked empty, else OrderCodeName of the code.
const std::string& OrderOptionalCodeName(const OrderOptionalCode& code);

// Kernel values to the 32-bit values written into wire records: the value when the wire field accepts
// it, 0 otherwise.
uint32_t CapacityWireValue(uint16_t value);       // 1 to 11
uint32_t ExtOrderStatusWireValue(uint16_t value); // 1 to 12
uint32_t OrderOptionalCodeValue(uint8_t code);    // 0 to 3
uint32_t PassiveOnlyWireValue(uint16_t value);    // 1, 2, 3 unchanged; 4 -> 5, 5 -> 6
uint32_t SideQualifierWireValue(uint16_t value);  // 1 to 5
uint32_t TradingSessionWireValue(int16_t value);  // 0 to 5
uint32_t Range0To4WireValue(uint16_t value);      // 0 to 4

// Distinct types for the values that have a text overload of ToString.
enum class DayCountBasis : uint8_t
{
};
enum class CouponType : uint8_t
{
};
enum class RepoBasis : uint8_t
{
};
enum class OrderState : uint32_t
{
    Active = 0,
    Filled = 1,
    Canceled = 2,
};
enum class BuySell : uint16_t
{
    Buy = 0,
    Sell = 1,
    None = 2,
};

// New texts: the table texts of DayCountName, CouponTypeName, RepoBasisName, OrderStateName and
// BuySellName, and the decimal digits of an 8-bit number.
std::string ToString(DayCountBasis value);
std::string ToString(CouponType value);
std::string ToString(RepoBasis value);
std::string ToString(OrderState value);
std::string ToString(BuySell value);
std::string ToString(uint8_t number);
} // namespace TS
