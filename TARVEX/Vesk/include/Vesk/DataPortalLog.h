#pragma once
// Lines a data portal writes to the kernel's data log: a header when it initialises its connection and
// one line for every record it sends.

#include "Containers/Data.h"
#include "foundation/Files/WriteBlock.h"
#include "foundation/Utils/DateTime.h"
#include "platform/Clock.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace TS::Vesk
{
// Every line of the data log ends with a line feed (the file is written as it stands, without the text
// mode of the diagnostics log).
inline constexpr std::string_view DataLogLineEnd = "\n";
// "=> 7 Mar 2025 (Fri) 09:05:03.042 (pt_connect_MAIN) <=" and the line end, from a local time.
std::string MakeDataLogHeader(const Library::Utils::CDateTime& localTime, const std::string& section);
// "MAIN_sl: 10:15:07.004 " followed by the record's text and the line end, from a local time.
std::string MakeDataLogLine(const std::string& displayName, const Library::Utils::CDateTime& localTime,
                            const std::string& recordText);
// A data portal hands its log's writer entries, which the writer's thread turns into lines
// (WriteDataLogEntries): whole lines as they stand, or the start of a record's line with a copy of what
// the record's text is made of (CData::CopyDataLogFor), whose text the writer's thread writes. So the
// sending thread copies a record's fields instead of writing their text.
namespace DataLogEntry
{
// Then the text's length (LengthBytes, native order) and the text: whole lines.
inline constexpr char Text = 'T';
// Then the length of the line's start, the start, the text's writer (a DataLogCopyWriter), the copy's
// length and the copy.
inline constexpr char Copy = 'C';
inline constexpr std::size_t LengthBytes = sizeof(uint32_t);
// Writes a length field at `at`.
inline void PutLength(char* at, std::size_t length)
{
    const auto value = static_cast<uint32_t>(length);
    std::memcpy(at, &value, sizeof value);
}
// Reads the length field at `at`.
inline std::size_t LengthAt(const char* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
// The most room one record's entry takes after a line's start of `headSize` characters.
constexpr std::size_t Room(std::size_t headSize)
{
    constexpr std::size_t text = DataLogTextRoom + DataLogLineEnd.size();
    constexpr std::size_t copy = sizeof(DataLogCopyWriter) + LengthBytes + DataLogCopyRoom;
    return 1 + LengthBytes + headSize + (text > copy ? text : copy);
}
} // namespace DataLogEntry
// Whether a data portal hands records that can be copied (CData::CopyDataLogFor) to its writer as copies:
// when this process may run on at least four processors, so that the writer's thread formats them beside
// the sending threads (the portal's and the transport's). With fewer, the copy and its formatting later
// are work the send waits for all the same, and more of it than writing the line in place: the line is
// then written on the sending thread, as other records' are. The processors are counted once a process.
bool DataLogCopiesPay();
// While one lives, DataLogCopiesPay() answers `copies` whatever the processors: for tests of both ways.
// Nests; process-wide.
class CDataLogCopiesForTest
{
public:
    explicit CDataLogCopiesForTest(bool copies);
    ~CDataLogCopiesForTest();
    CDataLogCopiesForTest(const CDataLogCopiesForTest&) = delete;
    CDataLogCopiesForTest& operator=(const CDataLogCopiesForTest&) = delete;

private:
    int m_before;
};
// Appends to `block` a text entry of whole lines.
void AppendDataLogText(Library::BinaryFile::CWriteBlock& block, std::string_view lines);
// Appends the lines of the entries to `lines` (the data-log writer's formatter).
void WriteDataLogEntries(std::string_view entries, Library::BinaryFile::CWriteBlock& lines);

// The start of a record's line, "MAIN_sl: 10:15:07.004 ", kept from line to line: its time of day is
// rewritten when the second changes, otherwise only its milliseconds.
class CDataLogLineHead
{
public:
    explicit CDataLogLineHead(const std::string& displayName);
    // The start of a line stamped with the local time; valid until the next call.
    std::string_view For(const Library::Utils::CDateTime& localTime);
    // The same for a read of the UTC clock (the zero value for a failed read, which stays the zero
    // value as CDateTime::Now keeps it): a read within the kept millisecond changes nothing, one within
    // the kept second only the milliseconds, and only a new second is moved to the local clock.
    std::string_view ForUtc(const Library::Utils::CDateTime& utc)
    {
        if (m_utcKnown && utc.Seconds() == m_utcSeconds && utc.Nanoseconds() - m_millisecondStart < 1000000u)
            return m_text;
        return ForOtherMillisecond(utc);
    }
    // The same stamped now. The clock is read only when the kept millisecond may have ended: after a
    // read, the processor's cycle counter tells that the line is still inside that millisecond, in a
    // third of a read's time.
    std::string_view ForNow()
    {
        const uint64_t cycles = Platform::CycleCount();
        if (cycles - m_readAtCycles < m_cyclesInMillisecond)
            return m_text;
        return ForNowRead(cycles);
    }
    // The length of the start of a line, the same whatever its stamp: the name and 15 characters.
    std::size_t Size() const { return m_text.size(); }

private:
    // ForNow with a read of the clock, the cycle counter read just before it at `cycles`.
    std::string_view ForNowRead(uint64_t cycles);
    // ForUtc for a read outside the kept millisecond.
    std::string_view ForOtherMillisecond(const Library::Utils::CDateTime& utc);
    // Where "hh:mm:ss.mmm" stands in m_text.
    char* TimeOfDay();
    // Rewrites the milliseconds of the time of day (taken modulo 1000).
    void WriteMillisecond(uint32_t millisecond);

    std::string m_text;
    int64_t m_seconds = 0;
    bool m_known = false;
    // The UTC second of the last ForUtc and where its millisecond begins, in nanoseconds of the second.
    int64_t m_utcSeconds = 0;
    uint32_t m_millisecondStart = 0;
    bool m_utcKnown = false;
    // The cycle count just before the last read of the clock by ForNow, and how many cycles after it
    // the read's millisecond has surely not ended (0: read again).
    uint64_t m_readAtCycles = 0;
    uint64_t m_cyclesInMillisecond = 0;
};
} // namespace TS::Vesk
