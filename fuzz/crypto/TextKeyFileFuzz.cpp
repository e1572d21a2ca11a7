// Text key files as anyone may write them: the ".txk" reader must answer every input with a result code
// and hand the key callback only the bytes a KEY value held, never reading past the file.

#include "KeyBases.h"

#include "mordal32/Mordal32.h"

#include <cstdint>
#include <cstdlib>

namespace
{
vResult Check(vKeyBase* base, const char* userId, const unsigned char* keyId, long numericId, int64_t time,
              int secret, int bits, vStream* stream, long length)
{
    if (length < 0 || stream->length(stream) != length)
        std::abort();
    return vKeyIs(base, userId, keyId, numericId, time, secret, bits, stream, length);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mordal::SecretBytes text;
    text.Append(data, size);
    vUser target;
    vIniUser(&target);
    vKeyBase base{};
    base.marker = V_KEY_BASE_MARKER;
    base.target = &target;
    base.base_name = "/nonexistent/fuzz.txk";
    base.password_mode = V_PASSWORD_PUBLIC;
    const vKeyIsFunction previous = StoreKeyIsCallback(Check);
    mordal::ReadText(&base, text, mordal::KeySearch{nullptr, 0, nullptr, -1});
    StoreKeyIsCallback(previous);
    vBurnUser(&target);
    return 0;
}
