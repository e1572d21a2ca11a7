#pragma once
// The plain data of an order or negotiated deal: every field with its initial value, the 34 order
// flags, the optional qualifier codes and short codes, and the order key. No behaviour of its own: it
// is copied member by member (texts deeply); TS::COrder (Order.h) gives it its accessors.

#include "Containers/BitSet.h"
#include "Containers/DataLogFields.h"
#include "NameTables/EnumerationTexts.h"

#include "foundation/Utils/DateTime.h"
#include "foundation/Utils/Decimal.h"
#include "foundation/Utils/MultiLangString.h"
#include "foundation/Utils/ScaledValues.h"

#include <cstdint>
#include <string>

namespace TS
{
// Indices of the order flags (bits 19 to 33 are not used).
namespace OrderFlag
{
inline constexpr uint32_t Sell = 0;
inline constexpr uint32_t Limit = 1;
inline constexpr uint32_t Split = 2;
inline constexpr uint32_t NegDeal = 3;
inline constexpr uint32_t Unpublished = 4;
inline constexpr uint32_t Iceberg = 5;
inline constexpr uint32_t Bit6 = 6;
inline constexpr uint32_t Hidden = 7;
inline constexpr uint32_t NoStatistics = 8;
inline constexpr uint32_t Named = 9;
inline constexpr uint32_t Dea = 10;
inline constexpr uint32_t Bit11 = 11;
inline constexpr uint32_t RejectReasonSet = 12;
inline constexpr uint32_t Cbr = 13;
inline constexpr uint32_t Cod = 14;
inline constexpr uint32_t Bit15 = 15;
inline constexpr uint32_t Bit16 = 16;
inline constexpr uint32_t Bit17 = 17;
inline constexpr uint32_t CrctCcys = 18;
inline constexpr uint32_t Count = 34;
} // namespace OrderFlag

using COrderFlags = CBitSet<OrderFlag::Count>;

// Order types, as the wire's mktlimit and TS::OrderTypeName know them.
enum class OrderType : int32_t
{
    Market = 0,
    Limit = 1,
    Iceberg = 2,
    Hidden = 3,
    Cbr = 4,
};

// Time-in-force values the record itself tests (the others only travel).
namespace TimeInForce
{
inline constexpr int32_t None = -1;
inline constexpr int32_t Fok = 1;
inline constexpr int32_t Queue = 2;
inline constexpr int32_t Ioc = 3;
inline constexpr int32_t Gtc = 4;
inline constexpr int32_t Gtd = 5;
inline constexpr int32_t Close = 8;
inline constexpr int32_t Gtt = 15;
} // namespace TimeInForce

// A qualifier code (0 "No", 1 "NP", 2 "A", 3 "LE") and its empty flag (non-zero: no code set); the
// order's qualifiers start empty.
using COrderOptionalCode = OrderOptionalCode;
inline constexpr COrderOptionalCode EmptyOrderCode{0, 1};

// A short code and its empty flag (non-zero: no value set).
struct COrderShortCode
{
    int64_t value = 0;
    uint8_t empty = 1;
};

// The key of an order record: its number and at most 12 characters of its class code.
struct COrderKey
{
    uint64_t ordernum = 0;
    CFixedText<12> class_code;
};

struct COrderData
{
    int32_t short_code_id1 = 0;
    int32_t short_code_id2 = 0;
    Library::Utils::CDecimal64 price;
    Library::Utils::CDecimal64 price2;
    Library::Utils::CScaledQuantity qty;
    Library::Utils::CScaledQuantity qty2;
    Library::Utils::CScaledQuantity external_qty;
    Library::Utils::CScaledQuantity balance;
    Library::Utils::CScaledQuantity visible;
    Library::Utils::CScaledQuantity min_qty;
    Library::Utils::CDecimal64 value;
    Library::Utils::CDecimal64 value2;
    Library::Utils::CDecimal64 filled_value;
    uint32_t settle_date = 0;
    uint32_t settle_date2 = 0;
    int16_t sec_operation_type = -1;
    uint32_t start_date = 0;
    uint64_t ordernum = 0;
    Library::Utils::CDateTime date_time;
    Library::Utils::CDateTime kill_date_time;
    Library::Utils::CDateTime expiry_date_time;
    Library::Utils::CDateTime trading_session_date;
    uint32_t status = 0;
    uint16_t period = 1;
    int32_t immcancel = -1;
    int32_t time_in_force = TimeInForce::None;
    uint64_t linked_order = 0;
    uint16_t passive_only_order = 0;
    uint16_t side_qualifier = 0;
    uint16_t valueentrytype = 0;
    uint32_t repoterm = 0;
    COrderFlags flags;
    CFixedText<12> class_code;
    CFixedText<12> sec_code;
    CFixedText<12> account;
    CFixedText<12> firmid;
    CFixedText<12> cpfirmid;
    CFixedText<32> cpuserid;
    CFixedText<12> settle_currency;
    CFixedText<12> price_currency;
    CFixedText<34> brokerref;
    CFixedText<12> settle_code;
    CFixedText<32> userid;
    CFixedText<32> upd_userid;
    CFixedText<12> bankaccid;
    CFixedText<12> system_ref;
    CFixedText<32> extref;
    CFixedText<10> matchref;
    CFixedText<12> lseccode;
    CFixedText<12> price_currency_override;
    Library::Utils::CMultiLangString reject_reason;
    std::string exchange_order_number;
    Library::Utils::CDecimal64 repovalue;
    Library::Utils::CDecimal64 repo2value;
    Library::Utils::CDecimal64 repo2valuebalance;
    Library::Utils::CDecimal64 accruedint;
    Library::Utils::CDecimal32 yield;
    uint32_t revision_number = 0;
    uint16_t ext_order_status = 0;
    uint16_t capacity = 0;
    double fill_amount = 0.0;
    int64_t fill_qty = 0;
    Library::Utils::CDateTime activation_date_time;
    uint32_t activation_time = 0;
    int32_t exec_type = -1;
    uint32_t entrytype = 1;
    Library::Utils::CDecimal64 repovaluebalance;
    Library::Utils::CDecimal64 origin_repovalue;
    Library::Utils::CDecimal64 reporate;
    Library::Utils::CDecimal32 startdiscount;
    Library::Utils::CDecimal32 lowerdiscount;
    Library::Utils::CDecimal32 upperdiscount;
    Library::Utils::CDecimal32 origin_discount;
    uint32_t blocksecurities = 0;
    uint64_t quoteno = 0;
    Library::Utils::CDecimal32 refundrate;
    Library::Utils::CScaledQuantity origin_qty;
    uint32_t is_mkt_maker = 0;
    uint16_t repoentry = 0;
    uint16_t trading_session = 0;
    Library::Utils::CDecimal32 visibility_factor;
    Library::Utils::CDecimal64 visible_repo_value;
    COrderOptionalCode client_qualifier = EmptyOrderCode;
    COrderOptionalCode investment_decision_maker_qualifier = EmptyOrderCode;
    COrderOptionalCode executing_trader_qualifier = EmptyOrderCode;
    COrderShortCode client_short_code;
    COrderShortCode investment_decision_maker_short_code;
    COrderShortCode executing_trader_short_code;
    CFixedText<12> benchmark;
    uint64_t neg_deal_flags = 0;
    Library::Utils::CDecimal64 open_repo2value;
    uint32_t open_repo2date = 0;
    int32_t open_repo_evergreen_term = 0;
    Library::Utils::CDecimal32 z_spread;
    uint16_t percent_period = 0;
};
} // namespace TS
