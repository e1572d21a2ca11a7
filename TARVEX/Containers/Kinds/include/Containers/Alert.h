#pragma once
// The kernel's general alert record: a message published to the trading server as one sAlertEx6, with
// its addressing (send type, class codes, user ids, firm, client code, permission words, permitted
// tags), a data id and a body that the producer built as an alert field stream.

#include "Containers/Data.h"

#include "foundation/Utils/AlertFieldStream.h"
#include "foundation/Utils/Buffer.h"
#include "zel/RecordApi.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace TS
{
class CAlert : public CData
{
public:
    // One permitted tag of the alert and its values.
    struct PermittedTag
    {
        uint32_t tag = 0;
        std::vector<uint32_t> values;
    };

    static constexpr size_t DataIdWidth = 38;
    static constexpr size_t FirmIdWidth = 12;
    static constexpr size_t ClientCodeWidth = 32;
    static constexpr size_t PermissionWords = 10;
    // Send-type bit that makes the alert subject to the portal's class filter.
    static constexpr uint32_t SendTypeClassFiltered = 2;

    // Alert type 0 (or the given one); every other field empty or 0, the body hash enabled.
    CAlert();
    explicit CAlert(uint32_t type);
    ~CAlert() override;

    void SetType(uint32_t type) { m_type = type; }
    uint32_t GetType() const { return m_type; }
    void SetSendType(uint32_t sendType) { m_sendType = sendType; }
    uint32_t GetSendType() const { return m_sendType; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    void AddFlags(uint32_t flags) { m_flags |= flags; }
    uint32_t GetFlags() const { return m_flags; }
    // Keeps at most 38 characters; the data id length is the number kept.
    void SetDataId(std::string_view dataId);
    const std::string& GetDataId() const { return m_dataId; }
    // Keeps at most 12 characters.
    void SetFirmId(std::string_view firmId);
    const std::string& GetFirmId() const { return m_firmId; }
    // Keeps at most 32 characters (the wire record keeps 12 of them).
    void SetClientCode(std::string_view clientCode);
    const std::string& GetClientCode() const { return m_clientCode; }
    void SetLangId(uint8_t langId) { m_langId = langId; }
    uint8_t GetLangId() const { return m_langId; }
    // body_hash is then sent as 0.
    void DisableBodyHash() { m_withBodyHash = false; }

    // Adds a class code to the set (once).
    void AddClass(std::string_view classCode) { m_classes.emplace(classCode); }
    bool HasClass(const std::string& classCode) const { return m_classes.count(classCode) != 0; }
    const std::set<std::string>& GetClasses() const { return m_classes; }
    // The class codes in set order joined with `separator`.
    std::string GetClassesText(char separator) const;
    void ClearClasses() { m_classes.clear(); }

    // Adds the id when it is 1 or more; smaller ids are dropped.
    void AddUserId(const int32_t& userId);
    // Replaces the user ids by a copy of `userIds`, unchecked.
    void SetUserIds(const std::set<int32_t>& userIds) { m_userIds = userIds; }
    const std::set<int32_t>& GetUserIds() const { return m_userIds; }
    void AddPermittedTag(const PermittedTag& tag) { m_permittedTags.push_back(tag); }

    // The encoded alert field stream; the argument is left empty.
    void SetBody(Library::Buffer&& body);
    void SetBody(Library::Utils::CAlertFieldContainerEx&& body);
    const Library::Buffer& GetBody() const { return m_body; }
    // Free text at the end of the text form; the argument is left empty.
    void SetText(std::string&& text);

    // Permission word 0 := value (the count becomes 1 when it was 0).
    void SetPermissions(uint32_t value);
    // Word 0 := value with count 1 when the count is 0, else word 0 |= value.
    void AddPermissions(uint32_t bits);
    uint32_t GetPermissions() const { return m_permissionCount >= 1 ? m_permissions[0] : 0; }
    // Word 1 := value; count 2.
    void SetExtPermissions(uint32_t value);
    // Word 1 := value when the count is below 2, else word 1 |= value; count 2.
    void AddExtPermissions(uint32_t bits);
    uint32_t GetExtPermissions() const { return m_permissionCount >= 2 ? m_permissions[1] : 0; }
    uint16_t GetPermissionCount() const { return m_permissionCount; }
    // The fixed bits of permission word 0, added as AddPermissions does.
    void AddPermission0x1() { AddPermissions(0x1); }
    void AddPermission0x100() { AddPermissions(0x100); }
    void AddPermission0x800() { AddPermissions(0x800); }
    void AddPermission0x10000() { AddPermissions(0x10000); }

    // Record operations of the data portal.
    void ToDataLog(std::string& text) const override;
    // Kind 2: fills this reader's wire record; other kinds answer false and touch nothing.
    bool FillRecord(uint32_t reader, uint16_t kind) override;
    // Kind 2: sends this reader's wire record, true when the send succeeded; other kinds true unsent.
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t kind) override;
    // The portal test: true unless a target portal is set and differs from `portalName`.
    bool IsSendable(uint32_t reader, void* registryContext, const std::string& portalName) override;
    // With send-type bit 2: true unless one of the class codes passes the filter; without it false.
    bool IsFilteredOut(const Library::Utils::CFilter<std::string>& filter) const override;

    // The second field of the text form; empty for the general alert.
    virtual std::string GetExtraText() const;
    // AlertBodyHash of the body bytes.
    virtual uint64_t GetBodyHash() const;

    // The reader's wire record of the general alerts; null before that reader's first fill.
    static const sAlertEx6* WireRecord(uint32_t reader);

protected:
    // Restricts the alert to the data portal whose portal text equals `portal` (empty: every portal).
    void SetTargetPortal(std::string portal) { m_targetPortal = std::move(portal); }

private:
    uint32_t m_sendType = 0;
    uint32_t m_flags = 0;
    uint32_t m_type = 0;
    std::string m_dataId;
    std::string m_firmId;
    std::string m_clientCode;
    std::array<uint32_t, PermissionWords> m_permissions{};
    uint16_t m_permissionCount = 0;
    uint8_t m_langId = 0;
    bool m_withBodyHash = true;
    std::set<std::string> m_classes;
    std::set<int32_t> m_userIds;
    std::vector<PermittedTag> m_permittedTags;
    std::string m_targetPortal;
    Library::Buffer m_body;
    std::string m_text;
};

} // namespace TS
