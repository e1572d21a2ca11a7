#pragma once
// A trade account of a firm, published as one sTrdAccEx4 per 900-character chunk of its class codes.

#include <cstdint>
#include <set>
#include <string>

#include "Containers/ContainerKeys.h"
#include "Containers/Data.h"
#include "Containers/DataLogFields.h"
#include "foundation/Utils/MultiLangString.h"

namespace TS
{

class CTrdAcc : public CData
{
public:
    using ClassCodes = std::set<std::string>;

    // Flag bits.
    static constexpr uint16_t FlagDeposit = 0x1;
    static constexpr uint16_t FlagEnableGTTOrder = 0x2;

    // All codes empty, no descriptions, numbers 0, firm use 0xFFFFFFFF, no class codes.
    CTrdAcc();
    CTrdAcc(const CTrdAcc& other);
    CTrdAcc& operator=(const CTrdAcc& other);
    ~CTrdAcc() override;

    // The codes as texts (up to the first zero byte).
    std::string GetTrdAccId() const;
    std::string GetFirmId() const;
    std::string GetBankAccId() const;
    std::string GetDepAccId() const;
    std::string GetMainTrdAccId() const;
    std::string GetBankIdT0() const;
    std::string GetBankIdTPlus() const;
    std::string GetDepUnitId() const;
    // Store at most 12 characters (17 for the depositary unit code).
    void SetTrdAccId(const std::string& text);
    void SetFirmId(const std::string& text);
    void SetBankAccId(const std::string& text);
    void SetDepAccId(const std::string& text);
    void SetMainTrdAccId(const std::string& text);
    void SetBankIdT0(const std::string& text);
    void SetBankIdTPlus(const std::string& text);
    void SetDepUnitId(const std::string& text);

    // The container key: (trade account code, firm code).
    CTrdAccKey GetTrdAccKey() const;

    uint32_t GetType() const { return m_type; }
    void SetType(uint32_t value) { m_type = value; }
    uint32_t GetStatus() const { return m_status; }
    void SetStatus(uint32_t value) { m_status = value; }
    uint32_t GetTrdAccType() const { return m_trdAccType; }
    void SetTrdAccType(uint32_t value) { m_trdAccType = value; }
    uint32_t GetFirmUse() const { return m_firmUse; }
    void SetFirmUse(uint32_t value) { m_firmUse = value; }
    uint8_t GetFullCoveredSell() const { return m_fullCoveredSell; }
    void SetFullCoveredSell(uint8_t value) { m_fullCoveredSell = value; }

    uint16_t GetFlags() const { return m_flags; }
    bool IsDeposit() const { return (m_flags & FlagDeposit) != 0; }
    void SetDeposit(bool on) { SetFlag(FlagDeposit, on); }
    bool IsEnableGTTOrder() const { return (m_flags & FlagEnableGTTOrder) != 0; }
    void SetEnableGTTOrder(bool on) { SetFlag(FlagEnableGTTOrder, on); }

    // Stores the description of one language (replacing an earlier one).
    void SetDescription(Library::Lang lang, const std::string& text);
    const Library::Utils::CMultiLangString& GetDescriptions() const { return m_descriptions; }

    const ClassCodes& GetClasses() const { return m_classes; }
    ClassCodes& GetClasses() { return m_classes; }
    // Replaces the class codes by a copy of the given set.
    void SetClasses(const ClassCodes& classes);
    // True when the account holds the class code (case-sensitive).
    bool HasClass(const std::string& classCode) const;

    // Equal kind, bank and depositary accounts, status, firm use, main account, full covered sell, bank
    // identifiers, depositary unit and English and Russian descriptions (not the key, type, flags, classes).
    bool operator==(const CTrdAcc& other) const;
    bool operator!=(const CTrdAcc& other) const { return !(*this == other); }

    // Names of the type, trade account kind and status; "?" for values they do not list.
    static const std::string& TypeName(uint32_t type);
    static const std::string& TrdAccTypeName(uint32_t kind);
    static const std::string& StatusName(uint32_t status);

    // Appends the text form "TrdAcc: [code][firm][classes]..." at the data-log level.
    void ToDataLog(std::string& text) const override;
    // Rebuilds the reader's wire records for kinds 2 and 8 (false for the others).
    bool FillRecord(uint32_t reader, uint16_t kind) override;
    // Sends the reader's records for kinds 2 and 8 (true for the others); false when a send fails.
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t kind) override;

private:
    void SetFlag(uint16_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }

    uint16_t m_flags = 0;
    CFixedText<12> m_trdAccId;
    CFixedText<12> m_firmId;
    CFixedText<12> m_bankAccId;
    CFixedText<12> m_depAccId;
    CFixedText<12> m_mainTrdAccId;
    CFixedText<12> m_bankIdT0;
    CFixedText<12> m_bankIdTPlus;
    CFixedText<17> m_depUnitId;
    Library::Utils::CMultiLangString m_descriptions;
    uint32_t m_type = 0;
    uint32_t m_status = 0;
    uint32_t m_trdAccType = 0;
    uint32_t m_firmUse = 0xFFFFFFFF;
    uint8_t m_fullCoveredSell = 0;
    ClassCodes m_classes;
};

} // namespace TS
