// The current-data file's blocks, head, elements and index pages.

#include "nygen/DataFile.h"

#include "nygen/ByteWriter.h"

#include <algorithm>
#include <stdexcept>

namespace nygen
{
namespace
{
constexpr char TypeText[] = "0B6C6676-8C6E-4807-B8CA-60367206277A";
// Counts the bytes after the head's block header: 36 of text, 8 zeros and 60 of numbers. The 4
// slack bytes are not included.
constexpr uint32_t HeadCapacity = 104;
constexpr uint32_t ClosedState = 0xDDFDDFDD;

// Whole elements only; the rest of the page stays unused. The result must not be 0, since the
// functions below divide by it.
uint32_t PerPage(const DataFilePlan& plan)
{
    return plan.dataPageCapacity / ElementSize;
}

// A block header for a block at the position.
void Header(ByteWriter& out, uint32_t capacity, uint32_t used, uint64_t position, uint32_t records)
{
    // The fields add up to 24 bytes, the same 24 that ElementOffset skips. The position is split
    // into two 32-bit halves, low half first.
    out.Value<uint16_t>(0xFFED);
    out.Value<uint16_t>(0);
    out.Value(capacity);
    out.Value(used);
    out.Value(static_cast<uint32_t>(position & 0xFFFFFFFF));
    out.Value(static_cast<uint32_t>(position >> 32));
    out.Value(records);
}

std::string Change(const ChangePlan& change)
{
    // The three lengths are stored in one byte each, so a longer list could not be described by
    // its count.
    if (change.mask.size() > 16 || change.values4.size() > 255 || change.values8.size() > 255)
        throw std::invalid_argument(
            "a change record holds at most 16 mask bytes and 255 values of each size");
    ByteWriter out;
    out.Value<uint32_t>(0);
    out.Value(change.value4);
    out.Value(change.number);
    out.Value(change.value12);
    out.Value(static_cast<uint8_t>(change.mask.size()));
    out.Value(static_cast<uint8_t>(change.values4.size()));
    out.Value(static_cast<uint8_t>(change.values8.size()));
    out.Value<uint8_t>(0);
    out.Value(change.sec_id);
    out.Value(change.class_id);
    out.Value<uint32_t>(0);
    for (const uint8_t byte : change.mask)
        out.Value(byte);
    for (const uint32_t value : change.values4)
        out.Value(value);
    for (const uint64_t value : change.values8)
        out.Value(value);
    return out.Take();
}

// The index pages' contents: records packed into pages of the capacity, a page per key.
struct IndexPage
{
    std::string data;
    uint32_t records = 0;
};

// Fills pages in order and never splits a record. With a capacity of 100 and three records of 48
// bytes, two share the first page (96) and the third opens a new one. There is at least one page
// even with no changes, which the last-page position in DataFileBytes depends on.
std::vector<IndexPage> IndexPages(const DataFilePlan& plan)
{
    std::vector<IndexPage> pages(1);
    for (const ChangePlan& change : plan.changes)
    {
        const std::string record = Change(change);
        // Such a record would not fit even on a fresh page, and the padding length computed in
        // DataFileBytes would wrap below zero.
        if (record.size() > plan.indexPageCapacity)
            throw std::invalid_argument("a change record larger than an index page");
        if (pages.back().data.size() + record.size() > plan.indexPageCapacity)
            pages.emplace_back();
        pages.back().data += record;
        ++pages.back().records;
    }
    return pages;
}

// Overwrites an element's place in the finished file. Each replacement has the length of what it
// replaces, so nothing after it moves.
void PutElement(std::string& bytes, uint64_t offset, const ElementPlan& element)
{
    ByteWriter fields;
    fields.Value<uint16_t>(1); // values flag
    std::string mask(16, '\0');
    std::string values(128 * 8, '\0');
    const auto put = [&](uint8_t index, const std::string& raw)
    {
        if (index >= 128)
            throw std::invalid_argument("a value index beyond 127");
        // Marks the value as present: index 10 sets bit 2 of byte 1.
        mask[index / 8] = static_cast<char>(mask[index / 8] | (1 << (index % 8)));
        // Every value owns 8 bytes. A 4-byte integer fills the first half of them and leaves the
        // rest zero.
        values.replace(index * 8u, raw.size(), raw);
    };
    for (const auto& [index, value] : element.ints)
    {
        ByteWriter raw;
        raw.Value(value);
        put(index, raw.Bytes());
    }
    // Doubles come after the integers, so an index given in both ends up holding the double.
    for (const auto& [index, value] : element.doubles)
    {
        ByteWriter raw;
        raw.Value(value);
        put(index, raw.Bytes());
    }
    bytes.replace(offset + 8, 2, fields.Bytes());
    ByteWriter classId;
    classId.Value(element.class_id);
    bytes.replace(offset + 28, 4, classId.Bytes());
    bytes.replace(offset + 36, 16, mask);
    bytes.replace(offset + 56, values.size(), values);
}
} // namespace

// Equals maxElements / PerPage + 1. With 10 elements to a page, a maximum of 9 gives one page and
// a maximum of 10 gives two.
uint32_t DataPageCount(const DataFilePlan& plan)
{
    return (PerPage(plan) + plan.maxElements) / PerPage(plan);
}

// The distance between pages includes BlockHeaderSize, which has to cover the 24 header bytes and
// the 4 bytes that DataFileBytes adds after each page.
uint64_t FirstIndexPagePosition(const DataFilePlan& plan)
{
    return FirstDataPagePosition +
           static_cast<uint64_t>(DataPageCount(plan)) * (plan.dataPageCapacity + BlockHeaderSize);
}

// With 10 elements to a page, n = 23 lies on page 2 at slot 3, both counted from 0.
uint64_t ElementOffset(const DataFilePlan& plan, uint32_t n)
{
    const uint64_t page = FirstDataPagePosition + static_cast<uint64_t>(n / PerPage(plan)) *
                                                      (plan.dataPageCapacity + BlockHeaderSize);
    return page + 24 + static_cast<uint64_t>(n % PerPage(plan)) * ElementSize;
}

std::string DataFileBytes(const DataFilePlan& plan)
{
    // Has to come before DataPageCount, which divides by this number.
    if (PerPage(plan) == 0)
        throw std::invalid_argument("a data page smaller than an element");
    const std::vector<IndexPage> index = IndexPages(plan);
    const uint32_t pages = DataPageCount(plan);
    const uint64_t firstIndex = FirstIndexPagePosition(plan);
    const uint64_t lastIndex =
        firstIndex + (index.size() - 1) * static_cast<uint64_t>(plan.indexPageCapacity + BlockHeaderSize);
    uint32_t elementCount = 0;
    for (const ElementPlan& element : plan.elements)
    {
        // Keeps each element inside the data pages written below, and keeps sec_id + 1 from
        // wrapping.
        if (element.sec_id >= plan.maxElements)
            throw std::invalid_argument("an element beyond the maximum element count");
        // This is the highest sec_id plus one and not the number of elements: ids 2 and 7 give 8.
        elementCount = std::max(elementCount, element.sec_id + 1);
    }

    ByteWriter out;
    Header(out, HeadCapacity, 0, 0, 0);
    out.Raw(std::string(TypeText, 36));
    out.Raw(std::string(8, '\0'));
    out.Value(elementCount);
    out.Value(plan.maxElements);
    out.Value(pages);
    out.Value(plan.dataPageCapacity);
    out.Value<uint32_t>(0);
    out.Value(FirstDataPagePosition);
    out.Value(plan.indexPageCapacity);
    out.Value<uint32_t>(0);
    out.Value(firstIndex);
    out.Value(lastIndex);
    out.Value(ClosedState);
    out.Value(static_cast<uint32_t>(index.size()));
    out.Raw(std::string(4, '\0')); // slack
    for (uint32_t p = 0; p < pages; ++p)
    {
        // out.Size() is read before the header is appended, so it is the position of this page's
        // own start.
        Header(out, plan.dataPageCapacity, 0, out.Size(), 0);
        out.Raw(std::string(plan.dataPageCapacity + 4, '\0'));
    }
    for (const IndexPage& page : index)
    {
        Header(out, plan.indexPageCapacity, static_cast<uint32_t>(page.data.size()), out.Size(),
               page.records);
        out.Raw(page.data);
        out.Raw(std::string(plan.indexPageCapacity - page.data.size() + 4, '\0'));
    }
    std::string bytes = out.Take();
    // Elements go in last because their offsets count from the start of the complete file. If two
    // share a sec_id, the later one replaces the mask and all the values of the earlier.
    for (const ElementPlan& element : plan.elements)
        PutElement(bytes, ElementOffset(plan, element.sec_id), element);
    return bytes;
}

} // namespace nygen
