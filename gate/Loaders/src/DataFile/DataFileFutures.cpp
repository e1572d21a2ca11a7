// The futures client limits and positions of the server's futures-limits and futures-positions files:
// each record the reader's walk hands out becomes one record of "FutLim" or "FutPos". The files' amounts
// are taken as hundredths already (rounded half up to whole numbers) and their average prices as
// already at the security's price scale.

#include "Loaders/DataFile/DataFileLoader.h"

#include "Kestrin/KestrinTS.h"

#include "Kestrin/GateLog.h"
#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinFutClientPos.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/KestrinSecurity.h"
#include "nyreader/NyReaderRecords.h"

#include "Containers/Firm.h"
#include "Containers/FutClientLimit.h"
#include "Containers/KeyedContainers.h"

#include "platform/Files.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace TS::Kestrin
{
namespace
{
using Limit = TS::CFutClientLimit;
using Position = TS::Data::CKestrinFutClientPos;

constexpr uint64_t FutLimitRecordSize = NY_FUT_LIMIT_RECORD_SIZE;
constexpr uint64_t FutPositionRecordSize = NY_FUT_POSITION_RECORD_SIZE;

// floor(value + 0.5 + 0.00000001) when a signed 64-bit number holds it; none for a value that is not a
// number or lies beyond that range.
std::optional<int64_t> HalfUp(double value)
{
    const double rounded = std::floor(value + 0.5 + 0.00000001);
    // 2^63 as a double: every finite value below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (!(rounded < limit && rounded >= -limit))
        return std::nullopt;
    return static_cast<int64_t>(rounded);
}

// The shortest text that reads back as the value ("nan" and "inf" for those).
std::string Number(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof(text), value).ptr;
    return std::string(text, end);
}

// One amount of a record: its field name, its accessor and the setter that keeps the rounded value.
template <typename Record, typename Target> struct Amount
{
    using Getter = double (*)(const Record*);
    const char* field;
    Getter NyRecordAccessors::*get;
    void (*set)(Target&, int64_t);
};

#define TS_LIMIT_AMOUNT(field, Setter)                                                                       \
    Amount<sFutLimit, Limit>                                                                                 \
    {                                                                                                        \
#field, &NyRecordAccessors::get_sFutLimit_##field,                                                   \
            [](Limit & limit, int64_t value) { limit.Setter(value); }                                        \
    }
// The amounts of a limit after the liquidity coefficient and the KGO. The file's limit is the previous
// limit too; its own previous-limit field is not read.
const std::array<Amount<sFutLimit, Limit>, 15> LimitAmounts = {
    TS_LIMIT_AMOUNT(liquidity_coeff, SetLiquidityCoeff),
    Amount<sFutLimit, Limit>{"cbplimit", &NyRecordAccessors::get_sFutLimit_cbplimit,
                             [](Limit& limit, int64_t value)
                             {
                                 limit.SetCbpPrevLimit(value);
                                 limit.SetCbpLimit(value);
                             }},
    TS_LIMIT_AMOUNT(cbplused, SetCbplUsed),
    TS_LIMIT_AMOUNT(cbplplanned, SetCbplPlanned),
    TS_LIMIT_AMOUNT(cbplused_for_positions, SetCbplUsedForPositions),
    TS_LIMIT_AMOUNT(cbplused_for_orders, SetCbplUsedForOrders),
    TS_LIMIT_AMOUNT(accruedint, SetAccruedInt),
    TS_LIMIT_AMOUNT(ts_comission, SetTsComission),
    TS_LIMIT_AMOUNT(options_premium, SetOptionsPremium),
    TS_LIMIT_AMOUNT(net_options_value, SetNetOptionValue),
    TS_LIMIT_AMOUNT(real_varmargin, SetRealVm),
    TS_LIMIT_AMOUNT(varmargin, SetVarMargin),
    TS_LIMIT_AMOUNT(go_planned, SetGoPlanned),
    TS_LIMIT_AMOUNT(go_without_orders, SetGoWithoutOrders),
    TS_LIMIT_AMOUNT(indicative_varmargin, SetIndicativeVarMargin),
};
#undef TS_LIMIT_AMOUNT

#define TS_POSITION_AMOUNT(field, Setter)                                                                    \
    Amount<sFutPosition, Position>                                                                           \
    {                                                                                                        \
#field, &NyRecordAccessors::get_sFutPosition_##field,                                                \
            [](Position & position, int64_t value) { position.Setter(value); }                               \
    }
// The amounts of a position, the average price among them (already at the security's price scale).
const std::array<Amount<sFutPosition, Position>, 7> PositionAmounts = {
    TS_POSITION_AMOUNT(varmargin, SetVarMargin),
    TS_POSITION_AMOUNT(real_varmargin, SetRealVarMargin),
    TS_POSITION_AMOUNT(total_varmargin, SetTotalVarMargin),
    TS_POSITION_AMOUNT(positionvalue, SetPositionValue),
    TS_POSITION_AMOUNT(avrposnprice, SetAvgPosPrice),
    TS_POSITION_AMOUNT(cbplplanned, SetPlannedAmount),
    TS_POSITION_AMOUNT(premium, SetPremium),
};
#undef TS_POSITION_AMOUNT

// Sets every amount of the table; the name of the first field whose value no whole number of hundredths
// holds, with its value, or empty when all were set.
template <typename Record, typename Target, std::size_t N>
std::string SetAmounts(const std::array<Amount<Record, Target>, N>& amounts, const NyRecordAccessors& ny,
                       const Record* record, Target& target)
{
    for (const auto& amount : amounts)
    {
        const double value = (ny.*amount.get)(record);
        const std::optional<int64_t> rounded = HalfUp(value);
        if (!rounded)
            return std::string(amount.field) + " [" + Number(value) + "]";
        amount.set(target, *rounded);
    }
    return {};
}

// The text of a record's code field; empty for a null pointer.
std::string Code(const char* text)
{
    return text == nullptr ? std::string() : std::string(text);
}
} // namespace

void CDataFileLoader::RejectWalkRecord(const std::string& what) const
{
    Log::Warning(Syslog::Warning::WarningFreeText, "File [" + m_walk.path + "] record " +
                                                       std::to_string(m_walk.record) + ": " + what +
                                                       "; the record is skipped.");
}

void CDataFileLoader::CheckWalkedFileEnd(uint64_t recordSize) const
{
    uint64_t size = 0;
    if (Platform::FileSize(m_walk.path, size) != 0 || size % recordSize == 0)
        return;
    Log::Warning(Syslog::Warning::WarningFreeText,
                 "File [" + m_walk.path + "] ends " + std::to_string(size % recordSize) +
                     " bytes into record " + std::to_string(size / recordSize + 1) + " of " +
                     std::to_string(recordSize) + " bytes; the piece is not read.");
}

void CDataFileLoader::WarnMissingWalkedFile(const char* key, const char* what) const
{
    if (Platform::FileExists(m_walk.path))
        return;
    Log::Warning(Syslog::Warning::WarningFreeText, "File [" + m_walk.path + "] ([Export] " + key +
                                                       ") is missing: no " + what + " are read from it.");
}

bool CDataFileLoader::LoadFutLimits()
{
    BeginReaderWalk(GateSettings::FutLimitsDataFile);
    WarnMissingWalkedFile("flimits", "futures limits");
    m_reader->ForEachFutLimit(*this);
    CheckWalkedFileEnd(FutLimitRecordSize);
    return true;
}

bool CDataFileLoader::LoadFutPositions()
{
    BeginReaderWalk(GateSettings::FutPositionsDataFile);
    WarnMissingWalkedFile("fclipos", "futures positions");
    m_reader->ForEachFutPosition(*this);
    CheckWalkedFileEnd(FutPositionRecordSize);
    return true;
}

int CDataFileLoader::OnFutLimit(const sFutLimit* record)
{
    ++m_walk.record;
    const NyRecordAccessors& ny = m_reader->Accessors();
    auto limit = std::make_unique<Limit>();
    limit->SetFirmId(Code(ny.get_sFutLimit_firmid(record)));
    TS::CFirmContainer* firms = GetFirms(*m_global);
    const TS::CFirm* firm = firms == nullptr ? nullptr : firms->FindFirm(limit->GetFirmId());
    if (firm == nullptr)
    {
        Log::Warning(Syslog::Warning::UnknownFutLimElem, "firm", limit->GetFirmId());
        return 1;
    }
    // The trade account is the limit's key beside the firm (and the account it may generate).
    limit->SetTrdAccId(Code(ny.get_sFutLimit_trdaccid(record)));
    if (limit->GetTrdAccId().empty())
    {
        RejectWalkRecord("the limit of firm [" + limit->GetFirmId() + "] has no trade account (trdaccid)");
        return 1;
    }
    limit->SetLimitType(ny.get_sFutLimit_limit_type(record));
    const double kgo = ny.get_sFutLimit_kgo(record);
    const std::optional<int64_t> kgoHundredths = HalfUp(kgo * 100);
    if (!kgoHundredths || *kgoHundredths > std::numeric_limits<int32_t>::max() ||
        *kgoHundredths < std::numeric_limits<int32_t>::min())
    {
        RejectWalkRecord("the limit's kgo [" + Number(kgo) + "] is out of range");
        return 1;
    }
    limit->SetKgo(kgo);
    if (const std::string bad = SetAmounts(LimitAmounts, ny, record, *limit); !bad.empty())
    {
        RejectWalkRecord("the limit's " + bad + " is out of range");
        return 1;
    }
    limit->SetRiskLevel(static_cast<uint32_t>(ny.get_sFutLimit_risk_level(record)));
    limit->SetCurrCode(Code(ny.get_sFutLimit_currcode(record)));

    Log::Info(Syslog::Info::AddFutLim, limit->GetFirmId(), limit->GetTrdAccId(), limit->GetLimitType(),
              limit->GetCurrCode());
    if (m_in.files.autoGenerateAccounts)
        AddAutoTrdAcc(*firm, limit->GetTrdAccId());
    if (TS::CFutLimitContainer* limits = GetFutLim(*m_global); limits != nullptr)
        limits->AddElement(std::move(limit));
    return 1;
}

int CDataFileLoader::OnFutPosition(const sFutPosition* record)
{
    ++m_walk.record;
    const NyRecordAccessors& ny = m_reader->Accessors();
    auto position = std::make_unique<Position>();
    position->SetFirmId(Code(ny.get_sFutPosition_firmid(record)).c_str());
    TS::CFirmContainer* firms = GetFirms(*m_global);
    const TS::CFirm* firm = firms == nullptr ? nullptr : firms->FindFirm(position->GetFirmId());
    if (firm == nullptr)
    {
        Log::Warning(Syslog::Warning::UnknownFutPosElem, "firm", position->GetFirmId());
        return 1;
    }
    position->SetTrdAccId(Code(ny.get_sFutPosition_trdaccid(record)).c_str());
    const std::string secCode = Code(ny.get_sFutPosition_seccode(record));
    TS::CKestrinSecurityContainer* securities = GetSecurities(*m_global);
    TS::CKestrinSecurity* security = securities == nullptr ? nullptr : securities->FindBySecCode(secCode);
    if (security == nullptr)
    {
        Log::Warning(Syslog::Warning::UnknownFutPosElem, "security", secCode);
        return 1;
    }
    position->SetSecurity(security);
    // The trade account is part of the position's key (and the account it may generate).
    if (position->GetTrdAccId().empty())
    {
        RejectWalkRecord("the position of firm [" + position->GetFirmId() + "] in [" + secCode +
                         "] has no trade account (trdaccid)");
        return 1;
    }
    // The file's start-of-day quantities are not read: today's stand for them.
    const auto buy = static_cast<int32_t>(ny.get_sFutPosition_today_buy(record));
    const auto sell = static_cast<int32_t>(ny.get_sFutPosition_today_sell(record));
    const auto net = static_cast<int32_t>(ny.get_sFutPosition_total_net(record));
    position->SetStartBuy(buy);
    position->SetTodayBuy(buy);
    position->SetStartSell(sell);
    position->SetTodaySell(sell);
    position->SetStartNet(net);
    position->SetTotalNet(net);
    position->SetOpenBuys(static_cast<int32_t>(ny.get_sFutPosition_open_buys(record)));
    position->SetOpenSells(static_cast<int32_t>(ny.get_sFutPosition_open_sells(record)));
    if (const std::string bad = SetAmounts(PositionAmounts, ny, record, *position); !bad.empty())
    {
        RejectWalkRecord("the position's " + bad + " is out of range");
        return 1;
    }

    Log::Info(Syslog::Info::AddFutPos, position->GetSecCode(), position->GetTrdAccId(),
              position->GetFirmId());
    if (m_in.files.autoGenerateAccounts)
        AddAutoTrdAcc(*firm, position->GetTrdAccId());
    if (TS::CFutClientPosContainer* positions = GetFutPos(*m_global); positions != nullptr)
        if (TS::CContainer::CElement* element = positions->AddFutClientPos(std::move(position)))
            positions->MarkChanged(element->GetId());
    return 1;
}
} // namespace TS::Kestrin
