#pragma once
// Fixed texts that several parts of the program compare, look up or write: command words, the column
// names of the gate's CSV files, settings words, the client-specific scheme's names and the kernel
// version; and the monitoring switch. The shell and monitoring keep their own words. The settings
// sections and the kernel updater's product name are written once in foundation (SettingsSections.h,
// TarvexUpdater.h) and only named here. All are compile-time constants; each group also lists its words
// in order (All). Users decide how to compare (commands and options ignore letter case, column names
// compare exactly).

#include "foundation/IniFile/SettingsSections.h"
#include "foundation/Updater/TarvexUpdater.h"
#include "foundation/Utils/Format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace TS
{
// The kernel's user commands and the start options the kernel and the gate read. The shell's own verbs
// and start arguments are the shell's (its verb table).
namespace CommandWords
{
inline constexpr std::string_view Parse = "parse";
inline constexpr std::string_view Wer = "wer";
inline constexpr std::string_view Update = "update";
inline constexpr std::string_view FromVersion = "fromversion";
inline constexpr std::string_view SyncDict = "syncdict";
inline constexpr std::array<std::string_view, 5> All = {Parse, Wer, Update, FromVersion, SyncDict};
} // namespace CommandWords

// Sections of the settings file that the kernel reads and its settings migration rewrites (the
// settings file's sections, Library::Ini::Sections).
namespace SettingsWords
{
inline constexpr std::string_view Files = Library::Ini::Sections::Files;
inline constexpr std::string_view General = Library::Ini::Sections::General;
inline constexpr std::string_view pt_connect = Library::Ini::Sections::PortalConnect;
inline constexpr std::string_view Transaction = Library::Ini::Sections::Transaction;
inline constexpr std::array<std::string_view, 4> All = {Files, General, pt_connect, Transaction};
} // namespace SettingsWords

// Product name of the kernel's settings updater, as its steps carry it.
inline constexpr std::string_view KernelProductName = Library::Updater::TVXUpdater::ProductName;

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

} // namespace TS
