#pragma once
// The static parameters a security gives to price and quantity values: its scales, lot multiplier, kind,
// face value, minimum step, currencies and base price. TS::CSecurity implements it.

#include "foundation/Utils/Decimal.h"
#include "foundation/Utils/ScaledValues.h"

#include <cstdint>
#include <string>

namespace TS
{
class ISecurityStaticParamsProvider
{
public:
    // Number of decimals of prices.
    virtual uint16_t GetScale() const = 0;
    // Number of decimals of quantities.
    virtual uint16_t GetQtyScale() const = 0;
    // 1 for futures and options, else the lot size.
    virtual uint32_t GetLotMultiplier() const = 0;
    // The security type, or the class's kind when the type is 0.
    virtual uint16_t GetSecType() const = 0;
    // The face value at the price scale.
    virtual Library::Utils::CDecimal64 GetFaceValue() const = 0;
    // The minimum price step at the price scale.
    virtual Library::Utils::CDecimal64 GetMinStep() const = 0;
    // The accrued interest at its own scale.
    virtual Library::Utils::CDecimal64 GetAccruedIntDecimal() const = 0;
    // Currency of the face value.
    virtual std::string GetFaceUnit() const = 0;
    // The trade currency as stored (no fallback).
    virtual std::string GetTradeCurrency() const = 0;
    virtual std::string GetCcy1() const = 0;
    virtual std::string GetCcy2() const = 0;
    // The base price with this security as provider.
    virtual Library::Utils::CPrice GetBasePrice() const = 0;

    virtual ~ISecurityStaticParamsProvider() = default;

protected:
    ISecurityStaticParamsProvider() = default;
    ISecurityStaticParamsProvider(const ISecurityStaticParamsProvider&) = default;
    ISecurityStaticParamsProvider& operator=(const ISecurityStaticParamsProvider&) = default;
};
} // namespace TS
