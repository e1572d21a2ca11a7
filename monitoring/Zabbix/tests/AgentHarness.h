#pragma once
// What the agent's tests share: the agent switched on and the main log captured before any provider is
// made, a folder holding the program's settings file and the agent's log, plain loopback clients that
// talk to the agent byte by byte, and a scripted Zabbix server that answers each connection from a list.

#include "Zabbix/AgentLog.h"
#include "Zabbix/ZabbixMessage.h"

#include "Vesk/Metrics.h"

#include "foundation/Files/FileUtils.h"
#include "testsupport/IniText.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zbx_test
{
class AgentEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Zabbix::SetEnabled(true);
        testsupport::LogCapture::Start();
    }
};

// A folder that stands in for the program's folder: the settings file <program>.ini with [ZBX] and the
// agent's log in it.
class AgentFolder
{
public:
    AgentFolder() { Library::FileUtils::SetModuleDirectoryOverride(m_dir.Path()); }
    ~AgentFolder() { Library::FileUtils::SetModuleDirectoryOverride(""); }

    // Writes the settings file: [ZBX] with the keys given and the agent's log file in this folder.
    std::string WriteSettings(testsupport::IniText zbx)
    {
        zbx.Key("LogFileName", m_dir / "zabbix.log");
        return zbx.WriteTo(m_dir, Library::FileUtils::GetModuleBaseName() + ".ini");
    }
    std::string SettingsPath() const { return m_dir / (Library::FileUtils::GetModuleBaseName() + ".ini"); }
    // What the agent's log has written.
    std::string AgentLogText() const
    {
        EXPECT_TRUE(Zabbix::FlushAgentLog(10000));
        return m_dir.Read("zabbix.log");
    }
    const testsupport::TempDir& Dir() const { return m_dir; }

private:
    testsupport::TempDir m_dir{"zabbix"};
};

// A connected loopback client socket of the test.
class Client
{
public:
    explicit Client(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return m_connected; }
    void Send(const std::string& bytes) const
    {
        ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void SendFrame(const std::string& text) const
    {
        const Library::Buffer frame = Zabbix::CZabbixMessage::Build(text);
        Send(std::string(reinterpret_cast<const char*>(frame.Data()), frame.Size()));
    }
    void ShutdownWrite() const { ::shutdown(m_fd, SHUT_WR); }
    // Every byte until the peer closes, waiting at most `ms`; `closed` tells whether it closed.
    std::string ReadAll(int ms, bool* closed = nullptr) const
    {
        std::string out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            pollfd entry{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0)
                break;
            char chunk[4096];
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0)
            {
                if (closed != nullptr)
                    *closed = true;
                return out;
            }
            out.append(chunk, static_cast<std::size_t>(got));
        }
        if (closed != nullptr)
            *closed = false;
        return out;
    }
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// The payload of a framed answer; "<unframed>" when the bytes are no frame.
inline std::string Payload(const std::string& bytes)
{
    if (bytes.size() < Zabbix::CZabbixMessage::PayloadOffset ||
        bytes.compare(0, Zabbix::CZabbixMessage::Header.size(), Zabbix::CZabbixMessage::Header) != 0)
        return "<unframed>";
    return Zabbix::CZabbixMessage::Parse(bytes);
}

inline std::string Frame(const std::string& text)
{
    const Library::Buffer frame = Zabbix::CZabbixMessage::Build(text);
    return std::string(reinterpret_cast<const char*>(frame.Data()), frame.Size());
}

// A free loopback port (bound and released).
inline uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    socklen_t length = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    ::close(fd);
    return ntohs(at.sin_port);
}

// A scripted Zabbix server on loopback: each accepted connection gets the next reply of the script
// (framed unless it is raw) after its request arrived, and the decoded requests are kept.
class ScriptedServer
{
public:
    struct Reply
    {
        std::string bytes;
        bool raw = false;   // sent as given instead of framed
        bool close = false; // close without answering
    };

    explicit ScriptedServer(std::vector<Reply> script) : m_script(std::move(script))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
        socklen_t length = sizeof at;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &length);
        m_port = ntohs(at.sin_port);
        ::listen(m_fd, 16);
        if (::pipe(m_stop) != 0)
            throw std::runtime_error("pipe failed");
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedServer()
    {
        [[maybe_unused]] const ssize_t woke = ::write(m_stop[1], "x", 1);
        m_thread.join();
        ::close(m_fd);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t Port() const { return m_port; }
    // Waits until `count` requests arrived (at most `ms`); the requests so far.
    std::vector<std::string> WaitRequests(std::size_t count, int ms)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_requests.size() >= count; });
        return m_requests;
    }

private:
    void Serve()
    {
        std::size_t next = 0;
        for (;;)
        {
            pollfd entries[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(entries, 2, -1) <= 0 || entries[1].revents != 0)
                return;
            const int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;
            const std::string request = ReadFrame(peer);
            const Reply reply = next < m_script.size() ? m_script[next++] : Reply{"", false, true};
            if (!reply.close)
            {
                const std::string bytes = reply.raw ? reply.bytes : Frame(reply.bytes);
                ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            }
            ::close(peer);
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                m_requests.push_back(request);
            }
            m_changed.notify_all();
        }
    }
    // One framed request (its payload), read within 5 s.
    std::string ReadFrame(int peer) const
    {
        std::string bytes;
        for (;;)
        {
            if (bytes.size() >= Zabbix::CZabbixMessage::PayloadOffset &&
                bytes.size() - Zabbix::CZabbixMessage::PayloadOffset >=
                    Zabbix::CZabbixMessage::DecodeLength(reinterpret_cast<const uint8_t*>(bytes.data()) + 5))
                break;
            pollfd entry{peer, POLLIN, 0};
            if (::poll(&entry, 1, 5000) <= 0)
                break;
            char chunk[4096];
            const ssize_t got = ::recv(peer, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        return Zabbix::CZabbixMessage::Parse(bytes);
    }

    std::vector<Reply> m_script;
    int m_fd = -1;
    int m_stop[2] = {-1, -1};
    uint16_t m_port = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};
} // namespace zbx_test
