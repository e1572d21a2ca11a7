#include "Printout/PrintOverrides.h"

#include <iterator>

inline namespace zel_internal
{
namespace printout
{
namespace
{

// The order attributes that the orders from the fifth extension on store and no longer print.
constexpr const char* ORDER_ATTRIBUTES =
    "min_qty exec_type side_qualifier account_type capacity passive_only_order";

constexpr Override OVERRIDES[] = {
    // Orders: the attribute group goes unprinted (the fifth extension drops ext_order_flags too), and
    // from the seventh extension the reject-reason list prints where the single reason used to stand.
    {"ZELF_ORDER_EX5", Change::SKIP,
     "ext_order_flags min_qty exec_type side_qualifier account_type capacity "
     "passive_only_order",
     nullptr, PrintKind::TEXT},
    {"ZELF_ORDER_EX6", Change::SKIP, ORDER_ATTRIBUTES, nullptr, PrintKind::TEXT},
    {"ZELF_ORDER_EX7", Change::SKIP, ORDER_ATTRIBUTES, nullptr, PrintKind::TEXT},
    {"ZELF_ORDER_EX8", Change::SKIP, ORDER_ATTRIBUTES, nullptr, PrintKind::TEXT},
    {"ZELF_ORDER_EX9", Change::SKIP, ORDER_ATTRIBUTES, nullptr, PrintKind::TEXT},
    {"ZELF_ORDER_EX10", Change::SKIP, ORDER_ATTRIBUTES, nullptr, PrintKind::TEXT},
    {"ZELF_ORDER_EX11", Change::SKIP, ORDER_ATTRIBUTES, nullptr, PrintKind::TEXT},
    {"ZELF_ORDER_EX12", Change::SKIP, ORDER_ATTRIBUTES, nullptr, PrintKind::TEXT},
    {"ZELF_ORDER_EX7", Change::MOVE_AFTER, "reject_reason", "valueentrytype", PrintKind::TEXT},
    {"ZELF_ORDER_EX8", Change::MOVE_AFTER, "reject_reason", "valueentrytype", PrintKind::TEXT},
    {"ZELF_ORDER_EX9", Change::MOVE_AFTER, "reject_reason", "valueentrytype", PrintKind::TEXT},
    {"ZELF_ORDER_EX10", Change::MOVE_AFTER, "reject_reason", "valueentrytype", PrintKind::TEXT},
    {"ZELF_ORDER_EX11", Change::MOVE_AFTER, "reject_reason", "valueentrytype", PrintKind::TEXT},
    {"ZELF_ORDER_EX12", Change::MOVE_AFTER, "reject_reason", "valueentrytype", PrintKind::TEXT},

    // Negotiated deals and settlement trades: fields of the newest versions that do not print.
    {"ZELF_NEG_DEAL_EX12", Change::SKIP, "open_repo2date percent_period", nullptr, PrintKind::TEXT},
    {"ZELF_US_TRADE_EX9", Change::SKIP, "percent_period planned_interest", nullptr, PrintKind::TEXT},

    // Trades: capacity never prints; the tenth and eleventh extensions print ext_trade_flags twice.
    {"ZELF_TRADE_EX7", Change::SKIP, "capacity", nullptr, PrintKind::TEXT},
    {"ZELF_TRADE_EX8", Change::SKIP, "capacity", nullptr, PrintKind::TEXT},
    {"ZELF_TRADE_EX9", Change::SKIP, "capacity", nullptr, PrintKind::TEXT},
    {"ZELF_TRADE_EX10", Change::SKIP, "capacity", nullptr, PrintKind::TEXT},
    {"ZELF_TRADE_EX11", Change::SKIP, "capacity percent_period", nullptr, PrintKind::TEXT},
    {"ZELF_TRADE_EX10", Change::REPEAT_AFTER, "ext_trade_flags", "deposit_intent", PrintKind::TEXT},
    {"ZELF_TRADE_EX11", Change::REPEAT_AFTER, "ext_trade_flags", "deposit_intent", PrintKind::TEXT},

    // News: the extended-information size is stored last and printed before the body.
    {"ZELF_NEWS_HEADER_EX", Change::MOVE_AFTER, "extended_info_size", "news_body_flags", PrintKind::TEXT},

    // Names and kinds that differ from the stored field.
    {"ZELF_TRANS_FIELD_EX2", Change::RENAME, "enum_value", "enum_values", PrintKind::TEXT},
    {"ZELF_ACCOUNT_BALANCE_EX3", Change::KIND, "firmuse", nullptr, PrintKind::CHAR},
    {"ZELF_ACCOUNT_BALANCE_EX4", Change::KIND, "firmuse", nullptr, PrintKind::CHAR},
    {"ZELF_PAR_DESC_EX", Change::KIND, "par_id", nullptr, PrintKind::INT32},
};

} // namespace

std::span<const Override> Overrides()
{
    return OVERRIDES;
}

} // namespace printout
} // namespace zel_internal
