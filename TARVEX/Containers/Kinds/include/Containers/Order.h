#pragma once
// TS::COrder: the kernel record of one order or negotiated deal. Its data part is TS::COrderData
// (OrderData.h); this class adds the accessors, the derived values (order type, average price, default
// short codes, extended flags), the text form for the data log and the filling and sending of the wire
// record: sOrderEx14 (message 204) for an order, sNegDealEx13 (message 211) for a negotiated deal.
//
// The record has no lock; its owner serialises access. The per-reader wire records are process-wide
// and belong to the type, not to a record.

#include "Containers/OrderData.h"
#include "Containers/StoreData.h"

#include "foundation/Utils/Rounding.h"
#include "zel/RecordApi.h"

#include <cstdint>
#include <memory>
#include <string>

namespace TS
{
class CSecurity;
class CTrdAcc;
class ISecurityStaticParamsProvider;

// The plain accessors of OrderAccessors.def, expanded at the end of COrder.
// clang-format off
#define TS_ORDER_REF(Name, field)                                                                            \
    decltype(COrderData::field)& Name##Ref() { return field; }                                               \
    const decltype(COrderData::field)& Name##Ref() const { return field; }
#define TS_ORDER_GET(Name, field)                                                                            \
    decltype(COrderData::field) Get##Name() const { return field; }
#define TS_ORDER_SET(Name, field)                                                                            \
    void Set##Name(const decltype(COrderData::field)& v) { field = v; }
#define TS_ORDER_TEXT(Name, field)                                                                           \
    std::string Get##Name() const { return field.Get(); }                                                    \
    void Set##Name(const std::string& text) { field.Assign(text); }                                          \
    void Set##Name(const char* text) { field.Assign(text ? text : ""); }
#define TS_ORDER_SCALED2(Name, field)                                                                        \
    void Set##Name##FromUnits(double v) { field = CDecimal64::FromDoubleRounded(v, 2); }                     \
    void Set##Name##FromHundredths(double v) { field = CDecimal64(Library::Utils::RoundToInt64(v), 2); }     \
    void Set##Name##FromMantissa(int64_t m) { field = CDecimal64(m, 2); }
// clang-format on

class COrder : public COrderData, public CStoreData
{
public:
    using CDecimal64 = Library::Utils::CDecimal64;
    using CDecimal32 = Library::Utils::CDecimal32;
    using CQuantity = Library::Utils::CScaledQuantity;
    using CDateTime = Library::Utils::CDateTime;
    using CMultiLangString = Library::Utils::CMultiLangString;
    using Lang = Library::Lang;

    COrder() = default;
    explicit COrder(const COrderData& data) : COrderData(data) {}
    ~COrder() override;

    // ---- Record operations -------------------------------------------------------------------------
    // Appends the text form "Order: [..][..]..." at the configured data-log level.
    void ToDataLog(std::string& text) const override;
    // Fills this reader's wire record for pack types 2 and 8; false otherwise or without a reader slot.
    bool FillRecord(uint32_t reader, uint16_t packType) override;
    // Sends what the fill left; true for other pack types, false without a filled record or on a failed send.
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t packType) override;
    // True unless the record is marked unpublished.
    bool IsSendable(uint32_t reader, void* context, const std::string& portal) override;
    // A record released from a dependence becomes publishable again.
    void PrepareResend() override;
    // The class code.
    std::string GetKey() const override;
    // The order number and the no-statistics flag; always true.
    bool GetOrderOutInfo(uint64_t& number, uint8_t& flag) const override;

    // ---- Own virtual operations --------------------------------------------------------------------
    // This reader's slot in the process-wide sOrderEx14 (sNegDealEx13) table; null for 20 and above.
    virtual sOrderEx14** OrderWireSlot(uint32_t reader) const;
    virtual sNegDealEx13** NegDealWireSlot(uint32_t reader) const;
    // Writes the number and the first 12 characters of the class code into `key`.
    virtual void GetOrderKey(COrderKey& key) const;
    // Order by number, then by class code (at most 12 bytes).
    virtual bool Less(const COrderData& other) const;
    // A new record with a copy of the data and the store identifier.
    virtual std::unique_ptr<COrder> Clone() const;
    // Class code and security code of a security, each cut to 12 characters.
    virtual void SetSecurity(const CSecurity& security);
    virtual const Library::Utils::CDecimal64& PriceRef() const { return price; }
    virtual const CQuantity& QtyRef() const { return qty; }
    virtual const CQuantity& Qty2Ref() const { return qty2; }
    virtual const CQuantity& BalanceRef() const { return balance; }
    virtual CDecimal64 GetValue() const { return value; }
    virtual const CDecimal64& Value2Ref() const { return value2; }
    // 2 iceberg, else 3 hidden, else 4 cbr, else 1 limit, else 0 market.
    virtual int32_t GetOrderType() const;
    virtual bool IsGTC() const { return time_in_force == TimeInForce::Gtc; }
    virtual bool IsGTD() const { return time_in_force == TimeInForce::Gtd; }
    virtual bool IsGTT() const { return time_in_force == TimeInForce::Gtt; }
    virtual bool IsGTCOrGTD() const { return IsGTC() || IsGTD(); }
    // fill_qty += qty, fill_amount += qty * price, filled_value += value.
    virtual void AddFill(double price, int64_t qty, const CDecimal64& value);
    // As AddFill, but the value counts only when `time` falls on the trading date of date_time.
    virtual void AddFillOfDay(double price, int64_t qty, const CDecimal64& value, const CDateTime& time);
    // Takes an execution back.
    virtual void RemoveFill(double price, int64_t qty, const CDecimal64& value);
    // fill_amount and fill_qty to 0, the mantissa of filled_value to 0 (its scale stays).
    virtual void ResetFills();
    // fill_amount / fill_qty while fill_qty is above 0, else 0.0.
    virtual double GetAveragePrice() const;
    virtual void SetExtOrderStatus(const uint16_t& status) { ext_order_status = status; }
    // 0x1 for bit 0 of neg_deal_flags plus 0x2 for bit 1.
    virtual uint32_t GetExtNegDealFlags() const;
    // The extended order flags made of the flag bits (named 0x2, cod 0x4, dea 0x20000 ...).
    virtual uint32_t GetExtOrderFlags() const;
    virtual CDecimal64 GetPrice() const { return price; }
    virtual CQuantity GetQty() const { return qty; }
    // Mantissas as doubles, not divided by the scale.
    virtual double GetValueMantissa() const { return static_cast<double>(value.Mantissa()); }
    virtual uint32_t GetSettleDate() const { return settle_date; }
    virtual double GetAccruedIntMantissa() const { return static_cast<double>(accruedint.Mantissa()); }

    // ---- Reference accessors -----------------------------------------------------------------------
    CDecimal64& PriceRef() { return price; }
    CQuantity& QtyRef() { return qty; }
    CQuantity& Qty2Ref() { return qty2; }
    CQuantity& BalanceRef() { return balance; }
    CDecimal64& Value2Ref() { return value2; }
    uint64_t GetFlags() const { return flags.Word(); }
    std::string GetLSecCode() const { return lseccode.Get(); }
    void SetLSecCode(const std::string& text) { lseccode.Assign(text); }
    const std::string& GetRejectReason(Lang lang) const { return reject_reason.Get(lang); }
    void SetExchangeOrderNumber(const char* text) { exchange_order_number = text ? text : ""; }

    // ---- Parts of decimals and quantities ----------------------------------------------------------
    int64_t GetAccruedIntRawMantissa() const { return accruedint.Mantissa(); }
    int64_t GetRepoValueRawMantissa() const { return repovalue.Mantissa(); }
    int64_t GetRepo2ValueRawMantissa() const { return repo2value.Mantissa(); }
    int64_t GetRepo2ValueBalanceRawMantissa() const { return repo2valuebalance.Mantissa(); }
    int64_t GetRepoValueBalanceRawMantissa() const { return repovaluebalance.Mantissa(); }
    int64_t GetOriginRepoValueRawMantissa() const { return origin_repovalue.Mantissa(); }
    int64_t GetRepoRateRawMantissa() const { return reporate.Mantissa(); }
    int32_t GetYieldRawMantissa() const { return yield.Mantissa(); }
    int32_t GetStartDiscountRawMantissa() const { return startdiscount.Mantissa(); }
    int32_t GetLowerDiscountRawMantissa() const { return lowerdiscount.Mantissa(); }
    int32_t GetUpperDiscountRawMantissa() const { return upperdiscount.Mantissa(); }
    int32_t GetOriginDiscountRawMantissa() const { return origin_discount.Mantissa(); }
    int32_t GetRefundRateRawMantissa() const { return refundrate.Mantissa(); }
    uint16_t GetPriceScale() const { return price.Scale(); }
    uint16_t GetValueScale() const { return value.Scale(); }
    int64_t GetPriceMantissa() const { return price.Mantissa(); }
    int64_t GetQtyMantissa() const { return qty.Mantissa(); }
    uint32_t GetQtyMultiplier() const { return qty.Multiplier; }
    uint16_t GetQtyScale() const { return qty.Amount.Scale(); }
    // The mantissa times the multiplier.
    int64_t GetQtyEffectiveMantissa() const;

    // Values divided by their scale.
    double GetAccruedIntDouble() const { return accruedint.ToDouble(); }
    double GetValueDouble() const { return value.ToDouble(); }
    double GetOriginRepoValueDouble() const { return origin_repovalue.ToDouble(); }
    double GetRepoValueDouble() const { return repovalue.ToDouble(); }
    double GetRepo2ValueDouble() const { return repo2value.ToDouble(); }
    double GetRepoValueBalanceDouble() const { return repovaluebalance.ToDouble(); }
    double GetPriceDouble() const { return price.ToDouble(); }
    double GetYieldDouble() const { return yield.ToDouble(); }
    double GetVisibleRepoValueDouble() const { return visible_repo_value.ToDouble(); }
    // The quantity without and with its multiplier.
    double GetQtyDouble() const { return qty.Amount.ToDouble(); }
    double GetQtyEffectiveDouble() const { return qty.ToDouble(); }

    // ---- Setters that convert ----------------------------------------------------------------------
    // Each gives scale 2: from units rounds half away from zero to 2 decimals, from hundredths rounds
    // to a whole mantissa, from a mantissa stores it.
    TS_ORDER_SCALED2(Value, value)
    TS_ORDER_SCALED2(Value2, value2)
    TS_ORDER_SCALED2(RepoValue, repovalue)
    TS_ORDER_SCALED2(Repo2Value, repo2value)
    TS_ORDER_SCALED2(RepoValueBalance, repovaluebalance)
    TS_ORDER_SCALED2(OriginRepoValue, origin_repovalue)
    TS_ORDER_SCALED2(AccruedInt, accruedint)
    void SetRepo2ValueBalanceFromMantissa(int64_t m) { repo2valuebalance = CDecimal64(m, 2); }
    void SetYieldFromDouble(double v);
    void SetYieldFromMantissa(int32_t m) { yield = CDecimal32(m, 2); }
    void SetZSpreadFromMantissa(int32_t m) { z_spread = CDecimal32(m, 2); }
    void SetRefundRateFromMantissa(uint32_t m) { refundrate = CDecimal32(static_cast<int32_t>(m), 2); }
    void SetStartDiscount(int32_t m, uint16_t scale) { startdiscount = CDecimal32(m, scale); }
    void SetLowerDiscount(int32_t m, uint16_t scale) { lowerdiscount = CDecimal32(m, scale); }
    void SetUpperDiscount(int32_t m, uint16_t scale) { upperdiscount = CDecimal32(m, scale); }
    void SetOriginDiscount(int32_t m, uint16_t scale) { origin_discount = CDecimal32(m, scale); }
    void SetVisibilityFactor(int32_t m, uint16_t scale) { visibility_factor = CDecimal32(m, scale); }
    void SetVisibleRepoValue(int64_t m, uint16_t scale) { visible_repo_value = CDecimal64(m, scale); }

    // Prices: a mantissa or a double at an explicit scale or at the security's price scale (a fixed
    // default without a security; a double is rounded half away from zero).
    void SetPriceFromMantissa(int64_t m, uint16_t scale) { price = CDecimal64(m, scale); }
    void SetPriceFromMantissa(int64_t m, const ISecurityStaticParamsProvider* security);
    void SetPriceFromDouble(double v, uint16_t scale);
    void SetPriceFromDouble(double v, const ISecurityStaticParamsProvider* security);
    void SetPrice2FromMantissa(int64_t m, uint16_t scale) { price2 = CDecimal64(m, scale); }
    void SetPrice2FromMantissa(int64_t m, const ISecurityStaticParamsProvider* security);
    void SetPrice2FromDouble(double v, uint16_t scale);
    void SetPrice2FromDouble(double v, const ISecurityStaticParamsProvider* security);
    // Quantities with the security's quantity scale and lot multiplier.
    void SetQtyFromMantissa(int64_t m, const ISecurityStaticParamsProvider* security);
    void SetQtyFromDouble(double v, const ISecurityStaticParamsProvider* security);
    void SetOriginQtyFromMantissa(int64_t m, const ISecurityStaticParamsProvider* security);
    void SetOriginQtyFromDouble(double v, const ISecurityStaticParamsProvider* security);
    // The repo rate at the security's price scale.
    void SetRepoRateFromMantissa(int64_t m, const ISecurityStaticParamsProvider& security);

    // Times from a date (yyyymmdd) and a time of day (hhmmss); an invalid date leaves the field as it was.
    void SetDateTime(uint32_t date, uint32_t time);
    void SetKillDateTime(uint32_t date, uint32_t time);
    void ClearKillDateTime() { kill_date_time.Clear(); }

    // ---- Flags -------------------------------------------------------------------------------------
    bool IsSell() const { return flags.Test(OrderFlag::Sell); }
    bool IsBuy() const { return !IsSell(); }
    void SetSell() { flags.Set(OrderFlag::Sell); }
    void ClearSell() { flags.Clear(OrderFlag::Sell); }
    // Side 1 is sell, any other buy.
    void SetSide(uint16_t side) { flags.Assign(OrderFlag::Sell, side == 1); }
    bool IsLimit() const { return flags.Test(OrderFlag::Limit); }
    bool IsMarket() const { return !IsLimit(); }
    void SetLimit() { flags.Set(OrderFlag::Limit); }
    void ClearLimit() { flags.Clear(OrderFlag::Limit); }
    // 4 clears limit and sets cbr, 1 sets limit, any other clears limit.
    void SetOrderType(int32_t type);
    int32_t OrderTypeOf() const;
    bool IsSplit() const { return flags.Test(OrderFlag::Split); }
    void SetSplit() { flags.Set(OrderFlag::Split); }
    bool IsNegDeal() const { return flags.Test(OrderFlag::NegDeal); }
    void SetNegDeal(bool on) { flags.Assign(OrderFlag::NegDeal, on); }
    bool IsUnpublished() const { return flags.Test(OrderFlag::Unpublished); }
    bool IsPublished() const { return !IsUnpublished(); }
    void SetUnpublished() { flags.Set(OrderFlag::Unpublished); }
    void ClearUnpublished() { flags.Clear(OrderFlag::Unpublished); }
    bool IsIceberg() const { return flags.Test(OrderFlag::Iceberg); }
    void SetIceberg() { flags.Set(OrderFlag::Iceberg); }
    void ClearIceberg() { flags.Clear(OrderFlag::Iceberg); }
    bool IsFlag6() const { return flags.Test(OrderFlag::Bit6); }
    void SetFlag6() { flags.Set(OrderFlag::Bit6); }
    void ClearFlag6() { flags.Clear(OrderFlag::Bit6); }
    bool IsHidden() const { return flags.Test(OrderFlag::Hidden); }
    void SetHidden() { flags.Set(OrderFlag::Hidden); }
    bool IsNoStatistics() const { return flags.Test(OrderFlag::NoStatistics); }
    void SetNoStatistics() { flags.Set(OrderFlag::NoStatistics); }
    void ClearNoStatistics() { flags.Clear(OrderFlag::NoStatistics); }
    bool IsNamed() const { return flags.Test(OrderFlag::Named); }
    bool IsAnonymous() const { return !IsNamed(); }
    void SetNamed() { flags.Set(OrderFlag::Named); }
    void ClearNamed() { flags.Clear(OrderFlag::Named); }
    // True clears named, false sets it.
    void SetAnonymous(bool anonymous) { flags.Assign(OrderFlag::Named, !anonymous); }
    bool IsExtFlag1() const { return flags.Test(OrderFlag::Bit11); }
    void SetExtFlag1() { flags.Set(OrderFlag::Bit11); }
    void ClearExtFlag1() { flags.Clear(OrderFlag::Bit11); }
    bool IsRejectReasonSet() const { return flags.Test(OrderFlag::RejectReasonSet); }
    void SetRejectReasonSet() { flags.Set(OrderFlag::RejectReasonSet); }
    bool IsCbr() const { return flags.Test(OrderFlag::Cbr); }
    bool IsCod() const { return flags.Test(OrderFlag::Cod); }
    void SetCod() { flags.Set(OrderFlag::Cod); }
    bool IsExtFlag200000() const { return flags.Test(OrderFlag::Bit15); }
    void SetExtFlag200000() { flags.Set(OrderFlag::Bit15); }
    // Flags 16 and 17 exclude each other: setting one clears the other.
    bool IsExtFlag800000() const { return flags.Test(OrderFlag::Bit16); }
    void SetExtFlag800000();
    bool IsExtFlag1000000() const { return flags.Test(OrderFlag::Bit17); }
    void SetExtFlag1000000();
    void ClearExtFlags800000And1000000();
    bool HasNeitherExtFlag800000Nor1000000() const { return !IsExtFlag800000() && !IsExtFlag1000000(); }
    bool IsCrctCcys() const { return flags.Test(OrderFlag::CrctCcys); }
    void SetCrctCcys() { flags.Set(OrderFlag::CrctCcys); }
    // Bits 0 (CrctCcys) and 1 (OpenDateRepo) of the negotiated-deal flags.
    bool IsNegDealCrctCcys() const { return (neg_deal_flags & 0x1u) != 0; }
    void SetNegDealCrctCcys() { neg_deal_flags |= 0x1u; }
    bool IsOpenDateRepo() const { return (neg_deal_flags & 0x2u) != 0; }
    void SetOpenDateRepo() { neg_deal_flags |= 0x2u; }

    // ---- Predicates and state setters --------------------------------------------------------------
    bool IsActive() const { return status == 0; }
    bool IsFilled() const { return status == 1; }
    bool IsCanceled() const { return status == 2; }
    bool IsFOK() const { return immcancel == 0 || time_in_force == TimeInForce::Fok; }
    bool IsQueue() const { return immcancel == 1 || time_in_force == TimeInForce::Queue; }
    bool IsIOC() const { return immcancel == 2 || time_in_force == TimeInForce::Ioc; }
    bool IsLimitAtClose() const { return IsLimit() && time_in_force == TimeInForce::Close; }
    bool IsMarketAtClose() const { return !IsLimit() && time_in_force == TimeInForce::Close; }
    bool IsValueEntryType1() const { return valueentrytype == 1; }
    bool IsValueEntryType2() const { return valueentrytype == 2; }
    // Stores t; immcancel becomes 0 for FOK, 2 for IOC, 3 for GTD and 1 for any other t.
    void SetTimeInForce(int32_t t);
    void SetFOK();
    void SetQueue();
    void SetIOC();
    void SetActive() { status = 0; }
    void SetFilled() { status = 1; }
    void SetCanceled() { status = 2; }
    // Canceled at `time`.
    void Cancel(const CDateTime& time);
    void SetValueEntryType1() { valueentrytype = 1; }
    void SetValueEntryType2() { valueentrytype = 2; }
    void IncrementRevision() { ++revision_number; }
    void ResetRevision() { revision_number = 0; }
    // Reject reasons: English, or of a given language; each marks the reject reason as set.
    void SetRejectReason(const std::string& text) { SetRejectReason(Lang::English, text); }
    void SetRejectReason(const char* text) { SetRejectReason(Lang::English, text); }
    void SetRejectReason(Lang lang, const std::string& text);
    void SetRejectReason(Lang lang, const char* text);
    // Replaces every text; the set flag is left as it is.
    void SetRejectReasons(const CMultiLangString& reasons) { reject_reason = reasons; }

    // ---- Execution accounting ----------------------------------------------------------------------
    // fill_qty and fill_amount alone.
    void AddFillAmount(double price, int64_t qty);
    void SubtractFillAmount(double price, int64_t qty);
    // filled_value alone.
    void AddFilledValue(const CDecimal64& v) { filled_value += v; }
    void SubtractFilledValue(const CDecimal64& v) { filled_value -= v; }
    void ResetFillAmount();
    void ResetFilledValue() { filled_value.Set(0, filled_value.Scale()); }

    // ---- Derived values ----------------------------------------------------------------------------
    // The stored short code; without one, id1 + base when the qualifier is set to 2 ("A"), else
    // id2 + base when id2 is not 0, else id1 + base.
    static int64_t DefaultShortCode(int64_t value, bool empty, int32_t id1, int32_t id2, int64_t base,
                                    const COrderOptionalCode& qualifier);
    int64_t GetClientShortCode(int64_t base) const;
    int64_t GetInvestmentDecisionMakerShortCode(int64_t base) const;
    int64_t GetExecutingTraderShortCode(int64_t base) const;
    // price_currency_override when not empty, else price_currency.
    std::string GetWirePriceCurrency() const;
    // qty - balance.
    CQuantity GetFilledQty() const { return QtyRef() - BalanceRef(); }
    // value - filled_value.
    CDecimal64 GetRemainingValue() const { return value - filled_value; }
    Library::Utils::CMoney GetAccruedIntWithCurrency() const;
    // The mantissa of z_spread rounded to 2 decimals ("Arithmetic").
    int32_t GetRoundedZSpread() const;
    // Code and comment parts of brokerref.
    std::string GetBrokerRefCode(bool twoLevel) const;
    std::string GetBrokerRefComment(bool twoLevel) const;
    // Firm and account code of a trade account, each cut to 12 characters.
    void SetTrdAcc(const CTrdAcc& account);

    // ---- Plain accessors: NameRef, GetName, SetName of the fields listed there --------------------
#include "Containers/OrderAccessors.def"
};
#undef TS_ORDER_SCALED2

// An owning copy of a record (data and store identifier).
std::unique_ptr<COrder> CloneOrder(const COrder& order);
} // namespace TS
