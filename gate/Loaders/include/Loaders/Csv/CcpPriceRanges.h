#pragma once
// Loader of the gate: the CCP price-range CSV file ([Export] CCPPriceRangeFileName) into "PriceRanges" and
// "PriceRangesEx"; false only when the file does not exist.

#include "Kestrin/LoaderInputs.h"

namespace TS::Kestrin
{
class CCcpPriceRangesLoader
{
public:
    explicit CCcpPriceRangesLoader(const CLoaderInputs& inputs) : m_inputs(inputs) {}

    // Runs on the loading thread under the global data's lock (the gate's Load).
    bool Load();

private:
    CLoaderInputs m_inputs;
};
} // namespace TS::Kestrin
