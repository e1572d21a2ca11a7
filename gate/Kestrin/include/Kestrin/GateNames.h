#pragma once
// The gate's names of outside things: the column names of its CSV input files, and (GateSettings.h) the
// sections and keys of its settings.

#include "Kestrin/GateSettings.h"

#include <string_view>

namespace TS::Kestrin
{
// Column names of the futures-limits CSV file, in order.
namespace FutLimitsCsvColumns
{
#define FUT_LIMITS_COLUMN(name) inline constexpr std::string_view name = #name;
#include "Kestrin/CsvColumns.def"
inline constexpr std::string_view All[] = {
#define FUT_LIMITS_COLUMN(name) name,
#include "Kestrin/CsvColumns.def"
};
} // namespace FutLimitsCsvColumns

// Column names of the futures-positions CSV file, in order.
namespace FutPositionsCsvColumns
{
#define FUT_POSITIONS_COLUMN(name) inline constexpr std::string_view name = #name;
#include "Kestrin/CsvColumns.def"
inline constexpr std::string_view All[] = {
#define FUT_POSITIONS_COLUMN(name) name,
#include "Kestrin/CsvColumns.def"
};
} // namespace FutPositionsCsvColumns

// Column names of the securities CSV file, in order. PREVPRICE is not read; it is the default of
// [Export] PrevPriceBackup.
namespace SecuritiesCsvColumns
{
#define SECURITIES_COLUMN(name) inline constexpr std::string_view name = #name;
#include "Kestrin/CsvColumns.def"
inline constexpr std::string_view All[] = {
#define SECURITIES_COLUMN(name) name,
#include "Kestrin/CsvColumns.def"
};
} // namespace SecuritiesCsvColumns

// Column names of the CCP price-range CSV file, in order.
namespace PriceRangesCsvColumns
{
#define PRICE_RANGES_COLUMN(name) inline constexpr std::string_view name = #name;
#include "Kestrin/CsvColumns.def"
inline constexpr std::string_view All[] = {
#define PRICE_RANGES_COLUMN(name) name,
#include "Kestrin/CsvColumns.def"
};
} // namespace PriceRangesCsvColumns
} // namespace TS::Kestrin
