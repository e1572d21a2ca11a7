#pragma once

// What the parts of TCurrentData share: the layout of the head and of an element, and the mapped store
// (allocator, head, data pages, index tree) with the file as the load found it.

#include "jddata/CurrentData.h"
#include "platform/Files.h"
#include "platform/SharedView.h"
#include "platform/ViewReadGuard.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace CurrentDataLayout
{
// Offsets of the head's fields within its data area.
enum HeadField : uint32_t
{
    ElementCountAt = 44,
    MaxElementsAt = 48,
    DataPagesAt = 52,
    DataCapacityAt = 56,
    FirstDataPageAt = 64,
    IndexCapacityAt = 72,
    FirstIndexPageAt = 80,
    CurrentIndexPageAt = 88,
    StateAt = 96,
    IndexPagesAt = 100,
};

// Offsets within an element.
inline constexpr uint32_t SpinAt = 0;
inline constexpr uint32_t ValuesFlagAt = 8;
inline constexpr uint32_t MaskAt = 36;
inline constexpr uint32_t MaskSize = 16;
inline constexpr uint32_t ValuesAt = 56;
inline constexpr uint32_t ValueCount = 128;

template <typename T> T Get(const uint8_t* at)
{
    T value{};
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T> void Put(uint8_t* at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

__extension__ typedef unsigned __int128 Wide;

// n / d for 32-bit n by a multiplication (d fixed at the load, above 0): exact for every n.
class Divider
{
public:
    Divider() = default;
    explicit Divider(uint32_t d) : m_d(d), m_m(d > 1 ? UINT64_MAX / d + 1 : 0) {}
    uint32_t Quotient(uint32_t n) const
    {
        return m_d <= 1 ? n : static_cast<uint32_t>((static_cast<Wide>(m_m) * n) >> 64);
    }
    uint32_t Divisor() const noexcept { return m_d; }

private:
    uint32_t m_d = 0;
    uint64_t m_m = 0;
};
} // namespace CurrentDataLayout

struct TCurrentData::Storage
{
    Storage(const char* path, bool create)
        : allocator(path, create,
                    create ? FileWorkLibrary::TFileStorageAllocatorNew::Use::Own
                           : FileWorkLibrary::TFileStorageAllocatorNew::Use::SharedWithServer)
    {
    }

    uint8_t* Head() const { return head.Block() + FileWorkLibrary::BlockDataOffset; }
    // The head's fields as the load copied them.
    uint32_t Head32(uint32_t at) const { return CurrentDataLayout::Get<uint32_t>(loadedHead + at); }
    uint64_t Head64(uint32_t at) const { return CurrentDataLayout::Get<uint64_t>(loadedHead + at); }
    // A field of the head in the file now; false when the file no longer holds it.
    bool LiveHead32(uint32_t at, uint32_t& value) const
    {
        const uint8_t* field = Head() + at;
        auto read = [&] { value = CurrentDataLayout::Get<uint32_t>(field); };
        return Platform::GuardedViewRead(read);
    }
    bool Own() const { return !allocator.SharedWithServer(); }

    // Adds a mapped data page.
    void AddPage(std::unique_ptr<FileWorkLibrary::TMappedPage> page)
    {
        blocks.push_back(page->Block());
        pages.push_back(std::move(page));
    }
    // Drops the page objects; their views stay in the allocator's list.
    void DropPages()
    {
        head.Detach();
        currentIndex.Detach();
        pages.clear();
        blocks.clear();
        sentinel.store(nullptr);
        sentinelPage = nullptr;
        sentinelCovers = 0;
        tree.Empty();
    }

    FileWorkLibrary::TFileStorageAllocatorNew allocator;
    FileWorkLibrary::TMappedPage head;
    FileWorkLibrary::TMappedPage currentIndex;
    std::vector<std::unique_ptr<FileWorkLibrary::TMappedPage>> pages;
    // The first byte of each data page's block, by page number.
    std::vector<uint8_t*> blocks;
    uint32_t perPage = 0;
    CurrentDataLayout::Divider byPage;
    uint32_t indexCapacity = 0;
    // Where the data pages lie: the first one's position and the size of their blocks.
    uint64_t firstDataPosition = 0;
    uint64_t blockSize = 0;
    // The proof that the server's file holds every element: a private view of the last system page of
    // the file as loaded (or of the first one after the data pages, where the file holds no farther one),
    // whose first word the reader marks. The system discards the marked copy when the file is cut below
    // the page, written back or not, and a read of it faults while the file ends before it. `sentinel` is
    // the marked word while it is armed: null where the file holds no such page, or while the page cannot
    // be marked again (the file's size is the proof then). `sentinelMark` is the mark, one of its own at
    // every arming; `armLock` orders the armings.
    std::atomic<const uint64_t*> sentinel{nullptr};
    uint8_t* sentinelPage = nullptr;
    // The elements below this number end before the sentinel's page (those on the file's last page as
    // loaded do not, and take the file's size as their proof).
    uint32_t sentinelCovers = 0;
    std::atomic<uint64_t> sentinelMark{0};
    std::mutex armLock;
    uint64_t armings = 0;
    ServantsLibrary::TTree tree;
    std::atomic<uint64_t> lastIndexPosition{0};
    // The file as the load found it: its identity and size, and the head's bytes (the server's file).
    Platform::FileStatus loaded;
    uint8_t loadedHead[HeadCapacity] = {};
    bool loadedShared = false;
};

// Where element n lies and what proves that the server's file holds it whole.
struct TCurrentData::Spot
{
    uint8_t* element = nullptr;
    uint32_t number = 0;
    uint32_t page = 0;
    uint32_t slot = 0;
    // The sentinel's word and the mark it must hold, while the proof is Sentinel.
    const uint64_t* sentinel = nullptr;
    uint64_t mark = 0;
    // What is read before and after the copy, each one the fallback of the one before: the sentinel, the
    // file's size against its size at the load, the file's size against the element's end. None for a
    // file of our own.
    enum class Proof
    {
        None,
        Sentinel,
        LoadedSize,
        ElementEnd,
    } proof = Proof::None;
};
