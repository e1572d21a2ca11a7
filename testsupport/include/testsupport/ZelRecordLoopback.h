#pragma once
// A connection of libzel.so to the simulator for the record API's end-to-end tests: the simulator, a
// settings file pointing at it, an open connection and the records the simulator decoded, taken in turn.

#include "testsupport/Bounds.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/ZelLoopback.h"

namespace zel_loopback
{
inline constexpr std::chrono::seconds TIMEOUT = testsupport::EventBound;

// The record as the simulator decoded it (a short image is a test failure; what is missing reads 0).
template <typename T> T As(const tsim::ProtocolPeer::Record& r)
{
    T value{};
    EXPECT_GE(r.record.size(), sizeof value) << "message " << r.id;
    std::memcpy(&value, r.record.data(), std::min(sizeof value, r.record.size()));
    return value;
}

class RecordApiLoopback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = zel_loopback::StartSimulator(SimulatorOptions());
        ASSERT_TRUE(server->Listening());
        const std::string path = zel_loopback::WriteSettings("records.ini", server->Port(), INERTO_MODULE);
        char text[ZEL_ERROR_BUFFER_SIZE] = {};
        ASSERT_EQ(zel_connect("conn", path.c_str(), &handle, ZEL_CONNECTION_DATA, text), 0u) << text;
        session = server->WaitSession(TIMEOUT);
        ASSERT_NE(session, nullptr);
        peer = session->Protocol();
    }
    // The simulator's options for the fixture's server (the protocol's table is set by StartSimulator).
    virtual tsim::Options SimulatorOptions() const { return {}; }

    void TearDown() override
    {
        zel_disconnect(handle);
        session.reset();
        server.reset();
    }

    // Every record the simulator decoded, once `count` have arrived (empty after the time-out).
    std::vector<tsim::ProtocolPeer::Record> Arrived(size_t count)
    {
        if (!peer->WaitUntil([&](const tsim::ProtocolPeer::State& s) { return s.records.size() >= count; },
                             TIMEOUT))
            return {};
        return peer->Snapshot().records;
    }
    // The next `count` records the simulator decoded after those already taken (empty after the
    // time-out); they count as taken.
    std::vector<tsim::ProtocolPeer::Record> Next(size_t count)
    {
        const auto all = Arrived(taken + count);
        EXPECT_EQ(all.size(), taken + count);
        if (all.size() < taken + count)
            return {};
        std::vector<tsim::ProtocolPeer::Record> next(all.begin() + static_cast<std::ptrdiff_t>(taken),
                                                     all.end());
        taken = all.size();
        return next;
    }
    // The message ids of the records, in order.
    static std::vector<uint16_t> Ids(const std::vector<tsim::ProtocolPeer::Record>& records)
    {
        std::vector<uint16_t> ids;
        for (const tsim::ProtocolPeer::Record& r : records)
            ids.push_back(r.id);
        return ids;
    }

    std::unique_ptr<tsim::Server> server;
    std::shared_ptr<tsim::Session> session;
    tsim::ProtocolPeer* peer = nullptr;
    uint32_t handle = 0;
    size_t taken = 0; // how many of the decoded records the test has taken
};

} // namespace zel_loopback
