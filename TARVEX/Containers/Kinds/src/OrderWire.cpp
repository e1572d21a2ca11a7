// The order record's wire records: which value goes into which field of sOrderEx14 or sNegDealEx13 and
// in which order (the rows of OrderWireRows.def and NegDealWireRows.def), how each is converted, and
// the fill and send of a reader's record.

#include "Containers/Order.h"

#include "NameTables/EnumerationTexts.h"

#include <optional>
#include <string>
#include <type_traits>

namespace TS
{
namespace
{
using Library::Lang;
using Library::Utils::CDateTime;
using Library::Utils::CDecimal64;
using Library::Utils::CMultiLangString;

// The pack types that carry orders: changes for either portal kind.
bool CarriesOrders(uint16_t packType)
{
    return packType == 2 || packType == 8;
}

// ---- Converters of the rows ----------------------------------------------------------------------

// The FILETIME of a time as the wire's two words (0 for an unset time).
ZELF_FILETIME FileTime(const CDateTime& time)
{
    const auto [low, high] = time.ToFileTimeWords();
    return ZELF_FILETIME{static_cast<int32_t>(low), static_cast<int32_t>(high)};
}

// The field cut to the 16-bit wire field.
template <typename T> uint16_t Low16(T v)
{
    return static_cast<uint16_t>(v);
}

uint16_t Flag(bool on)
{
    return on ? 1 : 0;
}

// The raw mantissa as a double, not divided by the scale.
double MantissaAsDouble(const CDecimal64& v)
{
    return static_cast<double>(v.Mantissa());
}

// The wire code of a qualifier; its empty flag does not matter.
uint16_t CodeValue(const COrderOptionalCode& qualifier)
{
    return static_cast<uint16_t>(OrderOptionalCodeValue(qualifier.code));
}

// The record's explicit execution type, sent only when it is not -1.
std::optional<uint16_t> ExplicitExecType(int32_t execType)
{
    if (execType == -1)
        return std::nullopt;
    return Low16(execType);
}

// The reject reasons to push: the language-0 text alone when there is one, else Russian, then English.
struct RejectReasons
{
    const CMultiLangString& reasons;
};

// What the time in force of an order makes of the wire's immcancel, exec_type and expiry.
struct TimeInForceWire
{
    uint16_t immcancel = 0;
    std::optional<uint16_t> execType;
    uint32_t expiryDate = 0xFFFFFFFFu;
    uint32_t expiryTime = 0xFFFFFFFFu;
};

TimeInForceWire ConvertTimeInForce(const COrder& o)
{
    TimeInForceWire w;
    const int32_t tif = o.time_in_force;
    if (tif == TimeInForce::None)
    {
        w.immcancel = Low16(o.immcancel);
        return w;
    }
    w.immcancel = tif == TimeInForce::Fok ? 0 : (tif == TimeInForce::Ioc ? 2 : 1);
    const CDateTime& expiry = o.expiry_date_time;
    if (tif == TimeInForce::Gtc)
        w.expiryDate = 0;
    else if (tif == TimeInForce::Gtd && expiry.IsSet())
    {
        w.expiryDate = expiry.DateAsInt();
        w.expiryTime = expiry.TimeAsInt();
    }
    else if (tif == TimeInForce::Gtt && expiry.IsSet())
        w.expiryTime = expiry.TimeAsInt();
    w.execType = Low16(tif);
    return w;
}

// ---- The one interpreter of the rows -------------------------------------------------------------

template <typename T> struct IsOptional : std::false_type
{
};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type
{
};

// Calls one setter with one row's value, converted to the setter's argument.
template <typename R, typename P, typename V> void Put(void (*set)(R*, P), R* record, const V& value)
{
    if constexpr (std::is_same_v<P, const char*>)
    {
        if constexpr (std::is_same_v<V, std::string>)
            set(record, value.c_str());
        else
            set(record, value);
    }
    else if constexpr (std::is_same_v<P, const ZELF_FILETIME*>)
        set(record, &value);
    else if constexpr (IsOptional<V>::value)
    {
        if (value)
            Put(set, record, *value);
    }
    else
    {
        static_assert(!(std::is_floating_point_v<V> && std::is_integral_v<P>),
                      "a double never becomes an integer wire field silently");
        set(record, static_cast<P>(value));
    }
}

template <typename R> void Put(uint32_t (*push)(R*, uint16_t, const char*), R* record, const RejectReasons& v)
{
    if (v.reasons.Has(Lang::None))
    {
        push(record, 0, v.reasons.Get(Lang::None).c_str());
        return;
    }
    for (const Lang lang : {Lang::Russian, Lang::English})
        if (v.reasons.Has(lang))
            push(record, static_cast<uint16_t>(lang), v.reasons.Get(lang).c_str());
}

void FillOrder(const COrder& o, sOrderEx14* record)
{
    const TimeInForceWire tif = ConvertTimeInForce(o);
#define TS_WIRE_ROW(setter, value) Put(set_sOrderEx14_##setter, record, value);
#include "OrderWireRows.def"
#undef TS_WIRE_ROW
}

void FillNegDeal(const COrder& o, sNegDealEx13* record)
{
#define TS_WIRE_ROW(setter, value) Put(set_sNegDealEx13_##setter, record, value);
#include "NegDealWireRows.def"
#undef TS_WIRE_ROW
}

// Creates the slot's record on first use, clears it and fills it; false when there is no slot or the
// client library could not make the record.
template <typename R>
bool FillSlot(R** slot, R* (*create)(), void (*clear)(R*), void (*fill)(const COrder&, R*), const COrder& o)
{
    if (slot == nullptr)
        return false;
    if (*slot == nullptr)
        *slot = create();
    if (*slot == nullptr)
        return false;
    clear(*slot);
    fill(o, *slot);
    return true;
}

template <typename R, typename A> bool SendSlot(R** slot, uint32_t (*send)(uint32_t, A), uint32_t connection)
{
    if (slot == nullptr || *slot == nullptr)
        return false;
    return send(connection, *slot) == 0;
}
} // namespace

bool COrder::FillRecord(uint32_t reader, uint16_t packType)
{
    if (!CarriesOrders(packType))
        return false;
    if (IsNegDeal())
        return FillSlot(NegDealWireSlot(reader), new_sNegDealEx13, zero_sNegDealEx13, FillNegDeal, *this);
    return FillSlot(OrderWireSlot(reader), new_sOrderEx14, zero_sOrderEx14, FillOrder, *this);
}

bool COrder::SendRecord(uint32_t reader, uint32_t connection, uint16_t packType)
{
    if (!CarriesOrders(packType))
        return true;
    if (IsNegDeal())
        return SendSlot(NegDealWireSlot(reader), send_sNegDealEx13, connection);
    return SendSlot(OrderWireSlot(reader), send_sOrderEx14, connection);
}
} // namespace TS
