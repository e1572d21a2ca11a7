#include "Statistics/Statistic.h"

#include "Statistics/StatEvents.h"
#include "Statistics/StatisticCollector.h"

namespace TS::Statistic
{

CStatistic::CStatistic(CGlobalData* globalData)
    : CStatistic(globalData, std::make_shared<CSystemStatisticClock>(), std::make_unique<CSystemSendTimer>())
{
}

CStatistic::CStatistic(CGlobalData* globalData, std::shared_ptr<IStatisticClock> clock,
                       std::unique_ptr<ISendTimer> timer)
    : m_globalData(globalData), m_clock(std::move(clock)), m_timer(std::move(timer)), m_workflow(this)
{
}

CStatistic::~CStatistic()
{
    Stop();
}

bool CStatistic::IsTransTimingEnabled() const
{
    return TransTimingCell();
}

bool CStatistic::IsPrintTransDetail() const
{
    return PrintTransDetailCell();
}

bool CStatistic::Start()
{
    return false;
}

void CStatistic::OnTransIn(uint16_t, uint32_t) {}
void CStatistic::OnTransOut(uint32_t) {}
void CStatistic::OnReplyIn(uint32_t, uint64_t, int64_t) {}
void CStatistic::OnReplyOut(uint32_t, bool) {}
void CStatistic::OnOrderIn(uint64_t, int64_t) {}
void CStatistic::OnOrderOut(uint64_t) {}
void CStatistic::RegisterTransaction(uint16_t, uint32_t) {}
void CStatistic::Run() {}
void CStatistic::OnTimer() {}

void CStatistic::Stop()
{
    StopAndJoin();
}

Library::Utils::CDateTime CStatistic::FirstSendTime(const Library::Utils::CDateTime&) const
{
    return {};
}

Library::Utils::CDateTime CStatistic::ScheduleNextSend(const Library::Utils::CDateTime&) const
{
    return {};
}

std::size_t CStatistic::GetPendingEventCount() const
{
    return 0;
}

std::size_t CStatistic::GetOpenElementCount() const
{
    return 0;
}

std::unique_ptr<IClientStatistic> CreateStatistic(CGlobalData* globalData)
{
    if (globalData == nullptr)
        return nullptr;
    return std::make_unique<CStatistic>(globalData);
}
} // namespace TS::Statistic
