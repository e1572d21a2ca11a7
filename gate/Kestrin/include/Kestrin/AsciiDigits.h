#pragma once
// The digit test the gate's cell and date conversions share.

namespace TS::Kestrin
{
// True for the ASCII digits '0' to '9' only, whatever the byte's sign.
constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace TS::Kestrin
