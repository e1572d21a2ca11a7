#pragma once

// Traffic tracing: the bytes a server program reports as received and sent, summed per message
// identifier while [traffic_trace] enable of "vesk.ini" is on; the monitor thread "TRAF" writes the sums
// to the event log every period and starts them again from zero.

#include <cstdint>

extern "C"
{
    // Starts the monitor, once.
    void TrafficTraceInit();
    // Stops the monitor and allows a new start (not from the monitor thread).
    void TrafficTraceShutDown();
    // Adds the bytes to the identifier's sum of the direction (not 0: incoming) while tracing is on.
    void TrafficTrace(uint16_t messageId, uint64_t bytes, unsigned char incoming);
}

namespace libv
{
// One monitor cycle without its wait: reads [traffic_trace] of vesk.ini, writes the report and starts
// the sums again. Answers the period read.
int TrafficTraceCycle();
// Makes the next start read the settings again, as the first start of the process does.
void ResetTrafficTraceForTests();
} // namespace libv
