/*
 * Works out durations between the stamps of one transaction or order. A duration is 0 when its Has
 * check fails, so callers need that check to tell a missing value from a real 0. LastStamp gives
 * the newest stamp, by which the collector drops old elements.
 */
#include "Statistics/StatElements.h"

#include <algorithm>

namespace TS::Statistic
{
int64_t CStatElem::TransOutToReplyIn(uint32_t mask) const
{
    return HasTransOutToReplyIn(mask) ? ReplyInStamp() - m_transOut.value : 0;
}

int64_t CStatElem::TransInToOrderOut() const
{
    return HasTransInToOrderOut() ? OrderOutStamp() - m_transIn.value : 0;
}

int64_t CStatElem::TransInToReplyOut(uint32_t mask) const
{
    return HasTransInToReplyOut(mask) ? ReplyOutStamp() - m_transIn.value : 0;
}

int64_t CStatElem::TransOutToOrderIn() const
{
    return HasTransOutToOrderIn() ? OrderInStamp() - m_transOut.value : 0;
}

namespace
{
// Stamps not set are skipped whatever value they hold; with none set the result is 0.
int64_t Newest(std::initializer_list<const CStamp*> stamps)
{
    int64_t newest = 0;
    for (const CStamp* stamp : stamps)
        if (stamp->set)
            newest = std::max(newest, stamp->value);
    return newest;
}
} // namespace

int64_t CStatElem::LastStamp() const
{
    return Newest({&m_transIn, &m_transOut});
}

int64_t CTransStatElem::LastStamp() const
{
    return std::max(CStatElem::LastStamp(), Newest({&m_replyIn, &m_replyOut}));
}

int64_t COrderStatElem::LastStamp() const
{
    return std::max(CStatElem::LastStamp(), Newest({&m_orderIn, &m_orderOut}));
}
} // namespace TS::Statistic
