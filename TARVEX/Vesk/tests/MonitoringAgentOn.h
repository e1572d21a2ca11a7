#pragma once
// For a test program that reads metrics: the monitoring agent is switched on and the diagnostics log is
// captured before any provider or logger is made.

#include "Vesk/Metrics.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

namespace vesk_test
{
class MonitoringAgentOn : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Zabbix::SetEnabled(true);
        testsupport::LogCapture::Start();
    }
};
} // namespace vesk_test
