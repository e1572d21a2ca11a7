#pragma once
// The permitted tags of an alert or a transaction description: tag ids in the order they were added,
// each with its values, sent as permitted-tag list messages of at most 16 entries of at most 16
// values each.

#include <cstdint>
#include <vector>

#include "zel/MessageRecords.h"

#pragma GCC visibility push(hidden)

class cTCPEntryPoint;

namespace zel::recordapi
{
struct PermittedTag
{
    uint32_t tag_id = 0;
    std::vector<uint32_t> values;
};

class PermittedTagList
{
public:
    explicit PermittedTagList(uint16_t message) : message_(message) {}

    // Replaces all tags by copies of the given ones, repetitions kept (the message id unchanged).
    void setTags(const sPermittedTag* tags, uint16_t count);
    // Adds to the tag (appended when absent) each given value it does not hold yet.
    void pushTagValues(uint32_t tagId, const uint32_t* values, uint16_t count);
    void clear() { tags_.clear(); }
    uint16_t size() const { return static_cast<uint16_t>(tags_.size()); }
    // The tag at the index; std::out_of_range at or beyond size().
    const PermittedTag& at(uint32_t index) const { return tags_.at(index); }
    uint16_t message() const { return message_; }

    // Sends every tag; 0 when all messages were sent or the list is empty, else the first failure.
    uint32_t send(cTCPEntryPoint& entry, bool flush) const;
    // The tag with the id, appended empty when absent.
    PermittedTag& getTag(uint32_t tagId);
    // Appends each value the tag does not hold yet.
    static void addValues(PermittedTag& tag, const uint32_t* values, uint32_t count);
    // Sends one message from the cursor (tag index, value index) and advances it; the send's result.
    uint32_t sendBatch(cTCPEntryPoint& entry, uint32_t& tagIndex, uint32_t& valueIndex, bool flush) const;

private:
    uint16_t message_;
    std::vector<PermittedTag> tags_;
};
} // namespace zel::recordapi

#pragma GCC visibility pop
