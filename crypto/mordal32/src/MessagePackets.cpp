// The packets of protected messages, written and read.

#include "MessagePackets.h"

#include "Certificate.h"
#include "Internal.h"
#include "Mpi.h"

#include <cstring>

namespace mordal
{
namespace
{
// Builds and reads the packets around a protected message. The writers append to a caller's
// buffer; the readers walk a body with ByteReader and hand back pointers into it, so the received
// bytes must outlive the parsed structures. Signatures and digest packets both hash through
// SignedDigest, which lets a verifier recompute the value from the class and time the packet
// carries. Signatures and message keys pass through RSA in one fixed block that is wiped
// afterwards, and each has a full layout and a shortened one for small moduli. Reading goes from
// NextPacket to the matching parse or open function, and for signed packets on to verification.
constexpr int SIGNATURE_VERSION = 3;
constexpr int HASHED_LENGTH = 5;
constexpr int ALGORITHM_RSA = 1;
constexpr int ALGORITHM_MD5 = 1;
constexpr int CIPHER_BYTE = 1;
// Stands directly before the digest in a full signature block; VerifySignature compares it byte
// for byte, so signer and verifier must share this table.
constexpr unsigned char MD5_PREFIX[18] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                          0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
// Modulus sizes above which the full PKCS #1 blocks are used.
constexpr std::size_t FULL_SIGNATURE_ABOVE = 16 + 21;
// The full key block spends 22 bytes on its markers, cipher byte, key and sum, so the smallest
// modulus taking it, 24 bytes, still gets 2 padding bytes.
constexpr std::size_t FULL_KEY_BLOCK_ABOVE = 16 + 7;
constexpr std::size_t SMALL_KEY = 8;

// Rounds the bit count up to whole bytes: 1024 bits give 128, 1025 give 129.
std::size_t ModulusBytes(const vUser& user)
{
    return static_cast<std::size_t>(user.bits + 7) / 8;
}

// How many digest bytes a shortened signature of a k-byte modulus carries.
std::size_t ShortDigestBytes(std::size_t k)
{
    // Two bytes of the modulus stay unused so the number remains below it: a 16-byte modulus
    // carries 14 digest bytes, and from 18 bytes on all 16 fit. The k < 2 case keeps the
    // subtraction from wrapping.
    return k < 2 ? 0 : k - 2 < 16 ? k - 2 : 16;
}

// Writes the lowest `bytes` bytes of value, highest first; higher bits are dropped, so the caller
// picks a wide enough field.
void AppendNumber(SecretBuffer& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Appends the RSA result as an MPI (bit count, magnitude).
void AppendMpi(SecretBuffer& out, const unsigned char* magnitude, int length, int bits)
{
    // The reader derives the magnitude's size from this bit count, so bits rounded up to bytes
    // must equal length, or everything after it is read from the wrong place.
    AppendNumber(out, static_cast<uint32_t>(bits), 2);
    Append(out, magnitude, static_cast<std::size_t>(length));
}

// The sum of at most 16 key bytes is 4080, so it fits the 2-byte field without wrapping.
uint16_t KeySum(const unsigned char* key, std::size_t n)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += key[i];
    return static_cast<uint16_t>(sum);
}

// The signed part shared by signature and digest packets: version, 5, class and time.
void AppendSignedHead(SecretBuffer& out, uint32_t time)
{
    // These 7 bytes must stay in step with ReadSignedHead. The class written is 0, the same value
    // the writers pass to SignedDigest; if the two differed, the packet would not verify.
    out.push_back(SIGNATURE_VERSION);
    out.push_back(HASHED_LENGTH);
    out.push_back(0);
    AppendNumber(out, time, 4);
}

// The hashed length must be 5, the class byte plus 4 time bytes, because SignedDigest feeds
// exactly those to the hash. Versions 2 to 4 are accepted although 3 is the one written.
vResult ReadSignedHead(ByteReader& reader, SignedPacket& packet)
{
    int version = 0, hashed = 0;
    if (!reader.Byte(version) || version < 2 || version > 4 || !reader.Byte(hashed) ||
        hashed != HASHED_LENGTH || !reader.Byte(packet.signatureClass) || !reader.Number(4, packet.time))
        return V_BAD_FORMAT;
    return V_OK;
}
} // namespace

// Compares n with what is left instead of adding it to the position, so a huge n cannot wrap past
// the check. On failure neither the cursor nor `bytes` changes.
bool ByteReader::Take(std::size_t n, const unsigned char*& bytes) noexcept
{
    if (n > Left())
        return false;
    bytes = data_ + at_;
    at_ += n;
    return true;
}

bool ByteReader::Byte(int& value) noexcept
{
    const unsigned char* p = nullptr;
    if (!Take(1, p))
        return false;
    value = *p;
    return true;
}

bool ByteReader::Number(int bytes, uint32_t& value) noexcept
{
    const unsigned char* p = nullptr;
    if (bytes < 1 || bytes > 4 || !Take(static_cast<std::size_t>(bytes), p))
        return false;
    value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return true;
}

// Reads a 2-byte bit count and then that many bits rounded up to bytes: 1024 bits take 128 bytes,
// and 1296 bits are the most that pass. A zero count succeeds with length 0, so callers that need
// a value must test for it. When the magnitude is refused, the count has already been consumed.
bool ByteReader::Mpi(const unsigned char*& magnitude, std::size_t& length) noexcept
{
    uint32_t bits = 0;
    if (!Number(2, bits))
        return false;
    length = (bits + 7) / 8;
    return length <= MAX_MPI_BYTES && Take(length, magnitude);
}

vResult NextPacket(const unsigned char* data, std::size_t n, ReceivedPacket& packet) noexcept
{
    PacketHeader header{};
    if (const vResult result = ParsePacketHeader(data, n, header); result != V_OK)
        return result;
    const auto headerBytes = static_cast<std::size_t>(header.headerBytes);
    // A negative header length means the packet runs to the end of the data. The subtraction
    // relies on the parsed header being no longer than n.
    const std::size_t body = header.length < 0 ? n - headerBytes : static_cast<std::size_t>(header.length);
    if (body > n - headerBytes)
        return V_BAD_FORMAT;
    packet.type = header.type;
    packet.body = data + headerBytes;
    packet.bodyLength = body;
    packet.whole = data;
    packet.wholeLength = headerBytes + body;
    return V_OK;
}

bool InlinePacketLength(const unsigned char* data, std::size_t n, std::size_t& whole, bool& more) noexcept
{
    more = false;
    if (n < 1 || (data[0] & 0x80) == 0 || (data[0] & 3) == 3)
        return false;
    // The low two bits choose a length field of 1, 2 or 4 bytes; 3, which gives no length, was
    // refused above. For 89 00 95 the field has 2 bytes, the length is 149 and the whole packet is
    // 152. The body itself need not have arrived.
    const std::size_t bytes = std::size_t{1} << (data[0] & 3);
    if (n < 1 + bytes)
    {
        more = true;
        return false;
    }
    uint64_t length = 0;
    for (std::size_t i = 1; i <= bytes; ++i)
        length = (length << 8) | data[i];
    whole = 1 + bytes + static_cast<std::size_t>(length);
    return true;
}

void AppendHeader(SecretBuffer& out, int type, uint32_t length, int minBytes)
{
    // The length picks the smallest field and minBytes can only widen it, with 3 becoming 4 since
    // no 3-byte field exists. Type 2, length 149 and minBytes 2 give 89 00 95.
    int bytes = length > 0xFFFFu ? 4 : length > 0xFFu ? 2 : 1;
    if (minBytes > bytes)
        bytes = minBytes > 2 ? 4 : minBytes;
    const int sizeCode = bytes == 1 ? 0 : bytes == 2 ? 1 : 2;
    out.push_back(static_cast<unsigned char>(0x80 | ((type & 0x0F) << 2) | sizeCode));
    AppendNumber(out, length, bytes);
}

void SignedDigest(const MD5_CTX& data, int signatureClass, uint32_t time, unsigned char digest[16])
{
    // Finishing a hash changes its context, so a copy is used and the caller's data digest can
    // serve further packets. The tail holds the class and the time, highest byte first, as they
    // stand in the packet.
    MD5_CTX context = data;
    const unsigned char tail[5] = {static_cast<unsigned char>(signatureClass),
                                   static_cast<unsigned char>(time >> 24),
                                   static_cast<unsigned char>(time >> 16),
                                   static_cast<unsigned char>(time >> 8), static_cast<unsigned char>(time)};
    MD5Update(&context, tail, sizeof tail);
    MD5Final(digest, &context);
}

// Pads the digest, applies the secret key in place and wraps the result in a packet. The body is
// built apart because its length must be known before the header, and so out stays unchanged on
// failure.
vResult AppendSignature(SecretBuffer& out, const vUser& signer, const MD5_CTX& data, uint32_t time)
{
    if (signer.d == nullptr || signer.n == nullptr)
        return V_BAD_CHANNEL;
    const std::size_t k = ModulusBytes(signer);
    if (k < 3 || k > MPI_MAX_BYTES)
        return V_INTERNAL;
    unsigned char digest[16];
    SignedDigest(data, 0, time, digest);
    unsigned char block[MPI_MAX_BYTES];
    std::size_t length = 0;
    if (k > FULL_SIGNATURE_ABOVE)
    {
        block[0] = 0;
        block[1] = 1;
        // The block is 00 01, FF padding, 00, the 18-byte prefix and the 16-byte digest. A
        // 128-byte modulus gets 91 padding bytes; the smallest one here, 38 bytes, gets 1. The
        // leading 00 keeps the number below the modulus.
        const std::size_t pad = k - 3 - sizeof MD5_PREFIX - sizeof digest;
        std::memset(block + 2, 0xFF, pad);
        block[2 + pad] = 0;
        std::memcpy(block + 3 + pad, MD5_PREFIX, sizeof MD5_PREFIX);
        std::memcpy(block + 3 + pad + sizeof MD5_PREFIX, digest, sizeof digest);
        length = k;
    }
    else
    {
        length = ShortDigestBytes(k);
        std::memcpy(block, digest, length);
    }
    int resultLength = static_cast<int>(length), bits = 0;
    const vResult result = vSecretRSA(block, sizeof block, &resultLength, &bits, &signer);
    if (result == V_OK)
    {
        SecretBuffer body;
        AppendSignedHead(body, time);
        Append(body, signer.key_id, 8);
        body.push_back(ALGORITHM_RSA);
        body.push_back(ALGORITHM_MD5);
        // The first two digest bytes travel in the clear, and VerifySignature compares them with
        // the digest it computes.
        Append(body, digest, 2);
        AppendMpi(body, block, resultLength, bits);
        AppendHeader(out, PACKET_SIGNATURE, static_cast<uint32_t>(body.size()), 2);
        Append(out, body.data(), body.size());
    }
    Wipe(block, sizeof block);
    Wipe(digest, sizeof digest);
    return result;
}

void AppendDigestPacket(SecretBuffer& out, const MD5_CTX& data, uint32_t time)
{
    unsigned char digest[16];
    SignedDigest(data, 0, time, digest);
    // The length 24 is the 7-byte head, the algorithm byte and the 16 digest bytes; it must change
    // with any field added below.
    AppendHeader(out, PACKET_DIGEST, 24);
    AppendSignedHead(out, time);
    out.push_back(ALGORITHM_MD5);
    Append(out, digest, sizeof digest);
}

// Encrypts the key to the recipient and may rewrite it, so the message must be encrypted with the
// key as it stands after this call, not with an earlier copy.
vResult AppendMessageKey(SecretBuffer& out, const vUser& recipient, unsigned char key[16])
{
    if (recipient.n == nullptr || recipient.e == nullptr)
        return V_BAD_ARGUMENT;
    const std::size_t k = ModulusBytes(recipient);
    if (k > MPI_MAX_BYTES || !MessageKeyFits(k))
        return V_INTERNAL;
    unsigned char block[MPI_MAX_BYTES];
    std::size_t at = 0;
    block[at++] = 0;
    block[at++] = 2;
    std::size_t keyBytes = 16;
    if (k > FULL_KEY_BLOCK_ABOVE)
    {
        const std::size_t pad = k - 22;
        // Only results of 16 and above count as failure here; lower non-zero ones are accepted.
        if (const vResult result = vGetRandomBytes(block + at, static_cast<int>(pad), 0, 0); result >= 16)
            return result;
        // OpenMessageKey takes the first 00 as the end of the padding, so a zero inside it would
        // shift the key; each zero is drawn again.
        for (std::size_t i = 0; i < pad; ++i)
            while (block[at + i] == 0)
                vGetRandomBytes(block + at + i, 1, 0, 0);
        at += pad;
    }
    else
    {
        keyBytes = SMALL_KEY;
        // Repeats the first half over the second, matching what OpenMessageKey rebuilds from 8
        // bytes. The block then has 14 bytes: 00 02 00, the cipher byte, the key and its sum.
        std::memcpy(key + SMALL_KEY, key, SMALL_KEY);
    }
    block[at++] = 0;
    block[at++] = CIPHER_BYTE;
    std::memcpy(block + at, key, keyBytes);
    at += keyBytes;
    const uint16_t sum = KeySum(key, keyBytes);
    block[at++] = static_cast<unsigned char>(sum >> 8);
    block[at++] = static_cast<unsigned char>(sum);
    int length = static_cast<int>(at), bits = 0;
    const vResult result = vPublicRSA(block, sizeof block, &length, &bits, &recipient);
    if (result == V_OK)
    {
        SecretBuffer body;
        body.push_back(SIGNATURE_VERSION);
        Append(body, recipient.key_id, 8);
        body.push_back(ALGORITHM_RSA);
        AppendMpi(body, block, length, bits);
        AppendHeader(out, PACKET_MESSAGE_KEY, static_cast<uint32_t>(body.size()));
        Append(out, body.data(), body.size());
    }
    Wipe(block, sizeof block);
    return result;
}

void AppendLiteral(SecretBuffer& out, bool text, const char* name, uint32_t time, const unsigned char* data,
                   std::size_t length)
{
    std::size_t nameLength = name != nullptr ? std::strlen(name) : 0;
    // The name's length is stored in one byte, so longer names are cut to 255.
    if (nameLength > 255)
        nameLength = 255;
    // The 6 covers the mode, the name length byte and the 4 time bytes.
    AppendHeader(out, PACKET_LITERAL, static_cast<uint32_t>(nameLength + length + 6));
    out.push_back(text ? 't' : 'b');
    out.push_back(static_cast<unsigned char>(nameLength));
    Append(out, name, nameLength);
    AppendNumber(out, time, 4);
    Append(out, data, length);
}

vResult MessageKeyId(const unsigned char* body, std::size_t n, unsigned char keyId[8]) noexcept
{
    if (n < 9)
        return V_BAD_FORMAT;
    std::memcpy(keyId, body + 1, 8);
    return V_OK;
}

// Undoes AppendMessageKey. The key is written only after the marker, cipher byte and sum have all
// matched, so on failure it keeps its former contents.
vResult OpenMessageKey(const vUser& holder, const unsigned char* body, std::size_t n, unsigned char key[16])
{
    ByteReader reader(body, n);
    const unsigned char* skip = nullptr;
    const unsigned char* magnitude = nullptr;
    std::size_t length = 0;
    int version = 0, algorithm = 0;
    if (!reader.Byte(version) || !reader.Take(8, skip) || !reader.Byte(algorithm) ||
        algorithm != ALGORITHM_RSA || !reader.Mpi(magnitude, length) || length == 0)
        return V_BAD_FORMAT;
    unsigned char block[MPI_MAX_BYTES];
    if (length > sizeof block)
        return V_BAD_FORMAT;
    std::memcpy(block, magnitude, length);
    int opened = static_cast<int>(length);
    vResult result = vSecretRSA(block, sizeof block, &opened, nullptr, &holder);
    if (result == V_OK)
    {
        // 02, non-zero padding, 00, the cipher byte, the key and its 2-byte sum.
        result = V_BAD_FORMAT;
        // The block is read without its leading 00, so the 02 comes first. For the short block of
        // 13 bytes the separator is at 1, the cipher byte at 2 and the key starts at 3, leaving 13
        // - 3 - 2 = 8 key bytes.
        std::size_t at = 0;
        const auto size = static_cast<std::size_t>(opened);
        if (size > 0 && block[at++] == 2)
        {
            while (at < size && block[at] != 0)
                ++at;
            if (at + 2 < size && block[at + 1] == CIPHER_BYTE)
            {
                at += 2;
                const std::size_t keyBytes = size - at >= 2 ? size - at - 2 : 0;
                if (keyBytes >= 1 && keyBytes <= 16 &&
                    KeySum(block + at, keyBytes) == ((block[size - 2] << 8) | block[size - 1]))
                {
                    // The remainder wraps the index, so an 8-byte key fills positions 8 to 15 with
                    // bytes 0 to 7 again, while a 16-byte key is copied once.
                    for (std::size_t i = 0; i < 16; ++i)
                        key[i] = block[at + i % keyBytes];
                    result = V_OK;
                }
            }
        }
    }
    else
        result = V_BAD_FORMAT;
    Wipe(block, sizeof block);
    return result;
}

// Clears the structure first, so fields that belong to the other packet type read as zero. Any
// type but the digest type is read with the signature layout, so the caller must have chosen the
// type.
vResult ParseSignedPacket(int type, const unsigned char* body, std::size_t n, SignedPacket& packet) noexcept
{
    std::memset(&packet, 0, sizeof packet);
    packet.type = type;
    ByteReader reader(body, n);
    if (ReadSignedHead(reader, packet) != V_OK)
        return V_BAD_FORMAT;
    const unsigned char* bytes = nullptr;
    int algorithm = 0, digestAlgorithm = 0;
    if (type == PACKET_DIGEST)
    {
        if (!reader.Byte(digestAlgorithm) || digestAlgorithm != ALGORITHM_MD5 || !reader.Take(16, bytes))
            return V_BAD_FORMAT;
        std::memcpy(packet.digest, bytes, 16);
        return V_OK;
    }
    if (!reader.Take(8, bytes))
        return V_BAD_FORMAT;
    std::memcpy(packet.keyId, bytes, 8);
    if (!reader.Byte(algorithm) || algorithm != ALGORITHM_RSA || !reader.Byte(digestAlgorithm) ||
        digestAlgorithm != ALGORITHM_MD5 || !reader.Take(2, bytes))
        return V_BAD_FORMAT;
    std::memcpy(packet.check, bytes, 2);
    // The magnitude is not copied: packet.mpi points into body, which must stay in place until the
    // signature has been verified.
    if (!reader.Mpi(packet.mpi, packet.mpiLength))
        return V_BAD_FORMAT;
    return V_OK;
}

// Recomputes the digest from the packet's own class and time, applies the public key to the
// signature and compares. An RSA failure or an unusable modulus size gives the same result as a
// mismatch.
vResult VerifySignature(const vUser& signer, const SignedPacket& packet, const MD5_CTX& data)
{
    const std::size_t k = ModulusBytes(signer);
    if (k < 3 || k > MPI_MAX_BYTES || packet.mpiLength > MPI_MAX_BYTES)
        return V_BAD_SIGNATURE;
    unsigned char digest[16];
    SignedDigest(data, packet.signatureClass, packet.time, digest);
    unsigned char block[MPI_MAX_BYTES];
    std::memcpy(block, packet.mpi, packet.mpiLength);
    int length = static_cast<int>(packet.mpiLength);
    vResult result =
        vPublicRSA(block, sizeof block, &length, nullptr, &signer) == V_OK ? V_OK : V_BAD_SIGNATURE;
    const auto size = static_cast<std::size_t>(length);
    // A full block yields k - 1 bytes because its 01 follows the single 00, so its length tells it
    // from a shortened digest. The k < 3 test above keeps k - 2 from wrapping.
    if (result == V_OK && size <= k - 2)
    {
        // The shortened digest: the first k - 2 digest bytes, 16 at most, as the signer wrote them, its
        // leading zeros lost in the number.
        const std::size_t compare = ShortDigestBytes(k);
        unsigned char shortened[16] = {};
        if (size > compare)
            result = V_BAD_SIGNATURE;
        else
        {
            // Aligns the number to the right to restore lost zeros: with a 16-byte modulus 14
            // bytes are compared, and a 13-byte result goes to offset 1 behind one zero.
            std::memcpy(shortened + (compare - size), block, size);
            if (std::memcmp(shortened, digest, compare) != 0)
                result = V_BAD_SIGNATURE;
        }
        Wipe(shortened, sizeof shortened);
    }
    else if (result == V_OK)
    {
        // 01 FF ... FF 00, the MD5 prefix and the digest (the leading 00 is not in the number).
        std::size_t at = 0;
        if (size != k - 1 || block[at++] != 1)
            result = V_BAD_SIGNATURE;
        while (result == V_OK && at < size && block[at] == 0xFF)
            ++at;
        // The position after the FF run must leave exactly the 00, prefix and digest to the end,
        // so no bytes can follow the digest. This length test comes first and keeps the
        // comparisons inside the block.
        if (result == V_OK && (at + 1 + sizeof MD5_PREFIX + 16 != size || block[at] != 0 ||
                               std::memcmp(block + at + 1, MD5_PREFIX, sizeof MD5_PREFIX) != 0 ||
                               std::memcmp(block + at + 1 + sizeof MD5_PREFIX, digest, 16) != 0))
            result = V_BAD_SIGNATURE;
    }
    // The clear check bytes are not covered by the RSA result, so they are compared separately for
    // both layouts.
    if (result == V_OK && std::memcmp(packet.check, digest, 2) != 0)
        result = V_BAD_SIGNATURE;
    Wipe(block, sizeof block);
    Wipe(digest, sizeof digest);
    return result;
}

vResult VerifyDigestPacket(const SignedPacket& packet, const MD5_CTX& data)
{
    unsigned char digest[16];
    SignedDigest(data, packet.signatureClass, packet.time, digest);
    const bool good = std::memcmp(digest, packet.digest, 16) == 0;
    Wipe(digest, sizeof digest);
    return good ? V_OK : V_BAD_DIGEST;
}

// Whatever follows the time is the data, possibly empty; literal.data points into body and lives
// only as long as it does.
vResult ParseLiteral(const unsigned char* body, std::size_t n, LiteralPacket& literal) noexcept
{
    std::memset(&literal, 0, sizeof literal);
    ByteReader reader(body, n);
    int mode = 0, nameLength = 0;
    const unsigned char* name = nullptr;
    if (!reader.Byte(mode) || !reader.Byte(nameLength) ||
        !reader.Take(static_cast<std::size_t>(nameLength), name) || !reader.Number(4, literal.time))
        return V_BAD_FORMAT;
    literal.text = mode == 't';
    // The reader has already moved past the full name, so shortening it to 31 characters does not
    // shift the time or the data; the array's last place is kept for the terminator.
    const std::size_t kept = static_cast<std::size_t>(nameLength) < MAX_LITERAL_NAME
                                 ? static_cast<std::size_t>(nameLength)
                                 : MAX_LITERAL_NAME;
    std::memcpy(literal.name, name, kept);
    literal.name[kept] = '\0';
    literal.data = reader.Here();
    literal.length = reader.Left();
    return V_OK;
}
} // namespace mordal
