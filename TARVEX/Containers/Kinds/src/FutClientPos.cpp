/*
 * Keeps one futures position by firm, account and security, and writes it to a wire record or a
 * data-log line. FillRecord copies the members into the reader's slot for change pack types, and
 * SendRecord then sends that slot. The security code is read from the linked security at each use,
 * so the key, the log and the record follow it.
 */
#include "Containers/FutClientPos.h"

#include "Containers/Security.h"
#include "Containers/WireBuffers.h"

#include "foundation/Utils/DataOutStream.h"

#include "zel/RecordApi.h"

namespace TS
{
namespace
{
using PositionBuffers = CWireBuffers<sFClientPosEx4, &new_sFClientPosEx4, &zero_sFClientPosEx4>;

void WriteSigned(Library::Utils::DataLogging::CDataOutStream& out, int32_t value, uint16_t level)
{
    // WriteField is called directly, without a CDataField to carry the level, so the level is
    // checked here.
    if (Library::Utils::DataLogging::IsWritten(level))
        out.WriteField(value);
}
} // namespace

CFutClientPos::CFutClientPos() = default;
CFutClientPos::~CFutClientPos() = default;

void CFutClientPos::SetFirmId(const char* firmId)
{
    // A null pointer is stored as an empty text.
    m_firmId.Assign(firmId == nullptr ? "" : firmId);
}
void CFutClientPos::SetTrdAccId(const char* trdAccId)
{
    m_trdAccId.Assign(trdAccId == nullptr ? "" : trdAccId);
}

void CFutClientPos::SetSecurity(CSecurity* security)
{
    // Null is ignored, so a security once set can be replaced but not removed through this method.
    if (security != nullptr)
        m_security = security;
}

std::string CFutClientPos::GetSecCode() const
{
    return m_security != nullptr ? m_security->GetSecCode() : std::string();
}

CFutClientPos::Key CFutClientPos::MakeKey() const
{
    // Without a security the code part is empty, so set the security before storing the position
    // under this key.
    return Key(m_firmId.Get(), m_trdAccId.Get(), GetSecCode());
}

void CFutClientPos::ToDataLog(std::string& text) const
{
    using namespace Library::Utils::DataLogging;
    CDataOutStream out(text, "FutClientPos");
    out << CDataField<const char*>(m_firmId.c_str(), 2) << CDataField<const char*>(m_trdAccId.c_str(), 2)
        << CDataField<std::string>(GetSecCode(), 2);
    WriteSigned(out, m_startNet, 2);
    WriteSigned(out, m_todayBuy, 2);
    WriteSigned(out, m_todaySell, 2);
    WriteSigned(out, m_startSell, 0);
    WriteSigned(out, m_startBuy, 0);
    WriteSigned(out, m_totalNet, 0);
}

bool CFutClientPos::FillRecord(uint32_t reader, uint16_t packType)
{
    if (!IsChangePackType(packType))
        return false;
    sFClientPosEx4* record = PositionBuffers::Prepare(reader);
    if (record == nullptr)
        return false;
    set_sFClientPosEx4_firmid(record, m_firmId.c_str());
    set_sFClientPosEx4_trdaccid(record, m_trdAccId.c_str());
    // The temporary code string lives only until the end of this statement.
    set_sFClientPosEx4_seccode(record, GetSecCode().c_str());
    set_sFClientPosEx4_startbuy(record, m_startBuy);
    set_sFClientPosEx4_startsell(record, m_startSell);
    set_sFClientPosEx4_startnet(record, m_startNet);
    set_sFClientPosEx4_todaybuy(record, m_todayBuy);
    set_sFClientPosEx4_todaysell(record, m_todaySell);
    set_sFClientPosEx4_totalnet(record, m_totalNet);
    return true;
}

bool CFutClientPos::SendRecord(uint32_t reader, uint32_t connection, uint16_t packType)
{
    // Other pack types have nothing to send, which counts as success.
    if (!IsChangePackType(packType))
        return true;
    sFClientPosEx4* record = PositionBuffers::Get(reader);
    return record != nullptr && send_sFClientPosEx4(connection, record) == 0;
}
} // namespace TS
