/*
 * Keeps a firm's id, name, exchange, status and class codes, and publishes them to readers as wire
 * records. FillRecord builds a reader's records and SendRecord later sends whatever that reader's
 * list holds. The lists are shared by all firms, so a firm must be sent before another one is
 * filled for the same reader.
 */
#include "Containers/Firm.h"

#include "Containers/DataLogFields.h"
#include "Schemes/FlagSetTexts.h"
#include "Schemes/KernelStrings.h"
#include "WireRecordLists.h"
#include "zel/RecordApi.h"

namespace TS
{
namespace
{
using namespace Library::Utils::DataLogging;

// Kinds a firm is published with: the full descriptions and the changes of both portal kinds.
bool Handles(uint16_t kind)
{
    return kind == 1 || kind == 2 || kind == 4 || kind == 8;
}

// The longest class-code text of one wire record.
constexpr size_t ChunkLength = 900;

CWireRecordLists<sFirmDescEx2>& Lists()
{
    static CWireRecordLists<sFirmDescEx2> lists;
    return lists;
}
} // namespace

CFirm::CFirm() = default;
CFirm::~CFirm() = default;

std::string CFirm::GetFirmId() const
{
    return m_firmId.Get();
}
std::string CFirm::GetName() const
{
    return m_name.Get();
}
std::string CFirm::GetExchange() const
{
    return m_exchange.Get();
}
void CFirm::SetFirmId(const std::string& text)
{
    m_firmId.Assign(text);
}
void CFirm::SetName(const std::string& text)
{
    m_name.Assign(text);
}
void CFirm::SetExchange(const std::string& text)
{
    m_exchange.Assign(text);
}

void CFirm::SetClasses(const ClassCodes& classes)
{
    if (&classes != &m_classes)
        m_classes = classes;
}

bool CFirm::HasClass(const std::string& classCode) const
{
    return m_classes.contains(classCode);
}

void CFirm::ToDataLog(std::string& text) const
{
    // The texts of the eight combinations of the three status bits, made once.
    static const std::string statusTexts[] = {FirmFlagsText(0), FirmFlagsText(1), FirmFlagsText(2),
                                              FirmFlagsText(3), FirmFlagsText(4), FirmFlagsText(5),
                                              FirmFlagsText(6), FirmFlagsText(7)};
    // The status indexes the array unchecked, so a further flag needs both a wider mask here and
    // twice as many texts.
    static_assert((FlagOA | FlagFCF | FlagBit2) == 7, "the status texts cover every status");
    CFieldLine out(text, "Firm");
    if (IsWritten(2))
        out.Field(m_firmId.View()).Field(JoinWithChar(m_classes, '|'));
    if (IsWritten(0))
        out.Field(m_name.View()).Field(statusTexts[GetStatus()]).Field(m_exchange.View());
}

bool CFirm::FillRecord(uint32_t reader, uint16_t kind)
{
    // A refused kind or reader returns before Rebuild, so the records of an earlier fill stay as
    // they were.
    if (!Handles(kind) || !Lists().IsReader(reader))
        return false;
    auto& list = Lists().Rebuild(reader);
    // Each chunk gets a record of its own that repeats the firm's other fields: 2000 characters of
    // joined codes need at least three records.
    for (const std::string& chunk : JoinInChunks(m_classes, ChunkLength, '|'))
    {
        sFirmDescEx2* record = list.Add();
        if (record == nullptr)
        {
            // Part of the chunks would tell the trading server a shorter class list: none is sent.
            list.Clear();
            return false;
        }
        set_sFirmDescEx2_status(record, GetStatus());
        set_sFirmDescEx2_firmid(record, m_firmId.c_str());
        set_sFirmDescEx2_firm_name(record, m_name.c_str());
        set_sFirmDescEx2_exchange(record, m_exchange.c_str());
        set_sFirmDescEx2_class_code(record, chunk.c_str());
    }
    return true;
}

bool CFirm::SendRecord(uint32_t reader, uint32_t connection, uint16_t kind)
{
    // Unlike in FillRecord, having nothing to send for this kind or reader counts as success.
    if (!Handles(kind) || !Lists().IsReader(reader))
        return true;
    // The first failed send ends the loop, though records before it have already gone out. An
    // empty list, as left by a fill that ran out of records, gives true.
    for (const sFirmDescEx2* record : Lists().Of(reader))
        if (send_firm_desc_ex2(connection, record) != 0)
            return false;
    return true;
}

} // namespace TS
