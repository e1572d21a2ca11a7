#pragma once
// The legs of a multi-leg security (a spread or a swap): each leg names another security by class and
// security code, with its CFI code, ratio quantity, side and settle date. A security owns at most one
// collection of legs; the collection owns its legs and keeps each leg's position equal to its index.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TS
{
class CSecurityLeg
{
public:
    static constexpr std::size_t CodeLength = 12;
    static constexpr std::size_t CfiLength = 6;

    // Empty codes, every number 0.
    CSecurityLeg() = default;
    virtual ~CSecurityLeg() = default;
    // A new leg with every field copied, the position included.
    virtual std::unique_ptr<CSecurityLeg> Clone() const;

    // Codes are cut to 12 characters, the CFI code to 6; a null text stores an empty code.
    void SetClassCode(const std::string& code);
    void SetClassCode(const char* code);
    std::string GetClassCode() const { return m_classCode; }
    void SetSecCode(const std::string& code);
    void SetSecCode(const char* code);
    std::string GetSecCode() const { return m_secCode; }
    void SetCfi(const std::string& cfi);
    void SetCfi(const char* cfi);
    std::string GetCfi() const { return m_cfi; }

    void SetLegSide(uint16_t side) { m_legSide = side; }
    uint16_t GetLegSide() const { return m_legSide; }
    // Whether the side is 0, respectively 1.
    bool IsSideZero() const { return m_legSide == 0; }
    bool IsSideOne() const { return m_legSide == 1; }
    void SetSettleDate(uint32_t yyyymmdd) { m_settleDate = yyyymmdd; }
    uint32_t GetSettleDate() const { return m_settleDate; }
    void SetRatioQty(int64_t ratio) { m_ratioQty = ratio; }
    const int64_t& GetRatioQty() const { return m_ratioQty; }
    // The leg's index in its collection (kept by the collection).
    void SetPosition(uint64_t position) { m_position = position; }
    uint64_t GetPosition() const { return m_position; }
    bool IsFirst() const { return m_position == 0; }
    bool IsSecond() const { return m_position == 1; }

    // Equal codes (first 12 characters, CFI first 6), side, settle date and ratio; the position is not
    // compared.
    bool operator==(const CSecurityLeg& other) const;
    bool operator!=(const CSecurityLeg& other) const { return !(*this == other); }

private:
    char m_classCode[CodeLength + 1] = {};
    char m_secCode[CodeLength + 1] = {};
    char m_cfi[CfiLength + 1] = {};
    uint16_t m_legSide = 0;
    uint32_t m_settleDate = 0;
    int64_t m_ratioQty = 0;
    uint64_t m_position = 0;
};

// A growable sequence of owned legs in the order of insertion; it never holds a null entry.
class CSecurityLegs : private std::vector<std::unique_ptr<CSecurityLeg>>
{
public:
    using LegFunction = std::function<void(const CSecurityLeg*)>;

    CSecurityLegs() = default;
    CSecurityLegs(const CSecurityLegs&) = delete;
    CSecurityLegs& operator=(const CSecurityLegs&) = delete;
    // Deletes every leg.
    virtual ~CSecurityLegs() = default;
    // Deletes every leg; the collection is empty afterwards.
    virtual void Clear();
    // Takes the leg, appends it with its position set to its index and answers it; a null leg is
    // refused (null answer, nothing changes).
    virtual CSecurityLeg* AddLeg(std::unique_ptr<CSecurityLeg> leg);
    // A new empty collection of the same kind.
    virtual std::unique_ptr<CSecurityLegs> CreateEmpty() const;

    // A collection of the same kind holding clones of every leg in order.
    std::unique_ptr<CSecurityLegs> Clone() const;
    // Calls the function once per leg in order (an empty function throws std::bad_function_call when
    // there is a leg).
    void ForEach(const LegFunction& function) const;
    void ForEachLeg(const LegFunction& function) const { ForEach(function); }
    // The first leg whose class and security codes equal the texts exactly; null when none.
    const CSecurityLeg* FindLeg(const std::string& classCode, const std::string& secCode) const;
    // The leg at the index; null when the index is not below the count.
    const CSecurityLeg* GetLeg(std::size_t index) const;
    std::size_t GetCount() const { return size(); }
    const CSecurityLeg* GetFirst() const { return GetLeg(0); }
    const CSecurityLeg* GetSecond() const { return GetLeg(1); }
    bool IsEmpty() const { return empty(); }

    // Walks the left-hand legs only: each needs an equal leg at the same index on the right. Legs of
    // the right-hand collection past the left-hand count are not looked at, so two legs equal three
    // whose first two agree, but not the reverse.
    bool operator==(const CSecurityLegs& other) const;
    bool operator!=(const CSecurityLegs& other) const { return !(*this == other); }
};
} // namespace TS
