// Key rings as anyone may write them: the ring reader must answer every input with a result code, hand
// the key callback only whole certificate packets, and never read past the ring.

#include "KeyReaderRun.h"

namespace
{
// A certificate packet is never empty and lies within what the ring holds.
bool WholePacket(long length, long available)
{
    return length > 0 && available >= length;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* const name = "/nonexistent/fuzz.pgp";
    fuzz_keys::RunKeyReader(data, size, name, V_PASSWORD_GIVEN, fuzz_keys::CheckedKeyIs<WholePacket>,
                            [name](vKeyBase* base, const mordal::SecretBytes& ring)
                            { mordal::ReadRing(base, name, ring, fuzz_keys::AnyKey()); });
    return 0;
}
