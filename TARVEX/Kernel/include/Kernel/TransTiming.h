#pragma once
// The timing of one transaction: a number and four stamps of the monotonic clock in microseconds
// (start when made; before-send, after-send and end start at 0), reported as Info 35.

#include <cstdint>
#include <string>

namespace TS::Kernel
{
class CTransTiming
{
public:
    // Start := now.
    explicit CTransTiming(uint32_t number);

    // The monotonic clock in microseconds.
    static double Now();

    void MarkBeforeSend() { m_beforeSend = Now(); }
    void MarkAfterSend() { m_afterSend = Now(); }
    // Sets the stamps directly (the report's text is computed from them).
    void SetStamps(double start, double beforeSend, double afterSend, double end);

    // "TransId: <id>" (id not 0), ", ConnId=<conn> " (conn not empty), "[ALL=<ms>] ", and with both send
    // stamps "[PRE=<ms>] [SEND=<ms>] [POST=<ms>]"; milliseconds with six significant digits.
    std::string Text(uint16_t transId, const std::string& connectionId) const;
    // End := now, then Info 35 "TRANS_TIMING (<number>): <text>".
    void Report(uint16_t transId, const std::string& connectionId);

    uint32_t GetNumber() const { return m_number; }

private:
    uint32_t m_number;
    double m_start;
    double m_beforeSend = 0;
    double m_afterSend = 0;
    double m_end = 0;
};
} // namespace TS::Kernel
