/*
 * Keeps an alert's routing, permissions and body as members and turns them into a wire record or a
 * data-log line. FillRecord writes the members into the reader's slot in WireRecords, and
 * SendRecord later sends what that slot holds, so a later change to the alert needs a new fill
 * before it goes out. Both work only for kind 2. IsSendable and IsFilteredOut read the portal and
 * class members and leave the record alone.
 */
#include "Containers/Alert.h"

#include "Containers/DataLogFields.h"
#include "Containers/WireBuffers.h"

#include "NameTables/KernelStrings.h"
#include "NameTables/NameTables.h"

#include "foundation/Utils/DataOutStream.h"
#include "foundation/Utils/Filter.h"

#include <cstdio>

namespace TS
{
namespace
{
// Data-log levels of the text-form fields.
constexpr uint16_t High = 2, Low = 0;
using Library::Utils::DataLogging::CDataField;
using Library::Utils::DataLogging::CDataOutStream;

// The wire records of the general alerts, one per reader slot: a table of their own, apart from every other
// alert family's (the zero function below is what tells the tables apart).
void ZeroAlertRecord(sAlertEx6* record)
{
    zero_sAlertEx6(record);
}
using WireRecords = CWireBuffers<sAlertEx6, &new_sAlertEx6, &ZeroAlertRecord>;

} // namespace

CAlert::CAlert() = default;

CAlert::CAlert(uint32_t type) : m_type(type) {}

CAlert::~CAlert() = default;

void CAlert::SetDataId(std::string_view dataId)
{
    // The width counts bytes, and a longer id is cut without notice. A shorter one is kept whole.
    m_dataId = std::string(dataId.substr(0, DataIdWidth));
}

void CAlert::SetFirmId(std::string_view firmId)
{
    m_firmId = std::string(firmId.substr(0, FirmIdWidth));
}

void CAlert::SetClientCode(std::string_view clientCode)
{
    m_clientCode = std::string(clientCode.substr(0, ClientCodeWidth));
}

std::string CAlert::GetClassesText(char separator) const
{
    return JoinWithChar(m_classes, separator);
}

void CAlert::AddUserId(const int32_t& userId)
{
    // Ids below 1 are dropped silently, so an alert given only id 0 still has an empty set and
    // FillRecord starts no user id list for it.
    if (userId >= 1)
        m_userIds.insert(userId);
}

void CAlert::SetBody(Library::Buffer&& body)
{
    m_body = std::move(body);
}

void CAlert::SetBody(Library::Utils::CAlertFieldContainerEx&& body)
{
    m_body = body.TakeBuffer();
}

void CAlert::SetText(std::string&& text)
{
    m_text = std::move(text);
    // A moved-from string is valid but its content is unspecified, so it is cleared to hand the
    // caller an empty one.
    text.clear();
}

void CAlert::SetPermissions(uint32_t value)
{
    m_permissions[0] = value;
    // The count is only raised from 0. An extended word set earlier keeps the count at 2 and is
    // still sent.
    if (m_permissionCount == 0)
        m_permissionCount = 1;
}

void CAlert::AddPermissions(uint32_t bits)
{
    // With a count of 0 the word is assigned, not merged, so nothing left in it can leak into the
    // new bits.
    if (m_permissionCount == 0)
    {
        m_permissions[0] = bits;
        m_permissionCount = 1;
    }
    else
        m_permissions[0] |= bits;
}

void CAlert::SetExtPermissions(uint32_t value)
{
    m_permissions[1] = value;
    m_permissionCount = 2;
}

void CAlert::AddExtPermissions(uint32_t bits)
{
    // An extended word not yet counted is assigned, a counted one is merged. After
    // SetPermissions(1), adding 4 and then 1 gives word 1 the value 5 and a count of 2.
    if (m_permissionCount < 2)
        m_permissions[1] = bits;
    else
        m_permissions[1] |= bits;
    m_permissionCount = 2;
}

bool CAlert::IsSendable(uint32_t /*reader*/, void* /*registryContext*/, const std::string& portalName)
{
    // An empty target portal lets the alert go to every portal.
    return m_targetPortal.empty() || m_targetPortal == portalName;
}

bool CAlert::IsFilteredOut(const Library::Utils::CFilter<std::string>& filter) const
{
    if ((m_sendType & SendTypeClassFiltered) == 0)
        return false;
    // One matching class is enough to let the alert through. With the flag set and no classes the
    // loop does nothing and the alert is filtered out.
    for (const std::string& code : m_classes)
        if (filter.Matches(code))
            return false;
    return true;
}

std::string CAlert::GetExtraText() const
{
    return {};
}

uint64_t CAlert::GetBodyHash() const
{
    return Library::Utils::AlertBodyHash(m_body);
}

bool CAlert::FillRecord(uint32_t reader, uint16_t kind)
{
    if (kind != 2)
        return false;
    sAlertEx6* record = WireRecords::Prepare(reader);
    if (record == nullptr)
        return false;
    set_sAlertEx6_send_type(record, m_sendType);
    set_sAlertEx6_flags(record, m_flags);
    for (const std::string& code : m_classes)
        set_sAlertEx6_push_class(record, code.c_str());
    if (!m_userIds.empty())
    {
        set_sAlertEx6_user_id_list(record);
        for (int32_t id : m_userIds)
            set_sAlertEx6_push_userid(record, static_cast<uint32_t>(id));
    }
    for (const PermittedTag& tag : m_permittedTags)
        set_sAlertEx6_push_permitted_tag_values(record, tag.tag, tag.values.data(),
                                                static_cast<uint16_t>(tag.values.size()));
    set_sAlertEx6_firm_id(record, m_firmId.c_str());
    set_sAlertEx6_client_code(record, m_clientCode.c_str());
    set_sAlertEx6_type(record, m_type);
    set_sAlertEx6_body(record, m_body.Data(), static_cast<uint32_t>(m_body.Size()));
    set_sAlertEx6_perms(record, m_permissions.data(), m_permissionCount);
    // The data id goes with its length, so a zero byte inside it does not end it, unlike the C
    // strings above.
    set_sAlertEx6_data_id(record, reinterpret_cast<const uint8_t*>(m_dataId.data()),
                          static_cast<uint32_t>(m_dataId.size()));
    set_sAlertEx6_lang_id(record, static_cast<int16_t>(m_langId));
    // The hash is computed from the body on each fill that asks for it; otherwise 0 is sent.
    set_sAlertEx6_body_hash(record, m_withBodyHash ? GetBodyHash() : 0);
    return true;
}

bool CAlert::SendRecord(uint32_t reader, uint32_t connection, uint16_t kind)
{
    // A kind with nothing to send counts as success, while a missing record for kind 2 is a
    // failure.
    if (kind != 2)
        return true;
    sAlertEx6* record = WireRecords::Get(reader);
    return record != nullptr && send_sAlertEx6(connection, record) == 0;
}

const sAlertEx6* CAlert::WireRecord(uint32_t reader)
{
    return WireRecords::Get(reader);
}

void CAlert::ToDataLog(std::string& text) const
{
    const std::string userIds = Join(m_userIds, "|", [](int32_t id) { return std::to_string(id); });
    char dataSize[48];
    // The label takes 9 characters and a 64-bit size at most 20 digits, so with the ending zero 30
    // of the 48 bytes are enough.
    std::snprintf(dataSize, sizeof dataSize, "datasize:%zu", static_cast<size_t>(m_body.Size()));

    CDataOutStream out(text, "Alert");
    out << CDataField<uint32_t>(m_type, High) << CDataField<std::string>(GetExtraText(), High)
        << CDataField<uint32_t>(m_sendType, High) << CDataField<uint32_t>(m_flags, High)
        << CDataField<std::string>(m_dataId, High) << CDataField<std::string>(m_firmId, High)
        << CDataField<std::string>(GetClassesText('|'), High) << CDataField<std::string>(userIds, High)
        << CDataField<std::string>(m_clientCode, Low)
        << CDataField<std::string>(LanguageName(static_cast<Library::Lang>(m_langId)), Low)
        << CDataField<uint32_t>(m_permissionCount, Low) << CDataField<std::string>(dataSize, Low);
    if (!m_text.empty())
        out << CDataField<std::string>(m_text, Low);
}

} // namespace TS
