// Unpacking of received message bodies by the client library's layout table. Input: two bytes that
// pick a message of the table (one value past the last picks an id the table lacks), one byte whose
// low bit picks the text mode, then the body. Whatever the body, the unpacker stays inside the body and
// the record; a body it accepts gives a record that packs and unpacks back to itself.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "xw_proto/Marshal.h"
#include "zel/Catalog.h"

using namespace xw_proto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::unique_ptr<MarshalTable> table = MarshalTable::Prepare(_x_mtable);
    if (size < 3)
        return 0;
    const auto entries = table->Entries();
    const size_t pick = (data[0] | static_cast<size_t>(data[1]) << 8) % (entries.size() + 1);
    const uint32_t id = pick < entries.size() ? entries[pick].id : 0xFFFFu;
    const TextMode mode = (data[2] & 1) != 0 ? TextMode::CONVERT : TextMode::AS_IS;
    // The body in a block of its own size, so that a read past it is caught.
    const std::vector<uint8_t> body(data + 3, data + size);

    std::vector<uint8_t> record(RECORD_BUFFER_SIZE);
    size_t consumed = 0;
    const int n = table->Unpack(id, body.data(), body.size(), record.data(), record.size(), mode, &consumed);
    if (pick == entries.size())
    {
        if (n != MARSHAL_UNKNOWN_ID)
            std::abort();
        return 0;
    }
    if (n < 0)
    {
        if (n != MARSHAL_SHORT_BODY && n != MARSHAL_BAD_COUNT)
            std::abort();
        return 0;
    }
    if (consumed > body.size())
        std::abort();

    std::vector<uint8_t> packed(MAX_BODY_SIZE);
    const int m = table->Pack(id, record.data(), static_cast<size_t>(n), packed.data(), packed.size(), mode);
    if (m < 0 || static_cast<size_t>(m) > consumed)
        std::abort();
    packed.resize(static_cast<size_t>(m));
    std::vector<uint8_t> again(static_cast<size_t>(n));
    if (table->Unpack(id, packed.data(), packed.size(), again.data(), again.size(), mode) != n)
        std::abort();
    if (n != 0 && std::memcmp(again.data(), record.data(), static_cast<size_t>(n)) != 0)
        std::abort();
    return 0;
}
