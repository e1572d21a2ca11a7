#pragma once
// The files a fuzzer hands to a reader that takes a path: one folder per fuzzer, in memory (/dev/shm)
// where the system has it so that a file per input costs no disk writes, and whole-file writes and reads
// into buffers the fuzzer keeps, so that an input allocates nothing of the file's size.

#include "testsupport/TempDir.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzzsupport
{
// A fresh folder "kestrin-<tag>-XXXXXX" under /dev/shm, or under the system's temporary folder without it.
inline testsupport::TempDir MemoryFolder(const std::string& tag)
{
    return testsupport::TempDir(tag, std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
}

// Replaces the file's content with the bytes; traps when the file cannot be written whole.
inline void WriteWhole(const std::string& path, const void* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        __builtin_trap();
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
        __builtin_trap();
}

// Reads the whole file into `bytes`, reusing its storage; empty when the file cannot be opened.
inline void ReadWhole(const std::string& path, std::string& bytes)
{
    bytes.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return;
    char chunk[16384];
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.append(chunk, got);
    std::fclose(file);
}
} // namespace fuzzsupport
