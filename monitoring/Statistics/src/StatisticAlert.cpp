#include "Statistics/StatisticAlert.h"

#include "Containers/DataLogFields.h"
#include "Containers/WireBuffers.h"

#include "foundation/Utils/DataOutStream.h"
#include "foundation/Utils/Rounding.h"
#include "zel/RecordApi.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace TS::Data
{
namespace
{
// Where a value of the alert comes from: one of the four counts, one of the three rates, or a duration
// (measure, value).
struct ValueSource
{
    enum Kind : uint8_t
    {
        Count,
        Rate,
        Duration
    } kind;
    uint8_t index;
    uint8_t value; // durations: 0 minimum, 1 maximum, 2 average
};

constexpr ValueSource C(uint8_t i)
{
    return {ValueSource::Count, i, 0};
}
constexpr ValueSource R(uint8_t i)
{
    return {ValueSource::Rate, i, 0};
}
constexpr ValueSource D(uint8_t measure, uint8_t value)
{
    return {ValueSource::Duration, measure, value};
}

// The body block, eight bytes per entry in this order.
constexpr std::array<ValueSource, CStatisticAlert::ValueCount> BodyOrder = {
    C(0),    C(1),    R(0),    D(0, 0), D(0, 1), D(0, 2), D(1, 0), D(1, 1), D(1, 2),
    D(2, 0), D(2, 1), D(2, 2), D(3, 0), D(3, 1), D(3, 2), C(2),    R(1),    C(3),
    R(2),    D(4, 0), D(4, 1), D(4, 2), D(5, 0), D(5, 1), D(5, 2)};

// The data-log text, in field order.
constexpr std::array<ValueSource, CStatisticAlert::ValueCount> FieldOrder = {
    C(0),    R(0),    C(1),    C(2),    R(1),    C(3),    R(2),    D(0, 0), D(0, 1),
    D(0, 2), D(1, 0), D(1, 1), D(1, 2), D(2, 0), D(2, 1), D(2, 2), D(3, 0), D(3, 1),
    D(3, 2), D(4, 0), D(4, 1), D(4, 2), D(5, 0), D(5, 1), D(5, 2)};

// The data-log level at which the alert's values are written (every level the settings know).
constexpr uint16_t LogLevel = 2;

void PutLittleEndian(uint8_t* out, uint64_t bits)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The wire records of the statistics alerts, one per reader slot, a table of their own.
void ZeroStatisticRecord(sAlertEx6* record)
{
    zero_sAlertEx6(record);
}
using WireRecords = CWireBuffers<sAlertEx6, &new_sAlertEx6, &ZeroStatisticRecord>;
} // namespace

CStatisticAlert::~CStatisticAlert() = default;

void CStatisticAlert::SetMeasure(std::size_t measure, int64_t minimum, int64_t maximum, int64_t average)
{
    if (measure < 1 || measure > 6)
        return;
    m_durations[measure - 1][0] = static_cast<double>(minimum);
    m_durations[measure - 1][1] = static_cast<double>(maximum);
    m_durations[measure - 1][2] = static_cast<double>(average);
}

double CStatisticAlert::GetDuration(std::size_t measure, std::size_t value) const
{
    if (measure < 1 || measure > 6 || value > 2)
        return 0;
    return m_durations[measure - 1][value];
}

bool CStatisticAlert::PrepareBody()
{
    Library::Buffer scratch(256, 256);
    uint8_t block[BodySize];
    uint8_t* out = block;
    for (const ValueSource& source : BodyOrder)
    {
        switch (source.kind)
        {
        case ValueSource::Count:
            PutLittleEndian(out, m_counts[source.index]);
            break;
        case ValueSource::Rate:
            PutLittleEndian(out, std::bit_cast<uint64_t>(m_rates[source.index]));
            break;
        case ValueSource::Duration:
            PutLittleEndian(out, std::bit_cast<uint64_t>(m_durations[source.index][source.value]));
            break;
        }
        out += 8;
    }
    scratch.Append(block, sizeof block);
    m_body.Append(scratch.Data(), scratch.Size());
    return true;
}

void CStatisticAlert::ToDataLog(std::string& text) const
{
    using Library::Utils::DataLogging::IsWritten;
    Library::Utils::DataLogging::CDataOutStream out("STAT", "[", "]");
    for (const ValueSource& source : FieldOrder)
    {
        if (!IsWritten(LogLevel))
            continue;
        switch (source.kind)
        {
        case ValueSource::Count:
            out.WriteField(m_counts[source.index]);
            break;
        case ValueSource::Rate:
            out.WriteField(Library::Utils::RoundDouble(m_rates[source.index], 3));
            break;
        case ValueSource::Duration:
            // Truncated toward zero; durations are far inside the 64-bit range.
            out.WriteField(static_cast<int64_t>(std::trunc(m_durations[source.index][source.value])));
            break;
        }
    }
    out.GetText(text);
}

bool CStatisticAlert::FillRecord(uint32_t reader, uint16_t kind)
{
    if (kind != SentKind)
        return false;
    // Null for a reader outside the slots or when the client library could not make a record.
    sAlertEx6* record = WireRecords::Prepare(reader);
    if (record == nullptr)
        return false;
    set_sAlertEx6_type(record, AlertType);
    set_sAlertEx6_send_type(record, SendType);
    set_sAlertEx6_body(record, m_body.Data(), static_cast<uint32_t>(m_body.Size()));
    return true;
}

bool CStatisticAlert::SendRecord(uint32_t reader, uint32_t connection, uint16_t kind)
{
    if (kind != SentKind)
        return true;
    sAlertEx6* record = WireRecords::Get(reader);
    return record != nullptr && send_sAlertEx6(connection, record) == 0;
}

const sAlertEx6* CStatisticAlert::WireRecord(uint32_t reader)
{
    return WireRecords::Get(reader);
}
} // namespace TS::Data
