#pragma once
// The cipher and handshake of the tests' fake provider "XwFake", shared by the provider module and the
// simulator's matching part, so that both ends of a test connection agree.
//
// Handshake (blocks are raw transport frames):
//   client "HELLO <text>"        server "CHALLENGE <k>"
//   client "RESPONSE <k + 1>"    server "WELCOME" (done) or "DENY" (refused)
// Cipher: every block is one header byte 0xC5 and the bytes XOR a keystream whose position runs on
// across blocks, one stream per direction. Before the handshake both streams use key 0; after it the
// client-to-server key is 3k + 1 and the server-to-client key 5k + 2, both from position 0. A block
// decrypted out of order, or by the wrong stream, comes out wrong.

#include <cstddef>
#include <cstdint>
#include <string>

namespace xwlink_fake
{
inline constexpr const char* PROVIDER_NAME = "XwFake";
inline constexpr int32_t PROVIDER_ID = 41;
inline constexpr unsigned char HEADER = 0xC5;

// Behaviours chosen by the context value of the crypto parameters.
inline constexpr int32_t ASK_USER_DATA = 1;  // first step: flag 16, "Enter the access code"
inline constexpr int32_t ASK_WAIT = 2;       // then once flag 32, "Please wait"
inline constexpr int32_t NO_FLAGS = 4;       // the first step answers no flag at all
inline constexpr int32_t REFUSE_CONTEXT = 8; // no context is made

// Where the application writes its answer in the 924-byte handshake data record.
inline constexpr size_t USER_ANSWER_OFFSET = 512;

inline uint32_t ClientToServerKey(uint32_t k)
{
    return 3 * k + 1;
}
inline uint32_t ServerToClientKey(uint32_t k)
{
    return 5 * k + 2;
}

class Stream
{
public:
    void Reset(uint32_t key)
    {
        m_key = key;
        m_position = 0;
    }
    // out holds length + 1 bytes.
    void Encrypt(const unsigned char* in, size_t length, unsigned char* out)
    {
        out[0] = HEADER;
        for (size_t i = 0; i < length; ++i)
            out[i + 1] = static_cast<unsigned char>(in[i] ^ Next());
    }
    // out holds length - 1 bytes; false for a block without its header.
    bool Decrypt(const unsigned char* in, size_t length, unsigned char* out)
    {
        if (length < 1 || in[0] != HEADER)
            return false;
        for (size_t i = 1; i < length; ++i)
            out[i - 1] = static_cast<unsigned char>(in[i] ^ Next());
        return true;
    }

private:
    unsigned char Next()
    {
        const uint64_t n = m_position++;
        return static_cast<unsigned char>(((m_key * 131u) ^ (n * 7u) ^ (n >> 8) ^ 0x5Au) & 0xFFu);
    }
    uint32_t m_key = 0;
    uint64_t m_position = 0;
};
} // namespace xwlink_fake
