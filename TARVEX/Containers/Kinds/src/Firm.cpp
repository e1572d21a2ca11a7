#include "Containers/Firm.h"

#include "Containers/DataLogFields.h"
#include "Containers/WireTexts.h"
#include "NameTables/FlagSetTexts.h"
#include "NameTables/KernelStrings.h"
#include "WireRecordLists.h"
#include "zel/RecordApi.h"
#include "zel/WireRecords.h"

#include <cstring>
#include <string_view>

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

// The codes joined into the cleared field as the one chunk JoinInChunks would make of them (its walk up
// to the code that would start a second chunk); false, with the field cleared again, when they make more.
bool JoinInOneChunk(const CFirm::ClassCodes& codes, char (&field)[ChunkLength + 1])
{
    std::size_t length = 0;
    for (const std::string& code : codes)
    {
        if (code.size() + 1 + length > ChunkLength)
        {
            std::memset(field, 0, length);
            return false;
        }
        if (length != 0)
            field[length++] = '|';
        std::memcpy(field + length, code.data(), code.size());
        length += code.size();
    }
    // The text ends at its first zero byte, as the chunk's C string would.
    const std::size_t end = ::strnlen(field, length);
    std::memset(field + end, 0, length - end);
    return true;
}
} // namespace

CFirm::CFirm() = default;
CFirm::~CFirm() = default;

// The text fields.
TS_FIXED_TEXT_ACCESSORS(CFirm, FirmId, m_firmId)
TS_FIXED_TEXT_ACCESSORS(CFirm, Name, m_name)
TS_FIXED_TEXT_ACCESSORS(CFirm, Exchange, m_exchange)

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
    static_assert((FlagOA | FlagFCF | FlagBit2) == 7, "the status texts cover every status");
    CFieldLine out(text, "Firm");
    if (IsWritten(2))
        out.Field(m_firmId.View()).Field(JoinWithChar(m_classes, '|'));
    if (IsWritten(0))
        out.Field(m_name.View()).Field(statusTexts[GetStatus()]).Field(m_exchange.View());
}

bool CFirm::FillRecord(uint32_t reader, uint16_t kind)
{
    CWireRecordLists<sFirmDescEx2>& lists = Lists();
    if (!Handles(kind) || !lists.IsReader(reader))
        return false;
    auto& list = lists.Rebuild(reader);
    // The status, codes and name into a cleared record, as the library's setters store them.
    const auto put = [this](sFirmDescEx2& record)
    {
        record.status = GetStatus();
        WireTexts::PutFixed(record.firmid, m_firmId.Bytes());
        WireTexts::PutFixed(record.firm_name, m_name.Bytes());
        WireTexts::PutFixed(record.exchange, m_exchange.Bytes());
    };
    // Most firms' class codes make one chunk: joined straight into the record's field.
    sFirmDescEx2* record = list.Add();
    if (record == nullptr)
        return false;
    put(*record);
    if (JoinInOneChunk(m_classes, record->class_code))
        return true;
    const TextList chunks = JoinInChunks(m_classes, ChunkLength, '|');
    for (std::size_t i = 0; i < chunks.size(); ++i)
    {
        if (i != 0)
        {
            record = list.Add();
            if (record == nullptr)
            {
                // Part of the chunks would tell the trading server a shorter class list: none is sent.
                list.Clear();
                return false;
            }
            put(*record);
        }
        WireTexts::PutText(record->class_code, std::string_view(chunks[i]));
    }
    return true;
}

bool CFirm::SendRecord(uint32_t reader, uint32_t connection, uint16_t kind)
{
    if (!Handles(kind) || !Lists().IsReader(reader))
        return true;
    for (const sFirmDescEx2* record : Lists().Of(reader))
        if (send_firm_desc_ex2(connection, record) != 0)
            return false;
    return true;
}

} // namespace TS
