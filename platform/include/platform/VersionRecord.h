#pragma once

// The program's version record: four 16-bit numbers that the build places into a named section of the
// program file (".kestrin_version"), where they can be read from the file without running it, as a
// version resource is read on Windows.
//
//   PLATFORM_VERSION_RECORD(1, 0, 0, 0)   // once, in the program's own sources
//   Platform::ReadVersionRecord("/opt/gw/kestrin")  -> "1.0.0.0"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace Platform
{

// The record as it lies in the section: a fixed tag, then the numbers, most significant first.
struct VersionRecord
{
    char tag[8];
    uint16_t parts[4];
};

inline constexpr char VersionSectionName[] = ".kestrin_version";
inline constexpr char VersionRecordTag[8] = {'K', 'S', 'T', 'R', 'V', 'E', 'R', '1'};

// The four numbers of the ELF file's version record; nothing when the file cannot be read, is not a
// 64-bit ELF file, or has no well-formed record.
std::optional<std::array<uint16_t, 4>> ReadVersionParts(const std::string& path);

// "a.b.c.d" of ReadVersionParts, the empty text when there is none.
std::string ReadVersionRecord(const std::string& path);

} // namespace Platform

// Defines the program's record; used once per program.
#define PLATFORM_VERSION_RECORD(a, b, c, d)                                                                  \
    extern "C" __attribute__((section(".kestrin_version"), used))                                            \
    const Platform::VersionRecord kestrin_version_record = {{'K', 'S', 'T', 'R', 'V', 'E', 'R', '1'},        \
                                                            {(a), (b), (c), (d)}}
