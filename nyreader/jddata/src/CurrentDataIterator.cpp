// The views of a loaded current-data file: the walk over the change records, on a private copy of one
// index page at a time, which ends at a corrupt page and names it, and at a page the file no longer
// holds, which the store names; and the direct access to the elements.

#include "CurrentDataStorage.h"

#include "runtime/Log.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

using FileWorkLibrary::BlockHeaderSize;
using FileWorkLibrary::file_point;
using FileWorkLibrary::TLoadPage;

namespace JdDataIFaces
{

// Walks the change records of a loaded current-data file by copying one index page at a time and
// stepping over the variable-length records in the copy. Begin finds the starting page through the
// index tree, Next steps within the copy and then goes on to the following page, and both have
// RecordAtOffset check a record before they hand it out. The position, the page copy and the fault
// text live in a shared holder, so copies of an iterator move together. Begin has to come first:
// until then Next and Current answer null.
struct ICurDataIterator::State
{
    TLoadPage page;
    int32_t wanted = 0;
    uint32_t offset = 0;
    std::string fault;
    bool shortened = false;
};

struct ICurDataIterator::Holder
{
    // Not owned: the data has to outlive the iterator and its copies.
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
    // A page past the last indexed position is guarded by the append lock, an earlier one by the
    // index lock, which also serves when there is no store or no position yet.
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
    // The order matters: the fixed part must lie within the used bytes before mask_size is read,
    // and the mask must be in range before the length is computed from it. With 1000 used bytes
    // and offset 900, a record of 120 bytes is refused because only 100 remain.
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
        // With no position and the offset at the end, Next finds neither a record nor a page to go
        // on from, and the walk ends.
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
        if (node && !LoadPage(node->value.Value()))
            return nullptr;
    }
    if (!node)
        return nullptr;
    // The page is a private copy by now, so it is read without the lock. The record returned lies
    // inside that copy and should not be kept once another page is loaded.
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
        // Index pages are evenly spaced: the next one starts one block header and one capacity
        // further on.
        if (!LoadPage(position.Value() + BlockHeaderSize + Data().m_storage->indexCapacity))
            return nullptr;
        if (page.Used() == 0)
        {
            event("Reset page on next");
            page.SetPosition(file_point());
            return nullptr;
        }
    }
}

bool ICurDataIterator::LoadPage(uint64_t position)
{
    TCurrentData::Storage& s = *Data().m_storage;
    TLoadPage& page = StateOf()->page;
    page.SetPosition(file_point());
    if (page.Load(&s.allocator, s.indexCapacity, position))
        return true;
    // The head counts the pages the server has filled or is filling; it is read as the file has it now.
    bool shortened = page.Cut();
    if (!shortened && !s.Own() && s.head.Block() != nullptr)
    {
        // Tells a lost page from the normal end. With the first page at 1000, a spacing of 500 and
        // a count of 3, position 2000 is page 2 and should exist, so the file was cut; position
        // 2500 is page 3, simply the end. Testing position against first keeps the unsigned
        // subtraction from wrapping.
        const uint64_t first = s.Head64(CurrentDataLayout::FirstIndexPageAt);
        uint32_t count = 0;
        shortened = !s.LiveHead32(CurrentDataLayout::IndexPagesAt, count) ||
                    (position >= first && (position - first) / (s.indexCapacity + BlockHeaderSize) < count);
    }
    if (shortened)
    {
        StateOf()->shortened = true;
        Data().MarkShortened();
    }
    return false;
}

std::string ICurDataIterator::Fault() const
{
    return StateOf() ? StateOf()->fault : std::string();
}

bool ICurDataIterator::Shortened() const
{
    return StateOf() && StateOf()->shortened;
}

// Begin and Next have already moved past the record they returned, so this shows the one that
// follows it in the same page, or null at the page's end, without loading another.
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
