#pragma once
// The ceiling the publishing benchmarks compare with: a number of bytes through a plain loopback TCP
// connection in 64 KiB writes, one thread writing and one reading, the median of several samples.

#include "LoopbackListener.h"
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace bench
{
// The seconds from the connect until the reader has `total` bytes; a negative value, with the reason in
// `error`, when the connection could not be made.
inline double LoopbackSocketSeconds(uint64_t total, std::string& error)
{
    sockaddr_in address{};
    const int listener = LoopbackListener(1, address);
    if (listener < 0)
    {
        error = "no loopback listener";
        return -1;
    }
    const int writer = ::socket(AF_INET, SOCK_STREAM, 0);
    const auto start = std::chrono::steady_clock::now();
    if (::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(writer);
        ::close(listener);
        error = "no loopback connection";
        return -1;
    }
    const int reader = ::accept(listener, nullptr, nullptr);
    std::thread drain(
        [reader, total]
        {
            std::vector<char> buffer(1 << 16);
            uint64_t got = 0;
            while (got < total)
            {
                const ssize_t n = ::read(reader, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                got += static_cast<uint64_t>(n);
            }
        });
    std::vector<char> chunk(1 << 16, 'x');
    for (uint64_t sent = 0; sent < total;)
    {
        const ssize_t n = ::write(writer, chunk.data(),
                                  static_cast<std::size_t>(std::min<uint64_t>(chunk.size(), total - sent)));
        if (n <= 0)
            break;
        sent += static_cast<uint64_t>(n);
    }
    drain.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(reader);
    ::close(writer);
    ::close(listener);
    return seconds;
}

// The number of samples of the ceiling: LOOPBACK_SAMPLES, 7 when unset.
inline int LoopbackSamples()
{
    const char* text = std::getenv("LOOPBACK_SAMPLES");
    const int samples = text != nullptr ? std::atoi(text) : 7;
    return samples > 0 ? samples : 7;
}

// The ceiling benchmark: the bytes of the full send just measured (100 MB when none was) through the
// socket pair, the median of several samples (one sample alone moves by half from run to run), with the
// full send's share of it ("publish_over_ceiling", 1 = the ceiling) and the range of the samples.
inline void RunLoopbackCeiling(benchmark::State& state, uint64_t fullSendBytes, double fullSendSeconds)
{
    const uint64_t total = fullSendBytes != 0 ? fullSendBytes : 100000000;
    for (auto _ : state)
    {
        std::vector<double> samples;
        for (int i = 0; i < LoopbackSamples(); ++i)
        {
            std::string error;
            const double seconds = LoopbackSocketSeconds(total, error);
            if (seconds < 0)
            {
                state.SkipWithError(error.c_str());
                return;
            }
            samples.push_back(seconds);
        }
        std::sort(samples.begin(), samples.end());
        const double seconds = samples[samples.size() / 2];
        state.SetIterationTime(seconds);
        state.counters["MB/s"] = static_cast<double>(total) / seconds / 1e6;
        state.counters["samples"] = static_cast<double>(samples.size());
        state.counters["least_ms"] = samples.front() * 1000;
        state.counters["most_ms"] = samples.back() * 1000;
        if (fullSendSeconds > 0)
            state.counters["publish_over_ceiling"] = seconds / fullSendSeconds;
    }
}
} // namespace bench
