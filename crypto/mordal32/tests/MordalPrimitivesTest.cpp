/*
 * Checks the MD5, IDEA and keystream code against published vectors, against OpenSSL and libgcrypt
 * where the build has them, and against a plain reference written here. Many tests share one idea:
 * the contexts carry their position between calls, so cutting the data into pieces must not change
 * a byte of the result. Each direction or comparison therefore starts from a freshly initialised
 * context with the same key and start values. The keystream tests also compare whole contexts, so
 * a wrong index or counter shows up before it spoils any output.
 */
#include "Idea.h"
#include "Keystream.h"
#include "Md5.h"
#include "MordalTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if MORDAL_TEST_OPENSSL
#include <openssl/evp.h>
#endif
#if MORDAL_TEST_GCRYPT
#include <gcrypt.h>
#endif

using mordal_testing::Bytes;
using mordal_testing::Hex;

namespace
{
std::string Md5Hex(const std::string& text)
{
    unsigned char digest[16];
    mordal::Md5(text.data(), text.size(), digest);
    return Hex(digest, 16);
}

// Gives n reproducible bytes: 11, 48, 85 and so on, modulo 256. As 37 is odd, the 256 byte values
// each appear once before the sequence repeats, so bytes that were shifted or skipped rarely go
// unnoticed.
std::vector<unsigned char> Pattern(std::size_t n)
{
    std::vector<unsigned char> data(n);
    for (std::size_t i = 0; i < n; ++i)
        data[i] = static_cast<unsigned char>(i * 37 + 11);
    return data;
}

// The eight 16-bit words 1 to 8, high byte first, which is the key of the reference block vector
// below.
const unsigned char IDEA_KEY[16] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
} // namespace

TEST(MordalMd5, RfcSuite)
{
    // The lengths matter as well as the digests: 62 characters leave no room in the first 64-byte
    // block for the padding and the 8-byte length, and 80 characters run past one block.
    const struct
    {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Md5Hex(c.text), c.digest) << '"' << c.text << '"';
}

TEST(MordalMd5, PiecesEqualOneCallAndFinalZeroesTheContext)
{
    const std::vector<unsigned char> data = Pattern(1000);
    unsigned char whole[16];
    mordal::Md5(data.data(), data.size(), whole);
    // The sizes lie around the 64-byte block, so pieces fall short of a block, fill it exactly or
    // spill over. With 333 the last piece is a single byte, as three pieces cover 999 of the 1000.
    for (const unsigned step : {1u, 63u, 64u, 65u, 333u})
    {
        MD5_CTX context;
        MD5Init(&context);
        for (std::size_t at = 0; at < data.size(); at += step)
            MD5Update(&context, data.data() + at,
                      static_cast<unsigned>(std::min<std::size_t>(step, data.size() - at)));
        unsigned char digest[16];
        MD5Final(digest, &context);
        EXPECT_EQ(Hex(digest, 16), Hex(whole, 16)) << "pieces of " << step;
        // MD5Final leaves no trace of the message in the context, so a context has to go through
        // MD5Init again before it can serve another message.
        const MD5_CTX zero{};
        EXPECT_EQ(std::memcmp(&context, &zero, sizeof zero), 0);
    }
}

#if MORDAL_TEST_OPENSSL
TEST(MordalMd5, AgreesWithOpenSsl)
{
    // 55 bytes are the most that share one block with the padding byte and the 8-byte length (55 +
    // 1 + 8 = 64); 56 need a second block, and 119 is the same limit for two blocks.
    for (const std::size_t n : {0u, 55u, 56u, 64u, 119u, 4097u, 100000u})
    {
        const std::vector<unsigned char> data = Pattern(n);
        unsigned char ours[16];
        mordal::Md5(data.data(), data.size(), ours);
        unsigned char theirs[16];
        unsigned int length = 0;
        ASSERT_EQ(EVP_Digest(data.data(), data.size(), theirs, &length, EVP_md5(), nullptr), 1);
        EXPECT_EQ(Hex(ours, 16), Hex(theirs, 16)) << n << " bytes";
    }
}
#endif

TEST(MordalIdea, ReferenceBlockVector)
{
    vIdeaCfb context;
    mordal::IdeaInit(context, IDEA_KEY, nullptr);
    const unsigned char plain[8] = {0, 0, 0, 1, 0, 2, 0, 3};
    unsigned char cipher[8];
    // This is the bare block cipher: it takes the subkeys and one block, with no feedback
    // involved. The other tests build on its result.
    mordal::IdeaBlock(context.subkeys, plain, cipher);
    EXPECT_EQ(Hex(cipher, 8), "11fbed2b01986de5");
}

TEST(MordalIdea, FirstCfbBlockIsPlaintextXorEncryptedIv)
{
    // The same block as the plaintext of the reference vector, so its encryption is already known
    // and the first ciphertext byte can be worked out by hand: 0xff XOR 0x11 = 0xee.
    const unsigned char iv[8] = {0, 0, 0, 1, 0, 2, 0, 3};
    vIdeaCfb context;
    mordal::IdeaInit(context, IDEA_KEY, iv);
    unsigned char data[8] = {0xff, 0, 0xff, 0, 0x12, 0x34, 0x56, 0x78};
    mordal::IdeaEncrypt(context, data, data, 8);
    const std::vector<unsigned char> block = Bytes("11fbed2b01986de5");
    // A second copy of the plaintext is needed because the call encrypted data in place.
    const unsigned char plain[8] = {0xff, 0, 0xff, 0, 0x12, 0x34, 0x56, 0x78};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(data[i], plain[i] ^ block[static_cast<std::size_t>(i)]) << i;
}

TEST(MordalIdea, SplitCallsEqualOneCallAndDecryptReverses)
{
    const unsigned char iv[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    const std::vector<unsigned char> plain = Pattern(10);
    vIdeaCfb one;
    mordal::IdeaInit(one, IDEA_KEY, iv);
    std::vector<unsigned char> whole(10);
    mordal::IdeaEncrypt(one, plain.data(), whole.data(), 10);

    vIdeaCfb split;
    mordal::IdeaInit(split, IDEA_KEY, iv);
    std::vector<unsigned char> pieces(plain);
    mordal::IdeaEncrypt(split, pieces.data(), pieces.data(), 3);
    mordal::IdeaEncrypt(split, pieces.data() + 3, pieces.data() + 3, 3);
    // This piece starts at byte 6 and ends at byte 10, so it crosses the 8-byte block boundary in
    // the middle of a call; the two before it stay inside the first block.
    mordal::IdeaEncrypt(split, pieces.data() + 6, pieces.data() + 6, 4);
    EXPECT_EQ(pieces, whole);
    EXPECT_NE(whole, plain);

    // Decryption needs its own context with the original iv, since the encrypting ones have moved
    // on. Its pieces, 4 and 6 bytes, differ from those used to encrypt, because only the total
    // position counts.
    vIdeaCfb back;
    mordal::IdeaInit(back, IDEA_KEY, iv);
    std::vector<unsigned char> decrypted(whole);
    mordal::IdeaDecrypt(back, decrypted.data(), decrypted.data(), 4);
    mordal::IdeaDecrypt(back, decrypted.data() + 4, decrypted.data() + 4, 6);
    EXPECT_EQ(decrypted, plain);
}

TEST(MordalIdea, ResyncAfterTenBytesHoldsTheLastEightCiphertextBytes)
{
    vIdeaCfb context;
    mordal::IdeaInit(context, IDEA_KEY, nullptr);
    std::vector<unsigned char> data = Pattern(10);
    mordal::IdeaEncrypt(context, data.data(), data.data(), 10);
    // Ten bytes use up one block and 2 bytes of the next, which leaves 6 of its 8 keystream bytes
    // unused. The resync discards these.
    ASSERT_EQ(context.left, 6);
    mordal::IdeaResync(context);
    EXPECT_EQ(context.left, 0);
    EXPECT_EQ(Hex(context.feedback, 8), Hex(data.data() + 2, 8)); // ciphertext bytes 3 to 10

    // The next block starts fresh from that register: E(register) XOR plaintext.
    unsigned char expected[8];
    // Worked out before the next encryption, which changes the feedback register.
    mordal::IdeaBlock(context.subkeys, context.feedback, expected);
    // Encrypting zeros exposes the keystream itself, because 0 XOR E(register) is E(register).
    unsigned char zero[8] = {};
    mordal::IdeaEncrypt(context, zero, zero, 8);
    EXPECT_EQ(Hex(zero, 8), Hex(expected, 8));

    // Decrypting with the same resync gives the plaintext back.
    vIdeaCfb back;
    mordal::IdeaInit(back, IDEA_KEY, nullptr);
    std::vector<unsigned char> plain(data);
    mordal::IdeaDecrypt(back, plain.data(), plain.data(), 10);
    EXPECT_EQ(plain, Pattern(10));
    // The register is filled with ciphertext in both directions, so the decrypting side reaches
    // the same state as the encrypting one. Both sides must resync at the same byte or the
    // following blocks no longer match.
    mordal::IdeaResync(back);
    EXPECT_EQ(Hex(back.feedback, 8), Hex(data.data() + 2, 8));
}

TEST(MordalIdea, ResyncOnABlockBoundaryChangesNothing)
{
    // After 0, 8 or 16 bytes no part of a keystream block is left over, so there is nothing to
    // discard and the whole context must stay equal.
    for (const std::size_t n : {0u, 8u, 16u})
    {
        vIdeaCfb context;
        mordal::IdeaInit(context, IDEA_KEY, nullptr);
        std::vector<unsigned char> data = Pattern(n);
        mordal::IdeaEncrypt(context, data.data(), data.data(), n);
        const vIdeaCfb before = context;
        mordal::IdeaResync(context);
        EXPECT_EQ(std::memcmp(&before, &context, sizeof context), 0) << n << " bytes";
    }
}

#if MORDAL_TEST_GCRYPT
// Without resyncs, the byte-granular feedback equals the standard 64-bit cipher feedback mode.
TEST(MordalIdea, AgreesWithLibgcryptCfb)
{
    // libgcrypt expects this call before its other functions, as it also initialises the library.
    ASSERT_NE(gcry_check_version(nullptr), nullptr);
    const unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<unsigned char> plain = Pattern(1003);
    vIdeaCfb context;
    mordal::IdeaInit(context, IDEA_KEY, iv);
    std::vector<unsigned char> ours(plain.size());
    // The cut at 500 is 62 blocks and 4 bytes, so the second call has to resume inside a block.
    mordal::IdeaEncrypt(context, plain.data(), ours.data(), 500);
    mordal::IdeaEncrypt(context, plain.data() + 500, ours.data() + 500, plain.size() - 500);

    gcry_cipher_hd_t handle = nullptr;
    if (gcry_cipher_open(&handle, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CFB, 0) != 0)
        GTEST_SKIP() << "libgcrypt has no IDEA";
    std::vector<unsigned char> theirs(plain.size());
    ASSERT_EQ(gcry_cipher_setkey(handle, IDEA_KEY, 16), 0u);
    ASSERT_EQ(gcry_cipher_setiv(handle, iv, 8), 0u);
    ASSERT_EQ(gcry_cipher_encrypt(handle, theirs.data(), theirs.size(), plain.data(), plain.size()), 0u);
    gcry_cipher_close(handle);
    EXPECT_EQ(ours, theirs);
}
#endif

TEST(MordalKeystream, SplitCallsEqualOneCallAndTheToggleRunsEvery257Bytes)
{
    const unsigned char key[16] = {10, 20, 30, 40, 50, 60, 7, 200, 1, 2, 3, 4, 5, 6, 7, 8};
    mordal::KeystreamContext one;
    mordal::KeystreamFromMessageKey(one, key);
    std::vector<unsigned char> whole = Pattern(600);
    mordal::KeystreamCrypt(one, whole.data(), whole.size());

    mordal::KeystreamContext split;
    mordal::KeystreamFromMessageKey(split, key);
    std::vector<unsigned char> pieces = Pattern(600);
    std::vector<int> toggles;
    std::size_t at = 0;
    // The pieces add up to 600 and end just before and just after each flip of the toggle, so the
    // value recorded after each one pins the flip to a single byte.
    for (const std::size_t n : {256u, 1u, 256u, 1u, 86u})
    {
        mordal::KeystreamCrypt(split, pieces.data() + at, n);
        at += n;
        toggles.push_back(split.toggle);
    }
    EXPECT_EQ(pieces, whole);
    // After byte 256 still 0; byte 257 flips it to 1; byte 513 still 1; byte 514 back to 0.
    EXPECT_EQ(toggles, (std::vector<int>{0, 1, 1, 0, 0}));

    mordal::KeystreamContext back;
    mordal::KeystreamFromMessageKey(back, key);
    // Encryption is an XOR with the keystream, so the same function run from the same start
    // restores the data. These cuts fall exactly where the toggle flips.
    mordal::KeystreamCrypt(back, whole.data(), 256);
    mordal::KeystreamCrypt(back, whole.data() + 256, 257);
    mordal::KeystreamCrypt(back, whole.data() + 513, 87);
    EXPECT_EQ(whole, Pattern(600));
}

namespace
{
// The cipher one byte at a time, as it is defined: before each byte the run counter moves and, past 256,
// restarts and flips the stepping rule; then the indices step, the table entries change places and the
// byte is XORed with their sum.
void ReferenceKeystream(mordal::KeystreamContext& c, unsigned char* buffer, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k)
    {
        // From 0, the first 256 bytes raise the counter to 256. Byte 257 would make it 257, so it
        // becomes 0 and the rule flips; that byte counts as step 0, which makes every later run
        // 257 bytes long.
        if (++c.steps > 256)
        {
            c.steps = 0;
            c.toggle ^= 1;
        }
        // The two rules mirror each other: one index walks forward by one, the other jumps by the
        // table entry just reached. The masks wrap both from 255 to 0.
        if (c.toggle)
        {
            c.i = (c.i + 1) & 0xFF;
            c.j = (c.j + c.a[c.i]) & 0xFF;
        }
        else
        {
            c.j = (c.j + 1) & 0xFF;
            c.i = (c.i + c.b[c.j]) & 0xFF;
        }
        // The swap does not alter the sum used for this byte, but it changes the tables for the
        // bytes that follow. The sum is cut to 8 bits: 200 + 100 gives 44.
        std::swap(c.a[c.i], c.b[c.j]);
        buffer[k] ^= static_cast<unsigned char>(c.a[c.i] + c.b[c.j]);
    }
}
} // namespace

// Pieces of every length from 0 up to past two runs, in a mixed order, over keys whose start indices
// differ: the bytes and the whole context (tables, indices, run counter, rule) stay those of the
// byte-at-a-time cipher after every piece; a piece taken back (rewound) and crypted again gives the same
// bytes and context.
TEST(MordalKeystream, PiecesOfAnyLengthEqualTheByteAtATimeCipherAndRewind)
{
    for (const unsigned char start : {0, 1, 127, 255})
    {
        unsigned char key[16] = {10, 20, 30, 40, 50, 60, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
        key[6] = start;
        // Together with byte 6 this gives the start pairs 0 and 255, 1 and 254, 127 and 128, 255
        // and 0, so the indices also begin at the edge where they wrap.
        key[7] = static_cast<unsigned char>(255 - start);
        mordal::KeystreamContext ours;
        mordal::KeystreamFromMessageKey(ours, key);
        // Both contexts start equal and then run on through all 300 pieces without being set
        // again, so an error in one piece is not hidden by the next.
        mordal::KeystreamContext reference = ours;
        uint32_t mix = 12345u + start;
        for (int piece = 0; piece < 300; ++piece)
        {
            // A fixed recurrence instead of a random source: the same lengths come up on every
            // run, so a failure can be repeated.
            mix = mix * 1103515245u + 12345u;
            // The first ten pieces have lengths 0 to 9, the others 0 to 599. The longest exceed
            // 514 bytes, which is two full runs of 257.
            const std::size_t n = piece < 10 ? static_cast<std::size_t>(piece) : (mix >> 16) % 600;
            // One spare byte before the piece and two after it are compared as well, so a write
            // outside the range is noticed. The offset of 1 also moves the data off an aligned
            // address.
            std::vector<unsigned char> mine = Pattern(n + 3);
            std::vector<unsigned char> theirs = mine;
            const mordal::KeystreamContext before = ours;
            mordal::KeystreamCrypt(ours, mine.data() + 1, n);
            ReferenceKeystream(reference, theirs.data() + 1, n);
            ASSERT_EQ(mine, theirs) << "key start " << int{start} << ", piece " << piece << " of " << n;
            ASSERT_EQ(std::memcmp(&ours, &reference, sizeof ours), 0)
                << "key start " << int{start} << ", piece " << piece << " of " << n;
            // Every third piece is taken back and crypted again: the same bytes and state.
            if (piece % 3 == 0)
            {
                // The rewind works on a copy, so ours keeps its place beside the reference. It is
                // given only the length, not the data, and must undo exactly the steps of that
                // piece.
                mordal::KeystreamContext rewound = ours;
                mordal::KeystreamRewind(rewound, n);
                ASSERT_EQ(std::memcmp(&rewound, &before, sizeof before), 0)
                    << "rewound, key start " << int{start} << ", piece " << piece;
                std::vector<unsigned char> again = Pattern(n + 3);
                mordal::KeystreamCrypt(rewound, again.data() + 1, n);
                ASSERT_EQ(again, mine) << "rewound, key start " << int{start} << ", piece " << piece;
                ASSERT_EQ(std::memcmp(&rewound, &ours, sizeof ours), 0)
                    << "rewound, key start " << int{start} << ", piece " << piece;
            }
        }
    }
}

TEST(MordalKeystream, TablesComeFromTheDigestChain)
{
    const unsigned char seed[6] = {1, 2, 3, 4, 5, 6};
    mordal::KeystreamContext c;
    mordal::KeystreamInit(c, seed, sizeof seed, 7, 9);
    unsigned char d[16];
    mordal::Md5(seed, sizeof seed, d);
    EXPECT_EQ(Hex(c.a, 16), Hex(d, 16)); // D1
    // Each digest is the MD5 of the one before it. Sixteen digests of 16 bytes fill the 256
    // entries of table a, so D16 lands at offset 240; after the loop d holds D18, the start of
    // table b.
    for (int k = 2; k <= 18; ++k)
    {
        mordal::Md5(d, 16, d);
        if (k == 16)
        {
            EXPECT_EQ(Hex(c.a + 240, 16), Hex(d, 16)); // D16
        }
    }
    EXPECT_EQ(Hex(c.b, 16), Hex(d, 16)); // D18, after D17 was skipped
    EXPECT_EQ(c.i, 7);
    EXPECT_EQ(c.j, 9);

    // The password form takes digest bytes 4 to 9 as the seed, byte 1 as i and byte 15 as j.
    unsigned char digest[16];
    for (int k = 0; k < 16; ++k)
        digest[k] = static_cast<unsigned char>(100 + k);
    mordal::KeystreamContext p;
    mordal::KeystreamFromPasswordDigest(p, digest);
    mordal::KeystreamContext q;
    // With digest[k] = 100 + k, the seed is the bytes 104 to 109, and the start indices are 101
    // and 115.
    mordal::KeystreamInit(q, digest + 4, 6, 101, 115);
    EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
}
