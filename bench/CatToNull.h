#pragma once
// The ceiling the file-loading benchmarks compare with: `cat` of the same files into /dev/null.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace bench
{
// Runs `cat path > /dev/null` once per iteration and counts the file's bytes as processed.
inline void CatToNull(benchmark::State& state, const std::string& path)
{
    const std::string command = "cat '" + path + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("cat failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}

// Runs `cat path... > /dev/null` once per iteration over every file and counts their bytes as processed.
inline void CatToNull(benchmark::State& state, const std::vector<std::string>& paths)
{
    std::string command = "cat";
    int64_t bytes = 0;
    for (const std::string& path : paths)
    {
        command += " '" + path + "'";
        bytes += static_cast<int64_t>(std::filesystem::file_size(path));
    }
    command += " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("cat failed");
    state.SetBytesProcessed(state.iterations() * bytes);
}
} // namespace bench
