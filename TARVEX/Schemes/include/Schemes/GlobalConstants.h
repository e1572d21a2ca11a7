#pragma once
// Fixed texts that several parts of the program compare, look up or write: command words, the column
// names of the gate's CSV files, settings words, the client-specific scheme's names, the kernel
// version, the wildcard address and the monitoring frame header. All are compile-time constants; each
// group also lists its words in order (All). Users decide how to compare (verbs and options ignore
// letter case, column names compare exactly).

#include "foundation/Utils/Format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace TS
{
// Verbs of the command line and the start options that follow them.
namespace CommandWords
{
inline constexpr std::string_view Install = "install";
inline constexpr std::string_view Remove = "remove";
inline constexpr std::string_view Debug = "debug";
inline constexpr std::string_view Help = "help";
inline constexpr std::string_view V = "v";
inline constexpr std::string_view Rollout = "rollout";
inline constexpr std::string_view Parse = "parse";
inline constexpr std::string_view Wer = "wer";
inline constexpr std::string_view Update = "update";
inline constexpr std::string_view FromVersion = "fromversion";
inline constexpr std::string_view SyncDict = "syncdict";
inline constexpr std::string_view New = "new";
inline constexpr std::array<std::string_view, 12> All = {
    Install, Remove, Debug, Help, V, Rollout, Parse, Wer, Update, FromVersion, SyncDict, New};
} // namespace CommandWords

// Sections that the kernel's settings migration reads and rewrites.
namespace SettingsWords
{
inline constexpr std::string_view Files = "Files";
inline constexpr std::string_view General = "General";
inline constexpr std::string_view pt_connect = "pt_connect";
inline constexpr std::string_view Transaction = "Transaction";
inline constexpr std::array<std::string_view, 4> All = {Files, General, pt_connect, Transaction};
} // namespace SettingsWords

// Product name of the kernel's settings updater.
inline constexpr std::string_view KernelProductName = "Tarvex";

// Element (Parameters, ParDesc) and attribute (Id, db_name, Advanced) names of the client-specific scheme.
namespace ClientParSchemeWords
{
inline constexpr std::string_view Parameters = "Parameters";
inline constexpr std::string_view ParDesc = "ParDesc";
inline constexpr std::string_view Id = "Id";
inline constexpr std::string_view db_name = "db_name";
inline constexpr std::string_view Advanced = "Advanced";
inline constexpr std::array<std::string_view, 5> All = {Parameters, ParDesc, Id, db_name, Advanced};
} // namespace ClientParSchemeWords

namespace Detail
{
// "%hu.%hu.%hu" of three version bytes, at compile time.
struct VersionText
{
    char text[12] = {};
    std::size_t size = 0;

    constexpr void Put(uint8_t number)
    {
        if (number >= 100)
            text[size++] = static_cast<char>('0' + number / 100);
        if (number >= 10)
            text[size++] = static_cast<char>('0' + number / 10 % 10);
        text[size++] = static_cast<char>('0' + number % 10);
    }
};
constexpr VersionText FormatVersion(const Library::Utils::Version& version)
{
    VersionText result;
    result.Put(version.Major);
    result.text[result.size++] = '.';
    result.Put(version.Minor);
    result.text[result.size++] = '.';
    result.Put(version.Build);
    return result;
}
inline constexpr Library::Utils::Version KernelVersionNumber{13, 0, 0};
inline constexpr VersionText KernelVersionText = FormatVersion(KernelVersionNumber);
} // namespace Detail

// The kernel's version, "13.0.0".
inline constexpr Library::Utils::Version KernelVersionNumber = Detail::KernelVersionNumber;
inline constexpr std::string_view KernelVersion{Detail::KernelVersionText.text,
                                                Detail::KernelVersionText.size};

// The wildcard address: the default of [ZBX] ServerAddresses and the entry that admits every server.
inline constexpr std::string_view AnyAddress = "0.0.0.0";
} // namespace TS

namespace TS::Kestrin
{
// Column names of the futures-limits CSV file, in order.
namespace FutLimitsCsvColumns
{
#define KESTRIN_CSV_COLUMN(name) inline constexpr std::string_view name = #name;
#define KESTRIN_FUT_LIMITS_COLUMNS(X)                                                                        \
    X(TRDACCID)                                                                                              \
    X(ACCRUEDINT) X(CBPLPLANNED) X(CBPLUSED) X(CBPLUSED_FOR_POSITIONS) X(CBPLIMIT) X(CBP_PREV_LIMIT)         \
        X(CURRCODE) X(FIRMID) X(GO_PLANNED) X(GO_WITHOUT_ORDERS) X(INDICATIVE_VARMARGIN) X(KGO)              \
            X(LIQUIDITY_COEFF) X(NET_OPTIONS_VALUE) X(OPTIONS_PREMIUM) X(REAL_VARMARGIN) X(RISKLEVEL)        \
                X(TS_COMISSION) X(LIMIT_TYPE) X(VARMARGIN)
KESTRIN_FUT_LIMITS_COLUMNS(KESTRIN_CSV_COLUMN)
#define KESTRIN_CSV_LIST(name) name,
inline constexpr std::string_view All[] = {KESTRIN_FUT_LIMITS_COLUMNS(KESTRIN_CSV_LIST)};
} // namespace FutLimitsCsvColumns

// Column names of the futures-positions CSV file, in order.
namespace FutPositionsCsvColumns
{
#define KESTRIN_FUT_POSITIONS_COLUMNS(X)                                                                     \
    X(TRDACCID)                                                                                              \
    X(AVRPOSNPRICE) X(CBPLPLANNED) X(FIRMID) X(OPEN_BUYS) X(OPEN_SELLS) X(PREMIUM) X(REAL_VARMARGIN)         \
        X(SECCODE) X(START_BUY) X(START_NET) X(START_SELL) X(TODAY_BUY) X(TODAY_SELL) X(TOTAL_NET)           \
            X(TOTAL_VARMARGIN) X(POSITIONVALUE) X(VARMARGIN)
KESTRIN_FUT_POSITIONS_COLUMNS(KESTRIN_CSV_COLUMN)
inline constexpr std::string_view All[] = {KESTRIN_FUT_POSITIONS_COLUMNS(KESTRIN_CSV_LIST)};
} // namespace FutPositionsCsvColumns

// Column names of the securities CSV file, in order. PREVPRICE is not read; it is the default of
// [Export] PrevPriceBackup.
namespace SecuritiesCsvColumns
{
#define KESTRIN_SECURITIES_COLUMNS(X)                                                                        \
    X(ACCRUEDINT)                                                                                            \
    X(BENCHMARK) X(BGONP) X(BUYDEPO) X(CLASS_CODE) X(CLPRICE) X(SEC_FACE_UNIT) X(SEC_FACE_VALUE)             \
        X(FULLCOVEREDFLAG) X(LONGNAME) X(FUTURETYPE) X(ISINCODE) X(ISPERCENT) X(LAST) X(LOTSIZE) X(MARG)     \
            X(MAT_DATE) X(SEC_PRICE_STEP) X(OPTIONEXECTYPE) X(OPTIONKIND) X(OPTIONBASE) X(STRIKE)            \
                X(OPTIONTYPE) X(PREVPRICE) X(PREVSETTLEPRICE) X(PRIMARYDIST) X(QTY_SCALE) X(QUOTEBASIS)      \
                    X(REGNUMBER) X(SEC_SCALE) X(SECSUBTYPESTATIC) X(SECTYPE) X(SECTYPESTATIC) X(CODE)        \
                        X(SELLDEPO) X(SETTLEPRICE) X(SHORTNAME) X(STATUS) X(STEPPRICE) X(STEPPRICET)         \
                            X(CURSTEPPRICE) X(CURRENCYID) X(TRADINGPHASE) X(TRADINGSTATUS) X(VOLATILITY)
KESTRIN_SECURITIES_COLUMNS(KESTRIN_CSV_COLUMN)
inline constexpr std::string_view All[] = {KESTRIN_SECURITIES_COLUMNS(KESTRIN_CSV_LIST)};
} // namespace SecuritiesCsvColumns

// Column names of the CCP price-range CSV file, in order.
namespace PriceRangesCsvColumns
{
#define KESTRIN_PRICE_RANGES_COLUMNS(X)                                                                      \
    X(CHANGE_TIME)                                                                                           \
    X(CLASSCODE) X(CURRCODE) X(DISCOUNT) X(DISCOUNT_H) X(DISCOUNT_L) X(QTYBEGIN) X(QTYBEGIN_RUB) X(QTYEND)   \
        X(QTYEND_RUB) X(CCPNUM) X(RTH_RUB) X(RTL_RUB) X(SECCODE) X(RCRUB)
KESTRIN_PRICE_RANGES_COLUMNS(KESTRIN_CSV_COLUMN)
inline constexpr std::string_view All[] = {KESTRIN_PRICE_RANGES_COLUMNS(KESTRIN_CSV_LIST)};
} // namespace PriceRangesCsvColumns
#undef KESTRIN_FUT_LIMITS_COLUMNS
#undef KESTRIN_FUT_POSITIONS_COLUMNS
#undef KESTRIN_SECURITIES_COLUMNS
#undef KESTRIN_PRICE_RANGES_COLUMNS
#undef KESTRIN_CSV_COLUMN
#undef KESTRIN_CSV_LIST

// The gate's settings updater: the product name of its version steps (twice) and the obsolete
// settings-store library that the step to 2.6.0 removes.
namespace UpdaterWords
{
inline constexpr std::string_view ProductName = "Kestrin";
inline constexpr std::string_view StepsProductName = "Kestrin";
inline constexpr std::string_view RzDll = "rz.dll";
} // namespace UpdaterWords
} // namespace TS::Kestrin

namespace Zabbix
{
// Every monitoring frame begins with "ZBXD" and the byte 0x01.
inline constexpr char FrameHeader[5] = {'Z', 'B', 'X', 'D', '\x01'};
inline constexpr uint64_t FrameHeaderLength = 5;
static_assert(sizeof(FrameHeader) == FrameHeaderLength);

// [ZBX] Enabled of the settings file (an integer, default 0) is not 0; false when the file or key is missing.
bool ReadEnabledSetting(const std::string& settingsPath);
// ReadEnabledSetting of the program's settings file (its folder, its base name and ".ini"), read once
// for the life of the process.
bool MonitoringEnabled();
} // namespace Zabbix
