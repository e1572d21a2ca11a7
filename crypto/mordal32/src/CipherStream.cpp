// The cipher stream context of protected messages.

#include "CipherStream.h"

#include "Internal.h"

#include <cstring>

namespace mordal
{
// Runs a message's bytes through IDEA cipher feedback or the keystream, as the identifier stored
// at setup decides. A new context is only zeroed memory, so it must be initialised with a key
// before data passes through it. For IDEA, the prefix is written or read before the message data,
// because it moves the feedback register on.
void CipherStreamInit(vCipherStream& stream, uint32_t cipher, const unsigned char key[16])
{
    CipherStreamWipe(stream);
    stream.cipher = cipher;
    MD5Init(&stream.digest);
    // Every identifier other than CIPHER_IDEA_CFB selects the keystream, here and in the two
    // functions that crypt data.
    if (cipher == CIPHER_IDEA_CFB)
        IdeaInit(stream.idea, key, nullptr);
    else
        KeystreamFromMessageKey(stream.keystream, key);
}

vCipherStream* CipherStreamNew()
{
    return static_cast<vCipherStream*>(vCalloc(1, sizeof(vCipherStream)));
}

void CipherStreamFree(vCipherStream*& stream) noexcept
{
    if (stream == nullptr)
        return;
    CipherStreamWipe(*stream);
    vFree(stream);
    stream = nullptr;
}

void CipherStreamWipe(vCipherStream& stream) noexcept
{
    Wipe(&stream, sizeof stream);
}

void CipherStreamEncrypt(vCipherStream& stream, unsigned char* data, std::size_t n)
{
    if (stream.cipher == CIPHER_IDEA_CFB)
        IdeaEncrypt(stream.idea, data, data, n);
    else
        KeystreamCrypt(stream.keystream, data, n);
}

void CipherStreamDecrypt(vCipherStream& stream, unsigned char* data, std::size_t n)
{
    if (stream.cipher == CIPHER_IDEA_CFB)
        IdeaDecrypt(stream.idea, data, data, n);
    else
        KeystreamCrypt(stream.keystream, data, n);
}

vResult CipherStreamWritePrefix(vCipherStream& stream, unsigned char out[IDEA_PREFIX])
{
    // Results below 16 do not stop the prefix from being written.
    if (const vResult result = vGetRandomBytes(out, 8, 0, 0); result >= 16)
        return result;
    out[8] = out[6];
    out[9] = out[7];
    IdeaEncrypt(stream.idea, out, out, IDEA_PREFIX);
    // Ten bytes use up one block and two bytes of the next, leaving 6 unused. The resync puts the
    // last 8 ciphertext bytes, the third to the tenth, in the register.
    IdeaResync(stream.idea);
    stream.prefix = 1;
    return vEncryptRandom(&stream.idea);
}

vResult CipherStreamReadPrefix(vCipherStream& stream, const unsigned char in[IDEA_PREFIX])
{
    unsigned char prefix[IDEA_PREFIX];
    IdeaDecrypt(stream.idea, in, prefix, IDEA_PREFIX);
    const bool good = prefix[8] == prefix[6] && prefix[9] == prefix[7];
    Wipe(prefix, sizeof prefix);
    // A mismatch leaves the register ten bytes further on, not resynchronised and with the flag
    // unset, so the context needs a new setup before another try.
    if (!good)
        return V_BAD_FORMAT;
    IdeaResync(stream.idea);
    stream.prefix = 1;
    return V_OK;
}
} // namespace mordal
