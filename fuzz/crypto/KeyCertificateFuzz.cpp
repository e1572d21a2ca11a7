// Key certificate packets as anyone may write them: parsing, opening the secret numbers under a password,
// the fingerprint and the default key callback must answer every input with a result code and never read
// past the packet or size a number beyond 40 limbs.

#include "Certificate.h"

#include "mordal32/Mordal32.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The packet in a buffer of exactly its size, so that a read past it is caught.
    std::vector<unsigned char> packet(data, data + size);
    mordal::Certificate certificate;
    if (mordal::ParseCertificate(packet.data(), packet.size(), certificate) == V_OK &&
        certificate.type == mordal::PACKET_SECRET_KEY)
    {
        unsigned char digest[16];
        mordal::PasswordDigest("x", digest);
        const vResult opened = mordal::OpenSecret(certificate, digest);
        if (opened == V_OK && mordal::MpiBits(certificate.key.d) > mordal::MPI_MAX_LIMBS * 32)
            std::abort();
    }
    mordal::WipeCertificate(certificate);
    unsigned char fingerprint[16];
    vFngPrint(fingerprint, 16, packet.data(), static_cast<long>(packet.size()));

    vUser target;
    vIniUser(&target);
    vKeyBase base{};
    base.marker = V_KEY_BASE_MARKER;
    base.target = &target;
    base.base_name = "fuzz.pgp";
    base.password_mode = V_PASSWORD_GIVEN;
    mordal::PasswordDigest("x", base.password_digest);
    vStream* stream = vMemStream(packet.data(), static_cast<uint32_t>(packet.size()),
                                 static_cast<uint32_t>(packet.size()), vDummyRealloc);
    if (stream != nullptr)
    {
        const int secret = size > 0 && (data[0] & 0x3C) == (mordal::PACKET_SECRET_KEY << 2);
        vKeyIs(&base, "fuzz", nullptr, -1, 0, secret, 0, stream, static_cast<long>(size));
        stream->close(stream);
    }
    vBurnUser(&target);
    return 0;
}
