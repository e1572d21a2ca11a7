// Packet framing and key certificates: reading versions 2 to 4 (version 3 secret numbers under IDEA in
// cipher feedback with resynchronisation, version 4 under the own keystream cipher), writing version 4,
// and the fingerprint of a key packet.

#include "Certificate.h"

#include "Idea.h"
#include "Internal.h"
#include "Keystream.h"
#include "Md5.h"
#include "StreamIo.h"

#include <cstring>

namespace mordal
{
namespace
{
// A cursor over the bytes of one packet body; every read is checked against what is left.
struct Reader
{
    const unsigned char* data;
    std::size_t left;

    // The test compares n with left before anything moves, so a failed read leaves the cursor
    // where it was. out points into the packet body and is not a copy, so it is valid only as long
    // as that buffer.
    bool Take(std::size_t n, const unsigned char*& out)
    {
        if (n > left)
            return false;
        out = data;
        data += n;
        left -= n;
        return true;
    }
    // Reads an unsigned number with its high byte first: bytes 0x01 0x0D give 1 * 256 + 13 = 269.
    // bytes must not exceed 8, or the first bytes are shifted out of value.
    bool Number(int bytes, uint64_t& value)
    {
        const unsigned char* raw = nullptr;
        if (!Take(static_cast<std::size_t>(bytes), raw))
            return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | raw[i];
        return true;
    }
};

// The bit count and the place of an MPI's magnitude; 266 for 0 bits, a width past 40 limbs or a cut.
vResult TakeMpi(Reader& reader, const unsigned char*& magnitude, std::size_t& bytes)
{
    uint64_t bits = 0;
    // The count is in bits, and one of 0 is refused along with one too wide for an Mpi, so the
    // callers below never meet an empty magnitude.
    if (!reader.Number(2, bits) || bits == 0 || bits > MPI_MAX_LIMBS * 32)
        return V_BAD_KEY;
    // Rounds up to whole bytes: 12 bits take (12 + 7) / 8 = 2 bytes, 1024 bits take 128.
    bytes = static_cast<std::size_t>((bits + 7) / 8);
    return reader.Take(bytes, magnitude) ? V_OK : V_BAD_KEY;
}

vResult ReadMpi(Reader& reader, Mpi& a)
{
    const unsigned char* magnitude = nullptr;
    std::size_t bytes = 0;
    // Finding the magnitude and converting it are separate steps because OpenSecret has to decrypt
    // the bytes between the two.
    if (const vResult result = TakeMpi(reader, magnitude, bytes); result != V_OK)
        return result;
    return MpiFromBytes(a, magnitude, bytes) ? V_OK : V_BAD_KEY;
}

// The password cipher of one certificate version: IDEA feedback resynchronised per number (3) or one
// keystream over all numbers (4).
struct PasswordCipher
{
    int version;
    vIdeaCfb idea;
    KeystreamContext stream;

    PasswordCipher(int v, const unsigned char digest[16], const unsigned char* iv, bool encrypt) : version(v)
    {
        // Both states are cleared because only one of them is set up below, while the destructor
        // wipes both.
        std::memset(&idea, 0, sizeof idea);
        std::memset(&stream, 0, sizeof stream);
        if (version == 3)
        {
            // The eight initial bytes are run through the cipher as if they were the first block
            // of data. The result is discarded; what counts is that the feedback register now
            // depends on them. Working on a copy leaves the caller's iv unchanged.
            unsigned char block[8];
            std::memcpy(block, iv, 8);
            IdeaInit(idea, digest, nullptr);
            if (encrypt)
                IdeaEncrypt(idea, block, block, 8);
            else
                IdeaDecrypt(idea, block, block, 8);
            Wipe(block, sizeof block);
        }
        else
            KeystreamFromPasswordDigest(stream, digest);
    }
    ~PasswordCipher()
    {
        IdeaWipe(idea);
        KeystreamWipe(stream);
    }
    // Copying is deleted so that no second copy of the key state can exist outside the object
    // whose destructor wipes it.
    PasswordCipher(const PasswordCipher&) = delete;
    PasswordCipher& operator=(const PasswordCipher&) = delete;

    void Apply(unsigned char* bytes, std::size_t n, bool encrypt)
    {
        if (version == 3)
        {
            // Each version 3 number starts on a fresh feedback boundary, so this must come before
            // its bytes. The version 4 keystream simply runs on from one number to the next, so
            // there the numbers must be applied in the same order when reading and writing.
            IdeaResync(idea);
            if (encrypt)
                IdeaEncrypt(idea, bytes, bytes, n);
            else
                IdeaDecrypt(idea, bytes, bytes, n);
        }
        else
            KeystreamCrypt(stream, bytes, n);
    }
};

// The sum is kept modulo 65536: 300 bytes of 255 add up to 76500, which is returned as 10964.
uint16_t ByteSum(const unsigned char* bytes, std::size_t n)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += bytes[i];
    return static_cast<uint16_t>(sum);
}

// Appends an MPI (bit count, magnitude) to out.
std::size_t PutMpi(unsigned char* out, const Mpi& a)
{
    // The count is the exact bit length and not a multiple of 8, high byte first. A 1024-bit
    // number gives 0x04 0x00, then 128 bytes, and the function returns 130.
    const int bits = MpiBits(a);
    out[0] = static_cast<unsigned char>(bits >> 8);
    out[1] = static_cast<unsigned char>(bits);
    std::size_t n = 0;
    MpiToBytes(a, out + 2, MPI_MAX_BYTES, n);
    return n + 2;
}

// The certificate body of the user's key (version 4); with a password the secret part follows.
vResult BuildBody(const vUser& user, const char* password, unsigned char* body, std::size_t& length)
{
    RsaNumbers key{};
    vResult result = V_OK;
    // The password has three cases: null writes a public certificate, an empty text writes the
    // secret numbers in clear with cipher byte 0, and other text encrypts them with cipher byte 1.
    const bool secret = password != nullptr;
    if (!LoadNumber(user, user.n, key.n) || !LoadNumber(user, user.e, key.e))
        result = V_BAD_CHANNEL;
    else if (secret && (!LoadNumber(user, user.d, key.d) || !LoadNumber(user, user.p1, key.p1) ||
                        !LoadNumber(user, user.p2, key.p2) || !LoadNumber(user, user.u, key.u)))
        result = V_BAD_CHANNEL;
    else if (MpiByteLength(key.n) < 8)
        result = V_INTERNAL;
    // The numbers loaded so far may include secret ones, so the failure path wipes them as well.
    if (result != V_OK)
    {
        WipeNumbers(key);
        return result;
    }
    std::size_t at = 0;
    const auto time = static_cast<uint32_t>(user.time);
    // Version 4, the time with its high byte first, a validity of two zero bytes and algorithm 1,
    // in the order and widths ParseCertificate reads them.
    const unsigned char head[] = {4,
                                  static_cast<unsigned char>(time >> 24),
                                  static_cast<unsigned char>(time >> 16),
                                  static_cast<unsigned char>(time >> 8),
                                  static_cast<unsigned char>(time),
                                  0,
                                  0,
                                  1};
    std::memcpy(body, head, sizeof head);
    at = sizeof head;
    // No room is checked while appending. Even six numbers of the full 1280 bits come to 8 + 6 *
    // 162 + 3 = 983 bytes, which fits the MAX_CERTIFICATE bytes of vPackUser's array; another
    // caller must bring as much.
    at += PutMpi(body + at, key.n);
    at += PutMpi(body + at, key.e);
    if (secret)
    {
        const bool encrypt = *password != '\0';
        body[at++] = encrypt ? 1 : 0;
        // The checksum starts here, after the cipher byte, and covers the bit counts as well as
        // the magnitudes.
        const std::size_t start = at;
        unsigned char digest[16];
        PasswordDigest(password, digest);
        PasswordCipher cipher(4, digest, nullptr, true);
        Wipe(digest, sizeof digest);
        // OpenSecret reads the numbers in this same order, and the running keystream depends on it
        // too.
        const Mpi* numbers[] = {&key.d, &key.p1, &key.p2, &key.u};
        std::size_t places[4][2];
        for (int i = 0; i < 4; ++i)
        {
            // Skips the two bytes of the bit count. They stay in clear, because the reader needs
            // them to find each magnitude before it can decrypt it.
            places[i][0] = at + 2;
            at += PutMpi(body + at, *numbers[i]);
            places[i][1] = at - places[i][0];
        }
        // The sum has to be taken before encryption, since the reader compares it with the
        // decrypted bytes. It is itself stored in clear.
        const uint16_t sum = ByteSum(body + start, at - start);
        if (encrypt)
            for (auto& place : places)
                cipher.Apply(body + place[0], place[1], true);
        body[at++] = static_cast<unsigned char>(sum >> 8);
        body[at++] = static_cast<unsigned char>(sum);
    }
    WipeNumbers(key);
    length = at;
    return V_OK;
}
} // namespace

vResult ParsePacketHeader(const unsigned char* data, std::size_t n, PacketHeader& header) noexcept
{
    if (n < 1 || (data[0] & 0x80) == 0)
        return V_BAD_FORMAT;
    // For example 0x99 0x01 0x0D: bits 2 to 6 of 0x99 give type 6, the low two bits give size code
    // 1 and so two length bytes, and the length is 0x010D = 269 after a header of 3 bytes.
    header.type = (data[0] >> 2) & 0x1F;
    const int sizeCode = data[0] & 3;
    if (sizeCode == 3)
    {
        // Size code 3 carries no length field; -1 tells the caller that the body runs to the end
        // of the data.
        header.length = -1;
        header.headerBytes = 1;
        return V_OK;
    }
    // Size codes 0, 1 and 2 stand for 1, 2 and 4 length bytes.
    const int bytes = 1 << sizeCode;
    if (n < static_cast<std::size_t>(1 + bytes))
        return V_BAD_FORMAT;
    uint64_t length = 0;
    for (int i = 1; i <= bytes; ++i)
        length = (length << 8) | data[i];
    // Keeps the length within a positive 32-bit long, so that no real length can be mistaken for
    // the -1 above.
    if (length > 0x7FFFFFFFu)
        return V_BAD_FORMAT;
    header.length = static_cast<long>(length);
    header.headerBytes = 1 + bytes;
    return V_OK;
}

vResult ReadPacketHeader(vStream* stream, PacketHeader& header, unsigned char raw[5])
{
    // Only a stream that ends before the first byte counts as the end of the data; once a header
    // has begun, a missing byte is a format error. IoError tells a failed read from a short one.
    if (stream->read(stream, raw, 1) != 1)
        return IoError() != 0 ? V_IO_ERROR : V_END_OF_DATA;
    // Checked before the length bytes are read, so a byte that starts no packet costs the stream
    // just that one byte.
    if ((raw[0] & 0x80) == 0)
        return V_BAD_FORMAT;
    const int sizeCode = raw[0] & 3;
    const int bytes = sizeCode == 3 ? 0 : 1 << sizeCode;
    if (bytes > 0 && stream->read(stream, raw + 1, bytes) != bytes)
        return IoError() != 0 ? V_IO_ERROR : V_BAD_FORMAT;
    return ParsePacketHeader(raw, static_cast<std::size_t>(1 + bytes), header);
}

vResult WritePacketHeader(vStream* stream, int type, uint32_t length, int minBytes)
{
    // A length of 100 with minBytes 2 is written in two bytes. As there is no 3-byte field, a
    // minBytes of 3 or more gives four.
    int bytes = length > 0xFFFFu ? 4 : length > 0xFFu ? 2 : 1;
    if (minBytes > bytes)
        bytes = minBytes > 2 ? 4 : minBytes;
    const int sizeCode = bytes == 1 ? 0 : bytes == 2 ? 1 : 2;
    // The type gets four bits here, so it must be 15 or less. Type 5 with a two-byte length gives
    // 0x80 + 0x14 + 1 = 0x95.
    const unsigned char ctb = static_cast<unsigned char>(0x80 | ((type & 0x0F) << 2) | sizeCode);
    if (const vResult result = WriteExactly(stream, &ctb, 1); result != V_OK)
        return result;
    return WriteNumber(stream, length, bytes);
}

vResult ReadWholePacket(vStream* stream, unsigned char* buffer, std::size_t& total)
{
    PacketHeader header{};
    if (const vResult result = ReadPacketHeader(stream, header, buffer); result != V_OK)
        return result;
    const std::size_t at = static_cast<std::size_t>(header.headerBytes);
    if (header.length < 0)
    {
        // Asks for one byte more than is allowed, so that a body that is too long shows itself by
        // filling the extra byte. The header is a single byte in this case, so the 2050 bytes fit
        // the buffer of MAX_CERTIFICATE + 5.
        const int got = stream->read(stream, buffer + at, MAX_CERTIFICATE + 1);
        if (got < 0 || got > MAX_CERTIFICATE)
            return got < 0 ? V_IO_ERROR : V_BAD_KEY;
        total = at + static_cast<std::size_t>(got);
        return V_OK;
    }
    if (header.length > MAX_CERTIFICATE)
        return V_BAD_KEY;
    // A body shorter than its header promised is a framing error; a real stream failure keeps its
    // own code.
    if (const vResult result = ReadExactly(stream, buffer + at, static_cast<int>(header.length));
        result != V_OK)
        return result == V_IO_ERROR ? result : V_BAD_FORMAT;
    total = at + static_cast<std::size_t>(header.length);
    return V_OK;
}

vResult ParseCertificate(const unsigned char* packet, std::size_t length, Certificate& certificate) noexcept
{
    // Cleared first, so that after any failure the caller can wipe the certificate and finds no
    // stale pointer in secret.
    std::memset(&certificate, 0, sizeof certificate);
    PacketHeader header{};
    if (const vResult result = ParsePacketHeader(packet, length, header); result != V_OK)
        return result;
    const std::size_t rest = length - static_cast<std::size_t>(header.headerBytes);
    if (header.length >= 0 && static_cast<std::size_t>(header.length) > rest)
        return V_BAD_FORMAT;
    if (header.type != PACKET_SECRET_KEY && header.type != PACKET_PUBLIC_KEY)
        return V_BAD_KEY;
    // The reader ends at the declared length even when the buffer holds more, so bytes after the
    // packet are not read as part of the key.
    Reader reader{packet + header.headerBytes,
                  header.length >= 0 ? static_cast<std::size_t>(header.length) : rest};
    certificate.type = header.type;
    uint64_t version = 0, time = 0, validity = 0, algorithm = 0;
    if (!reader.Number(1, version))
        return V_BAD_KEY;
    if (version < 2 || version > 4)
        return V_BAD_KEY_VERSION;
    // The two validity bytes are read only to step over them; nothing is kept of their value.
    if (!reader.Number(4, time) || !reader.Number(2, validity) || !reader.Number(1, algorithm) ||
        algorithm != 1)
        return V_BAD_KEY;
    certificate.version = static_cast<int>(version);
    // The four bytes are unsigned and widened to 64 bits, so a time of 0x80000000 or later stays
    // positive.
    certificate.time = static_cast<int64_t>(time);
    if (const vResult result = ReadMpi(reader, certificate.key.n); result != V_OK)
        return result;
    if (const vResult result = ReadMpi(reader, certificate.key.e); result != V_OK)
        return result;
    // BuildBody refuses to write a modulus of fewer than 8 bytes as well, so the two must change
    // together.
    if (MpiByteLength(certificate.key.n) < 8)
        return V_BAD_KEY;
    if (header.type == PACKET_SECRET_KEY)
    {
        uint64_t cipher = 0;
        if (!reader.Number(1, cipher))
            return V_BAD_KEY;
        if (cipher > 1)
            return V_BAD_KEY_BASE;
        certificate.cipher = static_cast<int>(cipher);
        const unsigned char* iv = nullptr;
        if (cipher == 1 && version == 3)
        {
            if (!reader.Take(8, iv))
                return V_BAD_KEY;
            std::memcpy(certificate.iv, iv, 8);
        }
        // Points into the caller's packet, which must stay alive and unchanged until OpenSecret
        // has run.
        certificate.secret = reader.data;
        certificate.secretLength = reader.left;
    }
    return V_OK;
}

vResult OpenSecret(Certificate& certificate, const unsigned char* digest) noexcept
{
    // Cipher 1 needs both a version with a password cipher and a digest; version 2 parses but
    // cannot be opened when encrypted.
    if (certificate.cipher == 1 && (certificate.version < 3 || digest == nullptr))
        return certificate.version < 3 ? V_INTERNAL : V_BAD_ARGUMENT;
    unsigned char plain[MAX_CERTIFICATE];
    if (certificate.secretLength > sizeof plain)
        return V_BAD_KEY;
    // Decryption works on a local copy, so the packet stays as it was and OpenSecret can be called
    // again with another digest.
    std::memcpy(plain, certificate.secret, certificate.secretLength);
    Reader reader{plain, certificate.secretLength};
    Mpi* numbers[] = {&certificate.key.d, &certificate.key.p1, &certificate.key.p2, &certificate.key.u};
    vResult result = V_OK;
    {
        // With cipher byte 0 the digest may be null. The zero bytes only let the cipher object be
        // built; it is not applied in that case.
        unsigned char zero[16] = {};
        PasswordCipher cipher(certificate.version, digest != nullptr ? digest : zero, certificate.iv, false);
        for (Mpi* number : numbers)
        {
            const unsigned char* magnitude = nullptr;
            std::size_t bytes = 0;
            if ((result = TakeMpi(reader, magnitude, bytes)) != V_OK)
                break;
            // Casting const away is allowed because the magnitude lies in plain, which is a
            // writable local array.
            if (certificate.cipher == 1)
                cipher.Apply(const_cast<unsigned char*>(magnitude), bytes, false);
            if (!MpiFromBytes(*number, magnitude, bytes))
            {
                result = V_BAD_KEY;
                break;
            }
        }
    }
    uint64_t stored = 0;
    // Taken before the checksum itself is read, so it counts just the bytes of the four numbers.
    const std::size_t summed = certificate.secretLength - reader.left;
    if (result == V_OK && !reader.Number(2, stored))
        result = V_BAD_KEY;
    if (result == V_OK && stored != ByteSum(plain, summed))
        result = V_WRONG_PASSWORD;
    Wipe(plain, sizeof plain);
    if (result != V_OK)
        return result;
    RsaNumbers& key = certificate.key;
    Mpi product, one, less;
    MpiSetWord(one, 1);
    // Each step runs only if the one before it held. dp1 is d modulo p1 - 1 and dp2 is d modulo p2
    // - 1: with p1 = 5, p2 = 11 and d = 27 they are 27 mod 4 = 3 and 27 mod 10 = 7. The order p1 <
    // p2 is part of the check, so swapped primes are refused even though their product is n.
    const bool sound = MpiCompare(key.p1, key.p2) < 0 && MpiMul(product, key.p1, key.p2) &&
                       MpiCompare(product, key.n) == 0 && MpiSub(less, key.p1, one) &&
                       MpiDivMod(nullptr, &key.dp1, key.d, less) && MpiSub(less, key.p2, one) &&
                       MpiDivMod(nullptr, &key.dp2, key.d, less);
    MpiWipe(product);
    MpiWipe(less);
    // The 16-bit sum of some hundred bytes lands near its mean, so a wrong password matches it about
    // once in a few thousand tries; numbers under a password that do not form the key were not opened.
    if (!sound)
        return certificate.cipher == 1 ? V_WRONG_PASSWORD : V_BAD_KEY;
    return V_OK;
}

void PasswordDigest(const char* password, unsigned char digest[16]) noexcept
{
    if (password == nullptr || *password == '\0')
        std::memset(digest, 0, 16);
    else
        Md5(password, std::strlen(password), digest);
}

void WipeCertificate(Certificate& certificate) noexcept
{
    // The packet that secret points into belongs to the caller and is not wiped here.
    Wipe(&certificate, sizeof certificate);
}
} // namespace mordal

extern "C" vResult vPackUser(const vUser* user, const char* password, vStream* out, long* length,
                             unsigned char* key_id)
{
    if (user == nullptr || out == nullptr)
        return V_BAD_ARGUMENT;
    if (password != nullptr && user->d == nullptr)
        return V_BAD_CHANNEL;
    unsigned char body[mordal::MAX_CERTIFICATE];
    std::size_t size = 0;
    // The whole body is built before anything is written, so a key that cannot be loaded leaves
    // the stream untouched.
    vResult result = mordal::BuildBody(*user, password, body, size);
    const int type = password != nullptr ? mordal::PACKET_SECRET_KEY : mordal::PACKET_PUBLIC_KEY;
    if (result == V_OK)
        result = mordal::WritePacketHeader(out, type, static_cast<uint32_t>(size), 2);
    if (result == V_OK)
        result = mordal::WriteExactly(out, body, static_cast<int>(size));
    mordal::Wipe(body, sizeof body);
    if (result != V_OK)
        return result;
    // The 3 is the header: one type byte and always two length bytes, because minBytes is 2 and
    // the body is far below 65536 bytes.
    if (length != nullptr)
        *length = static_cast<long>(size) + 3;
    if (key_id != nullptr)
        std::memcpy(key_id, user->key_id, 8);
    return V_OK;
}

extern "C" vResult vFngPrint(unsigned char* out, int out_size, const void* packet, long length)
{
    if (out == nullptr || packet == nullptr || length <= 0)
        return V_BAD_ARGUMENT;
    if (out_size < 16)
        return V_BAD_ARGUMENT;
    mordal::Certificate certificate;
    vResult result = mordal::ParseCertificate(static_cast<const unsigned char*>(packet),
                                              static_cast<std::size_t>(length), certificate);
    if (result == V_OK)
    {
        unsigned char bytes[2 * mordal::MPI_MAX_BYTES];
        std::size_t nLength = 0, eLength = 0;
        // The two magnitudes are joined without their bit counts: a 1024-bit n and e = 17 give 128
        // + 1 = 129 bytes. Version, time and secret numbers play no part, so the public and the
        // secret certificate of one key share a fingerprint.
        mordal::MpiToBytes(certificate.key.n, bytes, mordal::MPI_MAX_BYTES, nLength);
        mordal::MpiToBytes(certificate.key.e, bytes + nLength, mordal::MPI_MAX_BYTES, eLength);
        mordal::Md5(bytes, nLength + eLength, out);
    }
    mordal::WipeCertificate(certificate);
    return result;
}

extern "C" vResult vFingerPrint(unsigned char* out, vStream* stream, long length)
{
    if (out == nullptr || stream == nullptr)
        return V_BAD_ARGUMENT;
    unsigned char packet[mordal::MAX_CERTIFICATE + 5];
    std::size_t total = 0;
    vResult result = mordal::ReadWholePacket(stream, packet, total);
    // length counts the header too, as vPackUser reports it; 0 or less skips the comparison.
    if (result == V_OK && length > 0 && static_cast<long>(total) != length)
        result = V_BAD_KEY;
    if (result == V_OK)
        result = vFngPrint(out, 16, packet, static_cast<long>(total));
    mordal::Wipe(packet, sizeof packet);
    return result;
}
