#pragma once
// The base of every kernel record: its text form for the data log and the operations a reader calls
// to filter, fill, send and mark it, in the order the reader pass calls them (ReaderPass.h).

#include "Containers/ReaderSlot.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Library::Utils
{
template <typename T> class CFilter;
}

// The client library's batch of security descriptions (zel/RecordApi.h).
struct sSecDescPack;

namespace TS
{
// What a reader asks of a record in one fill or send ("PackType").
namespace PackType
{
inline constexpr uint16_t FullKind1 = 1;   // full description, portal kind 1
inline constexpr uint16_t ChangeKind1 = 2; // change, portal kind 1
inline constexpr uint16_t FullKind2 = 4;   // full description, portal kind 2
inline constexpr uint16_t ChangeKind2 = 8; // change, portal kind 2
inline constexpr uint16_t Custom = 16;     // description followed by current values, chosen per element
} // namespace PackType

// True for the pack types of change passes (2 and 8).
constexpr bool IsChangePackType(uint16_t packType)
{
    return packType == PackType::ChangeKind1 || packType == PackType::ChangeKind2;
}

// The room a record's WriteDataLogFor writes its text in.
inline constexpr std::size_t DataLogTextRoom = 1024;
// The most bytes a record's CopyDataLogFor copies.
inline constexpr std::size_t DataLogCopyRoom = 256;
// Writes a record's data-log text from the copy its CopyDataLogFor made (read where it lies, as bytes)
// straight from `out`, which has room for DataLogTextRoom characters; answers the text's end.
using DataLogCopyWriter = char* (*)(const std::byte* copy, char* out);
// The bytes from a record's start that a reader pass loads ahead unless the record says otherwise.
inline constexpr std::size_t DefaultPassBytes = 640;

class CData
{
public:
    CData() = default;
    CData(const CData&) = default;
    CData& operator=(const CData&) = default;
    virtual ~CData() = default;

    // Text form for one reader's data-log line; by default the same as ToDataLog.
    virtual void ToDataLogFor(uint32_t reader, std::string& text) const;
    // Appends the record's text form (title, ": ", bracketed fields) to `text`.
    virtual void ToDataLog(std::string& text) const = 0;
    // Writes the text ToDataLogFor appends to an empty text straight from `out`, which has room for
    // DataLogTextRoom characters; answers its end. Null, the default, with nothing written: the record
    // has no such form (or not for its present content), and ToDataLogFor gives the text.
    virtual char* WriteDataLogFor(uint32_t reader, char* out) const;
    // Copies what the text WriteDataLogFor writes is made of to `out` (room for DataLogCopyRoom bytes,
    // any alignment) and sets `size` to the copy's length, so that the text can be written later, on
    // another thread, by the function answered: the same text, whatever the record becomes meanwhile.
    // Null, the default, with nothing copied: the record has no such form (or not for its content).
    virtual DataLogCopyWriter CopyDataLogFor(uint32_t reader, std::byte* out, std::size_t& size) const;
    // Fills this reader's wire-record buffer(s) for the pack type; false: nothing to send.
    virtual bool FillRecord(uint32_t reader, uint16_t packType) = 0;
    // Sends what FillRecord filled for this reader; false only when a client-library send fails.
    virtual bool SendRecord(uint32_t reader, uint32_t connection, uint16_t packType) = 0;
    // False keeps the record from this reader in this pass (neither filled nor marked sent).
    virtual bool IsSendable(uint32_t reader, void* registryContext, const std::string& portalName);
    // The record has been delivered to (or skipped for, when excluded) this reader.
    virtual void MarkSent(uint32_t reader);
    // Called after a successful FillRecord, before the send.
    virtual void OnFilled(uint32_t reader, uint16_t packType);
    // Appends this reader's filled wire record(s) to a batch instead of sending them.
    virtual bool PushToPack(uint32_t reader, sSecDescPack* pack);
    // Called just before the record is queued again for a reader as a dependent of another record.
    virtual void PrepareResend();
    // Whether this reader already has the record's description.
    virtual bool IsKnownTo(uint32_t reader) const;
    // The code that readers' class filters test (empty: the filter is not consulted).
    virtual std::string GetKey() const;
    // Record-specific filter test, used only when GetKey is empty.
    virtual bool IsFilteredOut(const Library::Utils::CFilter<std::string>& filter) const;
    // Whether a reader's class filter excludes the record: a non-empty GetKey that the filter rejects, or
    // IsFilteredOut for an empty key. Records that hold their key may answer without building its text.
    virtual bool IsExcludedBy(const Library::Utils::CFilter<std::string>& filter) const;
    // True for an outgoing order: its number and a flag (0: report it to the statistics).
    virtual bool GetOrderOutInfo(uint64_t& value, uint8_t& flag) const;
    // The bytes from the record's start that its fill reads, which a reader pass starts loading before
    // it comes to the record (DefaultPassBytes). Asked once, when the record is put into a container.
    virtual std::size_t PassBytes() const;
};
} // namespace TS
