// Compressed 0x8061 bodies as a server may send them: the decoder must refuse every malformed body
// with result 3, never read past the body, and give back what the encoder wrote.

#include "xw_shared/CompressedRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace xw_shared;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The body in a buffer of exactly its size, so that a read past it is caught.
    const std::vector<uint8_t> body(data, data + size);
    CompressedRecord record;
    size_t length = 0;
    const int result = DecodeCompressedRecord(COMPRESSED_RECORD_ID, body.data(), body.size(), &record,
                                              sizeof record, &length);
    if (result == COMPRESSED_OK)
    {
        if (length != COMPRESSED_RECORD_SIZE || record.intCount < 0 || record.intCount > 64 ||
            record.doubleCount < 0 || record.doubleCount > 64)
            std::abort();
        for (int i = record.intCount; i < 64; ++i)
            if (record.ints[i] != 0)
                std::abort();
    }
    else if (result != COMPRESSED_INVALID)
        std::abort();

    // The input as integers: what the encoder writes, the decoder gives back.
    std::vector<uint32_t> values(size / 4);
    if (!values.empty())
        std::memcpy(values.data(), data, values.size() * 4);
    std::vector<uint8_t> stream(values.size() * 5 + 4);
    const size_t streamLength =
        VariableByte::Encode(values.data(), values.size(), stream.data(), stream.size());
    stream.resize(streamLength);
    std::vector<uint32_t> decoded(values.size() + 1);
    size_t count = 0;
    if (!VariableByte::Decode(stream.data(), stream.size(), decoded.data(), decoded.size(), &count) ||
        count != values.size() || !std::equal(values.begin(), values.end(), decoded.begin()))
        std::abort();
    return 0;
}
