// The data portal as a reader: its slots in containers and queues, and the cycles that drain them.

#include "Vesk/DataPortal.h"

#include "Vesk/DataPortalLog.h"

#include "Containers/DataLogFields.h"
#include "Containers/GlobalData.h"
#include "Containers/ReaderPass.h"
#include "foundation/Files/QueuedFileWriter.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Thread/Mutex.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace TS::Vesk
{
namespace
{
// Copies the start of a line, which is never shorter than a word (": ", the time of day and a space
// follow the name), a word at a time, the last word ending at its end: a few stores instead of a call.
[[gnu::always_inline]] inline void PutHead(char* to, std::string_view head)
{
    constexpr std::size_t Word = sizeof(uint64_t);
    const std::size_t last = head.size() - Word;
    // Two or three words for the short names most portals have, without a loop.
    if (head.size() >= 2 * Word && head.size() <= 3 * Word)
    {
        std::memcpy(to, head.data(), Word);
        std::memcpy(to + Word, head.data() + Word, Word);
    }
    else
    {
        for (std::size_t at = 0; at < last; at += Word)
            std::memcpy(to + at, head.data() + at, Word);
    }
    std::memcpy(to + last, head.data() + last, Word);
}

// Data-log lines of one cycle over one container or queue. A record's line is written only once its
// send succeeded: the newest line is held back until the next record is filled or the cycle ends well.
// The lines' entries (DataLogEntry) are composed in place in one buffer of this thread's own and handed
// to the portal's writer in blocks, copied, which its thread turns into lines and writes while the cycle
// goes on. A block the writer gives back was last read on
// its processor: lines composed in it would take its cache lines back one store at a time, where the
// copy takes them in one stream.
class CDataLogBatch
{
public:
    CDataLogBatch(Library::BinaryFile::CQueuedFileWriter* writer, const std::string& displayName)
        : m_writer(writer), m_head(displayName), m_copies(writer != nullptr && DataLogCopiesPay())
    {
    }
    CDataLogBatch(const CDataLogBatch&) = delete;
    CDataLogBatch& operator=(const CDataLogBatch&) = delete;

    bool IsOpen() const { return m_writer != nullptr; }
    // The line of a record about to be sent, stamped now; the previous record's send succeeded. A record
    // that copies what its text is made of (CopyDataLogFor) goes as that copy, whose text the writer's
    // thread writes, where copies pay; otherwise its text is written in place when the record has that form
    // (WriteDataLogFor) or its text form takes the room offered with the text (CDataLogRoom), or it comes
    // in the text. Either way the stamp is taken once the copy or the text is made.
    void AddRecord(const CData& record, uint32_t reader)
    {
        Release();
        MakeRoom();
        const std::size_t headSize = m_head.Size();
        char* const entry = m_lines.Room(DataLogEntry::Room(headSize));
        char* const start = entry + 1 + DataLogEntry::LengthBytes;
        char* const copy = start + headSize + sizeof(DataLogCopyWriter) + DataLogEntry::LengthBytes;
        std::size_t copySize = 0;
        if (const DataLogCopyWriter writer =
                m_copies ? record.CopyDataLogFor(reader, reinterpret_cast<std::byte*>(copy), copySize)
                         : nullptr)
        {
            entry[0] = DataLogEntry::Copy;
            DataLogEntry::PutLength(entry + 1, headSize);
            PutHead(start, m_head.ForNow());
            std::memcpy(start + headSize, &writer, sizeof writer);
            DataLogEntry::PutLength(start + headSize + sizeof writer, copySize);
            m_heldAt = m_lines.Size();
            m_lines.Commit(static_cast<std::size_t>(copy + copySize - entry));
            return;
        }
        char* end = record.WriteDataLogFor(reader, start + headSize);
        if (end == nullptr)
            end = OfferRoom(record, reader, start + headSize);
        if (end == nullptr)
        {
            Put(m_text);
            return;
        }
        PutHead(start, m_head.ForNow());
        std::memcpy(end, DataLogLineEnd.data(), DataLogLineEnd.size());
        end += DataLogLineEnd.size();
        entry[0] = DataLogEntry::Text;
        DataLogEntry::PutLength(entry + 1, static_cast<std::size_t>(end - start));
        m_heldAt = m_lines.Size();
        m_lines.Commit(static_cast<std::size_t>(end - entry));
    }
    // The last record's send succeeded too.
    void Release() { m_heldAt = NotHeld; }
    // Hands the lines of the records sent to the writer; a held line stays.
    void Flush()
    {
        const std::size_t ready = m_heldAt == NotHeld ? m_lines.Size() : m_heldAt;
        if (m_writer == nullptr || ready == 0)
            return;
        // The block handed over is one the writer gave back (or a new one).
        m_block.Clear();
        m_block.AppendStreamed(m_lines.View().substr(0, ready));
        m_writer->Write(m_block);
        m_lines.DropFront(ready);
        if (m_heldAt != NotHeld)
            m_heldAt = 0;
    }
    // Ends the cycle: the held line is handed over when the last send succeeded and dropped otherwise.
    void Finish(bool lastSent)
    {
        if (!lastSent && m_heldAt != NotHeld)
            m_lines.Truncate(m_heldAt);
        Release();
        Flush();
    }

private:
    // The record's text made with the room offered: answers the end of the text written there, or null
    // with the text in m_text.
    char* OfferRoom(const CData& record, uint32_t reader, char* room)
    {
        m_text.clear();
        {
            const CDataLogRoom offer(m_text, room);
            record.ToDataLogFor(reader, m_text);
            if (offer.End() != nullptr && m_text.empty())
                return offer.End();
            if (offer.End() == nullptr)
                return nullptr;
        }
        // Part of the text went to the room, part to m_text: made again without the room.
        m_text.clear();
        record.ToDataLogFor(reader, m_text);
        return nullptr;
    }
    // Before a line: the lines are handed over once they passed FlushSize; the buffer is grown once, not
    // by doubling.
    void MakeRoom()
    {
        if (m_lines.Size() >= FlushSize)
            Flush();
        if (m_lines.Capacity() < BufferSize)
            m_lines.Reserve(BufferSize);
    }
    // Composed in place, as a text entry: the kept start of the line with the time of day, the text and
    // the line end.
    void Put(const std::string& text)
    {
        const std::string_view head = m_head.ForNow();
        const std::size_t length = head.size() + text.size() + DataLogLineEnd.size();
        char* entry = m_lines.Room(1 + DataLogEntry::LengthBytes + length);
        entry[0] = DataLogEntry::Text;
        DataLogEntry::PutLength(entry + 1, length);
        char* line = entry + 1 + DataLogEntry::LengthBytes;
        PutHead(line, head);
        std::memcpy(line + head.size(), text.data(), text.size());
        std::memcpy(line + head.size() + text.size(), DataLogLineEnd.data(), DataLogLineEnd.size());
        m_heldAt = m_lines.Size();
        m_lines.Commit(1 + DataLogEntry::LengthBytes + length);
    }

    static constexpr std::size_t FlushSize = 64 * 1024;
    // Room for the line that passes FlushSize, in most cases.
    static constexpr std::size_t BufferSize = FlushSize + 4 * 1024;
    static constexpr std::size_t NotHeld = static_cast<std::size_t>(-1);

    Library::BinaryFile::CQueuedFileWriter* m_writer;
    CDataLogLineHead m_head;
    // Records that can be copied go as copies (DataLogCopiesPay), else as lines written here.
    const bool m_copies;
    // The lines being composed: never handed over.
    Library::BinaryFile::CWriteBlock m_lines;
    // The copy of the lines handed over, and the block the writer gives back for the next one.
    Library::BinaryFile::CWriteBlock m_block;
    // Where the held line begins in m_lines, or NotHeld.
    std::size_t m_heldAt = NotHeld;
    // The text of a record written through ToDataLogFor, kept from line to line.
    std::string m_text;
};

void PostRegistered(uint32_t code, const std::string& portal, const std::string& store, uint32_t slot)
{
    auto message = NewSyslogInfo(code, g_Syslog);
    message = AppendSyslogParam(std::move(message), portal);
    message = AppendSyslogParam(std::move(message), store);
    CSyslog::Submit(AppendSyslogParam(std::move(message), slot), g_Syslog);
}
} // namespace

void CDataPortal::RegisterAsReader()
{
    const Library::Thread::Lock guard(*m_globalData);
    for (const std::string& name : m_containerNames)
    {
        CContainer* container = m_globalData->FindContainer(name);
        if (container == nullptr || m_containerSlots.count(container) != 0)
            continue;
        const uint32_t slot = container->RegisterReader();
        if (slot == NoReaderSlot)
            continue; // every slot is taken: this portal does not send the container
        m_containerSlots[container] = slot;
        PostRegistered(Syslog::Info::DataPortalRegisteredInContainer, m_name, name, slot);
    }
    for (const std::string& name : m_queueNames)
    {
        CMessageQueue* queue = m_globalData->FindQueue(name);
        if (queue == nullptr || m_queueSlots.count(queue) != 0)
            continue;
        const std::optional<uint32_t> slot = queue->AddReader();
        if (!slot)
            continue;
        m_queueSlots[queue] = *slot;
        PostRegistered(Syslog::Info::DataPortalRegisteredInQueue, m_name, name, *slot);
    }
}

void CDataPortal::UnregisterAsReader()
{
    const Library::Thread::Lock guard(*m_globalData);
    for (const auto& [container, slot] : m_containerSlots)
        const_cast<CContainer*>(container)->ReleaseReader(slot);
    for (const auto& [queue, slot] : m_queueSlots)
        const_cast<CMessageQueue*>(queue)->RemoveReader(slot);
}

uint32_t CDataPortal::GetReaderSlot(const CContainer* container) const
{
    const auto found = m_containerSlots.find(container);
    return found == m_containerSlots.end() ? NoReaderSlot : found->second;
}

uint32_t CDataPortal::GetReaderSlot(const CMessageQueue* queue) const
{
    const auto found = m_queueSlots.find(queue);
    return found == m_queueSlots.end() ? NoReaderSlot : found->second;
}

void CDataPortal::ReportUnableToSend(const std::string& what) const
{
    auto message = NewSyslogError(Syslog::Error::UnableSendInfo, g_Syslog);
    message = AppendSyslogParam(std::move(message), m_displayName);
    Log(AppendSyslogParam(std::move(message), what));
}

bool CDataPortal::SendContainer(CContainer& container, uint16_t kind, bool full)
{
    const uint32_t slot = GetReaderSlot(&container);
    if (slot == NoReaderSlot)
        return true;

    ReaderPassRequest request;
    request.reader = slot;
    request.connection = m_connection;
    request.packType = kind;
    request.fullPass = full;
    request.portalName = &m_displayName;
    request.classFilter = &m_classFilter;
    request.stop = &m_globalData->StopFlag();
    ReaderPassHooks hooks = MakeReaderPassHooks(*m_globalData);
    CDataLogBatch lines(DataLogWriter(), m_displayName);
    if (lines.IsOpen())
        hooks.dataLogRecord = [&lines](const CData& record, uint32_t reader)
        { lines.AddRecord(record, reader); };

    const ReaderPassResult result = RunReaderPass(container, request, hooks);
    switch (result.status)
    {
    case ReaderPassStatus::Done:
        lines.Finish(true);
        return true;
    case ReaderPassStatus::SendFailed:
        lines.Finish(false);
        ReportUnableToSend(container.GetName());
        return false;
    case ReaderPassStatus::EndPassFailed:
        lines.Finish(true);
        ReportUnableToSend("packages of " + container.GetName());
        return false;
    case ReaderPassStatus::Stopped:
        lines.Finish(true);
        return false;
    }
    return false;
}

bool CDataPortal::SendQueue(CMessageQueue& queue, uint16_t kind)
{
    const uint32_t slot = GetReaderSlot(&queue);
    if (slot == NoReaderSlot)
        return true;
    const uint64_t limit = queue.GetPassLimit();
    void* context = m_globalData->GetRegistryContext();
    CDataLogBatch lines(DataLogWriter(), m_displayName);
    uint64_t sent = 0;
    for (CData* record = queue.Next(slot); record != nullptr; record = queue.Next(slot))
    {
        if (m_globalData->IsStopRaised())
        {
            lines.Finish(true);
            return false;
        }
        if (record->IsExcludedBy(m_classFilter))
            continue; // skipped, not marked
        if (record->IsSendable(slot, context, m_displayName) && record->FillRecord(slot, kind))
        {
            if (lines.IsOpen())
                lines.AddRecord(*record, slot);
            record->OnFilled(slot, kind);
            if (!record->SendRecord(slot, m_connection, kind))
            {
                lines.Finish(false);
                ReportUnableToSend(m_globalData->GetQueueName(&queue));
                return false;
            }
            uint64_t order = 0;
            uint8_t notCounted = 0;
            if (record->GetOrderOutInfo(order, notCounted) && notCounted == 0)
                m_globalData->StatOnOrderOut(order);
            record->MarkSent(slot);
            ++sent;
        }
        if (limit != 0 && sent >= limit)
        {
            auto message = NewSyslogWarning(Syslog::Warning::SendingProblemContainer, g_Syslog);
            message = AppendSyslogParam(std::move(message), m_globalData->GetQueueName(&queue));
            CSyslog::Submit(
                AppendSyslogParam(std::move(message), static_cast<unsigned long long>(queue.GetCount())),
                g_Syslog);
            break;
        }
    }
    lines.Finish(true);
    queue.Purge();
    return true;
}

void CDataPortal::RearmQueueFedContainers()
{
    for (const std::string& name : m_globalData->GetPublishedContainerNames())
    {
        CContainer* container = m_globalData->FindContainer(name);
        if (container == nullptr || !container->IsLowMemory())
            continue;
        const uint32_t slot = GetReaderSlot(container);
        if (slot != NoReaderSlot)
            container->MarkReaderDirty(slot);
    }
}
} // namespace TS::Vesk
