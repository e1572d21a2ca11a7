#pragma once
// A connection of the client library over the scripted network: a settings file in a fresh folder, the
// network stand-in reset, and a recorder of what the library hands to the caller's callbacks.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Connection/ConnectionTable.h"
#include "Connection/DeferredDestruction.h"
#include "fake/ScriptedNetwork.h"
#include "testsupport/TempDir.h"
#include "zel/Connection.h"

namespace zel_test
{
struct Report
{
    uint32_t connection;
    uint32_t code;
    std::string text;
};

// What reached the caller's callbacks (they are plain functions, so the recorder is one for the process).
struct Recorder
{
    std::mutex mutex;
    std::vector<Report> errors;
    int nopCalls = 0;
    uint32_t nopResult = 0;

    static Recorder& Get()
    {
        static Recorder r;
        return r;
    }
    void Reset()
    {
        std::lock_guard lock(mutex);
        errors.clear();
        nopCalls = 0;
        nopResult = 0;
    }
    std::vector<Report> Errors()
    {
        std::lock_guard lock(mutex);
        return errors;
    }
    static uint32_t OnError(sErrDesc* e)
    {
        Recorder& r = Get();
        std::lock_guard lock(r.mutex);
        r.errors.push_back(Report{e->connection_id, e->code, e->text});
        return 0;
    }
    static uint32_t OnNop(void*)
    {
        Recorder& r = Get();
        std::lock_guard lock(r.mutex);
        ++r.nopCalls;
        return r.nopResult;
    }
};

class ConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake::Network::Get().Reset();
        g_TCP_init_result = 0;
        Recorder::Get().Reset();
    }
    void TearDown() override
    {
        for (uint32_t h = 0; h < ZEL_CONNECTION_COUNT; ++h)
            if (connection_array[h].state == 1)
                zel_disconnect(h);
        fake::Network::Get().Reset();
    }

    // Writes the settings file: section [conn] with the log keys and the given lines; its path.
    std::string Settings(const std::string& lines, const std::string& more = "")
    {
        return dir.Write("zel.ini", "[conn]\nlog_path=" + dir.Path() +
                                        "\ndata_connection_log_prefix=conn.log\n" +
                                        "trans_connection_log_prefix=trans.log\n" + lines + "\n" + more);
    }
    // zel_connect on [conn] of a settings file with the lines; the result, the handle and the text.
    uint32_t Open(const std::string& lines, uint32_t type = ZEL_CONNECTION_DATA)
    {
        const std::string path = Settings(lines);
        char text[ZEL_ERROR_BUFFER_SIZE];
        std::memset(text, 'x', sizeof text);
        handle = 0xFFFF;
        const uint32_t r = zel_connect("conn", path.c_str(), &handle, type, text);
        error = text;
        return r;
    }
    // A connection that is open and established, with the recorder's error handler.
    uint32_t OpenConnected(const std::string& lines = "port=7000", uint32_t type = ZEL_CONNECTION_DATA)
    {
        EXPECT_EQ(Open(lines, type), 0u) << error;
        EXPECT_EQ(set_error_handler_callback(handle, Recorder::OnError), 0u);
        return handle;
    }
    cTCPEntryPoint* Entry(uint32_t h) { return static_cast<cTCPEntryPoint*>(connection_array[h].entry); }
    xw_connection* Net(uint32_t h) { return Entry(h)->transport_handle(); }
    std::string Log(const std::string& name = "conn.log") { return dir.Read(name); }

    testsupport::TempDir dir{"zel-conn"};
    uint32_t handle = 0;
    std::string error;
    fake::Network& net = fake::Network::Get();
};
} // namespace zel_test
