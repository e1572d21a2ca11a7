#pragma once
// The connection table: 1024 slots, each the end point of an open connection (or none) with its state
// and its slot lock. The slot index is the connection handle the caller holds.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Connection/EntryPoint.h"
#include "platform/RecursiveLock.h"

#pragma GCC visibility push(hidden)

struct sEntryItem
{
    cEntryPoint* entry = nullptr; // the end point of an open slot; null when free
    uint8_t state = 0;            // 0 free, 1 open; changed under the slot lock by atomic stores
    Platform::RecursiveLock lock; // the slot lock
    // The table is exported: its slots keep the size they had with a std::recursive_mutex for a lock.
    unsigned char reserved[40 - sizeof(Platform::RecursiveLock)] = {};
};
static_assert(sizeof(sEntryItem) == 56, "the exported table's slots keep their size");

extern "C"
{
    __attribute__((visibility("default"))) extern sEntryItem connection_array[ZEL_CONNECTION_COUNT];
    // The value of set_max_zel_mtu (4096 until set); nothing reads it.
    __attribute__((visibility("default"))) extern std::atomic<uint32_t> gZEL_max_mtu;
}

// 1 once the network library was initialised by this library.
extern uint32_t g_TCP_init_result;
std::mutex& tcp_connect_mutex();

// The directory of the host program's executable.
std::string GetModulePath();

// The open slot's end point under its held slot lock; null when the handle is out of range or the slot
// is not open. The lock is held for as long as the object lives.
class OpenSlot
{
public:
    // Inline: every record sender takes one.
    explicit OpenSlot(uint32_t handle)
    {
        if (handle >= ZEL_CONNECTION_COUNT)
            return;
        item_ = &connection_array[handle];
        item_->lock.lock();
        if (item_->state == 1)
            entry_ = static_cast<cTCPEntryPoint*>(item_->entry);
    }
    ~OpenSlot()
    {
        if (item_ != nullptr)
            item_->lock.unlock();
    }
    OpenSlot(const OpenSlot&) = delete;
    OpenSlot& operator=(const OpenSlot&) = delete;

    cTCPEntryPoint* entry() const { return entry_; }
    explicit operator bool() const { return entry_ != nullptr; }

private:
    sEntryItem* item_ = nullptr;
    cTCPEntryPoint* entry_ = nullptr;
};

#pragma GCC visibility pop
