#pragma once
// One run of a key reader of the crypto library over a fuzzer's input: the input as the reader's data, a
// key base that looks for nothing in particular, and a key callback that ends the process when the reader
// hands it a key value that does not match what it read.

#include "KeyBases.h"

#include "mordal32/Mordal32.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz_keys
{
// The key callback for a reader whose key values must satisfy `Fits` (the length given and the length of
// the stream that holds the value); the library's own callback then takes the key.
template <bool (*Fits)(long length, long available)>
vResult CheckedKeyIs(vKeyBase* base, const char* userId, const unsigned char* keyId, long numericId,
                     int64_t time, int secret, int bits, vStream* stream, long length)
{
    if (!Fits(length, stream->length(stream)))
        std::abort();
    return vKeyIs(base, userId, keyId, numericId, time, secret, bits, stream, length);
}

// Runs `read(base, data)` over the input as the key base `baseName` with `passwordMode`, with `check` as
// the key callback for the run.
template <typename Read>
void RunKeyReader(const uint8_t* data, size_t size, const char* baseName, int passwordMode,
                  vKeyIsFunction check, Read read)
{
    mordal::SecretBytes bytes;
    bytes.Append(data, size);
    vUser target;
    vIniUser(&target);
    vKeyBase base{};
    base.marker = V_KEY_BASE_MARKER;
    base.target = &target;
    base.base_name = baseName;
    base.password_mode = passwordMode;
    const vKeyIsFunction previous = StoreKeyIsCallback(check);
    read(&base, bytes);
    StoreKeyIsCallback(previous);
    vBurnUser(&target);
}

// The search of a run: any key.
inline mordal::KeySearch AnyKey()
{
    return mordal::KeySearch{nullptr, 0, nullptr, -1};
}
} // namespace fuzz_keys
