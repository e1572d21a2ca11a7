#pragma once

// Memory tracing: counts of the traced allocations, releases and reallocations, and, while [mem_trace]
// enable of "vesk.ini" is on, a record of every live block under the source location that allocated it.
// The monitor thread "MEMM" re-reads the settings every period, writes the memory report to the event
// log and keeps the record within mem_limit.

#include <cstddef>
#include <cstdint>

extern "C"
{
    // Starts the monitor, once.
    void MemTraceInit();
    // Stops the monitor and allows a new start (not from the monitor thread).
    void MemTraceShutDown();
    // Records the block under the location (tracing on); answers the block.
    void* memTraceAddPtr(void* block, uint64_t size, const char* sourcePath, int line);
    // Removes the block's record (tracing on); answers the block.
    void* memTraceDelPtr(void* block);
    // Counts an allocation, allocates from the C heap, records the block (tracing on).
    void* memTraceMalloc(std::size_t size, const char* sourcePath, int line);
    // Counts a release, removes the record, releases the block.
    void memTraceFree(void* block, const char* sourcePath, int line);
    // Reallocates: size 0 releases (null answered), a null block allocates, else counted as reallocation.
    void* memTraceRealloc(void* block, std::size_t size, const char* sourcePath, int line);
}

namespace libv
{

struct MemTraceCounters
{
    int32_t allocations = 0;
    int32_t releases = 0;
    int32_t reallocations = 0;
};
// The counters since the library was loaded.
MemTraceCounters MemTraceCount();

// Distinct locations kept apart; blocks of later locations are recorded under one more, shown as
// "(other locations):0".
inline constexpr std::size_t MemTraceLocationLimit = 32767;

// One monitor cycle without its wait: reads [mem_trace] of vesk.ini, switches tracing, writes the
// report. Answers the period read.
int MemTraceCycle();

} // namespace libv
