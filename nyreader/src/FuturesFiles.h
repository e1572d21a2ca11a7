#pragma once

// The futures-limits and futures-positions files: flat sequences of fixed-size records without a
// header. An init remembers the file's path after checking that it opens; every walk reads the file
// anew from its start and hands each whole record to the callback.

#include "nyreader/NyReaderRecords.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace nyreader
{

using RecordCallback = int32_t (*)(const void*);

// What tells the two files apart.
struct FuturesFileKind
{
    const char* key;         // the settings key
    const char* defaultName; // the file name when the key is missing or empty
    const char* kindWord;    // the start of the file's messages
    std::size_t recordSize;  // bytes per record
    std::size_t textEnds[3]; // the last byte of each text field, zeroed in the handed-out copy (0: none)
};

// The record sizes are the callers' (NY_FUT_*_RECORD_SIZE); Accessors.cpp checks them and the text ends
// against the records the accessors read.
inline constexpr FuturesFileKind FutLimitsFile{
    "flimits", "flimit.ny", "flimits file ", NY_FUT_LIMIT_RECORD_SIZE, {20, 33, 167}};
inline constexpr FuturesFileKind FutPositionsFile{
    "fclipos", "fclipos.ny", "fclipos file ", NY_FUT_POSITION_RECORD_SIZE, {20, 33, 51}};

class FuturesFile
{
public:
    explicit FuturesFile(const FuturesFileKind& kind) : m_kind(kind) {}

    // Reads the key from the section of the ini file and checks that the file opens; the remembered path
    // is the full path then, else the setting's value as written, and the failure raises
    // "<kind word><full path> can not be opened".
    void Init(const std::string& iniPath, const std::string& section);
    // Walks the records: 1 at the end of the file or when the callback answered 2, 0 when it answered
    // anything else but 1. An unopenable file raises "<kind word><path> can not be opened".
    int Walk(RecordCallback callback) const;

    const std::string& Path() const { return m_path; }

private:
    const FuturesFileKind& m_kind;
    std::string m_path;
};

// The process's two futures files, which the reader's C interface uses.
FuturesFile& FutLimits();
FuturesFile& FutPositions();

} // namespace nyreader
