#pragma once
// The ceiling the file-loading benchmarks compare with: `cat` of the same file into /dev/null.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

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
} // namespace bench
