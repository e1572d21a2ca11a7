#pragma once
// A test-side writer of key bases in the old packet form: packets, v3 secret certificates under IDEA in
// cipher feedback with resynchronisation, v4 certificates from vPackUser, user ids, trust and signature
// packets, and ".txk" sections. No sample files of this form can be had, so the tests make their own.

#include "Idea.h"
#include "Md5.h"
#include "MordalTesting.h"
#include "Mpi.h"
#include "Rsa.h"

#include <cstdio>
#include <string>

namespace mordal_testing
{
// A packet with a 1-byte (short bodies) or 2-byte length field.
inline std::string Packet(int type, const std::string& body)
{
    std::string out;
    if (body.size() < 256)
        out.push_back(static_cast<char>(0x80 | (type << 2)));
    else
    {
        out.push_back(static_cast<char>(0x81 | (type << 2)));
        out.push_back(static_cast<char>(body.size() >> 8));
    }
    out.push_back(static_cast<char>(body.size() & 0xFF));
    return out + body;
}

// An MPI: the bit count, then the magnitude.
inline std::string MpiBytes(const mordal::Mpi& a)
{
    unsigned char bytes[mordal::MPI_MAX_BYTES];
    std::size_t n = 0;
    mordal::MpiToBytes(a, bytes, sizeof bytes, n);
    const int bits = mordal::MpiBits(a);
    std::string out{static_cast<char>(bits >> 8), static_cast<char>(bits & 0xFF)};
    return out + std::string(reinterpret_cast<const char*>(bytes), n);
}

inline mordal::Mpi Number(const vUser& user, const uint32_t* field)
{
    mordal::Mpi a{};
    mordal::LoadNumber(user, field, a);
    return a;
}

inline std::string CertificateHead(int version, const vUser& user)
{
    const auto time = static_cast<uint32_t>(user.time);
    std::string out{static_cast<char>(version),
                    static_cast<char>(time >> 24),
                    static_cast<char>(time >> 16),
                    static_cast<char>(time >> 8),
                    static_cast<char>(time),
                    0,
                    0,
                    1};
    return out + MpiBytes(Number(user, user.n)) + MpiBytes(Number(user, user.e));
}

// A version 3 secret certificate whose numbers are encrypted under the password as PGP 2.x did: IDEA
// cipher feedback keyed with MD5 of the password, an encrypted 8-byte initial vector, resynchronisation
// before each number's magnitude, and the checksum over the plain numbers.
inline std::string V3SecretCertificate(const vUser& user, const std::string& password)
{
    unsigned char digest[16];
    mordal::Md5(password.data(), password.size(), digest);
    vIdeaCfb idea;
    mordal::IdeaInit(idea, digest, nullptr);
    unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    mordal::IdeaEncrypt(idea, iv, iv, 8);
    std::string body = CertificateHead(3, user) + '\x01' + std::string(reinterpret_cast<char*>(iv), 8);
    unsigned sum = 0;
    for (const uint32_t* field : {user.d, user.p1, user.p2, user.u})
    {
        std::string mpi = MpiBytes(Number(user, field));
        for (const char c : mpi)
            sum += static_cast<unsigned char>(c);
        auto* magnitude = reinterpret_cast<unsigned char*>(mpi.data() + 2);
        mordal::IdeaResync(idea);
        mordal::IdeaEncrypt(idea, magnitude, magnitude, mpi.size() - 2);
        body += mpi;
    }
    body.push_back(static_cast<char>((sum >> 8) & 0xFF));
    body.push_back(static_cast<char>(sum & 0xFF));
    mordal::IdeaWipe(idea);
    return Packet(5, body);
}

// vPackUser's certificate of the user (secret under password when given).
inline std::string V4Certificate(const vUser& user, const char* password)
{
    vStream* out = vTempMemStream();
    long length = 0;
    vPackUser(&user, password, out, &length, nullptr);
    out->rewind_read(out);
    const std::string packet = ReadAll(out);
    out->close(out);
    return packet;
}

// One key of a public ring: certificate, trust, then the user id with its trust and the signatures.
inline std::string PublicRingKey(const std::string& certificate, const std::string& userId,
                                 const std::string& signatures = {})
{
    return certificate + Packet(12, std::string(1, '\0')) + Packet(13, userId) +
           Packet(12, std::string(1, '\0')) + signatures;
}

inline std::string SecretRingKey(const std::string& certificate, const std::string& userId)
{
    return certificate + Packet(13, userId);
}

// A ".txk" section holding the certificate packet.
inline std::string TextSection(const std::string& userId, const vUser& user, int secret,
                               const std::string& certificate, const std::string& keyIdText = {})
{
    char head[512];
    std::snprintf(head, sizeof head,
                  "[%s]\r\nUSERID=%d\r\nKEYID=%s\r\nTIME=%lld\r\nSECRET=%d\r\nBITS=%d\r\nKEY=",
                  userId.c_str(), -1, (keyIdText.empty() ? Hex(user.key_id, 8) : keyIdText).c_str(),
                  static_cast<long long>(user.time), secret, user.bits);
    return head + Hex(certificate.data(), certificate.size()) + "\r\n\r\n";
}
} // namespace mordal_testing
