#pragma once
// The gate's table of the settings it reads (section, key, default, range): the sections of the gate
// settings file's own, the [Export] input files and their format, the futures/options parameter file's
// sections and keys, and the keys of the firms' and the exchange price ranges' sections. The loaders
// read theirs through the gate's load (Kestrin/LoaderInputs.h); the readers of an entry are
// foundation/IniFile/SettingReads.h.

#include "Containers/KernelSettings.h"
#include "foundation/IniFile/SettingReads.h"
#include "foundation/IniFile/SettingsSections.h"

#include "common/Setting.h"

namespace TS::Kestrin
{
// Sections of the gate's settings, which the roll-out writes too: [Export] (the input files, their format
// and the delimiter of the CSV files), [Firms] (each firm's classes) and [Tags] (each class's tags).
namespace GateSections
{
inline constexpr char Export[] = "Export";
inline constexpr char Firms[] = "Firms";
inline constexpr char Tags[] = "Tags";
// Each class's description file (the kernel's section) and the class codes of the data files.
inline constexpr const char* Classes = TS::KernelSettings::ClassesSection;
inline constexpr char CodeMapping[] = "SecurityClassCodeMapping";
// The exchange's price ranges: one section a range, "MSERange_" and its number.
inline constexpr char MseRangePrefix[] = "MSERange_";
} // namespace GateSections

namespace GateSettings
{
namespace Sections = Library::Ini::Sections;

// [Export]: the input mode ("ny" reads the server's data files, anything else the CSV files), the CSV
// files' delimiter (its first character), the securities file, the CCP and the exchange's price-range
// files (none without the key), the exchange's class and face unit, and the parameter the previous price
// comes from when the file gives none (default: the securities file's PREVPRICE column).
inline constexpr common::Setting ExportMode{GateSections::Export, "ExportMode", "csv"};
inline constexpr common::Setting Delimiter{GateSections::Export, "Delim", ";"};
inline constexpr common::Setting CsvDictFileName{GateSections::Export, "CsvDictFileName", "export.csv"};
inline constexpr common::Setting CcpPriceRangeFileName{GateSections::Export, "CCPPriceRangeFileName", ""};
inline constexpr common::Setting MsePriceRangeFileName{GateSections::Export, "MSEPriceRangeFileName", ""};
inline constexpr common::Setting MseClassCode{GateSections::Export, "MSEClassCode", "MSE_INFO"};
inline constexpr common::Setting MseFaceUnit{GateSections::Export, "MSEFaceUnit", "SUR"};
inline constexpr common::Setting PrevPriceBackup{GateSections::Export, "PrevPriceBackup", ""};

// [Export] the server's data files as the reader library locates them (the default name when the key is
// missing or empty, against the program's folder).
inline constexpr common::Setting ClassesDataFile{GateSections::Export, "classes", "class.ny"};
inline constexpr common::Setting DynParamsDataFile{GateSections::Export, "dynparams", "data.ny"};
inline constexpr common::Setting AlertsDataFile{GateSections::Export, "alerts", "alert.ny"};
inline constexpr common::Setting FutLimitsDataFile{GateSections::Export, "flimits", "flimit.ny"};
inline constexpr common::Setting FutPositionsDataFile{GateSections::Export, "fclipos", "fclipos.ny"};

// [General] ResendLastPrice: 1 reads the last price for every class, not only futures/options.
inline constexpr common::Setting ResendLastPrice{Sections::General, "ResendLastPrice", "0"};
// [Files] the futures/options parameter file (default desc/foparams.data beside the program).
inline constexpr common::Setting FutOptParamsFileName{Sections::Files, "FutOptParamsFileName", ""};

// Of the futures/options parameter file: whether the futures files' trade accounts are made, and the
// futures files (default: "futpos.csv" and "futlim.csv" in the folder "desc").
inline constexpr common::Setting AutoGenerateAccounts{Sections::General, "AutoGenerateAccounts", "1"};
inline constexpr common::Setting FutPositionsFileName{Sections::Files, "FutPositionsFileName", "futpos.csv"};
inline constexpr common::Setting FutLimitsFileName{Sections::Files, "FutLimitsFileName", "futlim.csv"};
// Its sections: each futures (0) or options (1) class, each class's base class, the base classes by
// code ("BaseClassCodeMapping_" and the class code), the option type codes and the limit type codes.
inline constexpr char FutOptClassesSection[] = "FutOptClasses";
inline constexpr char BaseClassCodeMappingSection[] = "BaseClassCodeMapping";
inline constexpr char OptionTypeCodesSection[] = "OptionTypeCodes";
inline constexpr char FutLimitTypeCodesSection[] = "FutLimitTypeCodes";

// In a firm's section beside its trade accounts: the firm's name.
inline constexpr common::SettingKey FirmName{"FirmName", ""};

// In an exchange price range's section: the range of whole numbers it covers and its two bounds.
inline constexpr common::SettingKey RangeStart{"RangeStart", "0", {INT32_MIN, INT32_MAX}};
inline constexpr common::SettingKey RangeEnd{"RangeEnd", "1000", {INT32_MIN, INT32_MAX}};
inline constexpr common::SettingKey LowerBound{"LowerBound", "0"};
inline constexpr common::SettingKey UpperBound{"UpperBound", "1000.0"};
} // namespace GateSettings
} // namespace TS::Kestrin
