#pragma once
// The gate's file loaders: one object per input file kind, made with the load's inputs (the containers it
// fills, the settings it reads). Load reads the file into the containers and answers false when the whole
// input is unusable; it runs on the loading thread under the global data's lock (the gate's Load). The
// header of a kind names its loader and declares its Load, which the kind's source defines.

#include "Kestrin/LoaderInputs.h"

namespace TS::Kestrin
{
template <typename Kind> class CFileLoader
{
public:
    explicit CFileLoader(const CLoaderInputs& inputs) : m_inputs(inputs) {}

    bool Load();

private:
    CLoaderInputs m_inputs;
};
} // namespace TS::Kestrin
