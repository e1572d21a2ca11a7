// The order record's accessors that compute: conversions into decimals and quantities, the order type
// and extended flags, time in force, executions and the average price, and default short codes.

#include "Containers/Order.h"

#include "NameTables/KernelStrings.h"

#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/Rounding.h"
#include "foundation/Utils/SecurityStaticParamsProvider.h"

namespace TS
{
using Library::Utils::CDateTime;
using Library::Utils::CDecimal32;
using Library::Utils::CDecimal64;
using Library::Utils::CPrice;
using Library::Utils::CScaledQuantity;

namespace
{
// date_time and kill_date_time from two integers; an invalid calendar date leaves the time as it was.
void AssignDateAndTime(CDateTime& target, uint32_t date, uint32_t time)
{
    if (!Library::Utils::IsValidDate(date))
        return;
    target = CDateTime::FromDateTime(date, Library::Utils::PackTimeInt(time));
}

// Trading date of a time under the kernel's clearing-time settings; 0 for an unset time.
uint32_t TradingDate(const CDateTime& time)
{
    return CDateTime::TradeDate(time, CDateTime::ClearingTime());
}
} // namespace

int64_t COrder::GetQtyEffectiveMantissa() const
{
    return qty.ToDecimal().Mantissa();
}

void COrder::SetYieldFromDouble(double v)
{
    // The rounded number becomes the mantissa at scale 2, so 5.125 is stored as 513 and -5.125 as
    // -513.
    yield = CDecimal32(Library::Utils::RoundHalfAwayFromZero32(v, 2), 2);
}

void COrder::SetPriceFromMantissa(int64_t m, const ISecurityStaticParamsProvider* security)
{
    price = CPrice::FromProvider(m, security);
}
void COrder::SetPriceFromDouble(double v, uint16_t scale)
{
    price = CPrice::FromDouble(v, scale);
}
void COrder::SetPriceFromDouble(double v, const ISecurityStaticParamsProvider* security)
{
    price = CPrice::FromDoubleProvider(v, security);
}
void COrder::SetPrice2FromMantissa(int64_t m, const ISecurityStaticParamsProvider* security)
{
    price2 = CPrice::FromProvider(m, security);
}
void COrder::SetPrice2FromDouble(double v, uint16_t scale)
{
    price2 = CPrice::FromDouble(v, scale);
}
void COrder::SetPrice2FromDouble(double v, const ISecurityStaticParamsProvider* security)
{
    price2 = CPrice::FromDoubleProvider(v, security);
}
void COrder::SetQtyFromMantissa(int64_t m, const ISecurityStaticParamsProvider* security)
{
    qty = CScaledQuantity::FromProvider(m, security);
}
void COrder::SetQtyFromDouble(double v, const ISecurityStaticParamsProvider* security)
{
    qty = CScaledQuantity::FromDoubleProvider(v, security);
}
void COrder::SetOriginQtyFromMantissa(int64_t m, const ISecurityStaticParamsProvider* security)
{
    origin_qty = CScaledQuantity::FromProvider(m, security);
}
void COrder::SetOriginQtyFromDouble(double v, const ISecurityStaticParamsProvider* security)
{
    origin_qty = CScaledQuantity::FromDoubleProvider(v, security);
}
void COrder::SetRepoRateFromMantissa(int64_t m, const ISecurityStaticParamsProvider& security)
{
    reporate = CPrice::FromProvider(m, &security);
}

void COrder::SetDateTime(uint32_t date, uint32_t time)
{
    AssignDateAndTime(date_time, date, time);
}
void COrder::SetKillDateTime(uint32_t date, uint32_t time)
{
    AssignDateAndTime(kill_date_time, date, time);
}

// Touches only the limit and Cbr flags. Iceberg and Hidden passed here do no more than clear the
// limit flag, so GetOrderType reports those types only if their own flags are set elsewhere.
void COrder::SetOrderType(int32_t type)
{
    if (type == static_cast<int32_t>(OrderType::Cbr))
    {
        ClearLimit();
        flags.Set(OrderFlag::Cbr);
    }
    else if (type == static_cast<int32_t>(OrderType::Limit))
        SetLimit();
    else
        ClearLimit();
}

// Several flags can be set at once, so the order of the tests sets the priority: Iceberg, Hidden,
// Cbr, then Limit or Market. A limit order that is also an iceberg is reported as Iceberg.
int32_t COrder::OrderTypeOf() const
{
    OrderType type = IsLimit() ? OrderType::Limit : OrderType::Market;
    if (IsIceberg())
        type = OrderType::Iceberg;
    else if (IsHidden())
        type = OrderType::Hidden;
    else if (IsCbr())
        type = OrderType::Cbr;
    return static_cast<int32_t>(type);
}

int32_t COrder::GetOrderType() const
{
    return OrderTypeOf();
}

// The two bits exclude each other, so setting one clears the other. The numbers in the method
// names are the hexadecimal values these bits have in the word built by GetExtOrderFlags.
void COrder::SetExtFlag800000()
{
    flags.Set(OrderFlag::Bit16);
    flags.Clear(OrderFlag::Bit17);
}
void COrder::SetExtFlag1000000()
{
    flags.Set(OrderFlag::Bit17);
    flags.Clear(OrderFlag::Bit16);
}
void COrder::ClearExtFlags800000And1000000()
{
    flags.Clear(OrderFlag::Bit16);
    flags.Clear(OrderFlag::Bit17);
}

uint32_t COrder::GetExtNegDealFlags() const
{
    // With both conditions true the result is 3.
    return (IsNegDealCrctCcys() ? 0x1u : 0u) | (IsOpenDateRepo() ? 0x2u : 0u);
}

uint32_t COrder::GetExtOrderFlags() const
{
    struct Bit
    {
        uint32_t index;
        uint32_t value;
    };
    // Maps the record's own flag index to its value in the outgoing word; the two numberings are
    // independent. An order with Named and Cod set gives 0x2 | 0x4 = 0x6. Flags without a row here
    // do not appear in the word.
    static constexpr Bit bits[] = {
        {OrderFlag::Bit11, 0x1},    {OrderFlag::Named, 0x2},         {OrderFlag::Cod, 0x4},
        {OrderFlag::Dea, 0x20000},  {OrderFlag::CrctCcys, 0x100000}, {OrderFlag::Bit15, 0x200000},
        {OrderFlag::Cbr, 0x400000}, {OrderFlag::Bit16, 0x800000},    {OrderFlag::Bit17, 0x1000000},
    };
    uint32_t word = 0;
    for (const Bit& b : bits)
        if (flags.Test(b.index))
            word |= b.value;
    return word;
}

// Keeps the older immcancel field in step with the time in force, which is stored as given even if
// unknown. SetFOK, SetQueue and SetIOC write the same pairs directly, so a change to the mapping
// has to be made there as well.
void COrder::SetTimeInForce(int32_t t)
{
    time_in_force = t;
    switch (t)
    {
    case TimeInForce::Fok:
        immcancel = 0;
        break;
    case TimeInForce::Ioc:
        immcancel = 2;
        break;
    case TimeInForce::Gtd:
        // This 3 stays within the record's field: ConvertTimeInForce in the wire code works from
        // time_in_force and gives 1 for Gtd.
        immcancel = 3;
        break;
    default:
        immcancel = 1;
        break;
    }
}
void COrder::SetFOK()
{
    time_in_force = TimeInForce::Fok;
    immcancel = 0;
}
void COrder::SetQueue()
{
    time_in_force = TimeInForce::Queue;
    immcancel = 1;
}
void COrder::SetIOC()
{
    time_in_force = TimeInForce::Ioc;
    immcancel = 2;
}

// Changes only the status and the kill time; quantities and executions already recorded are kept.
void COrder::Cancel(const CDateTime& time)
{
    status = 2;
    kill_date_time = time;
}

void COrder::SetRejectReason(Lang lang, const std::string& text)
{
    reject_reason.Set(lang, text);
    SetRejectReasonSet();
}
void COrder::SetRejectReason(Lang lang, const char* text)
{
    // A null text becomes an empty one, since a string cannot be built from a null pointer; the
    // reason is still marked as set.
    SetRejectReason(lang, std::string(text ? text : ""));
}

// Quantity and amount must move together, because GetAveragePrice divides one by the other. Fills
// of 10 at 5.0 and 30 at 6.0 give quantity 40 and amount 230, hence an average of 5.75.
void COrder::AddFillAmount(double price, int64_t qty)
{
    fill_qty += qty;
    fill_amount += static_cast<double>(qty) * price;
}
void COrder::SubtractFillAmount(double price, int64_t qty)
{
    // Undoes an earlier AddFillAmount only if given the same price and quantity; otherwise the
    // remaining average shifts.
    fill_qty -= qty;
    fill_amount -= static_cast<double>(qty) * price;
}
void COrder::ResetFillAmount()
{
    fill_qty = 0;
    fill_amount = 0.0;
}

// Keeps two separate totals: quantity with amount, which feed the average price, and the filled
// value, which AddFillOfDay may leave out.
void COrder::AddFill(double price, int64_t qty, const CDecimal64& value)
{
    AddFillAmount(price, qty);
    AddFilledValue(value);
}

void COrder::AddFillOfDay(double price, int64_t qty, const CDecimal64& value, const CDateTime& time)
{
    // Every execution counts towards the average price, but its value is added only when it falls
    // on the order's own trading date. Trading dates are compared rather than calendar dates, so
    // the clearing-time settings decide where a day ends. If both times are unset, both dates are
    // 0 and the value is added.
    if (TradingDate(date_time) == TradingDate(time))
        AddFill(price, qty, value);
    else
        AddFillAmount(price, qty);
}

// Mirrors AddFill, not AddFillOfDay: the value is taken off without any date check.
void COrder::RemoveFill(double price, int64_t qty, const CDecimal64& value)
{
    SubtractFillAmount(price, qty);
    SubtractFilledValue(value);
}

void COrder::ResetFills()
{
    ResetFillAmount();
    ResetFilledValue();
}

double COrder::GetAveragePrice() const
{
    // Without a positive filled quantity the result is 0.0, which also avoids dividing by zero.
    return fill_qty > 0 ? fill_amount / static_cast<double>(fill_qty) : 0.0;
}

// Returns the explicit code when there is one, otherwise one of the two ids shifted by the base.
// The three getters below share this rule and differ only in the code and qualifier they pass.
int64_t COrder::DefaultShortCode(int64_t value, bool empty, int32_t id1, int32_t id2, int64_t base,
                                 const COrderOptionalCode& qualifier)
{
    if (!empty)
        return value;
    // The second id is preferred, unless it is 0 or a present qualifier has code 2. With base 1000
    // and ids 7 and 9 the result is 1009; with qualifier code 2, or a second id of 0, it is 1007.
    const int32_t id = (qualifier.empty == 0 && qualifier.code == 2) || id2 == 0 ? id1 : id2;
    // Wraps instead of overflowing for a base near the limits.
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(id)) +
                                static_cast<uint64_t>(base));
}

int64_t COrder::GetClientShortCode(int64_t base) const
{
    return DefaultShortCode(client_short_code.value, client_short_code.empty != 0, short_code_id1,
                            short_code_id2, base, client_qualifier);
}
int64_t COrder::GetInvestmentDecisionMakerShortCode(int64_t base) const
{
    return DefaultShortCode(investment_decision_maker_short_code.value,
                            investment_decision_maker_short_code.empty != 0, short_code_id1, short_code_id2,
                            base, investment_decision_maker_qualifier);
}
int64_t COrder::GetExecutingTraderShortCode(int64_t base) const
{
    return DefaultShortCode(executing_trader_short_code.value, executing_trader_short_code.empty != 0,
                            short_code_id1, short_code_id2, base, executing_trader_qualifier);
}

std::string COrder::GetWirePriceCurrency() const
{
    // The override wins as soon as it has a first character; otherwise the order's price currency
    // is used.
    return price_currency_override.c_str()[0] != '\0' ? price_currency_override.Get() : price_currency.Get();
}

Library::Utils::CMoney COrder::GetAccruedIntWithCurrency() const
{
    return Library::Utils::CMoney(accruedint, settle_currency.Get());
}

int32_t COrder::GetRoundedZSpread() const
{
    return z_spread.Rounded(2, Library::Utils::RoundingMode::Arithmetic).Mantissa();
}

std::string COrder::GetBrokerRefCode(bool twoLevel) const
{
    return BrokerRefCode(brokerref.Get(), twoLevel);
}
std::string COrder::GetBrokerRefComment(bool twoLevel) const
{
    return BrokerRefComment(brokerref.Get(), twoLevel);
}

} // namespace TS
