#pragma once
// The futures limit of one client in one currency and of one limit type, published as sFClientLimitEx5.
// Money values are kept as numbers of hundredths (units times 100, rounded half away from zero) and go
// to the wire as they are kept.

#include <compare>
#include <concepts>
#include <cstdint>
#include <string>

#include "Containers/Data.h"
#include "Containers/DataLogFields.h"

namespace TS
{

// The money values: X(Name, wire field, getter in units, getter in hundredths).
#define TS_FUT_LIMIT_VALUES(X)                                                                               \
    X(LiquidityCoeff, liquidity_coeff, 1, 1)                                                                 \
    X(CbpPrevLimit, cbp_prev_limit, 1, 1)                                                                    \
    X(CbpLimit, cbplimit, 1, 1)                                                                              \
    X(CbplUsed, cbplused, 1, 1)                                                                              \
    X(CbplPlanned, cbplplanned, 1, 1)                                                                        \
    X(VarMargin, varmargin, 1, 1)                                                                            \
    X(AccruedInt, accruedint, 1, 0)                                                                          \
    X(CbplUsedForOrders, cbplused_for_orders, 1, 1)                                                          \
    X(CbplUsedForPositions, cbplused_for_positions, 1, 1)                                                    \
    X(OptionsPremium, options_premium, 1, 1)                                                                 \
    X(NetOptionValue, net_option_value, 1, 1)                                                                \
    X(TsComission, ts_comission, 1, 1)                                                                       \
    X(RealVm, real_vm, 1, 1)                                                                                 \
    X(GoWithoutOrders, go_without_orders, 0, 0)                                                              \
    X(GoPlanned, go_planned, 0, 0)                                                                           \
    X(IndicativeVarMargin, indicative_varmargin, 0, 0)

// A limit's firm, trade account and currency codes and its limit type.
struct CFutClientLimitKey
{
    std::string firmId;
    std::string trdAccId;
    std::string currCode;
    uint16_t limitType = 0;

    auto operator<=>(const CFutClientLimitKey&) const = default;
};

class CFutClientLimit : public CData
{
public:
    // Empty codes, every number 0.
    CFutClientLimit();
    ~CFutClientLimit() override;

    std::string GetFirmId() const;
    std::string GetTrdAccId() const;
    std::string GetCurrCode() const;
    // Store the text up to its first zero byte, at most 12 characters.
    void SetFirmId(const std::string& text);
    void SetTrdAccId(const std::string& text);
    void SetCurrCode(const std::string& text);

    uint16_t GetLimitType() const { return m_limitType; }
    void SetLimitType(uint16_t type) { m_limitType = type; }
    uint32_t GetRiskLevel() const { return m_riskLevel; }
    void SetRiskLevel(uint32_t level) { m_riskLevel = level; }
    uint32_t GetSetTransId() const { return m_setTransId; }
    void SetSetTransId(uint32_t id) { m_setTransId = id; }
    uint32_t GetKillTransId() const { return m_killTransId; }
    void SetKillTransId(uint32_t id) { m_killTransId = id; }

    // Per money value: Set<Name>(double units) keeps units x 100 rounded half away from zero;
    // Set<Name>(integer) keeps the integer as hundredths; Get<Name>() answers units (the kept value / 100)
    // and Get<Name>Hundredths() the kept value rounded to an integer, where the value offers them.
#define TS_FUT_LIMIT_GET_1(Name, wire)                                                                       \
    double Get##Name() const                                                                                 \
    {                                                                                                        \
        return m_##wire / 100.0;                                                                             \
    }
#define TS_FUT_LIMIT_GET_0(Name, wire)
#define TS_FUT_LIMIT_HUNDREDTHS_1(Name, wire)                                                                \
    int64_t Get##Name##Hundredths() const                                                                    \
    {                                                                                                        \
        return Hundredths(m_##wire);                                                                         \
    }
#define TS_FUT_LIMIT_HUNDREDTHS_0(Name, wire)
#define TS_FUT_LIMIT_ACCESSORS(Name, wire, units, hundredths)                                                \
    void Set##Name(double value)                                                                             \
    {                                                                                                        \
        m_##wire = FromUnits(value);                                                                         \
    }                                                                                                        \
    void Set##Name(std::integral auto value)                                                                 \
    {                                                                                                        \
        m_##wire = static_cast<double>(static_cast<int64_t>(value));                                         \
    }                                                                                                        \
    TS_FUT_LIMIT_GET_##units(Name, wire) TS_FUT_LIMIT_HUNDREDTHS_##hundredths(Name, wire)
    TS_FUT_LIMIT_VALUES(TS_FUT_LIMIT_ACCESSORS)
#undef TS_FUT_LIMIT_ACCESSORS
#undef TS_FUT_LIMIT_GET_1
#undef TS_FUT_LIMIT_GET_0
#undef TS_FUT_LIMIT_HUNDREDTHS_1
#undef TS_FUT_LIMIT_HUNDREDTHS_0

    // KGO: the double form keeps floor(value x 100 + 0.5) (low 32 bits when it does not fit), the integer
    // form keeps the number of hundredths unchanged.
    void SetKgo(double value);
    void SetKgo(std::integral auto hundredths)
    {
        m_kgo = static_cast<int32_t>(static_cast<uint32_t>(hundredths));
    }
    double GetKgo() const
    {
        return m_kgo / 100.0;
    }
    int32_t GetKgoHundredths() const
    {
        return m_kgo;
    }

    // The record's three codes and limit type.
    virtual CFutClientLimitKey GetLimitKey() const;

    // Appends the text form "FutClientLimit: [firm][account][currency][type]..." at the data-log level.
    void ToDataLog(std::string& text) const override;
    // Fills the reader's wire record for kinds 2 and 8 (false for the others).
    bool FillRecord(uint32_t reader, uint16_t kind) override;
    // Sends it for kinds 2 and 8 (true for the others); false when the send fails or nothing was filled.
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t kind) override;

private:
    static double FromUnits(double units);
    static int64_t Hundredths(double kept);

    CFixedText<12> m_firmId;
    CFixedText<12> m_trdAccId;
    CFixedText<12> m_currCode;
    uint16_t m_limitType = 0;
#define TS_FUT_LIMIT_MEMBER(Name, wire, units, hundredths) double m_##wire = 0;
    TS_FUT_LIMIT_VALUES(TS_FUT_LIMIT_MEMBER)
#undef TS_FUT_LIMIT_MEMBER
    int32_t m_kgo = 0;
    uint32_t m_riskLevel = 0;
    uint32_t m_setTransId = 0;
    uint32_t m_killTransId = 0;
};

} // namespace TS
