/*
 * Gives access to the blocks of a page file, each a header followed by room for records. MapBlock
 * points a page straight into a view that the allocator lists until it is released, while
 * LoadBlock fills a page's own buffer, from a listed view if there is one and otherwise by reading
 * the file. For a file shared with the server, blocks must already lie within the file and copies
 * are checked against its size afterwards; an own file grows on demand. TakeViewsOf hands the
 * views of an earlier allocator to a new one, whose MapBlock reuses them. One mutex guards the
 * view lists, and the helpers that walk them expect it to be held.
 */
#include "jddata/PageFile.h"

#include "platform/SystemText.h"
#include "platform/ViewReadGuard.h"
#include "runtime/Errors.h"
#include "runtime/Log.h"
#include "runtime/Path.h"
#include "runtime/Reports.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

namespace FileWorkLibrary
{
namespace
{
// Copied bytewise because a block may start at an address that is not aligned for a 32-bit load.
uint32_t Load32(const uint8_t* at)
{
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void Store32(uint8_t* at, uint32_t value)
{
    std::memcpy(at, &value, sizeof value);
}

// The used field is read and added to atomically when it is aligned (the server's blocks are).
uint32_t LoadUsed(const uint8_t* block)
{
    const uint8_t* at = block + 8;
    if (reinterpret_cast<uintptr_t>(at) % alignof(uint32_t) == 0)
        return __atomic_load_n(reinterpret_cast<const uint32_t*>(at), __ATOMIC_ACQUIRE);
    return Load32(at);
}
} // namespace

// The magic lies at byte 0, the capacity at 4, the used size at 8, the position at 12 and 16, and
// the record count at 20. The used size and count are left alone, so a header can be rewritten
// over a block that already holds records.
void TPage::InitHeader(uint32_t capacity, uint64_t position)
{
    if (!m_block)
        return;
    const uint16_t magic = BlockMagic;
    std::memcpy(m_block, &magic, sizeof magic);
    Store32(m_block + 4, capacity);
    SetPosition(file_point::Of(position));
}

uint32_t TPage::Capacity() const
{
    return m_block ? Load32(m_block + 4) : 0;
}

uint32_t TPage::Used() const
{
    return m_block ? LoadUsed(m_block) : 0;
}

void TPage::SetUsed(uint32_t used)
{
    if (m_block)
        Store32(m_block + 8, used);
}

uint32_t TPage::RecordCount() const
{
    return m_block ? Load32(m_block + 20) : 0;
}

file_point TPage::Position() const
{
    if (!m_block)
        return {};
    return {Load32(m_block + 12), Load32(m_block + 16)};
}

void TPage::SetPosition(file_point position)
{
    if (!m_block)
        return;
    Store32(m_block + 12, position.low);
    Store32(m_block + 16, position.high);
}

// The offset counts from the start of the data, behind the header. Status is 0 with a pointer, or
// 1 with null when there is no block or the offset is not below the used size.
const uint8_t* TPage::RecordAt(uint32_t offset, int& status) const
{
    if (m_block && offset < Used())
    {
        status = 0;
        return Data() + offset;
    }
    status = 1;
    return nullptr;
}

int TPage::Append(const void* bytes, uint32_t length)
{
    if (!m_block)
        return 1;
    const uint32_t used = Used();
    // Summed in 64 bits: a used size of 4294967290 plus 10 would wrap to 4 in 32 bits and seem to
    // fit.
    if (static_cast<uint64_t>(used) + length > Capacity())
        return 1;
    std::memcpy(Data() + used, bytes, length);
    // The used size grows after the bytes are in place, with release order matching the acquire
    // load in LoadUsed. A reader that sees the new size therefore sees the record too.
    __atomic_fetch_add(reinterpret_cast<uint32_t*>(m_block + 8), length, __ATOMIC_RELEASE);
    Store32(m_block + 20, RecordCount() + 1);
    return 0;
}

bool TPage::Load(TFileStorageAllocatorNew*, uint32_t, uint64_t)
{
    return false;
}

void TPage::Adopt(TPage&) {}

// A buffer that is large enough is kept with its old bytes and header, so LoadBlock writes the
// header again after filling it. A new buffer starts zeroed, which makes its used size and record
// count 0.
void TLoadPage::Provide(uint32_t capacity, uint64_t position)
{
    const std::size_t size = static_cast<std::size_t>(capacity) + BlockHeaderSize;
    if (m_block && m_buffer.size() >= size)
        return;
    m_buffer.assign(size, 0);
    m_block = m_buffer.data();
    InitHeader(capacity, position);
}

bool TLoadPage::Load(TFileStorageAllocatorNew* allocator, uint32_t capacity, uint64_t position)
{
    if (allocator == nullptr || !allocator->IsOpen())
        return false;
    m_allocator = allocator;
    if (!m_block || Capacity() < capacity)
    {
        // The block pointer goes with the buffer it points into; left set, it would let Provide
        // keep the old block.
        m_buffer.clear();
        m_block = nullptr;
    }
    Provide(capacity, position);
    return allocator->LoadBlock(position, *this, capacity);
}

// Shares the block pointer without owning the view: that stays with the allocator's list, and this
// page must not be used once the view is released. A page of another type changes nothing.
void TMappedPage::Adopt(TPage& other)
{
    if (auto* mapped = dynamic_cast<TMappedPage*>(&other))
    {
        m_block = mapped->m_block;
        m_allocator = mapped->m_allocator;
    }
}

// A failed opening does not throw; it leaves state 0 and the system's text in m_error.
TFileStorageAllocatorNew::TFileStorageAllocatorNew(const char* path, bool create, Use use)
    : m_file(path), m_use(use)
{
    char full[libv::FullPathLimit + 1] = {};
    if (libv::GetFullPath(full, path) == 0)
        m_fullPath = full;
    int error = 0;
    const int mode = create ? WinMappableStorageFile::CreateEmpty : WinMappableStorageFile::OpenExisting;
    if (m_file.Open(mode, error))
        m_state = 1;
    else
    {
        m_state = 0;
        Fail(Platform::SystemErrorText(error));
    }
}

// Views are released before the file closes, and nothing may escape a destructor. The two releases
// each take the mutex themselves, so it is not held here.
TFileStorageAllocatorNew::~TFileStorageAllocatorNew()
{
    try
    {
        ReleaseTakenViews();
        ReleaseAll();
        m_file.Close();
    }
    catch (...)
    {
        // Reported on the standard error stream (and the error log), and swallowed.
        libv::ReportUnhandledException("FileWorkLibrary::TFileStorageAllocatorNew::~TFileStorageAllocatorNew",
                                       __FILE__, __LINE__);
    }
}

void TFileStorageAllocatorNew::Fail(const std::string& text)
{
    m_error = text;
    event("Allocating error: %s", text.c_str());
}

void TFileStorageAllocatorNew::CheckMagic(const ViewNode& node)
{
    if (node.magic != NodeMagic)
        throw CEmptyError("MAGIC !!! IS INCORRECT");
}

// Closes only the file: the view lists are untouched, and their views still need releasing.
void TFileStorageAllocatorNew::CloseHandles()
{
    std::lock_guard lock(m_mutex);
    m_file.Close();
}

std::list<TFileStorageAllocatorNew::ViewNode>::iterator TFileStorageAllocatorNew::FindNode(uint64_t position)
{
    for (auto node = m_views.begin(); node != m_views.end(); ++node)
    {
        CheckMagic(*node);
        if (node->position == position)
            return node;
    }
    return m_views.end();
}

// Maps the block at position and points page at it, listing the view for its later release.
// Failures found here and failed mappings return false with the text in m_error, but an error from
// CreateMapping is thrown on.
bool TFileStorageAllocatorNew::MapBlock(uint64_t position, uint32_t capacity, TPage& page, bool writable)
{
    std::lock_guard lock(m_mutex);
    const uint64_t end = position + capacity + BlockHeaderSize;
    // A 64-bit sum that wrapped comes out smaller than position, and would otherwise pass the size
    // checks below.
    if (end < position)
    {
        Fail("a block position beyond any file");
        return false;
    }
    // The server's file is measured rather than grown to fit, because touching a view beyond the
    // file's end faults.
    if (m_use == Use::SharedWithServer)
    {
        const uint64_t size = m_file.Size();
        if (end > size)
        {
            Fail("the block at " + std::to_string(position) + " of " + std::to_string(capacity) +
                 " bytes ends beyond the end of the file (" + std::to_string(size) + " bytes)");
            return false;
        }
        if (!m_file.IsMapped())
            m_file.CreateMapping(size);
        NoteMappedSize(size);
    }
    else if (m_file.NeedsGrowth(end))
        m_file.CreateMapping(end);
    else if (!m_file.IsMapped())
        m_file.CreateMapping(m_file.Size());

    const uint64_t granularity = WinMappableStorageFile::AllocationGranularity();
    // Views must start on a granularity boundary, so the mapping starts earlier and the block
    // pointer is moved on by the shift. With a granularity of 4096, position 10000 is mapped from
    // 8192 and the block begins 1808 bytes into the view. Releasing needs the view's start and
    // full length, which the node keeps.
    const uint64_t shift = position % granularity;
    const std::size_t length = static_cast<std::size_t>(capacity + BlockHeaderSize + shift);
    // An own file's views are writable whatever was asked, since the header is written into them
    // below.
    const bool writableView = m_use == Use::Own || writable;
    void* view = ReuseTaken(position, capacity, writableView, length);
    if (view == nullptr)
    {
        try
        {
            view = m_file.MapPtr(position - shift, length, writableView);
        }
        catch (const CEmptyError& e)
        {
            m_state = 0;
            Fail(e.what());
            return false;
        }
    }
    auto mapped = std::make_unique<TMappedPage>(this, static_cast<uint8_t*>(view) + shift);
    if (m_use == Use::Own)
        mapped->InitHeader(capacity, position);
    page.Adopt(*mapped);
    m_views.push_back({std::move(mapped), view, length, position, capacity, NodeMagic, writableView});
    ++m_count;
    return true;
}

// Keeps the one file size at which all listed views were mapped. The first view at 1000 bytes sets
// 1000; another mapped at 1200 makes it UnknownSize, which lasts until a block is mapped with the
// list empty.
void TFileStorageAllocatorNew::NoteMappedSize(uint64_t size)
{
    // Views mapped while the size changed are never taken over: the size they were mapped at is unknown.
    if (m_views.empty())
        m_mappedSize = size;
    else if (m_mappedSize != size)
        m_mappedSize = UnknownSize;
}

// Finds a view taken over for exactly this block and access, or returns null so that MapBlock maps
// a new one. The binary search relies on TakeViewsOf having sorted by position; several views may
// share one position, so all of them are tried.
void* TFileStorageAllocatorNew::ReuseTaken(uint64_t position, uint32_t capacity, bool writable,
                                           std::size_t length)
{
    auto node = std::lower_bound(m_taken.begin(), m_taken.end(), position,
                                 [](const ViewNode& n, uint64_t p) { return n.position < p; });
    for (; node != m_taken.end() && node->position == position; ++node)
    {
        CheckMagic(*node);
        if (node->view != nullptr && node->capacity == capacity && node->writable == writable &&
            node->length == length)
        {
            --m_takenLeft;
            // The entry stays with a null view, which keeps the order intact and stops the view
            // from being used or released twice.
            return std::exchange(node->view, nullptr);
        }
    }
    return nullptr;
}

// Moves the views of an earlier allocator over and returns how many. A result of 0 means nothing
// moved and the earlier one keeps its views.
std::size_t TFileStorageAllocatorNew::TakeViewsOf(TFileStorageAllocatorNew& earlier)
{
    // Must come before the locks, which would otherwise take the same mutex twice.
    if (&earlier == this)
        return 0;
    std::scoped_lock lock(m_mutex, earlier.m_mutex);
    if (m_use != Use::SharedWithServer || earlier.m_use != Use::SharedWithServer || earlier.m_views.empty())
        return 0;
    Platform::FileStatus now;
    Platform::FileStatus before;
    // Views carry over only if both allocators have the same file open and its size is still the
    // one the views were mapped at.
    if (m_file.Status(now) != 0 || earlier.m_file.Status(before) != 0 || !Platform::SameFile(now, before) ||
        now.size != earlier.m_mappedSize)
        return 0;
    ReleaseTakenLocked();
    // Room is reserved first, so no allocation can fail while views are moving between the lists.
    m_taken.reserve(earlier.m_views.size());
    for (ViewNode& node : earlier.m_views)
    {
        CheckMagic(node);
        node.page.reset(); // the page object answers for the earlier allocator; MapBlock makes a new one
        m_taken.push_back(std::move(node));
    }
    earlier.m_views.clear();
    earlier.m_count = 0;
    std::stable_sort(m_taken.begin(), m_taken.end(),
                     [](const ViewNode& a, const ViewNode& b) { return a.position < b.position; });
    m_takenLeft = m_taken.size();
    return m_taken.size();
}

void TFileStorageAllocatorNew::ReleaseTakenLocked()
{
    // Each view is struck off before its release, so that a failed release is never tried again.
    for (ViewNode& node : m_taken)
    {
        CheckMagic(node);
        // A null view was handed out by ReuseTaken and is now released through m_views.
        if (void* view = std::exchange(node.view, nullptr); view != nullptr)
        {
            --m_takenLeft;
            m_file.UnmapPtr(view, node.length);
        }
    }
    m_taken.clear();
    m_takenLeft = 0;
}

void TFileStorageAllocatorNew::ReleaseTakenViews()
{
    std::lock_guard lock(m_mutex);
    ReleaseTakenLocked();
}

std::size_t TFileStorageAllocatorNew::TakenViewCount() const
{
    std::lock_guard lock(m_mutex);
    return m_takenLeft;
}

// Copies the block at position into the page's own buffer, so the result stays valid after the
// views are released.
bool TFileStorageAllocatorNew::LoadBlock(uint64_t position, TLoadPage& copy, uint32_t capacity)
{
    std::lock_guard lock(m_mutex);
    copy.m_cut = false;
    const std::size_t size = static_cast<std::size_t>(capacity) + BlockHeaderSize;
    const auto node = FindNode(position);
    if (node != m_views.end())
    {
        if (capacity != node->capacity)
            return true;
        copy.Provide(capacity, position);
        uint32_t used = 0;
        const TMappedPage& page = *node->page;
        auto read = [&]
        {
            // The used size is read before the bytes and put back into the copy afterwards. If it
            // is 200 here and the server appends up to 260 during the copy, the copy still says
            // 200 and claims no bytes it may have missed.
            used = page.Used();
            std::memcpy(copy.Block(), page.Block(), size);
        };
        // Reading a view past a cut faults instead of returning an error, hence the guard. The
        // size check then catches a cut that raised no fault.
        if (!Platform::GuardedViewRead(read) || !HoldsBlockAfterCopy(position, size))
        {
            copy.m_cut = true;
            Fail("the block at " + std::to_string(position) + " is cut short by the end of the file");
            return false;
        }
        copy.SetUsed(used);
        copy.InitHeader(capacity, position);
        return true;
    }
    // Nothing starts at or beyond the file's end; this returns false without setting an error
    // text.
    if (position >= m_file.Size())
        return false;
    copy.Provide(capacity, position);
    uint64_t done = 0;
    if (!m_file.Read(copy.Block(), position, size, done))
    {
        Fail(done < size ? "the block at " + std::to_string(position) + " is cut short by the end of the file"
                         : Platform::SystemErrorText(errno));
        return false;
    }
    if (!HoldsBlockAfterCopy(position, size))
    {
        copy.m_cut = true;
        Fail("the block at " + std::to_string(position) + " was cut short by the end of the file while read");
        return false;
    }
    // The copy answers for the position it was read from, whatever the file's header holds there.
    copy.InitHeader(capacity, position);
    return true;
}

bool TFileStorageAllocatorNew::HoldsBlockAfterCopy(uint64_t position, std::size_t size) const
{
    // A read that a cut overtakes may hand out zeros for the bytes past the cut: the file must still
    // reach the block's end, and its size at the load, once its bytes were taken.
    return m_use == Use::Own || m_file.Size() >= std::max<uint64_t>(position + size, m_loadedSize);
}

// Looks the view up by block address, not position, because one position may be mapped several
// times. A block that is not listed, such as a loaded copy, is ignored.
void TFileStorageAllocatorNew::ReleaseBlock(const TPage& page)
{
    if (!page.Block())
        return;
    std::lock_guard lock(m_mutex);
    for (auto node = m_views.begin(); node != m_views.end(); ++node)
    {
        CheckMagic(*node);
        if (node->page->Block() == page.Block())
        {
            // Unmapped before the erase, which destroys the node holding the view and its length.
            m_file.UnmapPtr(node->view, node->length);
            CheckMagic(*node);
            m_views.erase(node);
            --m_count;
            return;
        }
    }
}

// Unmaps the listed blocks and the probes, after which pages pointing into them must not be used.
// Views taken over have their own release. The caller holds the mutex.
void TFileStorageAllocatorNew::ReleaseAllLocked()
{
    for (ViewNode& node : m_views)
    {
        CheckMagic(node);
        m_file.UnmapPtr(node.view, node.length);
        CheckMagic(node);
    }
    m_views.clear();
    m_count = 0;
    // Each probe is struck off before its release, so that a failed release is never tried again.
    while (!m_probes.empty())
    {
        const auto [view, length] = m_probes.back();
        m_probes.pop_back();
        m_file.UnmapPtr(view, length);
    }
}

// Maps one granularity unit privately and keeps it in m_probes until everything is released, so
// the caller does not unmap it. Null is returned for an own file, an unaligned position, a unit
// not wholly inside the file or a failed mapping.
uint8_t* TFileStorageAllocatorNew::MapProbe(uint64_t position)
{
    std::lock_guard lock(m_mutex);
    const uint64_t granularity = WinMappableStorageFile::AllocationGranularity();
    // The wrap test precedes the comparison with the file size, which a wrapped sum would pass.
    if (m_use != Use::SharedWithServer || position % granularity != 0 || position + granularity < position ||
        position + granularity > m_file.Size())
        return nullptr;
    try
    {
        void* view = m_file.MapPrivatePtr(position, static_cast<std::size_t>(granularity));
        m_probes.emplace_back(view, static_cast<std::size_t>(granularity));
        return static_cast<uint8_t*>(view);
    }
    catch (const CEmptyError& e)
    {
        // No probe: its reads take the file's size as their proof instead.
        event("Allocating error: %s", e.what());
        return nullptr;
    }
}

// Unlike a probe, this page is not listed: the caller owns it and must hand it to ReleaseMarkPage.
// The file's size is not checked either.
uint8_t* TFileStorageAllocatorNew::MapMarkPage(uint64_t position)
{
    std::lock_guard lock(m_mutex);
    if (m_use != Use::SharedWithServer || position % WinMappableStorageFile::AllocationGranularity() != 0)
        return nullptr;
    try
    {
        return static_cast<uint8_t*>(m_file.MapPrivatePtr(
            position, static_cast<std::size_t>(WinMappableStorageFile::AllocationGranularity())));
    }
    catch (const CEmptyError& e)
    {
        event("Allocating error: %s", e.what());
        return nullptr;
    }
}

void TFileStorageAllocatorNew::ReleaseMarkPage(uint8_t* page) noexcept
{
    if (page == nullptr)
        return;
    std::lock_guard lock(m_mutex);
    // The function is noexcept, so a failed unmapping is logged; thrown on, it would end the
    // program.
    try
    {
        m_file.UnmapPtr(page, static_cast<std::size_t>(WinMappableStorageFile::AllocationGranularity()));
    }
    catch (const CEmptyError& e)
    {
        event("Allocating error: %s", e.what());
    }
}

void TFileStorageAllocatorNew::ReleaseAll()
{
    std::lock_guard lock(m_mutex);
    ReleaseAllLocked();
}

bool TFileStorageAllocatorNew::Reset()
{
    std::lock_guard lock(m_mutex);
    if (m_use == Use::SharedWithServer)
    {
        m_error = "the reader never resets the server's file";
        event("Error while reseting data: %s", m_error.c_str());
        return false;
    }
    try
    {
        // The views go before the file is emptied, as touching one beyond the new end would fault.
        // The locked variants are used because this function already holds the mutex.
        ReleaseTakenLocked();
        ReleaseAllLocked();
        m_file.Close();
        int error = 0;
        if (!m_file.Open(WinMappableStorageFile::CreateEmpty, error))
        {
            m_state = 0;
            Fail(Platform::SystemErrorText(error));
        }
        return true;
    }
    catch (const CEmptyError& e)
    {
        event("Error while reseting data: %s", e.what());
        return false;
    }
}

} // namespace FileWorkLibrary
