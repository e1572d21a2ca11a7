// Permitted tags and their messages.

#include "RecordApi/PermittedTagList.h"

#include <algorithm>

#include "Connection/EntryPoint.h"
#include "zel/WireRecords.h"

namespace zel::recordapi
{
namespace
{
// Both limits are taken from the message's own arrays. A list too big for one message is cut by a
// cursor of tag index and value index: send() starts it at 0, 0 and sendBatch() moves it on with
// each message until it passes the last tag.
constexpr uint32_t ENTRIES_PER_MESSAGE =
    sizeof(ZELF_PERMITTED_TAG_LIST::permitted_tags) / sizeof(ZELF_PERMITTED_TAG);
constexpr uint32_t VALUES_PER_ENTRY = sizeof(ZELF_PERMITTED_TAG::tag_values) / sizeof(uint32_t);
static_assert(ENTRIES_PER_MESSAGE == 16 && VALUES_PER_ENTRY == 16);

// Part flags: the first message carries 1, a later one 2, and 4 is added to the one that ends the
// list. A single message has 5; three messages have 1, 2 and 6.
constexpr int16_t FIRST = 1;
constexpr int16_t LATER = 2;
constexpr int16_t LAST = 4;
} // namespace

void PermittedTagList::setTags(const sPermittedTag* tags, uint16_t count)
{
    // Built aside and moved in at the end, so the old tags stay whole if an allocation throws.
    std::vector<PermittedTag> copy;
    copy.reserve(count);
    for (uint16_t i = 0; i < count; ++i)
    {
        PermittedTag tag;
        tag.tag_id = tags[i].tag_id;
        // With a count of 0 the values pointer is not touched.
        if (tags[i].count != 0)
            tag.values.assign(tags[i].values, tags[i].values + tags[i].count);
        copy.push_back(std::move(tag));
    }
    tags_ = std::move(copy);
}

void PermittedTagList::pushTagValues(uint32_t tagId, const uint32_t* values, uint16_t count)
{
    addValues(getTag(tagId), values, count);
}

// Finds the first match when setTags() has stored an id twice. The reference lasts until the list
// grows or is replaced, because the vector may then move its elements.
PermittedTag& PermittedTagList::getTag(uint32_t tagId)
{
    const auto found =
        std::find_if(tags_.begin(), tags_.end(), [&](const PermittedTag& t) { return t.tag_id == tagId; });
    if (found != tags_.end())
        return *found;
    tags_.push_back(PermittedTag{tagId, {}});
    return tags_.back();
}

void PermittedTagList::addValues(PermittedTag& tag, const uint32_t* values, uint32_t count)
{
    // Repetitions inside the given values are dropped as well: 5, 5, 7 added to a tag holding 7
    // leaves 7, 5.
    for (uint32_t i = 0; i < count; ++i)
        if (std::find(tag.values.begin(), tag.values.end(), values[i]) == tag.values.end())
            tag.values.push_back(values[i]);
}

uint32_t PermittedTagList::sendBatch(cTCPEntryPoint& entry, uint32_t& tagIndex, uint32_t& valueIndex,
                                     bool flush) const
{
    ZELF_PERMITTED_TAG_LIST message{};
    // Both indices are tested because a long first tag can continue in a second message. With 300
    // values the first message takes 16 * 16 = 256 and leaves the cursor at tag 0, value 256.
    message.part_flags = tagIndex == 0 && valueIndex == 0 ? FIRST : LATER;
    uint32_t entries = 0;
    while (entries < ENTRIES_PER_MESSAGE && tagIndex < tags_.size())
    {
        const PermittedTag& tag = tags_[tagIndex];
        const size_t remaining = tag.values.size() > valueIndex ? tag.values.size() - valueIndex : 0;
        // A tag of 40 values becomes three entries with the same id, of 16, 16 and 8 values. A tag
        // without values still gets one entry, with count 0.
        const uint32_t taken = static_cast<uint32_t>(std::min<size_t>(remaining, VALUES_PER_ENTRY));
        ZELF_PERMITTED_TAG& out = message.permitted_tags[entries++];
        out.tag_id = tag.tag_id;
        out.tag_values_count = static_cast<int16_t>(taken);
        std::copy_n(tag.values.begin() + valueIndex, taken, out.tag_values);
        if (taken == remaining)
        {
            ++tagIndex;
            valueIndex = 0;
        }
        else
            valueIndex += VALUES_PER_ENTRY;
    }
    message.permitted_tags_count = static_cast<int16_t>(entries);
    if (tagIndex >= tags_.size())
        message.part_flags = static_cast<int16_t>(message.part_flags + LAST);
    // The cursor has already moved, so after a failure it stands behind the entries of this
    // message.
    return entry.sendmsg(message_, &message, flush);
}

uint32_t PermittedTagList::send(cTCPEntryPoint& entry, bool flush) const
{
    uint32_t tagIndex = 0;
    uint32_t valueIndex = 0;
    // Each call consumes at least one entry, so the loop ends; an empty list sends nothing.
    while (tagIndex < tags_.size())
        if (const uint32_t result = sendBatch(entry, tagIndex, valueIndex, flush); result != 0)
            return result;
    return 0;
}
} // namespace zel::recordapi
