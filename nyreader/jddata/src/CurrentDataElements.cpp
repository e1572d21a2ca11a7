// The element reads of the current-data file. An element is copied under its spin word, the one word
// the server and its readers share and the only write the reader makes to the server's file; a word its
// writer keeps taken is waited for a bounded time in a pass, then passed over and reported once.
//
// The server's file may get shorter while it is read, and be written back. Past the end of a file that
// got shorter the system shows zeros up to the end of the system page the end lies in, and faults only
// on the pages after it; so a copy answers only what the file held whole when the sentinel, a system
// page beyond every element, holds the reader's mark both right before the copy and right after it. The
// sentinel is a private view of the last system page of the file as loaded, whose first word the reader
// marks: the system discards that marked copy when the file is cut below the page, and a read of it then
// faults, or, once the file is written back, finds the file's bytes instead of the mark. A cut that lets
// the copy read zeros lies below the sentinel, so however soon the file is written back, the second read
// tells it. One line for all elements, which stays in the cache. A read that finds the mark gone marks
// the sentinel anew; where the file holds no such page, or while the page is not in the file, the file's
// size is read before and after the copy instead.

#include "CurrentDataStorage.h"

#include "platform/Clock.h"
#include "runtime/Log.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>

using CurrentDataLayout::MaskAt;
using CurrentDataLayout::MaskSize;
using CurrentDataLayout::SpinAt;
using CurrentDataLayout::ValueCount;
using CurrentDataLayout::ValuesAt;
using CurrentDataLayout::ValuesFlagAt;
using FileWorkLibrary::BlockDataOffset;

namespace
{
// The longest wait of a pass for the words their writers hold.
constexpr std::chrono::milliseconds SpinBound{1000};

// The sentinel read before the copy (the copy's reads come after it): whether it holds the mark.
[[gnu::always_inline]] inline bool ProveBefore(const uint64_t* sentinel, uint64_t mark)
{
    return sentinel == nullptr || __atomic_load_n(sentinel, __ATOMIC_ACQUIRE) == mark;
}

// The sentinel read after the copy (the copy's reads come before it): whether it still holds the mark.
[[gnu::always_inline]] inline bool ProveAfter(const uint64_t* sentinel, uint64_t mark)
{
    if (sentinel == nullptr)
        return true;
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return __atomic_load_n(sentinel, __ATOMIC_RELAXED) == mark;
}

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

// Inline, as the other steps of a read: members of an exported class are otherwise called out of line.
inline bool TCurrentData::Locate(uint32_t n, Spot& spot) const
{
    const Storage* s = m_storage.get();
    if (s == nullptr || s->perPage == 0)
        return false;
    const uint32_t page = s->byPage.Quotient(n);
    if (page >= s->blocks.size())
        return false;
    const uint32_t slot = n - page * s->perPage;
    spot.element = s->blocks[page] + BlockDataOffset + std::size_t{slot} * ElementSize;
    spot.number = n;
    spot.page = page;
    spot.slot = slot;
    spot.sentinel = s->sentinel.load(std::memory_order_acquire);
    spot.mark = s->sentinelMark.load(std::memory_order_acquire);
    spot.proof = s->Own()                                 ? Spot::Proof::None
                 : spot.sentinel && n < s->sentinelCovers ? Spot::Proof::Sentinel
                                                          : Spot::Proof::LoadedSize;
    return true;
}

uint8_t* TCurrentData::Element(uint32_t n) const
{
    Spot spot;
    return Locate(n, spot) ? spot.element : nullptr;
}

bool TCurrentData::HoldsElement(const Spot& spot) const
{
    const Storage& s = *m_storage;
    const uint64_t end = spot.proof == Spot::Proof::LoadedSize
                             ? s.loaded.size
                             : s.firstDataPosition + spot.page * s.blockSize + BlockDataOffset +
                                   (spot.slot + 1ull) * ElementSize;
    return s.allocator.FileSize() >= end;
}

inline bool TCurrentData::MarkShortened() const noexcept
{
    m_shortened.store(true);
    return false;
}

inline TCurrentData::Word TCurrentData::TakeWord(uint32_t* spin, std::chrono::steady_clock::time_point& start)
{
#if defined(__SANITIZE_THREAD__)
    // The word's page by a load that holds nothing: a word past the file's end faults here, never inside
    // the exchange, which ThreadSanitizer runs under a lock of its own that the jump would leave taken.
    // Elsewhere the exchange's own fault takes nothing.
    static_cast<void>(__atomic_load_n(spin, __ATOMIC_RELAXED));
#endif
    uint32_t word = 0;
    if (__atomic_compare_exchange_n(spin, &word, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        return Word::Taken;
    return WaitForWord(spin, word, start);
}

// The server holds an element's word only while it copies the element. A word that stays taken (a
// server that ended inside a copy, or a damaged file) would hold the reader for ever: a pass waits for
// such words SpinBound in all, then reads none of them, and reports the first. A word that is neither
// free nor taken is no lock of the protocol: the element is read and the word left as it is. The clock is
// read only once the word was found taken.
[[gnu::noinline]] TCurrentData::Word TCurrentData::WaitForWord(uint32_t* spin, uint32_t word,
                                                               std::chrono::steady_clock::time_point& start)
{
    std::chrono::steady_clock::duration waitLeft{};
    for (uint32_t tries = 1;; ++tries)
    {
        if (word != 1u)
            return Word::NoLock;
        if (tries == 1)
        {
            start = Platform::MonotonicNow();
            waitLeft = std::chrono::nanoseconds(m_spinWaitLeft.load(std::memory_order_relaxed));
        }
        if (tries % 1024 == 0 || waitLeft <= std::chrono::steady_clock::duration::zero())
        {
            if (Platform::MonotonicNow() - start >= waitLeft)
            {
                ChargeWait(std::exchange(start, {}));
                return Word::Stuck;
            }
        }
        std::this_thread::yield();
        word = 0;
        if (__atomic_compare_exchange_n(spin, &word, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return Word::Taken;
    }
}

void TCurrentData::ChargeWait(std::chrono::steady_clock::time_point start)
{
    m_spinWaitLeft.fetch_sub(std::chrono::nanoseconds(Platform::MonotonicNow() - start).count(),
                             std::memory_order_relaxed);
}

void TCurrentData::ReportStuck(uint32_t n)
{
    if (!m_stuckReported.exchange(true))
        error("Current-data file '%s': element %u stays locked by its writer; it is not read, nor any "
              "other element whose word stays taken in this pass.",
              m_path, n);
}

template <typename Read>
[[gnu::always_inline]] inline TCurrentData::CopyEnd TCurrentData::CopyUnderWord(const Spot& spot, Read& read)
{
    uint32_t* const spin = reinterpret_cast<uint32_t*>(spot.element + SpinAt);
    const uint8_t* const element = spot.element;
    const uint64_t* const sentinel = spot.sentinel;
    const uint64_t mark = spot.mark;
    // Kept in memory: a fault leaves the copy by a jump, and `held` says whether the word was ours then.
    volatile bool held = false;
    bool stuck = false;
    bool proven = true;
    std::chrono::steady_clock::time_point start{};
    auto copy = [&]
    {
        const Word word = TakeWord(spin, start);
        if (word == Word::Stuck)
        {
            stuck = true;
            return;
        }
        held = word == Word::Taken;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        proven = ProveBefore(sentinel, mark);
        if (proven)
        {
            read(element);
            proven = ProveAfter(sentinel, mark);
        }
        // Nothing of the file is read after the word is given back.
        if (word == Word::Taken)
            __atomic_store_n(spin, 0u, __ATOMIC_RELEASE);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        held = false;
    };
    if (!Platform::GuardedViewRead(copy))
    {
        if (held)
        {
            // Cut short with the word taken: it is given back where its page is still there, so that
            // neither the server nor a later read finds the element locked for ever.
            auto release = [spin] { __atomic_store_n(spin, 0u, __ATOMIC_RELEASE); };
            static_cast<void>(Platform::GuardedViewRead(release));
        }
        return CopyEnd::Faulted;
    }
    if (start != std::chrono::steady_clock::time_point{})
        ChargeWait(start);
    return stuck ? CopyEnd::Stuck : proven ? CopyEnd::Copied : CopyEnd::ProofLost;
}

template <typename Read> bool TCurrentData::ReadUnderSpin(uint32_t n, Read&& read)
{
    std::shared_lock lock(m_elementLock);
    return ReadUnderSpinLocked(n, read);
}

template <typename Read> bool TCurrentData::ReadUnderSpinLocked(uint32_t n, Read&& read)
{
    using Proof = Spot::Proof;
    Spot spot;
    if (!Locate(n, spot))
        return false;
    // A sentinel that could not be armed is tried again: the file may be whole again.
    const bool covered = m_storage->sentinelPage != nullptr && n < m_storage->sentinelCovers;
    if (spot.proof == Proof::LoadedSize && covered && ArmSentinel() != Arming::Lost && !Locate(n, spot))
        return false;
    // Two copies at most under the sentinel: the second after it was marked anew.
    for (int copies = 0; copies < 2 && (spot.proof == Proof::None || spot.proof == Proof::Sentinel); ++copies)
    {
        switch (CopyUnderWord(spot, read))
        {
        case CopyEnd::Copied:
            return true;
        case CopyEnd::Stuck:
            ReportStuck(n);
            return false;
        case CopyEnd::Faulted:
        case CopyEnd::ProofLost:
            break;
        }
        if (spot.proof == Proof::None)
            return MarkShortened();
        // The mark gone or its page away: the file was cut below the sentinel since the read began, and
        // may be written back already (or written anew: what changed is told by Changed()); the copy is
        // made again under a new mark. Lost: the file is shorter than at its load now, and its size is
        // the proof until the sentinel can be marked again.
        if (ArmSentinel() == Arming::Lost)
            MarkShortened();
        if (!Locate(n, spot))
            return false;
    }
    if (spot.proof == Proof::Sentinel)
        return false;
    // The file's size against its size at the load proves a copy only of an element the sentinel does not
    // cover (on the file's last page): for the others, a file that reaches that size again has its
    // sentinel marked above.
    if (!covered && HoldsElement(spot))
    {
        const CopyEnd end = CopyUnderWord(spot, read);
        if (end == CopyEnd::Copied && HoldsElement(spot))
            return true;
        if (end == CopyEnd::Stuck)
        {
            ReportStuck(n);
            return false;
        }
    }
    MarkShortened();
    return ReadWhileShortened(spot, read);
}

template <typename Read> bool TCurrentData::ReadWhileShortened(Spot& spot, Read& read)
{
    // The file no longer reaches its size at the load, but it may still hold the element whole. The
    // element is copied aside under its word between reads of the file's size that must reach its end,
    // and compared with itself after the first of them: a copy that a cut let read zeros differs from
    // the element the file was written back with. Where the file held a sentinel, the page after the
    // element is marked for this read as the sentinel is (a cut inside the element discards the mark,
    // however soon the file is written back), and an element that no page of the file follows now is not
    // read. What was copied aside is then read.
    spot.proof = Spot::Proof::ElementEnd;
    Storage& s = *m_storage;
    struct MarkPage
    {
        Storage& s;
        uint8_t* page = nullptr;
        ~MarkPage() { s.allocator.ReleaseMarkPage(page); }
    } marked{s};
    if (!s.Own())
    {
        const uint64_t granule = Platform::ViewGranularity();
        const uint64_t end = s.firstDataPosition + spot.page * s.blockSize + BlockDataOffset +
                             (spot.slot + 1ull) * ElementSize;
        const uint64_t after = (end + granule - 1) / granule * granule;
        if (after >= s.allocator.FileSize() || (marked.page = s.allocator.MapMarkPage(after)) == nullptr)
            return false;
        uint64_t* const word = reinterpret_cast<uint64_t*>(marked.page);
        uint64_t mark = 0;
        auto arm = [&]
        {
#if defined(__SANITIZE_THREAD__)
            static_cast<void>(*static_cast<volatile uint8_t*>(marked.page));
#endif
            mark = ~__atomic_load_n(word, __ATOMIC_RELAXED);
            __atomic_store_n(word, mark, __ATOMIC_RELAXED);
        };
        if (!Platform::GuardedViewRead(arm))
            return false;
        spot.sentinel = word;
        spot.mark = mark;
    }
    alignas(8) uint8_t aside[ElementSize];
    bool proven = false;
    auto copyAside = [&](const uint8_t* element)
    {
        proven = HoldsElement(spot);
        if (!proven)
            return;
        std::memcpy(aside, element, ElementSize);
        proven = HoldsElement(spot) && std::memcmp(aside + 4, element + 4, ElementSize - 4) == 0 &&
                 HoldsElement(spot);
    };
    switch (CopyUnderWord(spot, copyAside))
    {
    case CopyEnd::Copied:
        break;
    case CopyEnd::Stuck:
        ReportStuck(spot.number);
        return false;
    case CopyEnd::Faulted:
    case CopyEnd::ProofLost:
        return false;
    }
    // A file that reaches its sentinel again was written back during the copy, and may have been cut
    // again before it: the copy proves nothing then.
    if (!proven ||
        (s.sentinelPage != nullptr && spot.number < s.sentinelCovers && ArmSentinel() != Arming::Lost))
        return false;
    read(static_cast<const uint8_t*>(aside));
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
    if (m_storage && m_storage->head.Block() &&
        !m_storage->LiveHead32(CurrentDataLayout::MaxElementsAt, maxSecs))
    {
        m_shortened.store(true);
        return MarkedCopy::Unread;
    }
    if (n >= maxSecs)
        return MarkedCopy::Beyond;
    if (Spot next; Locate(ahead, next))
    {
        // The spin word is written: its line is asked for to be written.
        __builtin_prefetch(next.element + SpinAt, 1);
        for (uint32_t at = 64; at <= PrefetchBytes; at += 64)
            __builtin_prefetch(next.element + at);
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
                                        if (CurrentDataLayout::Get<uint16_t>(element + ValuesFlagAt) != 0)
                                            value =
                                                CurrentDataLayout::Get<double>(element + ValuesAt + 8 * i);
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
                                        if (CurrentDataLayout::Get<uint16_t>(element + ValuesFlagAt) != 0)
                                            value =
                                                CurrentDataLayout::Get<int32_t>(element + ValuesAt + 8 * i);
                                    });
    return read ? value : 0;
}
