#pragma once
// A damaged file made from a fuzzer's input: a small well-formed file with the input laid over it, or the
// input itself as the whole file. The bytes go into a string the fuzzer keeps from input to input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzzsupport
{
// Makes in `bytes` the input itself where it is shorter than five bytes or starts with 0xFF; otherwise
// `base` with the input's bytes from the sixth laid over it at the offset the first four give (modulo its
// size), cut after them where the fifth is odd. `aim(offset, fifth, size)` may then move the offset.
template <typename Aim>
void OverlaidFile(const uint8_t* data, std::size_t size, const std::string& base, std::string& bytes, Aim aim)
{
    if (size < 5 || data[0] == 0xFF)
    {
        bytes.assign(reinterpret_cast<const char*>(data), size);
        return;
    }
    bytes = base;
    uint32_t offset = 0;
    std::memcpy(&offset, data, sizeof offset);
    const auto fileSize = static_cast<uint32_t>(bytes.size());
    offset = aim(offset % fileSize, data[4], fileSize);
    const std::size_t length = std::min<std::size_t>(size - 5, bytes.size() - offset);
    std::memcpy(bytes.data() + offset, data + 5, length);
    if ((data[4] & 1) != 0)
        bytes.resize(offset + length);
}

// The same with the offset as the first four bytes give it.
inline void OverlaidFile(const uint8_t* data, std::size_t size, const std::string& base, std::string& bytes)
{
    OverlaidFile(data, size, base, bytes, [](uint32_t offset, uint8_t, uint32_t) { return offset; });
}
} // namespace fuzzsupport
