// Configuration and text key-base files as anyone may write them: vParseCfg must end every input with
// 0, the callback's answer or a parse error, report only terminated keys and values that fit their
// buffers, and never read or write past its line, key or value buffer. The first bytes choose the
// grammar's characters, so every feature (groups, continuations, escapes, joins, headings) is reached.

#include "mordal32/Mordal32.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
struct Sizes
{
    int key;
    int value;
};

int Check(long offset, const char* key, const char* value, void* user)
{
    const auto* sizes = static_cast<const Sizes*>(user);
    if (offset < 0 || (key != vCfgHeading && std::strlen(key) >= static_cast<size_t>(sizes->key)) ||
        std::strlen(value) >= static_cast<size_t>(sizes->value) || value[0] == '\0')
        std::abort();
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 12)
        return 0;
    const auto pick = [&](size_t i) { return static_cast<char>(data[i] % 3 == 0 ? 0 : data[i]); };
    const char separator = data[0] & 1 ? '=' : ':';
    // The text in a buffer of exactly its size, so that a read past it is caught.
    std::vector<unsigned char> text(data + 11, data + size);
    vStream* stream = vMemStream(text.data(), static_cast<uint32_t>(text.size()),
                                 static_cast<uint32_t>(text.size()), vDummyRealloc);
    if (stream == nullptr)
        return 0;
    const int lineSize = 2 + data[1] % 64;
    Sizes sizes{2 + data[2] % 32, 2 + data[3] % 64};
    std::vector<char> line(static_cast<size_t>(lineSize));
    std::vector<char> key(static_cast<size_t>(sizes.key));
    std::vector<char> value(static_cast<size_t>(sizes.value));
    const int result = vParseCfg(stream, line.data(), lineSize, key.data(), sizes.key, value.data(),
                                 sizes.value, Check, &sizes, separator, '#', pick(4), pick(5), pick(6),
                                 pick(7), pick(8), pick(9), pick(10), '[', ']');
    stream->close(stream);
    if (result > 0 || (result < 0 && (result < -256 || result > -253)))
        std::abort();
    return 0;
}
