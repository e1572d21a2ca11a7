#pragma once
// Loader of the gate: the exchange price-range XML file into the price-range containers (both modes); true
// when the file was read and its securities processed. The file itself is read by CMsePriceRangeLoader.

#include "Kestrin/LoaderInputs.h"

namespace TS::Kestrin
{
class CExchangePriceRangesLoader
{
public:
    explicit CExchangePriceRangesLoader(const CLoaderInputs& inputs) : m_inputs(inputs) {}

    // Runs on the loading thread under the global data's lock (the gate's Load).
    bool Load();

private:
    CLoaderInputs m_inputs;
};
} // namespace TS::Kestrin
