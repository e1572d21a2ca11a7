#pragma once
// The ceiling the file-loading benchmarks compare with: a plain read of the same files' bytes, each
// file opened, read to its end in 128 KiB pieces into one buffer and closed, inside every iteration.
// No process is started in the timed loop.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench
{
namespace detail
{
// Reads the file to its end into `piece`; the bytes read, or -1 when it cannot be opened or read.
inline int64_t ReadToEnd(const std::string& path, std::vector<char>& piece)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int64_t total = 0;
    for (;;)
    {
        const ssize_t got = ::read(fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            ::close(fd);
            return got < 0 ? -1 : total;
        }
        total += got;
        benchmark::DoNotOptimize(piece.data());
    }
}
} // namespace detail

// Reads every file once per iteration and counts their bytes as processed; an error names the file
// that could not be read whole.
inline void PlainRead(benchmark::State& state, const std::vector<std::string>& paths)
{
    std::vector<char> piece(128 * 1024);
    int64_t bytes = 0;
    for (const std::string& path : paths)
        bytes += static_cast<int64_t>(std::filesystem::file_size(path));
    for (auto _ : state)
    {
        int64_t read = 0;
        for (const std::string& path : paths)
        {
            const int64_t got = detail::ReadToEnd(path, piece);
            if (got < 0)
            {
                state.SkipWithError(("could not read " + path).c_str());
                return;
            }
            read += got;
        }
        if (read != bytes)
        {
            state.SkipWithError("the files changed size while read");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

inline void PlainRead(benchmark::State& state, const std::string& path)
{
    PlainRead(state, std::vector<std::string>{path});
}
} // namespace bench
