#pragma once
// The per-thread random pool: 256 bytes stirred with the MD5 compression function, three entropy
// counters (all entropy, seed and system noise, typed by the user), and the flags of what was mixed in.

#include <cstddef>
#include <cstdint>

#include "mordal32/Mordal32.h"

namespace mordal
{
inline constexpr int POOL_SIZE = 256;
inline constexpr uint64_t CREDIT_CAP = 2048;

struct RandomPool
{
    unsigned char pool[POOL_SIZE];
    uint64_t position;
    uint64_t counters[3];
    int seedRead;
    int noise;
};

// Copies n bytes out from the position on; with stir, stirs whenever the pool is used up and at the end.
void TakeOut(RandomPool& pool, unsigned char* out, std::size_t n, bool stir);
// XORs n bytes in from the position on, stirring whenever the pool is used up and at the end.
void MixIn(RandomPool& pool, const unsigned char* data, std::size_t n);
// Two passes of cipher feedback over the pool with the MD5 compression step as the block function.
void Stir(RandomPool& pool);
// Credits bits to the counters 0 to entropyClass, each capped at 2048.
void Credit(RandomPool& pool, uint64_t bits, int entropyClass);
// Mixes in the system noise and the kernel's random bytes, credited to classes 0 and 1.
void GatherNoise(RandomPool& pool);

// vWriteRandomSeed, with the system error of a failed write into `error` (0 for other failures).
vResult WriteSeed(const char* path, int n, int bits, int& error);
// Writes 24 fresh bytes (demanding bits of class 1) to the configured seed file, if any. A write that
// fails is reported, once a process for each folder, naming the folder and how to place the seed elsewhere.
void KeepSeed(int bits);

// The millisecond timer of the keystroke timing; tests put a clock of their own in its place (null
// restores the system's).
using KeystrokeClock = uint64_t (*)();
void SetKeystrokeClock(KeystrokeClock clock);
} // namespace mordal
