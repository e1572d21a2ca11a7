/*
 * Wraps malloc, free and realloc so that live blocks can be charged to the source file and line
 * that asked for them. The allocation functions update the block table under one trace lock, and
 * only while the active flag is set. A monitor thread repeats the cycle that reads the settings,
 * sets or clears that flag, adds up the blocks per location and logs the sums once the lock is
 * released. Blocks obtained while tracing was off have no entry, so removing an unknown address
 * must stay harmless.
 */
#include "runtime/MemTrace.h"

#include "runtime/Ini.h"
#include "runtime/Log.h"
#include "runtime/Thread.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t LocationBuckets = 211;
constexpr std::size_t PointerBuckets = 5000011;
// Bytes the reserved size counts per bucket and per reserved entry slot.
constexpr uint64_t BucketBytes = 24;
constexpr uint64_t EntryBytes = 24;
constexpr uint16_t OverflowLocation = static_cast<uint16_t>(libv::MemTraceLocationLimit);
const char* const OverflowFile = "(other locations)";
const char* const SettingsFile = "vesk.ini";

struct Location
{
    // The caller's pointer is kept, not a copy of the text, so the string must outlive the tables,
    // as a string literal does.
    const char* file;
    int line;
};

struct LocationEntry
{
    const char* file;
    int line;
    uint16_t index;
};

struct PointerEntry
{
    uint64_t address;
    uint64_t size;
    uint16_t location;
};
// 8 + 8 + 2 bytes and 6 of padding make 24; a new field that changes this must change EntryBytes
// too, or the reserved size would be wrong.
static_assert(sizeof(PointerEntry) == EntryBytes);

// An entry's 16-bit location is a position in locations, so that vector may grow but must not be
// reordered or shortened while entries exist. The map finds the position for a file and line.
struct Tables
{
    std::vector<Location> locations;
    std::vector<std::vector<LocationEntry>> locationMap =
        std::vector<std::vector<LocationEntry>>(LocationBuckets);
    std::vector<std::vector<PointerEntry>> pointers = std::vector<std::vector<PointerEntry>>(PointerBuckets);
};

// The three counters count calls even while tracing is off, including allocations that fail and
// releases of null.
std::atomic<int32_t> g_allocations{0};
std::atomic<int32_t> g_releases{0};
std::atomic<int32_t> g_reallocations{0};
// Written by the cycle under the trace lock; the allocation functions read it first without the
// lock, to stay cheap while tracing is off.
std::atomic<bool> g_active{false};

// The trace lock and the tables it guards; the tables live while tracing is on.
struct TraceState
{
    std::mutex lock;
    std::unique_ptr<Tables> tables;
};

TraceState& Trace()
{
    static TraceState state;
    return state;
}

// Bytes count as signed whatever the platform's plain char is: 0xFF adds -1, modulo 2^64. The text
// "ab" from 0 gives 97 * 31 + 98 = 3105.
uint64_t HashBytes(uint64_t h, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const signed char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        h = h * 31 + static_cast<uint64_t>(static_cast<int64_t>(bytes[i]));
    return h;
}

// The little-endian bytes of a value, lowest first, whatever the machine's order.
template <typename T> uint64_t HashValue(uint64_t h, T value)
{
    unsigned char bytes[sizeof(T)];
    auto raw = static_cast<uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i, raw >>= 8)
        bytes[i] = static_cast<unsigned char>(raw & 0xFF);
    return HashBytes(h, bytes, sizeof bytes);
}

std::size_t LocationBucket(const char* file, int line)
{
    uint64_t h = HashBytes(0, file, std::strlen(file));
    h = HashValue(h, static_cast<uint32_t>(line));
    return static_cast<std::size_t>(h % LocationBuckets);
}

// Address 0x100 has the bytes 0, 1 and six zeros, so its hash is 31^6 = 887503681 and its bucket
// 2501734.
std::size_t PointerBucket(uint64_t address)
{
    return static_cast<std::size_t>(HashValue(uint64_t{0}, address) % PointerBuckets);
}

Tables& TablesOf(TraceState& state)
{
    if (!state.tables)
        state.tables = std::make_unique<Tables>();
    return *state.tables;
}

// Finds the index of a location or adds it. Names are compared by text, so equal paths at
// different addresses share one index. Once the limit is reached the shared entry is pushed a
// single time, at the position equal to the limit, which is what OverflowLocation refers to.
uint16_t LocationIndex(Tables& tables, const char* file, int line)
{
    if (file == nullptr)
        file = "";
    auto& bucket = tables.locationMap[LocationBucket(file, line)];
    for (const LocationEntry& entry : bucket)
        if (entry.line == line && std::strcmp(entry.file, file) == 0)
            return entry.index;
    if (tables.locations.size() >= libv::MemTraceLocationLimit)
    {
        // The indexes are 16 bits: later locations share one overflow location.
        if (tables.locations.size() == libv::MemTraceLocationLimit)
            tables.locations.push_back({OverflowFile, 0});
        return OverflowLocation;
    }
    const auto index = static_cast<uint16_t>(tables.locations.size());
    tables.locations.push_back({file, line});
    bucket.push_back({file, line, index});
    return index;
}

// Grows a bucket's room by half (or to what it needs), as the reserved-size figure assumes.
void Append(std::vector<PointerEntry>& bucket, const PointerEntry& entry)
{
    // The capacities asked for run 1, 2, 3, 4, 6, 9; the size + 1 term is what lets an empty or
    // one-entry bucket grow at all.
    if (bucket.size() == bucket.capacity())
        bucket.reserve(std::max(bucket.capacity() + bucket.capacity() / 2, bucket.size() + 1));
    bucket.push_back(entry);
}

// Both under the trace lock, with tracing on.
void Record(TraceState& state, const void* block, uint64_t size, const char* file, int line)
{
    Tables& tables = TablesOf(state);
    const uint16_t location = LocationIndex(tables, file, line);
    const auto address = reinterpret_cast<uint64_t>(block);
    auto& bucket = tables.pointers[PointerBucket(address)];
    // An address can still be listed if its block was released without passing through the tracer;
    // the entry is overwritten so that an address is never counted twice.
    for (PointerEntry& entry : bucket)
        if (entry.address == address)
        {
            entry.size = size;
            entry.location = location;
            return;
        }
    Append(bucket, {address, size, location});
}

void Remove(TraceState& state, uint64_t address)
{
    if (!state.tables)
        return;
    auto& bucket = state.tables->pointers[PointerBucket(address)];
    for (std::size_t i = 0; i < bucket.size();)
        if (bucket[i].address == address)
        {
            // The last entry fills the gap, so order is not kept, and the index stays put because
            // the entry moved in has not been examined yet.
            bucket[i] = bucket.back();
            bucket.pop_back();
        }
        else
        {
            ++i;
        }
}

// Empty tables already count 24 * 5000011 = 120000264 bytes. The default limit of 200000000
// therefore leaves room for 3333322 entry slots; a nonzero limit below the empty figure is
// exceeded in every cycle that traces.
uint64_t ReservedSize(const Tables& tables)
{
    uint64_t size = BucketBytes * tables.pointers.size();
    for (const auto& bucket : tables.pointers)
        size += EntryBytes * bucket.capacity();
    return size;
}

struct Summary
{
    uint64_t total = 0;
    uint16_t location = 0;
    uint32_t count = 0;
};

const char* ShortName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

class MemMonitorThread : public libv::Thread
{
public:
    // Stops the thread while this object is still whole, since Step is an override that the base
    // destructor could no longer reach.
    ~MemMonitorThread() override { Stop(); }

protected:
    void Step() override { WaitSeconds(libv::MemTraceCycle()); }
};

struct MonitorState
{
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::unique_ptr<MemMonitorThread> monitor;
};

MonitorState& Monitor()
{
    static MonitorState state;
    return state;
}
} // namespace

namespace libv
{

MemTraceCounters MemTraceCount()
{
    return {g_allocations.load(), g_releases.load(), g_reallocations.load()};
}

// Runs one cycle and returns the seconds to wait before the next. The settings are read anew each
// time, so an edit takes effect without a restart. The counter line is logged even with tracing
// off, then with a space of 0.
int MemTraceCycle()
{
    const libv::Ini settings(SettingsFile);
    const bool enable = settings.GetBool("mem_trace", "enable", false);
    const auto limit = static_cast<uint32_t>(settings.GetInt("mem_trace", "mem_limit", 200000000));
    const int period = settings.GetInt("mem_trace", "period", 60);

    bool disabled = false;
    bool limitExceeded = false;
    uint64_t reserved = 0;
    std::vector<Location> locations;
    std::vector<Summary> summary;
    {
        TraceState& state = Trace();
        const std::lock_guard lock(state.lock);
        if (g_active.load() && !enable)
        {
            state.tables.reset();
            disabled = true;
        }
        g_active = enable;
        if (enable)
        {
            Tables& tables = TablesOf(state);
            // Locations are copied so that the report can be sorted and printed after the lock is
            // released, when other threads may be adding more.
            locations = tables.locations;
            summary.resize(locations.size());
            for (std::size_t i = 0; i < summary.size(); ++i)
                summary[i].location = static_cast<uint16_t>(i);
            for (const auto& bucket : tables.pointers)
                for (const PointerEntry& entry : bucket)
                    if (entry.location < summary.size())
                    {
                        summary[entry.location].total += entry.size;
                        ++summary[entry.location].count;
                    }
            // A limit of 0 turns the check off and leaves the reported space at 0.
            if (limit != 0)
            {
                reserved = ReservedSize(tables);
                if (limit < reserved)
                {
                    limitExceeded = true;
                    // Swapping with an empty vector gives the memory back, which clear would not.
                    // Tracing goes on from empty buckets, and the sums taken above still describe
                    // the blocks just dropped.
                    for (auto& bucket : tables.pointers)
                        std::vector<PointerEntry>().swap(bucket);
                }
            }
        }
    }
    // The log's own buffers are allocated through the tracer: nothing is written under the trace lock.
    if (disabled)
        event("Memory tracing disabled");
    if (limitExceeded)
        devent(0, "Trace mem limit exceeded:space<%llu>memLimit<%u>",
               static_cast<unsigned long long>(reserved), limit);
    const MemTraceCounters counters = MemTraceCount();
    devent(0, "Memory report:space<%llu>memLimit<%u>memCountMalloc<%d>memCountFree<%d>memCountRealloc<%d>",
           static_cast<unsigned long long>(reserved), limit, counters.allocations, counters.releases,
           counters.reallocations);
    // Largest total first; equal totals keep the order in which their locations were first seen.
    std::stable_sort(summary.begin(), summary.end(),
                     [](const Summary& a, const Summary& b) { return a.total > b.total; });
    for (const Summary& record : summary)
        if (record.count != 0)
            event("%zu %d %s:%d", static_cast<std::size_t>(record.total), static_cast<int>(record.count),
                  ShortName(locations[record.location].file), locations[record.location].line);
    return period;
}

} // namespace libv

extern "C"
{
    void MemTraceInit()
    {
        MonitorState& monitor = Monitor();
        // The exchange lets one caller through to start the thread; the others wait until done is
        // set. Tracing itself begins with the thread's first cycle, which needs the trace lock and
        // so waits for this function to return.
        if (monitor.started.exchange(true))
        {
            monitor.done.wait(false);
            return;
        }
        const std::lock_guard lock(Trace().lock);
        monitor.done = true;
        monitor.done.notify_all();
        monitor.monitor = std::make_unique<MemMonitorThread>();
        monitor.monitor->Start("MEMM");
    }

    void MemTraceShutDown()
    {
        MonitorState& monitor = Monitor();
        std::unique_ptr<MemMonitorThread> stopping;
        {
            const std::lock_guard lock(Trace().lock);
            // Both flags are cleared so that a later MemTraceInit can start a new monitor. The
            // tables and the active flag are left as the last cycle set them.
            monitor.done = false;
            monitor.started = false;
            stopping = std::move(monitor.monitor);
        }
        // Joined outside the trace lock, which the monitor's cycle takes.
        stopping.reset();
    }

    void* memTraceAddPtr(void* block, uint64_t size, const char* sourcePath, int line)
    {
        if (!g_active.load())
            return block;
        TraceState& state = Trace();
        const std::lock_guard lock(state.lock);
        // Asked again under the lock, because a cycle may have ended tracing in the meantime and
        // Record would build the large tables anew.
        if (g_active.load())
            Record(state, block, size, sourcePath, line);
        return block;
    }

    void* memTraceDelPtr(void* block)
    {
        if (!g_active.load())
            return block;
        TraceState& state = Trace();
        const std::lock_guard lock(state.lock);
        if (g_active.load())
            Remove(state, reinterpret_cast<uint64_t>(block));
        return block;
    }

    void* memTraceMalloc(std::size_t size, const char* sourcePath, int line)
    {
        g_allocations.fetch_add(1);
        if (!g_active.load())
            return std::malloc(size);
        TraceState& state = Trace();
        const std::lock_guard lock(state.lock);
        void* block = std::malloc(size);
        if (block != nullptr && g_active.load())
            Record(state, block, size, sourcePath, line);
        return block;
    }

    void memTraceFree(void* block, const char* /*sourcePath*/, int /*line*/)
    {
        g_releases.fetch_add(1);
        if (!g_active.load() || block == nullptr)
        {
            std::free(block);
            return;
        }
        TraceState& state = Trace();
        const std::lock_guard lock(state.lock);
        // Removal and free share one hold of the lock: a freed address can come straight back to
        // another thread, and a late removal would delete the new block's entry.
        if (g_active.load())
            Remove(state, reinterpret_cast<uint64_t>(block));
        std::free(block);
    }

    void* memTraceRealloc(void* block, std::size_t size, const char* sourcePath, int line)
    {
        if (!g_active.load())
        {
            g_reallocations.fetch_add(1);
            return std::realloc(block, size);
        }
        // Size 0 is settled here as a release returning null, since the C library's own answer to
        // it varies. It counts as a release, and a null block below as an allocation.
        if (size == 0)
        {
            if (block != nullptr)
                memTraceFree(block, sourcePath, line);
            return nullptr;
        }
        if (block == nullptr)
            return memTraceMalloc(size, sourcePath, line);
        g_reallocations.fetch_add(1);
        TraceState& state = Trace();
        const std::lock_guard lock(state.lock);
        // The old address is only a key of the table once the block has moved: a number kept in a variable
        // of its own (volatile), which the compiler does not take for a use of the freed pointer.
        const volatile uint64_t former = reinterpret_cast<uint64_t>(block);
        void* moved = std::realloc(block, size);
        // On failure the old block is still valid, so its entry stays. On success the entry is
        // replaced even if the address is unchanged, and the block is charged to this caller's
        // location.
        if (moved != nullptr && g_active.load())
        {
            Remove(state, former);
            Record(state, moved, size, sourcePath, line);
        }
        return moved;
    }
}
