#pragma once
// Sources of randomness and of system noise for random pools: the kernel's random source and the
// values of the running process that change from run to run.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform
{
// Fills `size` bytes from the kernel's random source (getrandom), waiting until it is seeded; 0 or the
// errno value of the failure.
int SystemRandomBytes(void* destination, std::size_t size);

// The calling thread's system identifier.
std::uint32_t ThreadNumber() noexcept;

// The processor time the process has used, in microseconds.
std::uint64_t ProcessCpuMicroseconds() noexcept;

// Free bytes available to the process on the file system that holds the folder; 0 or the errno value.
int FreeDiskBytes(const std::string& folder, std::uint64_t& bytes);
} // namespace Platform
