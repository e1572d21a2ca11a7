#pragma once
// Waiting on the simulator's data ledger for a condition of its records (their keys, their last values):
// checked again after every record that comes in, never by polling or sleeping.
//
// Header only: a test that uses it links tsim.

#include "testsupport/Bounds.h"
#include "tsim/DataLedger.h"

#include <chrono>
#include <cstddef>
#include <functional>

namespace testsupport
{
// Waits, record by record, until `holds` answers true; false once the bound has passed without it.
inline bool WaitLedgerHolds(const tsim::DataLedger& ledger, const std::function<bool()>& holds,
                            std::chrono::milliseconds bound = EventBound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        const std::size_t seen = ledger.Snapshot().records;
        if (holds())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 ||
            !ledger.WaitUntil([&](const tsim::DataLedger::State& s) { return s.records > seen; }, left))
            return false;
    }
}
} // namespace testsupport
