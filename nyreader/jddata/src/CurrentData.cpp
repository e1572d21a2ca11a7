// The reader's side of the trading server's current-data file ("data.ny"), read in place while the
// server goes on writing it. It serves the dynamic-parameters reader (the element copies of a walk and
// the change records) and the write-ahead that brings the elements' pages in before it, and, through
// the exported views (ICurDataIterator, ICurDataCust), the server's other programs.
//
// What lies here: the load, where the head is mapped and copied once, every count and position of the
// copy checked against the file's size and the stated limits before it sizes a map, then the data pages
// and the current index page are mapped and the index pages found by their first record number (the
// server's file when empty is an empty store); a file of our own (Init with create true), created and
// reset here, which the server's file never is; and Changed(), which tells a file shortened, replaced,
// removed or written since the load. The element reads under the spin word lie in
// CurrentDataElements.cpp, the walk over the change records and the element view in
// CurrentDataIterator.cpp.
//
// The three locks are taken together by whatever replaces the mapping (Init, the load, reset, Close);
// reads take the element lock, the walk the index or the append lock, shared.

#include "CurrentDataStorage.h"

#include "runtime/Errors.h"
#include "runtime/Log.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using CurrentDataLayout::CurrentIndexPageAt;
using CurrentDataLayout::DataCapacityAt;
using CurrentDataLayout::DataPagesAt;
using CurrentDataLayout::Divider;
using CurrentDataLayout::ElementCountAt;
using CurrentDataLayout::FirstDataPageAt;
using CurrentDataLayout::FirstIndexPageAt;
using CurrentDataLayout::Get;
using CurrentDataLayout::IndexCapacityAt;
using CurrentDataLayout::IndexPagesAt;
using CurrentDataLayout::MaxElementsAt;
using CurrentDataLayout::Put;
using CurrentDataLayout::StateAt;
using FileWorkLibrary::BlockHeaderSize;
using FileWorkLibrary::file_point;
using FileWorkLibrary::TMappedPage;

namespace
{
// The head's fields that name the file and its fixed layout: offset and size.
constexpr std::pair<uint32_t, uint32_t> IdentityFields[] = {
    {0, 40},
    {MaxElementsAt, 4},
    {DataPagesAt, 4},
    {DataCapacityAt, 4},
    {FirstDataPageAt, 8},
    {IndexCapacityAt, 4},
    {FirstIndexPageAt, 8},
};

constexpr uint64_t FirstDataPagePosition = 132;
constexpr uint32_t FreshDataCapacity = 0x30000;
constexpr uint32_t FreshIndexCapacity = 0x14000;

// The error log's line of a failure while the store is destroyed, and what failed on a line of its own.
void ReportDestructionFault(const char* what) noexcept
{
    error("Unknown error in ~TCurrentData()");
    if (what != nullptr)
        error("%s", what);
}

[[noreturn]] void RaiseHead(const char* path, const std::string& what)
{
    throw CEmptyError("Current-data file '%s' has an invalid head: %s", path, what.c_str());
}
} // namespace

TCurrentData::TCurrentData() = default;

TCurrentData::~TCurrentData()
{
    try
    {
        Close();
    }
    catch (const std::exception& e)
    {
        ReportDestructionFault(e.what());
    }
    catch (...)
    {
        ReportDestructionFault(nullptr);
    }
}

void TCurrentData::Init(const char* path, bool create)
{
    std::snprintf(m_path, sizeof m_path, "%s", path ? path : "");
    std::scoped_lock lock(m_indexLock, m_appendLock, m_elementLock);
    DestroyStorage();
    m_shortened.store(false);
    m_storage = std::make_unique<Storage>(m_path, create);
}

std::size_t TCurrentData::TakeViewsOf(TCurrentData& earlier)
{
    if (&earlier == this)
        return 0;
    std::scoped_lock lock(m_indexLock, m_appendLock, m_elementLock, earlier.m_indexLock, earlier.m_appendLock,
                          earlier.m_elementLock);
    if (!m_storage || !earlier.m_storage)
        return 0;
    const std::size_t taken = m_storage->allocator.TakeViewsOf(earlier.m_storage->allocator);
    if (taken != 0)
        earlier.m_storage->DropPages();
    return taken;
}

void TCurrentData::LoadData()
{
    bool loaded = false;
    {
        std::scoped_lock lock(m_indexLock, m_appendLock, m_elementLock);
        try
        {
            loaded = Load();
        }
        catch (...)
        {
            // The load's own fault goes on to the caller; the views it did not use go first.
            ReleaseTakenViews();
            throw;
        }
        ReleaseTakenViews();
    }
    if (!loaded)
        throw CEmptyError("Can't load data from file '%s'", m_path);
}

std::size_t TCurrentData::ViewCount() const
{
    return m_storage ? m_storage->allocator.ViewCount() + m_storage->allocator.TakenViewCount() : 0;
}

void TCurrentData::ReleaseTakenViews()
{
    if (m_storage)
        m_storage->allocator.ReleaseTakenViews();
}

void TCurrentData::ResetData()
{
    bool created = false;
    {
        std::scoped_lock lock(m_indexLock, m_appendLock, m_elementLock);
        created = Create();
    }
    if (!created)
        throw CEmptyError("Can't reset data for file '%s'", m_path);
}

void TCurrentData::CheckHead() const
{
    const Storage& s = *m_storage;
    // The size the load found, which the reads of the load are proven against.
    const uint64_t size = s.loaded.size;
    const uint32_t dataCapacity = s.Head32(DataCapacityAt);
    const uint32_t dataPages = s.Head32(DataPagesAt);
    const uint32_t indexCapacity = s.Head32(IndexCapacityAt);
    const uint32_t indexPages = s.Head32(IndexPagesAt);
    const uint64_t firstData = s.Head64(FirstDataPageAt);
    const uint64_t firstIndex = s.Head64(FirstIndexPageAt);
    const uint64_t current = s.Head64(CurrentIndexPageAt);
    // Positions and capacities keep 4-byte alignment so that spin words and used fields are atomic.
    if (dataCapacity < ElementSize || dataCapacity > PageCapacityLimit || dataCapacity % 4 != 0)
        RaiseHead(m_path, "data page capacity " + std::to_string(dataCapacity));
    if (indexCapacity < sizeof(ENC_DATA) || indexCapacity > PageCapacityLimit || indexCapacity % 4 != 0)
        RaiseHead(m_path, "index page capacity " + std::to_string(indexCapacity));
    if (dataPages > PageCountLimit || indexPages > PageCountLimit || indexPages == 0)
        RaiseHead(m_path, "page counts " + std::to_string(dataPages) + " and " + std::to_string(indexPages));
    const uint64_t dataEnd = firstData + static_cast<uint64_t>(dataPages) * (dataCapacity + BlockHeaderSize);
    const uint64_t indexEnd =
        firstIndex + static_cast<uint64_t>(indexPages) * (indexCapacity + BlockHeaderSize);
    if (firstData % 4 != 0 || firstData < HeadCapacity + BlockHeaderSize || firstData > size ||
        dataEnd > size)
        RaiseHead(m_path, "data pages from " + std::to_string(firstData) + " end beyond the file's " +
                              std::to_string(size) + " bytes");
    if (firstIndex % 4 != 0 || firstIndex > size || indexEnd > size)
        RaiseHead(m_path, "index pages from " + std::to_string(firstIndex) + " end beyond the file's " +
                              std::to_string(size) + " bytes");
    if (current < firstIndex || current >= indexEnd ||
        (current - firstIndex) % (indexCapacity + BlockHeaderSize) != 0)
        RaiseHead(m_path, "current index page " + std::to_string(current));
}

bool TCurrentData::Load()
{
    if (!m_storage)
        return false;
    Storage& s = *m_storage;
    if (s.Own() && s.allocator.FileSize() == 0)
        return Create();
    s.DropPages();
    s.allocator.ReleaseAll();
    s.loadedShared = false;
    Platform::InstallViewReadGuard();
    if (s.allocator.Status(s.loaded) != 0)
        return false;
    s.allocator.SetLoadedSize(s.loaded.size);
    if (s.loaded.size == 0)
    {
        // The server's file before the server wrote it (its own reset empties it): an empty store, read
        // as without elements and change records, until the file is opened again.
        s.loadedShared = !s.Own();
        return true;
    }
    if (!s.allocator.MapBlock(0, HeadCapacity, s.head, false))
        return false;
    if (s.Own())
        Put<uint32_t>(s.Head() + StateAt, OpenState);
    // The head is read once, from a copy: the server's file may get shorter while it is read.
    auto copyHead = [&] { std::memcpy(s.loadedHead, s.Head(), HeadCapacity); };
    if (!Platform::GuardedViewRead(copyHead))
        RaiseShortened();
    if (std::strncmp(reinterpret_cast<const char*>(s.loadedHead), TypeText, 37) != 0)
        throw CEmptyError("File type is incorrect");
    CheckHead();

    if (!MapDataPages(s.Head32(DataCapacityAt), s.Head32(DataPagesAt), s.Head64(FirstDataPageAt)))
        return false;
    s.indexCapacity = s.Head32(IndexCapacityAt);
    if (!MapIndexKeys())
        return false;
    if (!s.allocator.MapBlock(s.Head64(CurrentIndexPageAt), s.indexCapacity, s.currentIndex, false))
        return false;
    MapSentinel();
    s.loadedShared = !s.Own();
    return true;
}

bool TCurrentData::MapIndexKeys()
{
    Storage& s = *m_storage;
    const uint32_t count = s.Head32(IndexPagesAt);
    std::vector<TMappedPage> pages(count);
    std::vector<uint64_t> positions(count);
    bool mapped = true;
    uint64_t position = s.Head64(FirstIndexPageAt);
    for (uint32_t j = 0; j < count && mapped; ++j, position += s.indexCapacity + BlockHeaderSize)
    {
        mapped = s.allocator.MapBlock(position, s.indexCapacity, pages[j], false);
        positions[j] = position;
        if (mapped)
            s.lastIndexPosition = position;
    }
    // Each page's used bytes and first record number, read from the views twice: once, then again once
    // the file is seen to still reach its size at the load, the size read once more after. A read that a
    // cut let see zeros differs from what the file holds once written back, unless it was cut again
    // since, which the last size tells. Only the last page may change between the two (the server
    // appends to it).
    struct Key
    {
        uint32_t used = 0;
        uint32_t number = 0;
        bool operator==(const Key&) const = default;
    };
    std::vector<Key> keys(count), again(count);
    const auto readKeys = [&](std::vector<Key>& into)
    {
        auto read = [&]
        {
            for (uint32_t j = 0; j < count; ++j)
                into[j] = {pages[j].Used(), Get<uint32_t>(pages[j].Data() + offsetof(ENC_DATA, number))};
        };
        return Platform::GuardedViewRead(read);
    };
    bool whole = mapped && readKeys(keys);
    if (whole && !s.Own())
    {
        uint8_t head[HeadCapacity];
        auto readHead = [&] { std::memcpy(head, s.Head(), HeadCapacity); };
        whole = s.allocator.FileSize() >= s.loaded.size && readKeys(again) &&
                Platform::GuardedViewRead(readHead) && s.allocator.FileSize() >= s.loaded.size;
        for (const auto& [at, size] : IdentityFields)
            whole = whole && std::memcmp(head + at, s.loadedHead + at, size) == 0;
        for (uint32_t j = 0; j + 1 < count && whole; ++j)
            whole = keys[j] == again[j];
    }
    for (TMappedPage& page : pages)
        s.allocator.ReleaseBlock(page);
    if (!mapped)
        return false;
    if (!whole)
        RaiseShortened();
    // A page without a record has no first record number: the walk reaches it from the page before.
    for (uint32_t j = 0; j < count; ++j)
        if (keys[j].used != 0)
            s.tree.Insert(keys[j].number, file_point::Of(positions[j]));
    return true;
}

bool TCurrentData::MapDataPages(uint32_t capacity, uint32_t count, uint64_t first)
{
    Storage& s = *m_storage;
    s.perPage = capacity / ElementSize;
    s.byPage = Divider(s.perPage);
    s.blockSize = uint64_t{capacity} + BlockHeaderSize;
    s.firstDataPosition = first;
    uint64_t position = first;
    for (uint32_t i = 0; i < count; ++i, position += s.blockSize)
    {
        auto page = std::make_unique<TMappedPage>();
        if (!s.allocator.MapBlock(position, capacity, *page, true))
            return false;
        s.AddPage(std::move(page));
    }
    return true;
}

void TCurrentData::MapSentinel()
{
    Storage& s = *m_storage;
    s.sentinelPage = nullptr;
    s.sentinelCovers = 0;
    const uint64_t page = Platform::ViewGranularity();
    // The last whole system page of the file as loaded.
    if (s.Own() || s.loaded.size < page || s.perPage == 0 || s.blockSize == 0)
        return;
    const uint64_t position = s.loaded.size / page * page - page;
    if (position < s.firstDataPosition + FileWorkLibrary::BlockDataOffset + ElementSize)
        return;
    s.sentinelPage = s.allocator.MapProbe(position);
    if (s.sentinelPage == nullptr)
        return;
    // The elements that end at or before the sentinel's page: a cut inside one lies below the page.
    const uint64_t into = position - s.firstDataPosition;
    const uint64_t block = into / s.blockSize;
    if (block >= s.blocks.size())
        s.sentinelCovers = UINT32_MAX;
    else
    {
        const uint64_t inBlock = into - block * s.blockSize;
        const uint64_t slots =
            inBlock < FileWorkLibrary::BlockDataOffset
                ? 0
                : std::min<uint64_t>((inBlock - FileWorkLibrary::BlockDataOffset) / ElementSize, s.perPage);
        s.sentinelCovers = static_cast<uint32_t>(std::min<uint64_t>(block * s.perPage + slots, UINT32_MAX));
    }
    static_cast<void>(ArmSentinel());
}

TCurrentData::Arming TCurrentData::ArmSentinel()
{
    Storage& s = *m_storage;
    std::lock_guard lock(s.armLock);
    if (s.sentinelPage == nullptr)
        return Arming::Lost;
    uint64_t* const word = reinterpret_cast<uint64_t*>(s.sentinelPage);
    const uint64_t expected = s.sentinelMark.load(std::memory_order_relaxed);
    const bool armed = s.sentinel.load(std::memory_order_relaxed) != nullptr;
    Arming arming = Arming::Rearmed;
    uint64_t mark = 0;
    auto arm = [&]
    {
#if defined(__SANITIZE_THREAD__)
        // A page past the file's end faults on this plain read, outside the sanitizer's own locks.
        static_cast<void>(*static_cast<volatile uint8_t*>(s.sentinelPage));
#endif
        const uint64_t held = __atomic_load_n(word, __ATOMIC_RELAXED);
        if (armed && held == expected)
        {
            arming = Arming::Unchanged;
            return;
        }
        // A mark of its own for every arming, unlike what the file holds there: a copy the system
        // discarded and brought back from the file never holds the mark that a read began with.
        do
        {
            uint64_t z = (++s.armings) * 0x9E3779B97F4A7C15ull;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            mark = z ^ (z >> 31);
        } while (mark == held || mark == expected);
        __atomic_store_n(word, mark, __ATOMIC_RELAXED);
    };
    if (!Platform::GuardedViewRead(arm))
    {
        s.sentinel.store(nullptr, std::memory_order_release);
        return Arming::Lost;
    }
    if (arming == Arming::Rearmed)
    {
        s.sentinelMark.store(mark, std::memory_order_release);
        s.sentinel.store(word, std::memory_order_release);
    }
    return arming;
}

bool TCurrentData::Create()
{
    if (!m_storage)
        return false;
    Storage& s = *m_storage;
    if (!s.Own())
    {
        event("Error while reseting current data: %s", "the reader never rewrites the server's file");
        return false;
    }
    try
    {
        s.DropPages();
        if (!s.allocator.Reset())
            throw CEmptyError("%s", s.allocator.ErrorText().empty() ? "Unknown error while reseting data."
                                                                    : s.allocator.ErrorText().c_str());
        if (!s.allocator.MapBlock(0, HeadCapacity, s.head))
            throw CEmptyError("%s", s.allocator.ErrorText().c_str());
        uint8_t* head = s.Head();
        std::memset(head, 0, HeadCapacity);
        std::memcpy(head, TypeText, 36);
        const uint32_t perPage = FreshDataCapacity / ElementSize;
        const uint32_t pages = (perPage + ElementLimit) / perPage;
        const uint64_t firstIndex =
            static_cast<uint64_t>(FreshDataCapacity + BlockHeaderSize) * pages + FirstDataPagePosition;
        Put<uint32_t>(head + DataCapacityAt, FreshDataCapacity);
        Put<uint32_t>(head + IndexCapacityAt, FreshIndexCapacity);
        Put<uint32_t>(head + MaxElementsAt, ElementLimit);
        Put<uint32_t>(head + DataPagesAt, pages);
        Put<uint64_t>(head + FirstDataPageAt, FirstDataPagePosition);
        Put<uint64_t>(head + FirstIndexPageAt, firstIndex);
        Put<uint64_t>(head + CurrentIndexPageAt, firstIndex);
        s.indexCapacity = FreshIndexCapacity;
        if (!MapDataPages(FreshDataCapacity, pages, FirstDataPagePosition))
            throw CEmptyError("%s", s.allocator.ErrorText().c_str());
        if (!s.allocator.MapBlock(firstIndex, FreshIndexCapacity, s.currentIndex))
            throw CEmptyError("%s", s.allocator.ErrorText().c_str());
        s.tree.Insert(0, file_point::Of(firstIndex));
        Put<uint32_t>(head + IndexPagesAt, 1);
        std::memcpy(s.loadedHead, head, HeadCapacity);
        s.lastIndexPosition = firstIndex;
        return true;
    }
    catch (const CEmptyError& e)
    {
        event("Error while reseting current data: %s", e.what());
        return false;
    }
}

void TCurrentData::DestroyStorage() noexcept
{
    if (!m_storage)
        return;
    Storage& s = *m_storage;
    try
    {
        s.allocator.CloseHandles();
        if (s.Own() && s.head.Block())
            Put<uint32_t>(s.Head() + StateAt, ClosedState);
        s.DropPages();
        s.allocator.ReleaseAll();
    }
    catch (const std::exception& e)
    {
        ReportDestructionFault(e.what());
    }
    catch (...)
    {
        ReportDestructionFault(nullptr);
    }
    m_storage.reset();
}

void TCurrentData::Close()
{
    std::scoped_lock lock(m_indexLock, m_appendLock, m_elementLock);
    DestroyStorage();
}

void TCurrentData::GetElements(uint32_t* out)
{
    if (out == nullptr)
        return;
    std::shared_lock lock(m_elementLock);
    *out = LiveHeadField(ElementCountAt);
}

uint32_t TCurrentData::GetMaxSecs()
{
    std::shared_lock lock(m_elementLock);
    return LiveHeadField(MaxElementsAt);
}

uint32_t TCurrentData::LiveHeadField(uint32_t at)
{
    uint32_t value = 0;
    if (m_storage && m_storage->head.Block() && !m_storage->LiveHead32(at, value))
    {
        m_shortened.store(true);
        return 0;
    }
    return value;
}

void TCurrentData::RaiseShortened() const
{
    m_shortened.store(true);
    throw CEmptyError("Current-data file '%s' was shortened while read: a read reached beyond its end",
                      m_path);
}

std::string TCurrentData::Changed() const
{
    std::shared_lock lock(m_elementLock);
    if (!m_storage || !m_storage->loadedShared)
        return {};
    const Storage& s = *m_storage;
    const auto count = [](uint64_t n) { return std::to_string(n); };
    Platform::FileStatus now;
    if (m_shortened.load())
        return "was shortened while read: a read reached beyond its end";
    if (s.allocator.Status(now) != 0)
        return "can no longer be read";
    if (now.size < s.loaded.size)
        return "was shortened while read: " + count(now.size) + " bytes, " + count(s.loaded.size) +
               " when opened";
    if (s.loaded.size == 0 && now.size != 0)
        return "was written since it was opened empty";
    Platform::FileStatus named;
    if (Platform::StatusOf(m_path, named) != 0)
        return "was removed while read";
    if (!Platform::SameFile(named, now))
        return "was replaced while read: its name now names another file";
    // A file copied over this one keeps its identity; its head tells it apart.
    if (s.head.Block() == nullptr)
        return {};
    uint8_t head[HeadCapacity];
    auto read = [&] { std::memcpy(head, s.Head(), HeadCapacity); };
    if (!Platform::GuardedViewRead(read))
        return "was shortened while read: a read reached beyond its end";
    // What names the file and its fixed layout: the type text, the maximum element count, and where the
    // data pages and the index pages begin and how large they are. The server moves the element count,
    // the current index page and the index page count as it runs, and the state word is its own.
    for (const auto& [at, size] : IdentityFields)
        if (std::memcmp(head + at, s.loadedHead + at, size) != 0)
            return "was replaced while read: its head changed";
    return {};
}
