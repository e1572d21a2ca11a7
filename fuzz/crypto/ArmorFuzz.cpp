// Armored text as anyone may send it: the armor reader and the bare Base64 decoder must answer every
// input with a result, never write more than the text can hold, and whatever the writers make of the
// input must read back as the same bytes.

#include "Armor.h"

#include "mordal32/Mordal32.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// A stream over the fuzzer's bytes (read only).
vStream* Input(const uint8_t* data, size_t size)
{
    return vMemStream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), static_cast<uint32_t>(size),
                      vDummyRealloc);
}

std::string Held(vStream* stream)
{
    unsigned char* buffer = nullptr;
    uint32_t length = 0;
    vLookMemStream(stream, &buffer, nullptr, &length, nullptr);
    return std::string(reinterpret_cast<const char*>(buffer), length);
}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// The reader's results on any text: a format error, success, or nothing else.
void ReadAnything(const uint8_t* data, size_t size)
{
    vStream* in = Input(data, size);
    vStream* out = vTempMemStream();
    const vResult bare = mordal::DecodeBase64Lines(in, out);
    Require(bare == V_OK || bare == V_BAD_FORMAT);
    Require(Held(out).size() <= size / 4 * 3 + 2);
    out->close(out);
    in->close(in);

    in = Input(data, size);
    vStream* signatures = vTempMemStream();
    MD5_CTX digest;
    MD5Init(&digest);
    const vResult armored = mordal::ReadArmor(in, &digest, signatures);
    Require(armored == V_OK || armored == V_BAD_FORMAT);
    Require(Held(signatures).size() <= size / 4 * 3 + 2);
    signatures->close(signatures);
    in->close(in);
}

// The writers' output of the bytes reads back as the bytes.
void RoundTrip(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    vStream* lines = vTempMemStream();
    Require(mordal::WriteBase64Lines(lines, data, static_cast<uint32_t>(size)) == V_OK);
    vStream* back = vTempMemStream();
    Require(mordal::DecodeBase64Lines(lines, back) == V_OK);
    Require(Held(back) == bytes);
    back->close(back);
    lines->close(lines);

    vStream* block = vTempMemStream();
    Require(mordal::WriteArmor(block, mordal::ArmorLabel::Signature, data, static_cast<uint32_t>(size)) == V_OK);
    vStream* signatures = vTempMemStream();
    Require(mordal::ReadArmor(block, nullptr, signatures) == V_OK);
    Require(Held(signatures) == bytes);
    signatures->close(signatures);
    block->close(block);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadAnything(data, size);
    RoundTrip(data, size);
    return 0;
}
