#pragma once
// Lines a data portal writes to the kernel's data log: a header when it initialises its connection and
// one line for every record it sends.

#include "foundation/Utils/DateTime.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TS::Vesk
{
// "=> 7 Mar 2025 (Fri) 09:05:03.042 (pt_connect_MAIN) <=" and a line feed, from a local time.
std::string MakeDataLogHeader(const Library::Utils::CDateTime& localTime, const std::string& section);
// "MAIN_sl: 10:15:07.004 " followed by the record's text and a line feed, from a local time.
std::string MakeDataLogLine(const std::string& displayName, const Library::Utils::CDateTime& localTime,
                            const std::string& recordText);
// Appends the same line to `out`.
void AppendDataLogLine(std::string& out, const std::string& displayName,
                       const Library::Utils::CDateTime& localTime, const std::string& recordText);
// The start of a record's line, "MAIN_sl: 10:15:07.004 ", kept from line to line: its time of day is
// rewritten when the second changes, otherwise only its milliseconds.
class CDataLogLineHead
{
public:
    explicit CDataLogLineHead(const std::string& displayName);
    // The start of a line stamped with the local time; valid until the next call.
    std::string_view For(const Library::Utils::CDateTime& localTime);

private:
    std::string m_text;
    int64_t m_seconds = 0;
    bool m_known = false;
};
// Appends "hh:mm:ss.mmm" of a local time.
void AppendTimeOfDay(std::string& out, const Library::Utils::CDateTime& localTime);
} // namespace TS::Vesk
