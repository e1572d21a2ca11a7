#pragma once
// One transaction as the kernel sees it: who sent it (firm, user, permissions, tags), which description
// it follows (class, name, information and flag words), its sequence number, and its fields, each a
// named value cut from the transaction's raw data by the description. The transaction portal makes one
// per incoming transaction, the schedule controller one per scheduled action; the kernel reads it in
// CKernelTS::ProcessTransaction. Built and read on one thread.

#include "Containers/PermittedTag.h"
#include "foundation/Thread/Nocopy.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TS
{
namespace Kernel
{
// Who made a transaction record.
namespace TransOrigin
{
inline constexpr uint32_t ScheduleReplay = 0; // a replayed schedule action
inline constexpr uint32_t ScheduleAction = 1; // a due schedule action
inline constexpr uint32_t TradingServer = 3;  // the transaction portal
} // namespace TransOrigin

// One named value of a transaction.
class CField : public Library::CNocopy
{
public:
    // Room of a name: 32 characters and a terminating zero.
    static constexpr std::size_t NameSize = 33;

    CField() = default;
    // Takes the buffer of `size` bytes (the buffer may hold one more, a terminating zero); the name is
    // cut to 32 characters.
    CField(const std::string& name, std::unique_ptr<uint8_t[]> value, uint64_t size, uint32_t fieldInfo);
    // A field holding a copy of the text, NUL-terminated; its size is the text's length.
    CField(const std::string& name, const std::string& text, uint32_t fieldInfo);
    CField(CField&& other) noexcept;
    CField& operator=(CField&& other) noexcept;
    ~CField() override = default;

    const char* GetName() const { return m_name; }
    // The value's bytes; null when the field has no value.
    const uint8_t* GetValue() const { return m_value.get(); }
    uint64_t GetSize() const { return m_size; }
    uint32_t GetFieldInfo() const { return m_fieldInfo; }
    // The value up to its first zero byte (at most GetSize bytes); empty without a value.
    std::string GetText() const;

private:
    char m_name[NameSize] = {};
    std::unique_ptr<uint8_t[]> m_value;
    uint64_t m_size = 0;
    uint32_t m_fieldInfo = 0;
};

class CTransData : public Library::CNocopy
{
public:
    static constexpr std::size_t FirmIdSize = 13;
    static constexpr std::size_t UserNameSize = 257;
    static constexpr std::size_t UserPhoneSize = 33;
    static constexpr std::size_t TransNameSize = 33;
    static constexpr std::size_t ClassCodeSize = 13;

    // Texts empty and numbers 0; the permissions are the `count` words of `perms` (none for null); the
    // tags are taken over.
    CTransData(uint16_t count, const uint32_t* perms, std::vector<CPermsTag> tags, uint32_t origin);
    ~CTransData() override = default;

    const char* GetFirmId() const { return m_firmId; }
    const char* GetUserName() const { return m_userName; }
    const char* GetUserPhone() const { return m_userPhone; }
    const char* GetTransName() const { return m_transName; }
    const char* GetClassCode() const { return m_classCode; }
    // Each setter copies at most the room less one characters, stopping at a zero byte.
    void SetFirmId(std::string_view text);
    void SetUserName(std::string_view text);
    void SetUserPhone(std::string_view text);
    void SetTransName(std::string_view text);
    void SetClassCode(std::string_view text);

    uint8_t GetMid() const { return m_mid; }
    void SetMid(uint8_t mid) { m_mid = mid; }
    uint16_t GetTransId() const { return m_transId; }
    void SetTransId(uint16_t id) { m_transId = id; }
    uint16_t GetPortalId() const { return m_portalId; }
    void SetPortalId(uint16_t id) { m_portalId = id; }
    uint16_t GetKillBefore() const { return m_killBefore; }
    void SetKillBefore(uint16_t value) { m_killBefore = value; }
    uint32_t GetUser() const { return m_user; }
    void SetUser(uint32_t user) { m_user = user; }
    uint32_t GetTransFlag() const { return m_transFlag; }
    void SetTransFlag(uint32_t flag) { m_transFlag = flag; }
    uint32_t GetTransFlagEx() const { return m_transFlagEx; }
    void SetTransFlagEx(uint32_t flag) { m_transFlagEx = flag; }
    uint32_t GetTransInfo() const { return m_transInfo; }
    void SetTransInfo(uint32_t info) { m_transInfo = info; }
    uint32_t GetTransInfoEx() const { return m_transInfoEx; }
    void SetTransInfoEx(uint32_t info) { m_transInfoEx = info; }
    uint32_t GetTsn() const { return m_tsn; }
    void SetTsn(uint32_t tsn) { m_tsn = tsn; }
    uint32_t GetOnBehalfOfUid() const { return m_onBehalfOfUid; }
    void SetOnBehalfOfUid(uint32_t uid) { m_onBehalfOfUid = uid; }
    const std::string& GetPortalName() const { return m_portalName; }
    void SetPortalName(std::string name) { m_portalName = std::move(name); }
    uint32_t GetOrigin() const { return m_origin; }

    // Fields in the description's order.
    const std::vector<CField>& GetFields() const { return m_fields; }
    std::vector<CField>& GetFields() { return m_fields; }
    void AddField(CField field) { m_fields.push_back(std::move(field)); }
    // The first field with this name / this field info; null when none.
    const CField* FindField(const std::string& name) const;
    const CField* FindFieldByInfo(uint32_t fieldInfo) const;

    // Permission words --------------------------------------------------------------------------------
    const std::vector<uint32_t>& GetPerms() const { return m_perms; }
    // Word i, 0 beyond the list.
    uint32_t GetPerm(std::size_t i) const { return i < m_perms.size() ? m_perms[i] : 0; }
    bool HasNoPerms() const { return m_perms.empty(); }
    // Every bit of the mask set in word i (false when the list is shorter).
    bool HasAllPermBits(std::size_t i, uint32_t mask) const;
    // Any bit of the mask set in word i (false beyond the list).
    bool HasAnyPermBit(std::size_t i, uint32_t mask) const;
    // Sets the mask's bits in word i, growing the list with zero words as needed.
    void SetPermBits(std::size_t i, uint32_t mask);
    // Replaces the words by the comma-separated hexadecimal numbers of the text; false (nothing
    // changed) when an item is not a hexadecimal 32-bit number.
    bool SetPermsFromHexText(const std::string& text);

    // Tags ----------------------------------------------------------------------------------------------
    const std::vector<CPermsTag>& GetPermittedTags() const { return m_permittedTags; }
    const CPermsTag* FindPermittedTag(uint32_t tagId) const { return FindPermsTag(m_permittedTags, tagId); }

private:
    char m_firmId[FirmIdSize] = {};
    char m_userName[UserNameSize] = {};
    char m_userPhone[UserPhoneSize] = {};
    char m_transName[TransNameSize] = {};
    char m_classCode[ClassCodeSize] = {};
    uint8_t m_mid = 0;
    uint16_t m_transId = 0;
    uint16_t m_portalId = 0;
    uint16_t m_killBefore = 0;
    uint32_t m_user = 0;
    uint32_t m_transFlag = 0;
    uint32_t m_transFlagEx = 0;
    uint32_t m_transInfo = 0;
    uint32_t m_transInfoEx = 0;
    uint32_t m_tsn = 0;
    uint32_t m_onBehalfOfUid = 0;
    std::string m_portalName;
    std::vector<CField> m_fields;
    std::vector<uint32_t> m_perms;
    std::vector<CPermsTag> m_permittedTags;
    uint32_t m_origin = 0;
};
} // namespace Kernel

// The permission words in decimal joined with ","; empty for none.
std::string PermsText(const std::vector<uint32_t>& perms);
// "tagId=tagValue" per tag joined with "|".
std::string TagsText(const std::vector<CPermsTag>& tags);
} // namespace TS
