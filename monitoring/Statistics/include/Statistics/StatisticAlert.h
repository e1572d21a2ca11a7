#pragma once
// The kernel record of one interval's statistics, sent by the data portals of kind 2 as an sAlertEx6 of
// alert type 990 and send type 4 whose body is a block of 25 little-endian eight-byte values.

#include "Containers/Data.h"

#include "foundation/Utils/Buffer.h"

#include <cstdint>
#include <string>

struct sAlertEx6;

namespace TS::Data
{
class CStatisticAlert : public TS::CData
{
public:
    static constexpr uint32_t AlertType = 990;
    static constexpr uint32_t SendType = 4;
    // The only pack type that carries the alert.
    static constexpr uint16_t SentKind = 2;
    static constexpr std::size_t ValueCount = 25;
    static constexpr std::size_t BodySize = ValueCount * 8;

    CStatisticAlert() = default;
    ~CStatisticAlert() override;

    void SetReplied(uint32_t count) { m_counts[0] = count; }
    void SetRepliedRate(double rate) { m_rates[0] = rate; }
    void SetCompletedOrders(uint32_t count) { m_counts[1] = count; }
    void SetNewOrderSuccesses(uint32_t count) { m_counts[2] = count; }
    void SetNewOrderRate(double rate) { m_rates[1] = rate; }
    void SetKillOrderSuccesses(uint32_t count) { m_counts[3] = count; }
    void SetKillOrderRate(double rate) { m_rates[2] = rate; }
    // Minimum, maximum and average of measure 1 to 6, in microseconds.
    void SetMeasure(std::size_t measure, int64_t minimum, int64_t maximum, int64_t average);

    uint64_t GetReplied() const { return m_counts[0]; }
    uint64_t GetCompletedOrders() const { return m_counts[1]; }
    uint64_t GetNewOrderSuccesses() const { return m_counts[2]; }
    uint64_t GetKillOrderSuccesses() const { return m_counts[3]; }
    double GetRepliedRate() const { return m_rates[0]; }
    double GetNewOrderRate() const { return m_rates[1]; }
    double GetKillOrderRate() const { return m_rates[2]; }
    // Value 0 minimum, 1 maximum, 2 average of measure 1 to 6.
    double GetDuration(std::size_t measure, std::size_t value) const;

    // Appends the 200-byte body block to the body; true.
    bool PrepareBody();
    const Library::Buffer& GetBody() const { return m_body; }

    // "STAT: " and the 25 values in field order, each in brackets.
    void ToDataLog(std::string& text) const override;
    // Kind 2: this reader's wire record zeroed and filled (type, send type, body); other kinds, a reader
    // outside the slots, or no record to fill answer false.
    bool FillRecord(uint32_t reader, uint16_t kind) override;
    // Kind 2: sends this reader's record, true when the client library answered 0; other kinds true unsent.
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t kind) override;

    // The reader's wire record of the statistics alerts; null before that reader's first fill.
    static const sAlertEx6* WireRecord(uint32_t reader);

private:
    // Replied, completed orders, new-order successes, kill-order successes.
    uint64_t m_counts[4] = {};
    // Replied, new-order and kill-order rates.
    double m_rates[3] = {};
    // Minimum, maximum, average of each measure.
    double m_durations[6][3] = {};
    Library::Buffer m_body;
};
} // namespace TS::Data
