#pragma once
// Statistic elements: the stamps of one transaction or one order, each set once (the first report wins),
// and the four duration measures read from them. Stamps are microseconds since the collector's creation.

#include <cstdint>

namespace TS::Statistic
{
// A stamp and whether it was set.
struct CStamp
{
    int64_t value = 0;
    bool set = false;

    // Stores the stamp when it is still unset; later calls change nothing.
    void SetOnce(int64_t stamp)
    {
        if (set)
            return;
        value = stamp;
        set = true;
    }
};

class CStatElem
{
public:
    CStatElem() = default;
    CStatElem(const CStatElem&) = default;
    CStatElem& operator=(const CStatElem&) = default;
    virtual ~CStatElem() = default;

    void SetTransIn(int64_t stamp) { m_transIn.SetOnce(stamp); }
    void SetTransOut(int64_t stamp) { m_transOut.SetOnce(stamp); }
    const CStamp& GetTransIn() const { return m_transIn; }
    const CStamp& GetTransOut() const { return m_transOut; }

    // Every stamp of the element is set.
    virtual bool IsComplete() const { return m_transIn.set && m_transOut.set; }
    // Transaction out to reply in of a transaction whose flags meet the mask.
    virtual bool HasTransOutToReplyIn(uint32_t /*mask*/) const { return false; }
    int64_t TransOutToReplyIn(uint32_t mask) const;
    // Transaction in to order out of an order.
    virtual bool HasTransInToOrderOut() const { return false; }
    int64_t TransInToOrderOut() const;
    // Transaction in to reply out of a transaction whose flags meet the mask.
    virtual bool HasTransInToReplyOut(uint32_t /*mask*/) const { return false; }
    int64_t TransInToReplyOut(uint32_t mask) const;
    // Transaction out to order in of an order.
    virtual bool HasTransOutToOrderIn() const { return false; }
    int64_t TransOutToOrderIn() const;

    // The newest stamp set on the element (0 when none): its age decides when an unfinished one goes.
    virtual int64_t LastStamp() const;

protected:
    // The stamps of the derived classes that the measures read; 0 where a class has none.
    virtual int64_t ReplyInStamp() const { return 0; }
    virtual int64_t ReplyOutStamp() const { return 0; }
    virtual int64_t OrderInStamp() const { return 0; }
    virtual int64_t OrderOutStamp() const { return 0; }

private:
    CStamp m_transIn;
    CStamp m_transOut;
};

class CTransStatElem : public CStatElem
{
public:
    CTransStatElem(uint32_t number, uint32_t flags) : m_number(number), m_flags(flags) {}

    uint32_t GetTransNumber() const { return m_number; }
    uint32_t GetTransFlags() const { return m_flags; }
    void SetReplyIn(int64_t stamp) { m_replyIn.SetOnce(stamp); }
    void SetReplyOut(int64_t stamp) { m_replyOut.SetOnce(stamp); }

    bool IsComplete() const override { return CStatElem::IsComplete() && m_replyIn.set && m_replyOut.set; }
    bool HasTransOutToReplyIn(uint32_t mask) const override
    {
        return (m_flags & mask) != 0 && GetTransOut().set && m_replyIn.set;
    }
    bool HasTransInToReplyOut(uint32_t mask) const override
    {
        return (m_flags & mask) != 0 && GetTransIn().set && m_replyOut.set;
    }
    int64_t LastStamp() const override;

protected:
    int64_t ReplyInStamp() const override { return m_replyIn.value; }
    int64_t ReplyOutStamp() const override { return m_replyOut.value; }

private:
    uint32_t m_number;
    uint32_t m_flags;
    CStamp m_replyIn;
    CStamp m_replyOut;
};

class COrderStatElem : public CStatElem
{
public:
    // The order of `key`, carrying the transaction's TransIn and TransOut with their set flags.
    COrderStatElem(uint64_t key, const CStatElem& transaction) : CStatElem(transaction), m_key(key) {}

    uint64_t GetOrderKey() const { return m_key; }
    void SetOrderIn(int64_t stamp) { m_orderIn.SetOnce(stamp); }
    void SetOrderOut(int64_t stamp) { m_orderOut.SetOnce(stamp); }

    bool IsComplete() const override { return CStatElem::IsComplete() && m_orderIn.set && m_orderOut.set; }
    bool HasTransInToOrderOut() const override { return GetTransIn().set && m_orderOut.set; }
    bool HasTransOutToOrderIn() const override { return GetTransOut().set && m_orderIn.set; }
    int64_t LastStamp() const override;

protected:
    int64_t OrderInStamp() const override { return m_orderIn.value; }
    int64_t OrderOutStamp() const override { return m_orderOut.value; }

private:
    uint64_t m_key;
    CStamp m_orderIn;
    CStamp m_orderOut;
};
} // namespace TS::Statistic
