/*
 * Turns one interval's snapshot into an alert: counters are copied and also divided by the period
 * as per-second rates, and the finished elements are reduced to six duration measures.
 */
#include "Statistics/IntervalReport.h"

namespace TS::Statistic
{
std::unique_ptr<TS::Data::CStatisticAlert> BuildIntervalAlert(const CStatSnapshot& snapshot, uint32_t period)
{
    auto alert = std::make_unique<TS::Data::CStatisticAlert>();
    // As a double it keeps fractions: 3 replies in 60 seconds give 0.05. The period must not be 0.
    const double seconds = static_cast<double>(period);
    alert->SetReplied(snapshot.GetReplied());
    alert->SetRepliedRate(snapshot.GetReplied() / seconds);
    alert->SetCompletedOrders(snapshot.GetCompletedOrders());
    alert->SetNewOrderSuccesses(snapshot.GetNewOrderSuccesses());
    alert->SetNewOrderRate(snapshot.GetNewOrderSuccesses() / seconds);
    alert->SetKillOrderSuccesses(snapshot.GetKillOrderSuccesses());
    alert->SetKillOrderRate(snapshot.GetKillOrderSuccesses() / seconds);
    const CMeasures measures = MeasureAll(snapshot.GetFinished());
    // The array counts from 0, SetMeasure from 1.
    for (std::size_t i = 0; i < 6; ++i)
        alert->SetMeasure(i + 1, measures.values[i].minimum, measures.values[i].maximum,
                          measures.values[i].average);
    return alert;
}
} // namespace TS::Statistic
