#pragma once

// The trading server's current-data file ("data.ny"): a head block, data pages of 1080-byte elements
// (one per security slot) and a chain of index pages of appended change records. Opened as the server's
// file (Init with create false), it is never created, grown, reset or rewritten: the only writes are the
// element spin words that the server and its readers share. Every count and position of the head is
// checked against the file's size and stated limits before it sizes a map.

#include "jddata/AbstractStorage.h"
#include "jddata/Descriptors.h"
#include "jddata/PageFile.h"
#include "jddata/ServantsContainers.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

// One element of a data page.
struct NY_DATA_CUST
{
    uint8_t bytes[1080];
};

#pragma pack(push, 1)
// The fixed part of a change record; M mask bytes, K 4-byte and L 8-byte values follow it.
struct ENC_DATA
{
    uint32_t reserved0;
    uint32_t value4;
    int32_t number;
    uint32_t value12;
    uint8_t mask_size;
    uint8_t int_count;
    uint8_t double_count;
    uint8_t reserved19;
    uint32_t sec_id;
    uint32_t class_id;
    uint32_t reserved28;
};
#pragma pack(pop)
static_assert(sizeof(ENC_DATA) == 32);

namespace JdDataIFaces
{
class ICurDataIterator;
}

// Exported by libnyreader.so for the server's other programs, with its public members.
class NY_EXPORT TCurrentData : public TAbstractStorage
{
public:
    static constexpr uint32_t ElementSize = 1080;
    static constexpr uint32_t ElementLimit = 50000;
    static constexpr uint32_t HeadCapacity = 104;
    static constexpr uint32_t MaskLimit = 16;
    static constexpr std::size_t PathLimit = 260;
    // Limits of a head: page capacities and page counts beyond them are refused.
    static constexpr uint32_t PageCapacityLimit = 0x4000000;
    static constexpr uint32_t PageCountLimit = 1000000;
    static constexpr const char* TypeText = "0B6C6676-8C6E-4807-B8CA-60367206277A";
    static constexpr uint32_t OpenState = 0;
    static constexpr uint32_t ClosedState = 0xDDFDDFDD;

    TCurrentData();
    ~TCurrentData() override;
    TCurrentData(const TCurrentData&) = delete;
    TCurrentData& operator=(const TCurrentData&) = delete;

    // Keeps the path and opens the file: the server's file as it is (create false) or a file of our own
    // created anew (create true).
    void Init(const char* path, bool create);
    // Before LoadData: takes over the views of an earlier store of the server's file when this store
    // holds the same file open at the size they were mapped at (see TFileStorageAllocatorNew::TakeViewsOf),
    // so that LoadData hands them out again instead of mapping the blocks anew; the earlier store then
    // reads as without a file. Answers the views taken.
    std::size_t TakeViewsOf(TCurrentData& earlier);
    // Maps head, data pages and the current index page and builds the index tree; raises
    // "Can't load data from file '%s'" (or the head's own text) when that fails. Views taken over and not
    // handed out again are released. The server's file when empty is an empty store: no elements, no
    // change records.
    void LoadData() override;
    // Why the server's file can no longer be read through the views of the load, empty when it can: a
    // read of the views reached beyond the file's end, the file is shorter than at the load, its name
    // names another file, its head's layout changed (a file copied over it), or an empty file was
    // written since. A store of our own answers empty.
    std::string Changed() const;
    // Starts a pass of element reads: the reads of a pass wait SpinBound in all for words their writer
    // keeps taken and report the first such element only.
    void BeginPass() noexcept;
    // Writes a fresh structure into a file of our own; raises "Can't reset data for file '%s'".
    void ResetData() override;
    // Releases every view and the file; afterwards reads answer as without a file.
    void Close() override;

    // Copies bytes 8 to 1079 of element n under its spin word; null for n of 50000 or more, beyond the
    // mapped pages, for a null buffer or without a file, and for an element the server's file does not
    // hold whole (it got shorter: the store then names the shortening), whose bytes the buffer may then
    // hold in part.
    void* GetData4Reading(uint32_t n, void* buffer, uint32_t size) override;
    // The same copy for any element n of the mapped pages: the caller bounds n (by GetMaxSecs).
    void* CopyElement(uint32_t n, void* buffer);
    // The same copy cut after the last value the element's mask marks: bytes 8 to 55 (values flag,
    // class id, mask) and the values up to the last byte of the mask that is not zero; the buffer's
    // bytes after them are left as they were. Answers as CopyElement.
    void* CopyMarkedValues(uint32_t n, void* buffer);
    // GetMaxSecs and CopyMarkedValues under one hold of the element lock, which also starts reading the
    // first PrefetchBytes of element `ahead` (its spin word, mask and first values: the next copy's,
    // nothing beyond the mapped pages): Beyond for an n not below the maximum element count, else
    // Unread where CopyMarkedValues answers null, else Copied.
    enum class MarkedCopy
    {
        Beyond,
        Unread,
        Copied
    };
    MarkedCopy CopyMarkedValuesAhead(uint32_t n, void* buffer, uint32_t ahead);
    // The same bound and look-ahead around any read of element n under its spin word: `read` gets the
    // element's first byte and the context, must not raise and reads nothing beyond the element; Unread
    // where the element is not mapped or not held whole by the file (what `read` took is then not the
    // element's).
    using ElementRead = void (*)(const uint8_t* element, void* context);
    MarkedCopy ReadElementAhead(uint32_t n, uint32_t ahead, ElementRead read, void* context);
    static constexpr uint32_t PrefetchBytes = 384;
    // Brings the pages of the elements in ahead of the locks a walk takes on them, so that the fault of
    // a page not yet read is taken here: each element's spin word is read, never written (a write would
    // change the file's modification time, which the server may watch). One element a page (`lastPage`
    // carries the page from one batch to the next), under one hold of the element lock; elements beyond
    // the mapped pages are passed over.
    void TouchForWrite(const uint32_t* elements, std::size_t count, uintptr_t& lastPage);
    // Element n inside the mapping, unlocked; null beyond the mapped pages or without a file. Reads
    // through the pointer are the caller's: they fault where the server's file got shorter.
    NY_DATA_CUST* GetDataCust(uint32_t n);
    // Value i of element n as a double / as a 32-bit integer; 0 without values, file or range.
    double GetDoubleParam(uint32_t n, uint32_t i);
    int32_t GetLongParam(uint32_t n, uint32_t i);
    // The head's element count into out (0 without a file); nothing for a null out.
    void GetElements(uint32_t* out) override;
    // The head's maximum element count, 0 without a file.
    uint32_t GetMaxSecs();

    const char* Path() const noexcept { return m_path; }
    // The views of the file the store holds, those taken over and not handed out again among them.
    std::size_t ViewCount() const;

private:
    friend class JdDataIFaces::ICurDataIterator;
    struct Storage;
    struct Spot;
    // How a word was taken; how a guarded copy ended.
    enum class Word
    {
        Taken,  // the word is ours
        NoLock, // neither free nor taken: no lock of the protocol, read without it
        Stuck,  // its writer keeps it taken past what the pass may wait
    };
    enum class CopyEnd
    {
        Copied,
        Stuck,
        Faulted,   // a read reached a page the file no longer has
        ProofLost, // the sentinel's word did not hold its mark before or after the copy
    };
    enum class Arming
    {
        Unchanged, // the sentinel holds the current mark: no cut reached it
        Rearmed,   // its mark was gone (the file was cut below it): marked anew
        Lost,      // its page is not in the file now, or the file holds no sentinel
    };

    bool Load();
    // Maps that many data pages of the capacity from the first one's position; false when a page cannot
    // be mapped.
    bool MapDataPages(uint32_t capacity, uint32_t count, uint64_t first);
    // Maps the index pages from the head's copy and enters the first record number of each page that
    // holds a record into the index tree; false when a page cannot be mapped, raises when the file got
    // shorter while they were read.
    bool MapIndexKeys();
    // Maps the sentinel of the server's file (see CurrentDataElements.cpp), where the file holds it, and
    // arms it.
    void MapSentinel();
    // Marks the sentinel anew unless it holds the current mark; what it found.
    Arming ArmSentinel();
    bool Create();
    void CheckHead() const;
    void DestroyStorage() noexcept;
    // Releases the views taken over from an earlier store that the load did not use.
    void ReleaseTakenViews();
    // The element's first byte, null beyond the mapped pages; the caller holds the element lock.
    uint8_t* Element(uint32_t n) const;
    // Where element n lies and what proves that the file holds it; false beyond the mapped pages.
    bool Locate(uint32_t n, Spot& spot) const;
    // Whether the file's size now reaches the end of the element.
    bool HoldsElement(const Spot& spot) const;
    template <typename Read> bool ReadUnderSpin(uint32_t n, Read&& read);
    // The same with the element lock held by the caller.
    template <typename Read> bool ReadUnderSpinLocked(uint32_t n, Read&& read);
    // The read of an element of a file shorter than at its load, with the file's size against the
    // element's end as the proof.
    template <typename Read> bool ReadWhileShortened(Spot& spot, Read& read);
    // One guarded copy of the element under its word, between the two reads of its sentinel.
    template <typename Read> CopyEnd CopyUnderWord(const Spot& spot, Read& read);
    // Takes the element's word; `start` gets the time the wait began, if there was one.
    Word TakeWord(uint32_t* spin, std::chrono::steady_clock::time_point& start);
    Word WaitForWord(uint32_t* spin, uint32_t word, std::chrono::steady_clock::time_point& start);
    // Charges the pass with the time waited for a word since `start`.
    void ChargeWait(std::chrono::steady_clock::time_point start);
    // Reports the first element of the pass whose word stays taken.
    void ReportStuck(uint32_t n);
    // Marks the store shortened; answers false, as the read that found it does.
    bool MarkShortened() const noexcept;
    // A field of the head in the file now, 0 without a head or when the file no longer holds it.
    uint32_t LiveHeadField(uint32_t at);
    // Raises "Current-data file '%s' was shortened while read ..." and marks the store so.
    [[noreturn]] void RaiseShortened() const;

    char m_path[PathLimit + 1] = {};
    // Set when a read of the views was cut short by the end of the file.
    mutable std::atomic<bool> m_shortened{false};
    // What the pass may still wait for words kept taken, in nanoseconds; whether it reported one.
    std::atomic<int64_t> m_spinWaitLeft{1000000000};
    std::atomic<bool> m_stuckReported{false};
    mutable std::shared_mutex m_indexLock;
    mutable std::shared_mutex m_appendLock;
    mutable std::shared_mutex m_elementLock;
    std::unique_ptr<Storage> m_storage;
};

namespace JdDataIFaces
{

// A walk over the change records of the index pages, on a private copy of one page at a time. A copy
// shares the original's holder: the store and one iteration state, which goes with the last of them.
class NY_EXPORT ICurDataIterator : public IJdDataInterface
{
public:
    explicit ICurDataIterator(TCurrentData& data);
    ~ICurDataIterator() override;
    ICurDataIterator(const ICurDataIterator& other);
    ICurDataIterator& operator=(const ICurDataIterator& other);

    // The first record of the index page found for record number n, or null.
    const ENC_DATA* Begin(int32_t n);
    // The next record, continuing with the following pages; null at the end or at a corrupt page.
    const ENC_DATA* Next();
    // The record at the read position, not moving; null without one.
    const ENC_DATA* Current();
    // Where and why a corrupt index page ended the walk; empty when none did.
    std::string Fault() const;
    // Whether the walk ended at a page that the file held no more: one the head counts, or one that
    // got shorter while it was read. The store then names the shortening (Changed()).
    bool Shortened() const;

private:
    struct State;
    struct Holder;
    // The record at the read offset when it lies whole within the page's used bytes; a record that
    // does not ends the walk with an event line.
    const ENC_DATA* RecordAtOffset();
    // Loads the index page at the position into the page copy; a page that cannot be loaded ends the
    // walk, the end of the index only where the head counts no page there and the file did not get
    // shorter under the load.
    bool LoadPage(uint64_t position);
    std::shared_mutex& LockFor(const FileWorkLibrary::file_point& position) const;
    TCurrentData& Data() const;
    std::unique_ptr<State>& StateOf() const;

    std::shared_ptr<Holder> m_holder;
};

// Direct access to the elements of a loaded current-data file; a copy reads the same store.
class NY_EXPORT ICurDataCust : public IJdDataInterface
{
public:
    explicit ICurDataCust(TCurrentData& data);
    ~ICurDataCust() override;
    ICurDataCust(const ICurDataCust& other);
    ICurDataCust& operator=(const ICurDataCust& other);

    // Element n inside the mapping, or null.
    NY_DATA_CUST* Element(uint32_t n);

private:
    TCurrentData* m_data;
};

// The length of a change record from its fixed part.
inline uint32_t EncDataLength(const ENC_DATA& record)
{
    return 32u + record.mask_size + 4u * record.int_count + 8u * record.double_count;
}

} // namespace JdDataIFaces
