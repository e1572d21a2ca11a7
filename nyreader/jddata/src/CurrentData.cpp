// The reader's side of the trading server's current-data file ("data.ny"), read in place while the
// server goes on writing it. It serves the dynamic-parameters reader (the element copies of a walk and
// the change records) and the write-ahead that brings the elements' pages in before it, and, through
// the exported views (ICurDataIterator, ICurDataCust), the server's other programs.
//
// What lies here, in order:
// - the load: the head is mapped and copied once, every count and position of the copy checked against
//   the file's size and the stated limits before it sizes a map, then the data pages and the current
//   index page are mapped and the index pages found by their first record number; the server's file
//   when empty is an empty store;
// - the element reads: an element is copied under its spin word, the one word the server and its
//   readers share and the only write the reader makes to the server's file; a word its writer keeps
//   taken is waited for a bounded time in a pass, then passed over and reported once;
// - the file changing under the reader: every read of a view is guarded, so a file shortened while read
//   raises or answers as such instead of faulting; Changed() tells a file shortened, replaced, removed or
//   written since the load;
// - a file of our own (Init with create true) is created and reset here; the server's file never is;
// - the views: the walk over the change records, on a private copy of one index page at a time, which
//   ends at a corrupt page and names it, and the direct access to the elements.
// The three locks are taken together by whatever replaces the mapping (Init, the load, reset, Close);
// reads take the element lock, the walk the index or the append lock, shared.

#include "jddata/CurrentData.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/SharedView.h"
#include "platform/ViewReadGuard.h"
#include "runtime/Errors.h"
#include "runtime/Log.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using FileWorkLibrary::BlockHeaderSize;
using FileWorkLibrary::file_point;
using FileWorkLibrary::TFileStorageAllocatorNew;
using FileWorkLibrary::TLoadPage;
using FileWorkLibrary::TMappedPage;

namespace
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

constexpr uint32_t SpinAt = 0;
// The longest wait for an element's word that its writer holds.
constexpr std::chrono::milliseconds SpinBound{1000};
constexpr uint32_t ValuesFlagAt = 8;
constexpr uint32_t MaskAt = 36;
constexpr uint32_t MaskSize = 16;
constexpr uint32_t ValuesAt = 56;
constexpr uint32_t ValueCount = 128;
constexpr uint64_t FirstDataPagePosition = 132;
constexpr uint32_t FreshDataCapacity = 0x30000;
constexpr uint32_t FreshIndexCapacity = 0x14000;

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

struct TCurrentData::Storage
{
    Storage(const char* path, bool create)
        : allocator(path, create,
                    create ? TFileStorageAllocatorNew::Use::Own
                           : TFileStorageAllocatorNew::Use::SharedWithServer)
    {
    }

    uint8_t* Head() const { return head.Block() + FileWorkLibrary::BlockDataOffset; }
    // The head's fields as the load copied them.
    uint32_t Head32(uint32_t at) const { return Get<uint32_t>(loadedHead + at); }
    uint64_t Head64(uint32_t at) const { return Get<uint64_t>(loadedHead + at); }
    // A field of the head in the file now; false when the file no longer holds it.
    bool LiveHead32(uint32_t at, uint32_t& value) const
    {
        const uint8_t* field = Head() + at;
        auto read = [&] { value = Get<uint32_t>(field); };
        return Platform::GuardedViewRead(read);
    }
    bool Own() const { return !allocator.SharedWithServer(); }

    // Drops the page objects; their views stay in the allocator's list.
    void DropPages()
    {
        head.Detach();
        currentIndex.Detach();
        pages.clear();
        tree.Empty();
    }

    TFileStorageAllocatorNew allocator;
    TMappedPage head;
    TMappedPage currentIndex;
    std::vector<std::unique_ptr<TMappedPage>> pages;
    uint32_t perPage = 0;
    uint32_t indexCapacity = 0;
    // Where the data pages lie: the first one's position and the size of their blocks; the page size of
    // the system (a power of two) less one, whose boundaries tell where a read past the file's end faults.
    uint64_t firstDataPosition = 0;
    uint64_t blockSize = 0;
    uintptr_t pageMask = static_cast<uintptr_t>(Platform::ViewGranularity() - 1);
    ServantsLibrary::TTree tree;
    std::atomic<uint64_t> lastIndexPosition{0};
    // The file as the load found it: its identity and size, and the head's bytes (the server's file).
    Platform::FileStatus loaded;
    uint8_t loadedHead[HeadCapacity] = {};
    bool loadedShared = false;
};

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
    const uint64_t size = s.allocator.FileSize();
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

    const uint32_t dataCapacity = s.Head32(DataCapacityAt);
    s.perPage = dataCapacity / ElementSize;
    s.blockSize = uint64_t{dataCapacity} + BlockHeaderSize;
    s.firstDataPosition = s.Head64(FirstDataPageAt);
    uint64_t position = s.Head64(FirstDataPageAt);
    for (uint32_t i = 0; i < s.Head32(DataPagesAt); ++i, position += dataCapacity + BlockHeaderSize)
    {
        auto page = std::make_unique<TMappedPage>();
        if (!s.allocator.MapBlock(position, dataCapacity, *page, true))
            return false;
        s.pages.push_back(std::move(page));
    }

    s.indexCapacity = s.Head32(IndexCapacityAt);
    position = s.Head64(FirstIndexPageAt);
    for (uint32_t j = 0; j < s.Head32(IndexPagesAt); ++j, position += s.indexCapacity + BlockHeaderSize)
    {
        TMappedPage page;
        if (!s.allocator.MapBlock(position, s.indexCapacity, page, false))
            return false;
        s.lastIndexPosition = position;
        uint32_t number = 0;
        auto readNumber = [&] { number = Get<uint32_t>(page.Data() + offsetof(ENC_DATA, number)); };
        const bool read = Platform::GuardedViewRead(readNumber);
        s.allocator.ReleaseBlock(page);
        if (!read)
            RaiseShortened();
        s.tree.Insert(number, file_point::Of(position));
    }
    if (!s.allocator.MapBlock(s.Head64(CurrentIndexPageAt), s.indexCapacity, s.currentIndex, false))
        return false;
    s.loadedShared = !s.Own();
    return true;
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
        s.perPage = perPage;
        s.indexCapacity = FreshIndexCapacity;
        s.blockSize = uint64_t{FreshDataCapacity} + BlockHeaderSize;
        s.firstDataPosition = FirstDataPagePosition;
        uint64_t position = FirstDataPagePosition;
        for (uint32_t i = 0; i < pages; ++i, position += FreshDataCapacity + BlockHeaderSize)
        {
            auto page = std::make_unique<TMappedPage>();
            if (!s.allocator.MapBlock(position, FreshDataCapacity, *page))
                throw CEmptyError("%s", s.allocator.ErrorText().c_str());
            s.pages.push_back(std::move(page));
        }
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

uint8_t* TCurrentData::Element(uint32_t n)
{
    if (!m_storage || m_storage->perPage == 0)
        return nullptr;
    const uint32_t page = n / m_storage->perPage;
    if (page >= m_storage->pages.size())
        return nullptr;
    return m_storage->pages[page]->Data() + static_cast<std::size_t>(n % m_storage->perPage) * ElementSize;
}

template <typename Read> bool TCurrentData::ReadUnderSpin(uint32_t n, Read&& read)
{
    std::shared_lock lock(m_elementLock);
    return ReadUnderSpinLocked(n, read);
}

const volatile uint8_t* TCurrentData::SentinelInNextBlock(uint32_t page, uint64_t within) const
{
    if (page + 1 >= m_storage->pages.size())
        return nullptr;
    return m_storage->pages[page + 1]->Block() + within;
}

bool TCurrentData::HoldsElement(uint32_t page, uint32_t slot) const
{
    const Storage& s = *m_storage;
    const uint64_t end = s.firstDataPosition + page * s.blockSize + FileWorkLibrary::BlockDataOffset +
                         (slot + 1ull) * ElementSize;
    return s.allocator.FileSize() >= end;
}

template <typename Read> bool TCurrentData::ReadUnderSpinLocked(uint32_t n, Read&& read)
{
    if (!m_storage || m_storage->perPage == 0)
        return false;
    const uint32_t page = n / m_storage->perPage;
    const uint32_t slot = n % m_storage->perPage;
    if (page >= m_storage->pages.size())
        return false;
    uint8_t* element = m_storage->pages[page]->Data() + static_cast<std::size_t>(slot) * ElementSize;
    auto* spin = reinterpret_cast<uint32_t*>(element + SpinAt);
    // Past the end of a file that got shorter, the system shows zeros up to the end of the page the end
    // lies in, and faults only on the pages after it. So an element is copied only while the first page
    // boundary at or after its end still reads (a byte of the views of the data pages, the sentinel),
    // which proves that the file holds the whole element; where the sentinel does not read, or there is
    // none (after the last data page), the file's size decides, after the copy. The sentinel is read with
    // the word held, right before the copy, whose reads then run beside it.
    const bool own = m_storage->Own();
    const volatile uint8_t* sentinel = nullptr;
    if (!own)
    {
        // A view starts at a page boundary and its addresses keep the file's offsets within a page, so
        // the boundary after the element's end in the file is the one after it in the view: in the
        // element's block, or in the next one, whose view starts at or before it.
        const uintptr_t mask = m_storage->pageMask;
        const uintptr_t at = (reinterpret_cast<uintptr_t>(element) + ElementSize + mask) & ~mask;
        const uintptr_t within = at - reinterpret_cast<uintptr_t>(element) +
                                 FileWorkLibrary::BlockDataOffset + uintptr_t{slot} * ElementSize;
        sentinel = within < m_storage->blockSize ? reinterpret_cast<const volatile uint8_t*>(at)
                                                 : SentinelInNextBlock(page, within - m_storage->blockSize);
    }
    // The server holds an element's word only while it copies the element. A word that stays taken (a
    // server that ended inside a copy, or a damaged file) would hold the reader for ever: a pass waits
    // for such words SpinBound in all, then reads none of them, and reports the first. A word that is
    // neither free nor taken is no lock of the protocol: the element is read and the word left as it is.
    // The clock is read only once the word was found taken.
    enum Progress : int
    {
        Untaken,  // nothing taken
        Held,     // the word is ours, the sentinel being read
        Copying,  // the word is ours, the element being copied
        Checking, // the sentinel being read without the word (one that is no lock)
        Reading,  // the element being copied without the word
    };
    // Kept in memory: a fault leaves the read by a jump, and the progress says what it had done.
    volatile int progress = Untaken;
    bool stuck = false;
    auto copy = [&]
    {
#if defined(__SANITIZE_THREAD__)
        // The word's page by a load that holds nothing: a word past the file's end faults here, never
        // inside the exchange, which ThreadSanitizer runs under a lock of its own that the jump would
        // leave taken. Elsewhere the exchange's own fault takes nothing.
        static_cast<void>(__atomic_load_n(spin, __ATOMIC_RELAXED));
#endif
        std::chrono::steady_clock::time_point start{};
        std::chrono::steady_clock::duration waitLeft{};
        uint32_t word = 0;
        for (uint32_t tries = 1;
             !__atomic_compare_exchange_n(spin, &word, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
             ++tries)
        {
            if (word != 1u)
            {
                progress = Checking;
                if (sentinel != nullptr)
                    static_cast<void>(*sentinel);
                progress = Reading;
                read(element);
                return;
            }
            word = 0;
            if (tries == 1)
            {
                start = Platform::MonotonicNow();
                waitLeft = std::chrono::nanoseconds(m_spinWaitLeft.load(std::memory_order_relaxed));
            }
            if (tries % 1024 == 0 || waitLeft <= std::chrono::steady_clock::duration::zero())
            {
                const auto waited = Platform::MonotonicNow() - start;
                if (waited >= waitLeft)
                {
                    m_spinWaitLeft.fetch_sub(std::chrono::nanoseconds(waited).count(),
                                             std::memory_order_relaxed);
                    stuck = true;
                    return;
                }
            }
            std::this_thread::yield();
        }
        progress = Held;
        if (sentinel != nullptr)
            static_cast<void>(*sentinel);
        progress = Copying;
        read(element);
        // Nothing of the file is read after the word is given back.
        __atomic_store_n(spin, 0u, __ATOMIC_RELEASE);
        if (start != std::chrono::steady_clock::time_point{})
            m_spinWaitLeft.fetch_sub(std::chrono::nanoseconds(Platform::MonotonicNow() - start).count(),
                                     std::memory_order_relaxed);
    };
    bool held = true;
    for (;;)
    {
        progress = Untaken;
        if (Platform::GuardedViewRead(copy))
        {
            if (sentinel == nullptr && !own && !stuck)
                held = HoldsElement(page, slot);
            break;
        }
        const int done = progress;
        if (done == Held || done == Copying)
        {
            // Cut short with the word taken: it is given back where its page is still there, so that
            // neither the server nor a later read finds the element locked for ever.
            auto release = [spin] { __atomic_store_n(spin, 0u, __ATOMIC_RELEASE); };
            static_cast<void>(Platform::GuardedViewRead(release));
        }
        // A sentinel cut off tells only that the file ends before the page after the element's end: the
        // element may still lie whole inside it, and is read again with the file's size as the proof.
        // Any other fault is the element's own.
        if ((done != Held && done != Checking) || sentinel == nullptr || !HoldsElement(page, slot))
        {
            held = false;
            break;
        }
        sentinel = nullptr;
    }
    if (!held)
    {
        m_shortened.store(true);
        return false;
    }
    if (stuck)
    {
        if (!m_stuckReported.exchange(true))
            error("Current-data file '%s': element %u stays locked by its writer; it is not read, nor any "
                  "other element whose word stays taken in this pass.",
                  m_path, n);
        return false;
    }
    return true;
}

void TCurrentData::BeginPass() noexcept
{
    m_spinWaitLeft.store(std::chrono::nanoseconds(SpinBound).count());
    m_stuckReported.store(false);
}

void* TCurrentData::GetData4Reading(uint32_t n, void* buffer, uint32_t)
{
    return n < ElementLimit ? CopyElement(n, buffer) : nullptr;
}

void* TCurrentData::CopyElement(uint32_t n, void* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    const bool copied =
        ReadUnderSpin(n, [&](const uint8_t* element)
                      { std::memcpy(buffer, element + ValuesFlagAt, ElementSize - ValuesFlagAt); });
    return copied ? buffer : nullptr;
}

namespace
{
// The element's bytes from its values flag to the values up to the mask's last marked byte (eight
// values per byte of the mask).
void CopyMarked(const uint8_t* element, void* buffer)
{
    uint32_t values = 0;
    for (uint32_t j = 0; j < MaskSize; ++j)
        if (element[MaskAt + j] != 0)
            values = 8 * (j + 1);
    std::memcpy(buffer, element + ValuesFlagAt, ValuesAt - ValuesFlagAt + 8 * values);
}
} // namespace

void* TCurrentData::CopyMarkedValues(uint32_t n, void* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    const bool copied = ReadUnderSpin(n, [&](const uint8_t* element) { CopyMarked(element, buffer); });
    return copied ? buffer : nullptr;
}

TCurrentData::MarkedCopy TCurrentData::CopyMarkedValuesAhead(uint32_t n, void* buffer, uint32_t ahead)
{
    if (buffer == nullptr)
    {
        // The bound answers first, as it does for a buffer.
        const MarkedCopy bound = ReadElementAhead(
            n, ahead, [](const uint8_t*, void*) {}, nullptr);
        return bound == MarkedCopy::Beyond ? bound : MarkedCopy::Unread;
    }
    return ReadElementAhead(
        n, ahead, [](const uint8_t* element, void* target) { CopyMarked(element, target); }, buffer);
}

TCurrentData::MarkedCopy TCurrentData::ReadElementAhead(uint32_t n, uint32_t ahead, ElementRead read,
                                                        void* context)
{
    std::shared_lock lock(m_elementLock);
    uint32_t maxSecs = 0;
    if (m_storage && m_storage->head.Block() && !m_storage->LiveHead32(MaxElementsAt, maxSecs))
    {
        m_shortened.store(true);
        return MarkedCopy::Unread;
    }
    if (n >= maxSecs)
        return MarkedCopy::Beyond;
    if (const uint8_t* next = Element(ahead))
    {
        // The spin word is written: its line is asked for to be written.
        __builtin_prefetch(next + SpinAt, 1);
        for (uint32_t at = 64; at <= PrefetchBytes; at += 64)
            __builtin_prefetch(next + at);
    }
    const bool copied = ReadUnderSpinLocked(n, [&](const uint8_t* element) { read(element, context); });
    return copied ? MarkedCopy::Copied : MarkedCopy::Unread;
}

void TCurrentData::TouchForWrite(const uint32_t* elements, std::size_t count, uintptr_t& lastPage)
{
    constexpr uintptr_t PageBits = 12;
    std::shared_lock lock(m_elementLock);
    for (std::size_t i = 0; i < count; ++i)
    {
        uint8_t* element = Element(elements[i]);
        if (element == nullptr)
            continue;
        const uintptr_t page = reinterpret_cast<uintptr_t>(element + SpinAt) >> PageBits;
        if (page == lastPage)
            continue;
        lastPage = page;
        const uint32_t* word = reinterpret_cast<const uint32_t*>(element + SpinAt);
        uint32_t sink = 0;
        auto touch = [&] { sink = __atomic_load_n(word, __ATOMIC_RELAXED); };
        if (!Platform::GuardedViewRead(touch))
        {
            m_shortened.store(true);
            return;
        }
        static_cast<void>(sink);
    }
}

NY_DATA_CUST* TCurrentData::GetDataCust(uint32_t n)
{
    return reinterpret_cast<NY_DATA_CUST*>(Element(n));
}

double TCurrentData::GetDoubleParam(uint32_t n, uint32_t i)
{
    double value = 0.0;
    if (i >= ValueCount)
        return value;
    const bool read = ReadUnderSpin(n,
                                    [&](const uint8_t* element)
                                    {
                                        if (Get<uint16_t>(element + ValuesFlagAt) != 0)
                                            value = Get<double>(element + ValuesAt + 8 * i);
                                    });
    return read ? value : 0.0;
}

int32_t TCurrentData::GetLongParam(uint32_t n, uint32_t i)
{
    int32_t value = 0;
    if (i >= ValueCount)
        return value;
    const bool read = ReadUnderSpin(n,
                                    [&](const uint8_t* element)
                                    {
                                        if (Get<uint16_t>(element + ValuesFlagAt) != 0)
                                            value = Get<int32_t>(element + ValuesAt + 8 * i);
                                    });
    return read ? value : 0;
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

namespace JdDataIFaces
{

struct ICurDataIterator::State
{
    TLoadPage page;
    int32_t wanted = 0;
    uint32_t offset = 0;
    std::string fault;
};

struct ICurDataIterator::Holder
{
    TCurrentData* data;
    std::unique_ptr<State> state;
};

ICurDataIterator::ICurDataIterator(TCurrentData& data)
    : m_holder(std::make_shared<Holder>(Holder{&data, nullptr}))
{
}

ICurDataIterator::~ICurDataIterator() = default;
ICurDataIterator::ICurDataIterator(const ICurDataIterator& other) = default;
ICurDataIterator& ICurDataIterator::operator=(const ICurDataIterator& other) = default;

TCurrentData& ICurDataIterator::Data() const
{
    return *m_holder->data;
}

std::unique_ptr<ICurDataIterator::State>& ICurDataIterator::StateOf() const
{
    return m_holder->state;
}

std::shared_mutex& ICurDataIterator::LockFor(const file_point& position) const
{
    const bool beyond = Data().m_storage && !position.IsNone() &&
                        position.Value() > Data().m_storage->lastIndexPosition.load();
    return beyond ? Data().m_appendLock : Data().m_indexLock;
}

const ENC_DATA* ICurDataIterator::RecordAtOffset()
{
    TLoadPage& page = StateOf()->page;
    const uint32_t used = page.Used();
    if (page.Block() == nullptr || StateOf()->offset >= used)
        return nullptr;
    const char* fault = nullptr;
    const ENC_DATA* record = reinterpret_cast<const ENC_DATA*>(page.Data() + StateOf()->offset);
    if (used > page.Capacity())
        fault = "its used bytes exceed its capacity";
    else if (used - StateOf()->offset < sizeof(ENC_DATA))
        fault = "a record's fixed part runs past the used bytes";
    else if (record->mask_size > TCurrentData::MaskLimit)
        fault = "a record's mask is longer than 16 bytes";
    else if (EncDataLength(*record) > used - StateOf()->offset)
        fault = "a record runs past the used bytes";
    if (fault)
    {
        event("Corrupt index page at %llu (offset %u): %s",
              static_cast<unsigned long long>(page.Position().Value()), StateOf()->offset, fault);
        StateOf()->fault = "the index page at " + std::to_string(page.Position().Value()) + " (offset " +
                           std::to_string(StateOf()->offset) + "): " + fault;
        page.SetPosition(file_point());
        StateOf()->offset = used;
        return nullptr;
    }
    return record;
}

const ENC_DATA* ICurDataIterator::Begin(int32_t n)
{
    if (!StateOf())
        StateOf() = std::make_unique<State>();
    const ServantsLibrary::TTree::Node* node = nullptr;
    {
        std::shared_lock lock(LockFor(StateOf()->page.Position()));
        StateOf()->wanted = n;
        StateOf()->offset = 0;
        if (!Data().m_storage)
            return nullptr;
        bool found = false;
        node = Data().m_storage->tree.Search(static_cast<uint32_t>(n), found);
        if (node)
        {
            StateOf()->page.SetPosition(file_point());
            if (!StateOf()->page.Load(&Data().m_storage->allocator, Data().m_storage->indexCapacity,
                                      node->value.Value()))
                return nullptr;
        }
    }
    if (!node)
        return nullptr;
    const ENC_DATA* record = RecordAtOffset();
    if (record)
        StateOf()->offset += EncDataLength(*record);
    return record;
}

const ENC_DATA* ICurDataIterator::Next()
{
    if (!StateOf())
        return nullptr;
    for (;;)
    {
        if (const ENC_DATA* record = RecordAtOffset())
        {
            StateOf()->offset += EncDataLength(*record);
            return record;
        }
        TLoadPage& page = StateOf()->page;
        StateOf()->offset = 0;
        const file_point position = page.Position();
        if (position.IsNone() || !Data().m_storage)
            return nullptr;
        std::shared_lock lock(LockFor(position));
        const uint64_t next = position.Value() + BlockHeaderSize + Data().m_storage->indexCapacity;
        page.SetPosition(file_point());
        if (!page.Load(&Data().m_storage->allocator, Data().m_storage->indexCapacity, next))
            return nullptr;
        if (page.Used() == 0)
        {
            event("Reset page on next");
            page.SetPosition(file_point());
            return nullptr;
        }
    }
}

std::string ICurDataIterator::Fault() const
{
    return StateOf() ? StateOf()->fault : std::string();
}

const ENC_DATA* ICurDataIterator::Current()
{
    if (!StateOf())
        return nullptr;
    return RecordAtOffset();
}

ICurDataCust::ICurDataCust(TCurrentData& data) : m_data(&data) {}
ICurDataCust::~ICurDataCust() = default;
ICurDataCust::ICurDataCust(const ICurDataCust& other) = default;
ICurDataCust& ICurDataCust::operator=(const ICurDataCust& other) = default;

NY_DATA_CUST* ICurDataCust::Element(uint32_t n)
{
    return m_data->GetDataCust(n);
}

} // namespace JdDataIFaces
