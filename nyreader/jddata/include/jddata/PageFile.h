#pragma once

// Block-level access to a page file: blocks of a 28-byte header (magic 0xFFED, capacity, used, own
// position in two halves, record count) around a data area at offset 24, capacity + 28 bytes on disk.
// The allocator maps blocks into views of one storage file and keeps the list of every view it took, and
// fills private page copies from blocks. A file shared with the trading server is never grown, reset or
// written by the allocator: a block beyond the end of the file is refused and no header is rewritten.

#include "jddata/MappableStorageFile.h"
#include "jddata/ServantsContainers.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace FileWorkLibrary
{

inline constexpr uint32_t BlockHeaderSize = 28;
inline constexpr uint32_t BlockDataOffset = 24;
inline constexpr uint16_t BlockMagic = 0xFFED;

class TFileStorageAllocatorNew;

// One block seen through a pointer: header fields, records at offsets, appending.
class TPage
{
public:
    TPage() = default;
    virtual ~TPage() = default;
    TPage(const TPage&) = delete;
    TPage& operator=(const TPage&) = delete;

    // Writes magic, capacity and the position halves into the block.
    virtual void InitHeader(uint32_t capacity, uint64_t position);
    virtual int Reserved() const { return 0; }
    // The data area at the offset (status 0) when the offset is below the used bytes, else null (status 1).
    virtual const uint8_t* RecordAt(uint32_t offset, int& status) const;
    // Appends the bytes after the used ones: 0, or 1 without a block or when they do not fit.
    virtual int Append(const void* bytes, uint32_t length);
    // Fills the page from the block at the position (page copies only).
    virtual bool Load(TFileStorageAllocatorNew* allocator, uint32_t capacity, uint64_t position);
    // Takes the block of another mapped page (mapped pages only).
    virtual void Adopt(TPage& other);

    uint8_t* Block() const noexcept { return m_block; }
    // Forgets the block (its view, if any, stays with the allocator).
    void Detach() noexcept { m_block = nullptr, m_allocator = nullptr; }
    TFileStorageAllocatorNew* Allocator() const noexcept { return m_allocator; }
    uint32_t Capacity() const;
    // The used bytes, read atomically (the server appends while the reader reads).
    uint32_t Used() const;
    void SetUsed(uint32_t used);
    uint32_t RecordCount() const;
    file_point Position() const;
    void SetPosition(file_point position);
    const uint8_t* Data() const noexcept { return m_block ? m_block + BlockDataOffset : nullptr; }
    uint8_t* Data() noexcept { return m_block ? m_block + BlockDataOffset : nullptr; }

protected:
    TFileStorageAllocatorNew* m_allocator = nullptr;
    uint8_t* m_block = nullptr;
};

// A private copy of one block.
class TLoadPage : public TPage
{
public:
    bool Load(TFileStorageAllocatorNew* allocator, uint32_t capacity, uint64_t position) override;
    // A buffer of capacity + 28 bytes with the capacity and position in its header.
    void Provide(uint32_t capacity, uint64_t position);
    std::size_t BufferSize() const noexcept { return m_buffer.size(); }
    // Whether the last load failed because the file got shorter than the block while it was read.
    bool Cut() const noexcept { return m_cut; }

private:
    friend class TFileStorageAllocatorNew;
    std::vector<uint8_t> m_buffer;
    bool m_cut = false;
};

// A block inside a view; views belong to the allocator.
class TMappedPage : public TPage
{
public:
    TMappedPage() = default;
    TMappedPage(TFileStorageAllocatorNew* allocator, uint8_t* block)
    {
        m_allocator = allocator, m_block = block;
    }
    void Adopt(TPage& other) override;
};

class TFileStorageAllocatorNew
{
public:
    enum class Use
    {
        Own,              // a file of our own: created or opened, grown, headers written
        SharedWithServer, // the server's file: opened as it is, never grown, reset or rewritten
    };

    // Opens the file: created anew when `create`, else an existing one. Never throws; a failed open
    // leaves the state 0 with the error text and writes "Allocating error: %s" to the event log.
    TFileStorageAllocatorNew(const char* path, bool create, Use use = Use::Own);
    ~TFileStorageAllocatorNew();
    TFileStorageAllocatorNew(const TFileStorageAllocatorNew&) = delete;
    TFileStorageAllocatorNew& operator=(const TFileStorageAllocatorNew&) = delete;

    bool IsOpen() const noexcept { return m_state == 1; }
    int State() const noexcept { return m_state; }
    bool SharedWithServer() const noexcept { return m_use == Use::SharedWithServer; }
    const std::string& ErrorText() const noexcept { return m_error; }
    const std::string& FullPath() const noexcept { return m_fullPath; }
    uint64_t FileSize() const { return m_file.Size(); }
    // The open file's type, size and identity; EBADF when none is open.
    int Status(Platform::FileStatus& status) const { return m_file.Status(status); }
    // Closes the file and mapping handles (views stay until released).
    void CloseHandles();

    // Maps the block at the position into a new view and lets the page adopt it; `writable` asks for a
    // writable view (a view of a server's file is writable only then).
    bool MapBlock(uint64_t position, uint32_t capacity, TPage& page, bool writable = true);
    // Copies the block at the position into the page copy: from its view when mapped (nothing when the
    // capacity differs), else from the file; false beyond the end of the file or on a short read, and
    // when the file no longer holds the whole block once it was copied (it got shorter while read: the
    // copy's Cut() tells it, as a copy cut short may hold zeros for the bytes past the cut).
    bool LoadBlock(uint64_t position, TLoadPage& copy, uint32_t capacity);
    // Releases the view of the page's block; nothing when it has none or it is not in the list.
    void ReleaseBlock(const TPage& page);
    // Releases every view of the list (not those taken over and not handed out again) and the probes.
    void ReleaseAll();
    // A private view of the one system page at `position` (a multiple of the view granularity) of the
    // server's file, outside the list of blocks: what the reader writes there stays its own until the file
    // is cut below the page, and a read of it faults while the file ends before it. Null where the file
    // does not hold the whole page or it cannot be mapped. Released by ReleaseAll.
    uint8_t* MapProbe(uint64_t position);
    // A private view of the system page at `position` for one read, outside every list (null where it
    // cannot be mapped); released with ReleaseMarkPage.
    uint8_t* MapMarkPage(uint64_t position);
    void ReleaseMarkPage(uint8_t* page) noexcept;
    // Releases every view and empties the file (refused for a server's file); false on a raised error.
    bool Reset();
    // The number of views in the list.
    std::size_t ViewCount() const noexcept { return m_count.load(); }
    // The size of the server's file at its load, which it keeps while it is the same file: a block
    // copied from it is proven only while the file still reaches both that size and the block's end (a
    // file cut and written back must have been written back that far by then).
    void SetLoadedSize(uint64_t size) noexcept { m_loadedSize = size; }

    // Takes over the views of an earlier allocator of the server's file when both hold the same file open
    // (device and number) and its size is the one the views were mapped at: MapBlock then hands out such
    // a view for the same block and access instead of mapping it anew. A shared view shows what the
    // server writes in place, so a block read through it reads as through a fresh one. Answers the views
    // taken; none (both left as they were) for another file, another size, or a file of our own. The
    // earlier allocator's pages then no longer answer for their blocks: its owner drops them.
    std::size_t TakeViewsOf(TFileStorageAllocatorNew& earlier);
    // Releases the views taken over that MapBlock did not hand out again.
    void ReleaseTakenViews();
    // The number of views taken over and not yet handed out again.
    std::size_t TakenViewCount() const;

private:
    struct ViewNode
    {
        std::unique_ptr<TMappedPage> page;
        void* view = nullptr;
        std::size_t length = 0;
        uint64_t position = 0;
        uint32_t capacity = 0;
        uint32_t magic = 0;
        bool writable = false;
    };
    static constexpr uint32_t NodeMagic = 0x56172811;
    static constexpr uint64_t UnknownSize = UINT64_MAX;

    void Fail(const std::string& text);
    // Whether the file still reaches the end of a block just copied (always for a file of our own).
    bool HoldsBlockAfterCopy(uint64_t position, std::size_t size) const;
    static void CheckMagic(const ViewNode& node);
    std::list<ViewNode>::iterator FindNode(uint64_t position);
    void ReleaseAllLocked();
    void ReleaseTakenLocked();
    // Keeps the size the views are mapped at.
    void NoteMappedSize(uint64_t size);
    // A taken view of the block for that access, moved into the list, or null.
    void* ReuseTaken(uint64_t position, uint32_t capacity, bool writable, std::size_t length);

    WinMappableStorageFile m_file;
    Use m_use;
    int m_state = 2;
    std::string m_error;
    std::string m_fullPath;
    mutable std::recursive_mutex m_mutex;
    std::list<ViewNode> m_views;
    std::atomic<std::size_t> m_count{0};
    // The file's size when the views were mapped (the server's file only).
    uint64_t m_mappedSize = 0;
    // Views taken over from an earlier allocator, by block position; one handed out again has no view.
    std::vector<ViewNode> m_taken;
    std::size_t m_takenLeft = 0;
    uint64_t m_loadedSize = 0;
    // The probes' views and their lengths.
    std::vector<std::pair<void*, std::size_t>> m_probes;
};

} // namespace FileWorkLibrary
