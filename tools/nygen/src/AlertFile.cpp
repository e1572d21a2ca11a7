// The alerts file's words: header, directory blocks, record heads and bodies.

#include "nygen/AlertFile.h"

#include "nygen/ByteWriter.h"

#include <stdexcept>

namespace nygen
{
namespace
{
// Sizes and positions in this file are counted in 8-byte words, so the header takes 800 bytes.
// Only its first five words are set below.
constexpr uint64_t HeaderWords = 100;
constexpr uint64_t WordSize = 8;

// Rounds up to whole words: 13 bytes give (13 + 7) / 8 = 2, and 16 bytes also give 2.
uint64_t WordsFor(std::size_t bytes)
{
    return (bytes + WordSize - 1) / WordSize;
}
} // namespace

// The order of these writes is the record's layout. Each part of variable length comes after its
// own 64-bit count.
std::string AlertBodyBytes(const AlertPlan& alert)
{
    ByteWriter out;
    for (int i = 0; i < 3; ++i)
        out.Value<uint32_t>(0xFFFFFFFF);
    out.Value(alert.send_type);
    out.Field(alert.firm_id.c_str(), 13);
    out.Value(alert.type);
    out.Value(alert.perms);
    out.Value(alert.perms_ex);
    out.Value(alert.perms_ex2);
    out.Value(alert.flags);
    out.Field(alert.client_code.c_str(), 13);
    out.Value(static_cast<uint64_t>(alert.data_id.size()));
    out.Raw(alert.data_id);
    out.Value<uint16_t>(0);
    out.Value(static_cast<uint64_t>(alert.body.size()));
    out.Raw(alert.body);
    // A negative body_size means the real length of the body. Any other value is written as given,
    // even when it differs from the bytes above.
    out.Value(static_cast<uint64_t>(alert.body_size < 0 ? static_cast<int64_t>(alert.body.size())
                                                        : alert.body_size));
    for (int i = 0; i < 4; ++i)
        out.Value<uint32_t>(0);
    out.Value<uint64_t>(0);
    out.Value(static_cast<uint64_t>(alert.class_codes.size()));
    for (const std::string& code : alert.class_codes)
        out.Field(code.c_str(), 13);
    out.Value(static_cast<uint64_t>(alert.user_ids.size()));
    for (const uint32_t id : alert.user_ids)
        out.Value(id);
    out.Value<uint64_t>(0);
    return out.Take();
}

std::string AlertFileBytes(const std::vector<AlertPlan>& alerts)
{
    const uint64_t count = alerts.size();
    const uint64_t secondLevel = (count + DirectoryBlockWords - 1) / DirectoryBlockWords;
    // The top block holds one word per second-level block, so it cannot point at more than
    // DirectoryBlockWords of them.
    if (secondLevel > DirectoryBlockWords)
        throw std::invalid_argument("more alerts than the directory can reach");
    // Words: header, the top block, the second-level blocks, then head and body of each record.
    const uint64_t top = count == 0 ? 0 : HeaderWords;
    // With no alerts the file is the header alone, and its top position stays 0.
    std::vector<uint64_t> words(HeaderWords + (count == 0 ? 0 : (1 + secondLevel) * DirectoryBlockWords), 0);
    std::vector<std::string> bodies;
    for (const AlertPlan& alert : alerts)
        bodies.push_back(AlertBodyBytes(alert));
    uint64_t next = words.size();
    std::vector<uint64_t> heads;
    for (const std::string& body : bodies)
    {
        heads.push_back(next);
        // One head word plus the padded body: a 20-byte body moves the position on by 1 + 3 = 4
        // words.
        next += 1 + WordsFor(body.size());
    }
    words[0] = static_cast<uint64_t>(AlertMagic);
    words[1] = static_cast<uint64_t>(AlertMagic);
    // After the loop this is one past the last record, which is the length of the file in words.
    words[2] = next;
    words[3] = top;
    words[4] = count;
    for (uint64_t b = 0; b < secondLevel; ++b)
        words[top + b] = top + (1 + b) * DirectoryBlockWords;
    // Record r is listed in second-level block r / DirectoryBlockWords at slot r %
    // DirectoryBlockWords; the added 1 steps over the top block.
    for (uint64_t r = 0; r < count; ++r)
        words[top + (1 + r / DirectoryBlockWords) * DirectoryBlockWords + r % DirectoryBlockWords] = heads[r];

    ByteWriter out;
    for (const uint64_t word : words)
        out.Value(word);
    for (uint64_t r = 0; r < count; ++r)
    {
        out.Value(heads[r] + 1); // the body follows its head
        std::string body = bodies[r];
        // The padding must match WordsFor in the loop that filled heads, or later records would
        // not start where the directory says.
        body.resize(WordsFor(body.size()) * WordSize, '\0');
        out.Raw(body);
    }
    return out.Take();
}

} // namespace nygen
