#pragma once
// Loader of the gate: the futures client positions CSV file into "FutPos"; false only when the file does not
// exist.

#include "Kestrin/LoaderInputs.h"

namespace TS::Kestrin
{
class CCsvFutPositionsLoader
{
public:
    explicit CCsvFutPositionsLoader(const CLoaderInputs& inputs) : m_inputs(inputs) {}

    // Runs on the loading thread under the global data's lock (the gate's Load).
    bool Load();

private:
    CLoaderInputs m_inputs;
};
} // namespace TS::Kestrin
