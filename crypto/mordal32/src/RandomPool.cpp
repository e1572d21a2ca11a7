// The random pool: taking bytes out, mixing bytes in, stirring, entropy accounting and the exported
// pool functions.

#include "RandomPool.h"

#include "Idea.h"
#include "Internal.h"
#include "Md5.h"

#include "platform/Clock.h"
#include "platform/Entropy.h"
#include "platform/SystemText.h"

#include <cstring>
#include <new>
#include <random>

namespace
{
// Bytes of the kernel's random source mixed into every new pool with its system noise.
constexpr std::size_t KERNEL_RANDOM_BYTES = 32;

// Puts the lowest byte first whatever the machine's byte order: the bytes 01 02 00 00 give 0x0201,
// or 513.
uint32_t ReadLe32(const unsigned char* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A class outside 0 to 2 becomes 0 and not the nearest bound, so both -1 and 3 give 0. The result
// can index the counters directly.
int ClampClass(int entropyClass)
{
    return entropyClass < 0 || entropyClass > 2 ? 0 : entropyClass;
}

// Steps 1 and 2 of every demand: the seed file once, and the system noise once.
void Prepare(mordal::RandomPool& pool)
{
    // The flag is set only after a successful read, so a seed file that could not be read is tried
    // again at the next demand.
    if (!pool.seedRead && !mordal::IsEmpty(vSettings->seed_file) &&
        vReadRandomSeed(vSettings->seed_file) == V_OK)
        pool.seedRead = 1;
    if (!pool.noise)
    {
        mordal::GatherNoise(pool);
        pool.noise = 1;
    }
}
} // namespace

namespace mordal
{
// Rewrites the pool in two passes, each chaining MD5 over it in 16-byte blocks. The 64 bytes taken
// as key also move the position, so the second pass takes its key from where the first stopped.
void Stir(RandomPool& pool)
{
    for (int pass = 0; pass < 2; ++pass)
    {
        unsigned char key[64];
        // Must not stir: TakeOut would call Stir again without end.
        TakeOut(pool, key, sizeof key, false);
        uint32_t feedback[4];
        // The chain starts from the pool's last block, so the first block comes to depend on the
        // end of the pool.
        for (int w = 0; w < 4; ++w)
            feedback[w] = ReadLe32(pool.pool + POOL_SIZE - 16 + 4 * w);
        for (int block = 0; block < POOL_SIZE / 16; ++block)
        {
            Md5Transform(feedback, key);
            unsigned char* p = pool.pool + 16 * block;
            for (int w = 0; w < 4; ++w)
            {
                for (int b = 0; b < 4; ++b)
                    p[4 * w + b] ^= static_cast<unsigned char>(feedback[w] >> (8 * b));
                // The changed block feeds the next transform, which carries a difference in one
                // block into the blocks after it.
                feedback[w] = ReadLe32(p + 4 * w);
            }
        }
        Wipe(key, sizeof key);
        Wipe(feedback, sizeof feedback);
    }
}

// With `stir`, the pool is stirred at each wrap and once more at the end, even for n = 0, so the
// bytes handed out do not stay behind in the pool as they were. Without it the bytes are only
// read.
void TakeOut(RandomPool& pool, unsigned char* out, std::size_t n, bool stir)
{
    for (std::size_t k = 0; k < n; ++k)
    {
        if (pool.position >= POOL_SIZE)
        {
            if (stir)
                Stir(pool);
            // Reset after the stir, because Stir takes its keys through this same position and
            // leaves it moved.
            pool.position = 0;
        }
        out[k] = pool.pool[pool.position++];
    }
    if (stir)
        Stir(pool);
}

// XORs the data in at the position shared with TakeOut, so what the pool held still counts. Data
// that runs past the end wraps to the start after a stir, and the last stir spreads it over the
// pool.
void MixIn(RandomPool& pool, const unsigned char* data, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k)
    {
        if (pool.position >= POOL_SIZE)
        {
            Stir(pool);
            pool.position = 0;
        }
        pool.pool[pool.position++] ^= data[k];
    }
    Stir(pool);
}

// Credit for a class also counts for the classes below it: class 1 raises counters 0 and 1 and
// leaves 2 alone. Each counter stops at CREDIT_CAP.
void Credit(RandomPool& pool, uint64_t bits, int entropyClass)
{
    for (int c = 0; c <= ClampClass(entropyClass); ++c)
    {
        pool.counters[c] += bits;
        if (pool.counters[c] > CREDIT_CAP)
            pool.counters[c] = CREDIT_CAP;
    }
}

void GatherNoise(RandomPool& pool)
{
    struct
    {
        int64_t time;
        uint32_t clock;
        uint32_t tick;
        uint32_t process;
        uint32_t thread;
    } noise{Platform::WallClockNow().seconds * 1000000000 + Platform::WallClockNow().nanoseconds,
            static_cast<uint32_t>(Platform::ProcessCpuMicroseconds()),
            static_cast<uint32_t>(Platform::MonotonicMilliseconds()), Platform::ProcessId(),
            Platform::ThreadNumber()};
    MixIn(pool, reinterpret_cast<const unsigned char*>(&noise), sizeof noise);
    Credit(pool, 64 + 32 + 32 + 32 + 32, 1);
    uint64_t freeBytes = 0;
    if (!IsEmpty(vSettings->work_dir) && Platform::FreeDiskBytes(vSettings->work_dir, freeBytes) == 0)
    {
        MixIn(pool, reinterpret_cast<const unsigned char*>(&freeBytes), sizeof freeBytes);
        Credit(pool, 64, 1);
    }
    // The noise above is guessable; the kernel's random source is not, so a pool never depends on it alone.
    unsigned char kernel[KERNEL_RANDOM_BYTES];
    // If the source fails, nothing is mixed or credited and the pool goes on with the rest. On
    // success the 32 bytes earn 256 bits.
    if (Platform::SystemRandomBytes(kernel, sizeof kernel) == 0)
    {
        MixIn(pool, kernel, sizeof kernel);
        Credit(pool, 8 * sizeof kernel, 1);
    }
    Wipe(kernel, sizeof kernel);
    Wipe(&noise, sizeof noise);
}

RandomPool* NewPool()
{
    // Zeroed memory leaves `seedRead` and `noise` clear, so the first demand runs both steps of
    // Prepare. DeletePool releases the block.
    auto* pool = static_cast<RandomPool*>(vCalloc(1, sizeof(RandomPool)));
    if (pool == nullptr)
        return nullptr;
    // A position at the end makes the first take or mix wrap, and so stir, before it touches a
    // byte.
    pool->position = POOL_SIZE;
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(Platform::MonotonicMilliseconds()));
    std::uniform_int_distribution<int> start(0, 32767);
    for (uint64_t& counter : pool->counters)
        counter = static_cast<uint64_t>(start(generator));
    return pool;
}

void DeletePool(RandomPool* pool) noexcept
{
    if (pool == nullptr)
        return;
    // Wiped before it is freed, since the pool's content determines the bytes it would give next.
    Wipe(pool, sizeof *pool);
    vFree(pool);
}

void SavePoolSeed()
{
    KeepSeed(0);
}
} // namespace mordal

extern "C"
{

    // Negative `bits` means eight per byte, so n = 16 asks for 128. A shortage does not refuse the
    // demand by itself: only a message result of 16 or more does, and by then `out` is already
    // filled and the counters are not charged.
    vResult vGetRandomBytes(void* out, int n, int bits, int entropy_class)
    {
        mordal::RandomPool* pool = mordal::ThreadPool();
        if (pool == nullptr)
            return V_NO_MEMORY;
        if (n < 0 || (n > 0 && out == nullptr))
            return V_BAD_ARGUMENT;
        const uint64_t wanted = bits < 0 ? 8 * static_cast<uint64_t>(n) : static_cast<uint64_t>(bits);
        Prepare(*pool);
        mordal::TakeOut(*pool, static_cast<unsigned char*>(out), static_cast<std::size_t>(n), true);
        const uint64_t held = pool->counters[ClampClass(entropy_class)];
        if (held < wanted)
        {
            const vResult shown = mordal::ShowMessage(
                9, "Attention!", "Not enough %d random bytes -- operation reliability not guarantee!\n",
                static_cast<int>(wanted - held));
            if (shown >= 16)
                return shown;
        }
        // The demand is charged to each class, not just the one asked for, and stops at zero: 100
        // held against 128 wanted leaves 0.
        for (uint64_t& counter : pool->counters)
            counter = counter > wanted ? counter - wanted : 0;
        mordal::Stir(*pool);
        return V_OK;
    }

    // Data may be null only when n is 0. Passing 0 for `bits` mixes the data in without crediting
    // it.
    vResult vSetRandomBytes(const void* data, int n, int bits, int entropy_class)
    {
        mordal::RandomPool* pool = mordal::ThreadPool();
        if (pool == nullptr)
            return V_NO_MEMORY;
        if (n < 0 || (n > 0 && data == nullptr))
            return V_BAD_ARGUMENT;
        mordal::MixIn(*pool, static_cast<const unsigned char*>(data), static_cast<std::size_t>(n));
        mordal::Credit(*pool, bits < 0 ? 8 * static_cast<uint64_t>(n) : static_cast<uint64_t>(bits),
                       entropy_class);
        return V_OK;
    }

    // Takes no bytes and charges nothing; it only makes sure the class holds enough, asking for
    // more if not. A negative n counts as 0.
    vResult vCheckRandomBytes(int n, int entropy_class)
    {
        mordal::RandomPool* pool = mordal::ThreadPool();
        if (pool == nullptr)
            return V_NO_MEMORY;
        Prepare(*pool);
        const uint64_t needed = 8 * static_cast<uint64_t>(n < 0 ? 0 : n);
        const uint64_t held = pool->counters[ClampClass(entropy_class)];
        if (held >= needed)
            return V_OK;
        // Asks for the shortfall and 192 bits more: n = 24 needs 192, so with 100 held it asks for
        // 284.
        if (const vResult asked = vAskRandom(static_cast<int>(needed + 192 - held)); asked != V_OK)
            return asked;
        if (!mordal::IsEmpty(vSettings->seed_file))
        {
            mordal::KeepSeed(192);
            // Keeps Prepare from reading the seed file into this pool later on.
            pool->seedRead = 1;
        }
        return V_OK;
    }

    vResult vEncryptRandom(const vIdeaCfb* context)
    {
        mordal::RandomPool* pool = mordal::ThreadPool();
        if (pool == nullptr)
            return V_NO_MEMORY;
        if (context == nullptr)
            return V_BAD_ARGUMENT;
        // The cipher runs on a copy, so the caller's context does not advance. The pool is
        // encrypted in place, with its position and counters left as they were.
        vIdeaCfb copy = *context;
        mordal::IdeaEncrypt(copy, pool->pool, pool->pool, sizeof pool->pool);
        mordal::IdeaWipe(copy);
        return V_OK;
    }

} // extern "C"
