#pragma once
// Loader of the gate: the securities CSV file ([Export] CsvDictFileName) into "Securities"; false when the
// file does not exist or a mandatory column is missing.

#include "Loaders/Csv/CsvParallelRows.h"

#include "Kestrin/LoaderInputs.h"

namespace TS::Kestrin
{
class CCsvSecuritiesLoader
{
public:
    // The rows spread over threads as given (by default CsvParallelism's defaults): every spread loads
    // the same securities in the same order with the same messages.
    explicit CCsvSecuritiesLoader(const CLoaderInputs& inputs, const CsvParallelism& parallelism = {})
        : m_inputs(inputs), m_parallelism(parallelism)
    {
    }

    // Runs on the loading thread under the global data's lock (the gate's Load); the rows are built on
    // the worker threads and kept in file order on the loading thread.
    bool Load();

private:
    CLoaderInputs m_inputs;
    CsvParallelism m_parallelism;
};
} // namespace TS::Kestrin
