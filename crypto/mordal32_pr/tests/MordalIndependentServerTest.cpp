// The provider against a server side written here from the message formats alone, not through the crypto
// library: packets, signatures, message keys and the own keystream cipher over OpenSSL's numbers and MD5.
// The server speaks first (65), reads the gateway's answer (66), sends the last message (67); then frames
// under 0x46 both ways and one stream-mode frame each way.

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Context.h"
#include "ProviderResources.h"
#include "mordal32/Mordal32.h"
#include "shlib/Module.h"
#include "testsupport/MordalKeyBases.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempDir.h"

namespace independent_server
{

using Bytes = std::string;

// A one-shot digest returned as 16 raw bytes, which may include zeros, so the result is built with
// an explicit length and not as a C string.
Bytes Md5(const Bytes& data)
{
    unsigned char out[16];
    unsigned length = 0;
    EVP_Digest(data.data(), data.size(), out, &length, EVP_md5(), nullptr);
    return Bytes(reinterpret_cast<char*>(out), 16);
}

// With nonZero set, a zero byte is drawn again on its own until it is something else. MessageKey
// needs this for its padding, because the reader takes the first zero after the block type as the
// end of the padding.
Bytes Random(std::size_t n, bool nonZero = false)
{
    Bytes out(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n));
    for (char& c : out)
    {
        while (nonZero && c == 0)
        {
            RAND_bytes(reinterpret_cast<unsigned char*>(&c), 1);
        }
    }
    return out;
}

// Bits above the requested width are dropped: BigEndian(512, 2) gives 02 00, while one byte would
// give just 00. Packet therefore picks a width that holds the body's size.
Bytes BigEndian(uint32_t value, int bytes)
{
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i)
    {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

// Reading through at() makes a truncated packet throw std::out_of_range instead of yielding bytes
// from beyond the string.
uint32_t ReadNumber(const Bytes& data, std::size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
    {
        value = (value << 8) | static_cast<unsigned char>(data.at(at + static_cast<std::size_t>(i)));
    }
    return value;
}

// A packet: the type byte with the size of its length field (1, 2 or 4 bytes, at least `least`).
Bytes Packet(int type, const Bytes& body, int least = 1)
{
    // A body of 77 bytes gets a one-byte length by default but a two-byte one with least = 2; a
    // body of 300 bytes gets two bytes either way.
    const int size = body.size() < 256 && least <= 1 ? 1 : body.size() < 65536 && least <= 2 ? 2 : 4;
    const int bits = size == 1 ? 0 : size == 2 ? 1 : 2;
    // The low two bits hold the code of the length's size, the type sits above them. Type 6 with a
    // two-byte length gives 0x80 | 0x18 | 1 = 0x99, which Next takes apart again.
    return Bytes(1, static_cast<char>(0x80 | (type << 2) | bits)) +
           BigEndian(static_cast<uint32_t>(body.size()), size) + body;
}

struct ReadPacket
{
    int type = 0;
    Bytes body;
};

// The packet at `at`, which moves past it.
ReadPacket Next(const Bytes& data, std::size_t& at)
{
    const auto ctb = static_cast<unsigned char>(data.at(at));
    EXPECT_NE(ctb & 0x80, 0);
    // Inverse of the code in Packet: 0, 1 and 2 stand for lengths of 1, 2 and 4 bytes.
    const int size = 1 << (ctb & 3);
    const uint32_t length = ReadNumber(data, at + 1, size);
    // substr shortens a body that runs past the end, but the position still advances by the stated
    // length, so comparing it with the data's size afterwards reveals the difference.
    ReadPacket packet{(ctb >> 2) & 15, data.substr(at + 1 + static_cast<std::size_t>(size), length)};
    at += 1 + static_cast<std::size_t>(size) + length;
    return packet;
}

using Number = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;

// The deleter is a plain function pointer, so it has to be passed whenever a Number is made.
Number NewNumber()
{
    return Number(BN_new(), &BN_clear_free);
}

Number FromBytes(const Bytes& bytes)
{
    return Number(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()), nullptr),
                  &BN_clear_free);
}

// The result has no leading zeros, and the number zero gives an empty string. Code that opens an
// RSA block must expect its first 00 to be gone.
Bytes ToBytes(const BIGNUM* number)
{
    Bytes out(static_cast<std::size_t>(BN_num_bytes(number)), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// An MPI: the bit count, then the magnitude.
Bytes Mpi(const BIGNUM* number)
{
    // The exponent 17 has 5 bits and becomes 00 05 11. ReadMpi turns the bit count back into bytes
    // by rounding up: (5 + 7) / 8 = 1.
    return BigEndian(static_cast<uint32_t>(BN_num_bits(number)), 2) + ToBytes(number);
}

// Moves the position past the number, so consecutive calls read consecutive numbers, as with the
// modulus and exponent of a certificate.
Bytes ReadMpi(const Bytes& data, std::size_t& at)
{
    const uint32_t bits = ReadNumber(data, at, 2);
    const std::size_t bytes = (bits + 7) / 8;
    Bytes out = data.substr(at + 2, bytes);
    at += 2 + bytes;
    return out;
}

// Generate fills all three numbers for the server. The gateway's key gets n and e from its text
// base while d stays zero, so it serves for checking signatures and encrypting, not for private
// operations.
struct RsaKey
{
    Number n = NewNumber();
    Number e = NewNumber();
    Number d = NewNumber();

    std::size_t ModulusBytes() const { return static_cast<std::size_t>(BN_num_bytes(n.get())); }
    Bytes KeyId() const
    {
        // The id is the low eight bytes of the modulus, so the modulus must have at least eight.
        const Bytes magnitude = ToBytes(n.get());
        return magnitude.substr(magnitude.size() - 8);
    }
    // Input is taken as a number, which has to be below the modulus to survive a round trip; the
    // blocks built here start with 00 for that reason. The result loses its leading zeros.
    Bytes Power(const Bytes& input, const BIGNUM* exponent) const
    {
        BN_CTX* context = BN_CTX_new();
        Number result = NewNumber();
        BN_mod_exp(result.get(), FromBytes(input).get(), exponent, n.get(), context);
        BN_CTX_free(context);
        return ToBytes(result.get());
    }
};

// Two 256-bit primes and e = 17 (or the next value that has an inverse).
void Generate(RsaKey& key)
{
    BN_CTX* context = BN_CTX_new();
    Number p = NewNumber(), q = NewNumber(), phi = NewNumber(), p1 = NewNumber(), q1 = NewNumber();
    for (;;)
    {
        BN_generate_prime_ex(p.get(), 256, 0, nullptr, nullptr, nullptr);
        BN_generate_prime_ex(q.get(), 256, 0, nullptr, nullptr, nullptr);
        BN_mul(key.n.get(), p.get(), q.get(), context);
        BN_sub(p1.get(), p.get(), BN_value_one());
        BN_sub(q1.get(), q.get(), BN_value_one());
        BN_mul(phi.get(), p1.get(), q1.get(), context);
        // The exponent is 17 on each pass. If it shares a factor with phi, BN_mod_inverse returns
        // null and two new primes are drawn; the 512-bit check keeps ModulusBytes at 64.
        BN_set_word(key.e.get(), 17);
        if (BN_num_bits(key.n.get()) == 512 && BN_mod_inverse(key.d.get(), key.e.get(), phi.get(), context))
        {
            break;
        }
    }
    BN_CTX_free(context);
}

// The public certificate, version 4, as key bases hold it (2-byte length field).
Bytes PublicCertificate(const RsaKey& key, uint32_t time)
{
    // The fields before the modulus take 1 + 4 + 2 + 1 = 8 bytes, where PublicKeyOfTextBase starts
    // reading. With a 512-bit modulus and exponent 17 the body has 77 bytes, so without the
    // minimum of 2 the length field would shrink to one byte.
    return Packet(6, "\x04" + BigEndian(time, 4) + Bytes("\0\0\x01", 3) + Mpi(key.n.get()) + Mpi(key.e.get()),
                  2);
}

Bytes Hex(const Bytes& bytes)
{
    Bytes out;
    char two[3];
    for (const char c : bytes)
    {
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
        out += two;
    }
    return out;
}

// The public key of a ".txk" section's certificate (the first KEY= line).
void PublicKeyOfTextBase(const Bytes& text, RsaKey& key)
{
    // The search includes the equals sign, so a KEYID= line ahead of the key does not match.
    const std::size_t from = text.find("KEY=") + 4;
    const std::size_t to = text.find("\r\n", from);
    Bytes packet;
    for (std::size_t i = from; i + 1 < to; i += 2)
    {
        packet.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    std::size_t at = 0;
    const ReadPacket certificate = Next(packet, at);
    // A fatal assertion leaves just this function, which is why the caller wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(certificate.type, 6);
    std::size_t field = 8; // version, time, validity, algorithm
    key.n = FromBytes(ReadMpi(certificate.body, field));
    key.e = FromBytes(ReadMpi(certificate.body, field));
}

// The library's own keystream cipher: tables of chained MD5 digests, two indices, a toggle every 257
// bytes; a message key gives the seed (bytes 0 to 5) and the start indices (bytes 6 and 7).
class Keystream
{
public:
    // Counting the seed's digest as the first of the chain, a_ takes digests 1 to 16 and b_ takes
    // 18 to 33. The key needs at least 8 bytes; those after the eighth have no effect.
    explicit Keystream(const Bytes& key)
    {
        Bytes digest = Md5(key.substr(0, 6));
        for (int k = 0; k < 16; ++k, digest = Md5(digest))
        {
            std::memcpy(a_ + 16 * k, digest.data(), 16);
        }
        digest = Md5(digest); // the 17th is not used
        for (int k = 0; k < 16; ++k, digest = Md5(digest))
        {
            std::memcpy(b_ + 16 * k, digest.data(), 16);
        }
        // The cast keeps the index within 0 to 255; a negative char would point before the table.
        i_ = static_cast<unsigned char>(key[6]);
        j_ = static_cast<unsigned char>(key[7]);
    }
    // The keystream is XORed in, so the same call encrypts and decrypts. Tables, indices and
    // counter carry over between calls, so both sides must process the same number of bytes in the
    // same order to stay in step.
    Bytes Crypt(Bytes data)
    {
        for (char& c : data)
        {
            // The first run lasts 256 bytes. The byte that toggles counts as step 0 of the next
            // run, so later runs last 257.
            if (++step_ > 256)
            {
                step_ = 0;
                toggle_ ^= 1;
            }
            if (toggle_)
            {
                i_ = (i_ + 1) & 255;
                j_ = (j_ + a_[i_]) & 255;
            }
            else
            {
                j_ = (j_ + 1) & 255;
                i_ = (i_ + b_[j_]) & 255;
            }
            // The sum of the two entries is the same before and after the exchange; the swap
            // matters for the bytes that follow.
            std::swap(a_[i_], b_[j_]);
            c = static_cast<char>(c ^ ((a_[i_] + b_[j_]) & 255));
        }
        return data;
    }

private:
    unsigned char a_[256];
    unsigned char b_[256];
    int i_ = 0;
    int j_ = 0;
    int step_ = 0;
    int toggle_ = 0;
};

// The length is given because the bytes include a zero, where a C string would end. Signature and
// ExpectSignature both count on 18.
const Bytes MD5_PREFIX("\x30\x20\x30\x0c\x06\x08\x2a\x86\x48\x86\xf7\x0d\x02\x05\x05\x00\x04\x10", 18);

// The signed digest: MD5 of the literal data, then the class 0 and the time.
Bytes SignedDigest(const Bytes& data, uint32_t time)
{
    return Md5(data + Bytes(1, '\0') + BigEndian(time, 4));
}

Bytes Signature(const RsaKey& signer, const Bytes& data, uint32_t time)
{
    const Bytes digest = SignedDigest(data, time);
    const std::size_t k = signer.ModulusBytes();
    // With a 64-byte modulus the FF padding is 64 - 3 - 18 - 16 = 27 bytes, and the whole block
    // fills 2 + 27 + 1 + 18 + 16 = 64.
    const Bytes block =
        Bytes("\x00\x01", 2) + Bytes(k - 3 - 18 - 16, '\xFF') + Bytes(1, '\0') + MD5_PREFIX + digest;
    const Bytes signature = signer.Power(block, signer.d.get());
    Number number = FromBytes(signature);
    // The fields before the number take 19 bytes: two leading bytes, class, time (4), key id (8),
    // two more bytes and the digest's first two. ExpectSignature reads at these same offsets.
    return Packet(2,
                  "\x03\x05" + Bytes(1, '\0') + BigEndian(time, 4) + signer.KeyId() + "\x01\x01" +
                      digest.substr(0, 2) + Mpi(number.get()),
                  2);
}

// A signature packet checked against the data with the signer's public key.
void ExpectSignature(const RsaKey& signer, const Bytes& body, const Bytes& data)
{
    ASSERT_EQ(body.substr(0, 3), Bytes("\x03\x05\x00", 3));
    // The time comes from the packet, since the signer chose it and it is part of what was hashed.
    const uint32_t time = ReadNumber(body, 3, 4);
    EXPECT_EQ(body.substr(7, 8), signer.KeyId());
    std::size_t at = 19;
    const Bytes opened = signer.Power(ReadMpi(body, at), signer.e.get());
    const Bytes digest = SignedDigest(data, time);
    // The block's leading 00 vanished when it became a number, so 63 bytes remain of 64. The last
    // 34 are the 18-byte prefix and the 16-byte digest.
    ASSERT_EQ(opened.size(), signer.ModulusBytes() - 1);
    EXPECT_EQ(opened.substr(opened.size() - 34), MD5_PREFIX + digest);
    EXPECT_EQ(body.substr(17, 2), digest.substr(0, 2));
}

Bytes Literal(const Bytes& name, const Bytes& data, uint32_t time)
{
    return Packet(11, "b" + Bytes(1, static_cast<char>(name.size())) + name + BigEndian(time, 4) + data);
}

// A literal packet's name and data.
std::pair<Bytes, Bytes> LiteralOf(const Bytes& body)
{
    // Data starts after the mode byte, the name's length, the name and a four-byte time: for "#0"
    // that is 2 + 2 + 4 = 8. The inner cast keeps lengths above 127 from turning negative.
    const auto nameLength = static_cast<std::size_t>(static_cast<unsigned char>(body.at(1)));
    return {body.substr(2, nameLength), body.substr(2 + nameLength + 4)};
}

// The message key for the recipient: 00 02, non-zero padding, 00, the cipher byte 1, the key and its sum.
Bytes MessageKey(const RsaKey& recipient, const Bytes& key)
{
    uint32_t sum = 0;
    for (const char c : key)
    {
        sum += static_cast<unsigned char>(c);
    }
    // The 22 bytes that are not padding are 2 for the start, 2 for the zero and cipher byte, 16
    // for the key and 2 for the sum. A 64-byte modulus leaves 42 of padding, provided the key has
    // 16 bytes.
    const std::size_t k = recipient.ModulusBytes();
    const Bytes block =
        Bytes("\x00\x02", 2) + Random(k - 22, true) + Bytes("\x00\x01", 2) + key + BigEndian(sum & 0xFFFF, 2);
    Number number = FromBytes(recipient.Power(block, recipient.e.get()));
    return Packet(1, "\x03" + recipient.KeyId() + "\x01" + Mpi(number.get()));
}

Bytes OpenMessageKey(const RsaKey& holder, const Bytes& body)
{
    EXPECT_EQ(body.substr(1, 8), holder.KeyId());
    // Version, key id and algorithm byte take 1 + 8 + 1 = 10 bytes ahead of the number.
    std::size_t at = 10;
    const Bytes block = holder.Power(ReadMpi(body, at), holder.d.get());
    // The block's first 00 is lost in the number, so 02 comes first and the search for the closing
    // zero starts right after it.
    EXPECT_EQ(block[0], '\x02');
    const std::size_t zero = block.find('\0', 1);
    EXPECT_EQ(block.at(zero + 1), '\x01');
    return block.substr(zero + 2, 16);
}

// A digest packet (type 3) over the data.
Bytes DigestPacket(const Bytes& data, uint32_t time)
{
    // The digest begins at offset 8 of the body, after two leading bytes, class, time and
    // algorithm byte; the test reads it from there.
    return Packet(3, "\x03\x05" + Bytes(1, '\0') + BigEndian(time, 4) + "\x01" + SignedDigest(data, time));
}

Bytes Escaped(const Bytes& data)
{
    Bytes out;
    for (const char c : data)
    {
        out += c == '\x1B' ? Bytes("\x1B\x1B") : Bytes(1, c);
    }
    return out;
}

// An ESC followed by something else is recorded as a failure, and one at the very end makes at()
// throw.
Bytes Unescaped(const Bytes& data)
{
    Bytes out;
    for (std::size_t i = 0; i < data.size(); ++i)
    {
        out.push_back(data[i]);
        if (data[i] == '\x1B')
        {
            EXPECT_EQ(data.at(i + 1), '\x1B');
            ++i;
        }
    }
    return out;
}

using namespace mordal32_pr;

TEST(MordalIndependentServer, HandshakeAndFramesAgainstAServerWrittenFromTheFormats)
{
    shlib::ThisModule().Attach(mordal32_pr::Resources(), shlib::ModuleProfile{});
    // The output buffer is released with vFree at the end, so the allocator handed over here has
    // to be vFree's counterpart.
    SetRealloc(&vRealloc);
    testsupport::TempDir dir("mordal-independent");
    RsaKey server, gate;
    Generate(server);
    const uint32_t created = 1700000000;
    char section[256];
    std::snprintf(section, sizeof section,
                  "[server]\r\nUSERID=-1\r\nKEYID=%s\r\nTIME=%u\r\nSECRET=0\r\nBITS=%d\r\nKEY=",
                  Hex(server.KeyId()).c_str(), created, BN_num_bits(server.n.get()));
    const std::string gatePublic = dir.Write("server-knows.txk", "");
    {
        const testsupport::ScopedEnvironment bits("MORDAL_KEY_BITS", "512");
        testsupport::AddMordalUser("gate", dir / "gate-sec.txk", gatePublic);
    }
    ASSERT_NO_FATAL_FAILURE(PublicKeyOfTextBase(dir.Read("server-knows.txk"), gate));
    const std::string serverPublic =
        dir.Write("gate-knows.txk", section + Hex(PublicCertificate(server, created)) + "\r\n\r\n");
    // A public base that others may write is refused: its rights are set here, whatever the umask.
    std::filesystem::permissions(
        serverPublic, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                          std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    // The bases are crossed: the gateway gets its own secret key and the server's public one,
    // while the server side holds its own pair and the gateway's public key.
    const testsupport::ScopedMordalKeyBases bases(dir / "gate-sec.txk", serverPublic);

    CryptoCredentials record{};
    record.Version = 1;
    std::strcpy(record.UserName, "gate");
    std::strcpy(record.Password, testsupport::MORDAL_KEY_PASSWORD);
    std::strcpy(record.ServerName, "server");
    ContextRequest request;
    request.usage = USAGE_NAMED_SERVER;
    request.credentials.source = CRYPTO_CREDENTIALS_FROM_RECORD;
    request.credentials.record = &record;
    char error[512] = "";
    MordalContext* context = NewContext(request, error, sizeof error);
    ASSERT_NE(context, nullptr) << error;
    const auto handle = reinterpret_cast<CryptoContext>(context);
    void* out = nullptr;
    uint32_t length = 0;
    const auto step = [&](const Bytes& block)
    {
        return HandShake(nullptr, handle, nullptr, block.data(), static_cast<uint32_t>(block.size()), &out,
                         &length, nullptr, nullptr, error, sizeof error);
    };
    // Copies the bytes out, because the next library call is given the same buffer pointer and
    // length again.
    const auto output = [&] { return Bytes(static_cast<const char*>(out), length); };

    // 65: the server's first key, signed and numbered "#-1".
    const Bytes k1 = Random(16);
    // The signature covers K1 and the time but not the name "#-1", which stands just in the
    // literal packet.
    const Bytes first = Signature(server, k1, created) + Literal("#-1", k1, created);
    ASSERT_EQ(step(first), CRYPTO_HANDSHAKE_SEND_OUTPUT) << error;

    // 66: a message key for the server, the keystream over a signature and "#0" with K1 and K2.
    const Bytes answer = output();
    std::size_t at = 0;
    const ReadPacket keyPacket = Next(answer, at);
    ASSERT_EQ(keyPacket.type, 1);
    const ReadPacket encrypted = Next(answer, at);
    ASSERT_EQ(encrypted.type, 14);
    EXPECT_EQ(at, answer.size());
    // This object must live on untouched after opening the answer: the stream-mode check continues
    // from exactly this point. The frames in between use separate keystreams.
    Keystream fromGate(OpenMessageKey(server, keyPacket.body));
    const Bytes inner = fromGate.Crypt(encrypted.body);
    at = 0;
    const ReadPacket signature = Next(inner, at);
    ASSERT_EQ(signature.type, 2);
    const ReadPacket literal = Next(inner, at);
    ASSERT_EQ(literal.type, 11);
    const auto [answerName, answerData] = LiteralOf(literal.body);
    EXPECT_EQ(answerName, "#0");
    ASSERT_EQ(answerData.size(), 32u);
    EXPECT_EQ(answerData.substr(0, 16), k1);
    ExpectSignature(gate, signature.body, answerData);
    const Bytes k2 = answerData.substr(16);

    // 67: K2 echoed and K3, to the gateway's public key.
    const Bytes k3 = Random(16);
    const Bytes messageKey = Random(16);
    Keystream fromServer(messageKey);
    // The signature and literal go through the cipher in one call, leaving fromServer at the
    // position where stream mode resumes.
    const Bytes last =
        MessageKey(gate, messageKey) +
        Packet(14, fromServer.Crypt(Signature(server, k2 + k3, created) + Literal("#0", k2 + k3, created)));
    ASSERT_EQ(step(last), CRYPTO_HANDSHAKE_COMPLETE) << error;

    // Frames under 0x46: a fresh keystream of the channel key K3 over a digest packet and the numbered data.
    ASSERT_EQ(Encrypt(handle, "NET_NEGOT", 9, &out, &length, error, sizeof error), CRYPTO_DATA_SUCCESS)
        << error;
    const Bytes negot = output();
    at = 0;
    const ReadPacket negotData = Next(negot, at);
    ASSERT_EQ(negotData.type, 14);
    // A new Keystream per frame starts from the tables' initial state, so a frame can be opened
    // without knowing the earlier ones.
    const Bytes negotInner = Keystream(k3).Crypt(negotData.body);
    at = 0;
    const ReadPacket digest = Next(negotInner, at);
    ASSERT_EQ(digest.type, 3);
    const auto [negotName, negotText] = LiteralOf(Next(negotInner, at).body);
    EXPECT_EQ(negotName, "#1");
    EXPECT_EQ(negotText, "NET_NEGOT");
    EXPECT_EQ(digest.body.substr(8), SignedDigest(negotText, ReadNumber(digest.body, 3, 4)));

    // The server's first frame is "#1" just like the gateway's, so the two directions count
    // separately.
    const Bytes reply = Packet(14, Keystream(k3).Crypt(DigestPacket("permissions", created) +
                                                       Literal("#1", "permissions", created)));
    ASSERT_EQ(Decrypt(handle, reply.data(), static_cast<uint32_t>(reply.size()), &out, &length, error,
                      sizeof error),
              CRYPTO_DATA_SUCCESS)
        << error;
    EXPECT_EQ(output(), "permissions");

    // Stream mode 2052: each direction runs on in the keystream of its handshake message, ESC doubled.
    ASSERT_EQ(SetContextParam(handle, 1, 2052, error, sizeof error), 1);
    ASSERT_EQ(Encrypt(handle, "rec\x1Bord", 7, &out, &length, error, sizeof error), CRYPTO_DATA_SUCCESS)
        << error;
    // Decryption comes before unescaping, since the ESC bytes were doubled in the plain text.
    EXPECT_EQ(Unescaped(fromGate.Crypt(output())), "rec\x1Bord");
    // The literal is split because a hex escape takes as many hex digits as follow, and the "ac"
    // of "action" would be read into it.
    const Bytes streamed = fromServer.Crypt(Escaped("trans\x1B"
                                                    "action"));
    ASSERT_EQ(Decrypt(handle, streamed.data(), static_cast<uint32_t>(streamed.size()), &out, &length, error,
                      sizeof error),
              CRYPTO_DATA_SUCCESS)
        << error;
    EXPECT_EQ(output(), "trans\x1B"
                        "action");

    vFree(out);
    EXPECT_EQ(FreeContext(handle, error, sizeof error), 1);
}

} // namespace independent_server
