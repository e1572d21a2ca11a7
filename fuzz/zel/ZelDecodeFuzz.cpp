// Feeds arbitrary packed bodies to the layout decoder. The first byte picks a message of the catalogue,
// the rest is its body. The decoder must refuse or decode within exactly the bytes given and the
// record's own size; a decoded record must pack and unpack again to the same image.
#include "Codec/CodecTable.h"
#include "zel/Catalog.h"
#include "zel/Codec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto messages = zel::catalog::Messages();
    const auto id = static_cast<uint16_t>(messages[data[0] % messages.size()].id);
    const zel::codec::Program* program = zel::codec::FindProgram(id);
    if (program == nullptr)
        __builtin_trap();

    // Exact-size heap copies, so the sanitizer sees any access outside them.
    const std::vector<uint8_t> body(data + 1, data + size);
    std::vector<uint8_t> native(program->nativeSize);
    size_t consumed = 0;
    const int n = zel::codec::Decode(id, body.data(), body.size(), native.data(), native.size(), &consumed);
    if (n < 0)
    {
        if (n != XC_SHORT_INPUT)
            __builtin_trap();
        return 0;
    }
    if (static_cast<size_t>(n) != native.size() || consumed > body.size())
        __builtin_trap();

    std::vector<uint8_t> packed(program->packedMax);
    const int m = xc_Encode(id, native.data(), native.size(), packed.data(), packed.size());
    if (m < 0 || static_cast<size_t>(m) > consumed)
        __builtin_trap();
    packed.resize(static_cast<size_t>(m));
    std::vector<uint8_t> again(native.size());
    size_t consumedAgain = 0;
    if (zel::codec::Decode(id, packed.data(), packed.size(), again.data(), again.size(), &consumedAgain) !=
            n ||
        consumedAgain != packed.size() || again != native)
        __builtin_trap();
    return 0;
}
