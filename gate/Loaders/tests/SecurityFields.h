/*
 * Flattens a security into a single string, so that two loads can be compared with one string
 * comparison and a difference shows in the output. Identity, amounts, dates and flags come first,
 * then the registered parameters, the current values by slot and the data-log text. The separators
 * are not escaped, so the result is for comparing and not for parsing back.
 */
#pragma once
// Every field of a loaded security as one text, for comparing what two loads of the same file built.

#include "Kestrin/KestrinSecurity.h"

#include <cstddef>
#include <sstream>
#include <string>

namespace loaders_test
{
// Every field a load sets, the registered values, the current values as kept, and the data-log text.
inline std::string SecurityFields(const TS::CKestrinSecurity& s)
{
    // A reference to the same object as its base class, not a copy; the type and subtype values
    // are read through it.
    const TS::CSecurity& kernel = s;
    std::ostringstream out;
    // Seventeen significant digits tell any two different doubles apart. With the default of six,
    // 100.00001 and 100.00002 would print alike and hide a difference.
    out.precision(17);
    // The security must have its class set, since the pointer is used without a check; the same
    // holds for the parameter container below.
    out << s.GetClass()->GetClassCode() << '|' << s.GetSecCodeView() << '|'
        << s.GetName(Library::Lang::Russian).first << '|' << s.GetName(Library::Lang::Russian).second << '|'
        << s.HasName(Library::Lang::English) << '|' << s.GetName(Library::Lang::English).first << '|'
        << s.GetName(Library::Lang::English).second << '|' << s.GetRegNumber() << '|' << s.GetIsin() << '|'
        << s.GetFaceUnit() << '|' << s.GetTradeCurrency() << '|' << s.GetBenchmark() << '|'
        << s.GetStepPriceCurrency() << '|' << s.GetBaseActiveSecCode() << '|' << s.GetBaseActiveClassCode()
        << '|' << s.GetScale() << '|' << s.GetMinStepValue() << '|' << s.GetFaceValueDouble() << '|'
        << s.GetMatDate() << '|' << s.GetLotSize() << '|' << s.GetQtyScale() << '|' << s.GetAccruedIntValue()
        << '|' << s.GetAccruedIntDecimal().Mantissa() << '|' << s.GetAccruedIntDecimal().Scale() << '|'
        << s.GetAccruedInt() << '|' << s.GetCouponValue() << '|' << s.GetCouponPeriod() << '|'
        << s.GetNextCoupon() << '|' << s.GetExpDate() << '|' << kernel.GetSecTypeValue() << '|'
        << kernel.GetSecSubtypeValue() << '|' << s.GetKernelSpecificFlags() << '|' << s.GetSpecificFlags()
        << '|' << s.GetStrike() << '|' << s.GetOptionTypeValue() << '|' << s.HasOwnCurrentParams();
    for (const auto* value : s.GetParContainer()->GetIntParameters())
        out << '|' << value->GetName() << '=' << value->GetValue();
    for (const auto* value : s.GetParContainer()->GetDoubleParameters())
        out << '|' << value->GetName() << '=' << value->GetValue();
    const TS::CKestrinSecurity::CurrentParams block = s.GetCurrentParams();
    out << "|mask=" << block.mask[0] << ',' << block.mask[1];
    // Only slots with a value are written, each with its number, so a value that moved to another
    // slot makes the texts differ. The mask is written in full above, so a change in it shows even
    // where the values are zero.
    for (std::size_t slot = 0; slot < 128; ++slot)
        if (block.ldata[slot] != 0 || block.ddata[slot] != 0.0)
            out << '|' << slot << ':' << block.ldata[slot] << ',' << block.ddata[slot];
    std::string text;
    s.ToDataLog(text);
    out << '|' << text;
    return out.str();
}
} // namespace loaders_test
