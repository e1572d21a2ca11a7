#pragma once
// A firm (a trading participant), published as one sFirmDescEx2 per 900-character chunk of its class codes.

#include <cstdint>
#include <set>
#include <string>

#include "Containers/Data.h"
#include "Containers/DataLogFields.h"

namespace TS
{

class CFirm : public CData
{
public:
    using ClassCodes = std::set<std::string>;

    // Status bits.
    static constexpr uint8_t FlagOA = 0x1;
    static constexpr uint8_t FlagFCF = 0x2;
    static constexpr uint8_t FlagBit2 = 0x4;

    // Flags 1 ("OA" only), empty codes and name, no class codes.
    CFirm();
    ~CFirm() override;

    std::string GetFirmId() const;
    std::string GetName() const;
    std::string GetExchange() const;
    // Store at most 12 characters (128 for the name).
    void SetFirmId(const std::string& text);
    void SetName(const std::string& text);
    void SetExchange(const std::string& text);

    // The three status bits (0 to 7).
    uint8_t GetStatus() const { return m_flags & (FlagOA | FlagFCF | FlagBit2); }
    bool IsOA() const { return (m_flags & FlagOA) != 0; }
    bool IsFCF() const { return (m_flags & FlagFCF) != 0; }
    bool IsStatusBit2() const { return (m_flags & FlagBit2) != 0; }
    void SetOA(bool on) { SetFlag(FlagOA, on); }
    void SetFCF(bool on) { SetFlag(FlagFCF, on); }
    void SetStatusBit2(bool on) { SetFlag(FlagBit2, on); }

    const ClassCodes& GetClasses() const { return m_classes; }
    ClassCodes& GetClasses() { return m_classes; }
    // Replaces the class codes by a copy of the given set.
    void SetClasses(const ClassCodes& classes);
    // True when the firm holds the class code (case-sensitive).
    bool HasClass(const std::string& classCode) const;

    // Appends the text form "Firm: [code][classes][name][status][exchange]" at the data-log level.
    void ToDataLog(std::string& text) const override;
    // Rebuilds the reader's wire records for kinds 1, 2, 4 and 8 (false for the others).
    bool FillRecord(uint32_t reader, uint16_t kind) override;
    // Sends the reader's records for kinds 1, 2, 4 and 8 (true for the others); false when a send fails.
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t kind) override;

private:
    void SetFlag(uint8_t bit, bool on)
    {
        m_flags = static_cast<uint8_t>(on ? (m_flags | bit) : (m_flags & ~bit));
    }

    uint8_t m_flags = FlagOA;
    CFixedText<12> m_firmId;
    CFixedText<128> m_name;
    CFixedText<12> m_exchange;
    ClassCodes m_classes;
};

} // namespace TS
