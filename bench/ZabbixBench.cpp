// Passive checks per second of the built-in Zabbix agent at 1 and 4 concurrent connections, with the
// 50th and 99th percentile of one request's round trip and the agent's CPU time per request, beside
// Debian's zabbix_agentd answering its built-in key agent.ping under the same load client. Each agent
// runs in a process of its own (ours in a child forked before any thread), so that the CPU time counted
// is the agent's alone.
#include "Zabbix/ZabbixAgent.h"
#include "Zabbix/ZabbixMessage.h"

#include "Kernel/KernelMetrics.h"

#include "foundation/Files/FileUtils.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include "Percentiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* kAgentd = "/usr/sbin/zabbix_agentd";
constexpr int kRequestsPerConnection = 2000;

struct Peer
{
    pid_t pid = -1;
    uint16_t port = 0;
    std::string key;
};
Peer g_ours;
Peer g_agentd;

// The kernel manager's metrics with fixed values: enough for gw.status.
class StatusProvider final : public TS::CKernelMetricProvider
{
public:
    StatusProvider() { FileProvider(); }
    ~StatusProvider() override { Detach(); }
    void GetMetricValue(Zabbix::MetricTag<0>, uint32_t& v) override { v = 0; }
    void GetMetricValue(Zabbix::MetricTag<1>, std::string& v) override { v = "svc"; }
    void GetMetricValue(Zabbix::MetricTag<2>, std::string& v) override { v = "kestrin"; }
    void GetMetricValue(Zabbix::MetricTag<3>, std::string& v) override { v = "kestrin.ini"; }
    void GetMetricValue(Zabbix::MetricTag<4>, std::string& v) override { v = "kestrin.log"; }
    void GetMetricValue(Zabbix::MetricTag<5>, std::string& v) override { v = "/opt"; }
    void GetMetricValue(Zabbix::MetricTag<6>, std::string& v) override { v = "1.0"; }
    void GetMetricValue(Zabbix::MetricTag<7>, uint32_t& v) override { v = 1; }
    void GetMetricValue(Zabbix::MetricTag<9>, uint32_t& v) override { v = 0; }
    void GetMetricValue(Zabbix::MetricTag<11>, uint32_t& v) override { v = 1; }
};

// A free loopback port in the range Debian's zabbix_agentd accepts for listening.
uint16_t FreePort()
{
    return testsupport::FreeLoopbackPortIn(20000, 32767);
}

// One passive check: connect, send the framed key, read the answer until the agent closes. False when
// the answer was not a frame.
bool Ask(uint16_t port, const Library::Buffer& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, request.Data(), request.Size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.Size());
    std::string answer;
    char chunk[512];
    while (ok)
    {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 5000) <= 0)
            break;
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        answer.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok && answer.size() > Zabbix::CZabbixMessage::PayloadOffset && answer.compare(0, 4, "ZBXD") == 0;
}

// CPU time (user and system, clock ticks) of a process and its descendants.
uint64_t TreeCpuTicks(pid_t root)
{
    uint64_t total = 0;
    std::vector<pid_t> todo{root};
    while (!todo.empty())
    {
        const pid_t pid = todo.back();
        todo.pop_back();
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 2));
        std::string skip;
        uint64_t utime = 0, stime = 0;
        for (int i = 3; i <= 13; ++i)
            fields >> skip;
        fields >> utime >> stime;
        total += utime + stime;
        DIR* proc = ::opendir("/proc");
        while (dirent* entry = proc != nullptr ? ::readdir(proc) : nullptr)
        {
            const pid_t child = static_cast<pid_t>(std::atoi(entry->d_name));
            if (child <= 0)
                continue;
            std::ifstream childStat("/proc/" + std::to_string(child) + "/stat");
            std::string childLine;
            std::getline(childStat, childLine);
            const std::size_t end = childLine.rfind(')');
            if (end == std::string::npos)
                continue;
            std::istringstream rest(childLine.substr(end + 2));
            std::string state;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == pid)
                todo.push_back(child);
        }
        if (proc != nullptr)
            ::closedir(proc);
    }
    return total;
}

void PassiveChecks(benchmark::State& state, const Peer* peer)
{
    if (peer->pid <= 0)
    {
        state.SkipWithError("the agent is not running (zabbix_agentd missing?)");
        return;
    }
    const int connections = static_cast<int>(state.range(0));
    const Library::Buffer request = Zabbix::CZabbixMessage::Build(peer->key);
    std::vector<double> latencies;
    uint64_t requests = 0;
    uint64_t failures = 0;
    double seconds = 0;
    uint64_t cpuTicks = 0;
    for (auto _ : state)
    {
        std::vector<std::vector<double>> perThread(static_cast<std::size_t>(connections));
        std::atomic<uint64_t> failed{0};
        const uint64_t cpuBefore = TreeCpuTicks(peer->pid);
        const auto started = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        for (int c = 0; c < connections; ++c)
            clients.emplace_back(
                [&, c]
                {
                    for (int i = 0; i < kRequestsPerConnection; ++i)
                    {
                        const auto t0 = std::chrono::steady_clock::now();
                        if (!Ask(peer->port, request))
                            ++failed;
                        perThread[static_cast<std::size_t>(c)].push_back(
                            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                                .count());
                    }
                });
        for (std::thread& t : clients)
            t.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        cpuTicks += TreeCpuTicks(peer->pid) - cpuBefore;
        for (const auto& list : perThread)
            latencies.insert(latencies.end(), list.begin(), list.end());
        requests += static_cast<uint64_t>(connections) * kRequestsPerConnection;
        failures += failed;
    }
    state.counters["checks_per_s"] = static_cast<double>(requests) / seconds;
    bench::ReportPercentiles(state, latencies);
    state.counters["agent_cpu_us_per_check"] = static_cast<double>(cpuTicks) * 1e6 /
                                               static_cast<double>(::sysconf(_SC_CLK_TCK)) /
                                               static_cast<double>(requests);
    state.counters["failed"] = static_cast<double>(failures);
}

// Our agent, in a forked child: passive checks on loopback until SIGTERM.
[[noreturn]] void RunOurAgent(uint16_t port, int ready)
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &stop, nullptr);
    Zabbix::SetEnabled(true);
    {
        const testsupport::TempDir folder("zabbix-bench");
        Library::FileUtils::SetModuleDirectoryOverride(folder.Path());
        const std::string settings = testsupport::IniText()
                                         .Section("ZBX")
                                         .Key("ActiveEnabled", 0)
                                         .Key("PassiveEnabled", 1)
                                         .Key("ServerAddresses", "127.0.0.1")
                                         .Key("BindAddress", "127.0.0.1")
                                         .Key("BindPort", port)
                                         .Key("MaxConnections", 8)
                                         .Key("LogFileName", folder / "zabbix.log")
                                         .Section("Files")
                                         .Key("InfoMsgUrgency", "NONE")
                                         .WriteTo(folder, Library::FileUtils::GetModuleBaseName() + ".ini");
        const StatusProvider provider;
        Zabbix::CZabbixAgent agent;
        const char started = agent.Start(settings, "kestrin") ? '1' : '0';
        [[maybe_unused]] const ssize_t told = ::write(ready, &started, 1);
        int signal = 0;
        ::sigwait(&stop, &signal);
        agent.Stop();
    }
    std::_Exit(0);
}

void StartOurAgent()
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return;
    const uint16_t port = FreePort();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(pipeFds[0]);
        RunOurAgent(port, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    char started = '0';
    if (pid > 0 && ::read(pipeFds[0], &started, 1) == 1 && started == '1')
        g_ours = {pid, port, "gw.status"};
    ::close(pipeFds[0]);
}

std::unique_ptr<testsupport::TempDir> g_agentdFolder;
std::unique_ptr<testsupport::ChildProcess> g_agentdProcess;

void StartAgentd()
{
    if (!std::filesystem::exists(kAgentd))
        return;
    g_agentdFolder = std::make_unique<testsupport::TempDir>("zabbix-agentd-bench");
    const uint16_t port = FreePort();
    const std::string config = g_agentdFolder->Write(
        "agentd.conf", "Server=127.0.0.1\nServerActive=\nHostname=bench\nListenIP=127.0.0.1\nListenPort=" +
                           std::to_string(port) +
                           "\nStartAgents=8\nLogFile=" + (*g_agentdFolder / "agentd.log") +
                           "\nPidFile=" + (*g_agentdFolder / "agentd.pid") + "\nAllowRoot=1\n");
    g_agentdProcess =
        std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{kAgentd, "-f", "-c", config});
    if (!g_agentdProcess->Started())
        return;
    const Library::Buffer ping = Zabbix::CZabbixMessage::Build("agent.ping");
    for (int i = 0; i < 200; ++i)
    {
        if (Ask(port, ping))
        {
            g_agentd = {g_agentdProcess->Pid(), port, "agent.ping"};
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // it offers no readiness signal
    }
}

// Stops our forked agent.
void StopPeer(const Peer& peer)
{
    if (peer.pid <= 0)
        return;
    ::kill(peer.pid, SIGTERM);
    int status = 0;
    ::waitpid(peer.pid, &status, 0);
}
} // namespace

BENCHMARK_CAPTURE(PassiveChecks, kestrin_gw_status, &g_ours)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PassiveChecks, zabbix_agentd_agent_ping, &g_agentd)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    StartOurAgent(); // forks: before this process starts any thread
    StartAgentd();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopPeer(g_ours);
    g_agentdProcess.reset();
    g_agentdFolder.reset();
    return 0;
}
