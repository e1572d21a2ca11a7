// vKeyIs, the default key callback: one certificate found in a key base goes into the search's target
// user, unlocked with the search's password when it is secret.

#include "Certificate.h"
#include "Internal.h"

#include <cstring>

namespace mordal
{
namespace
{
// The digest that unlocks the certificate's secret numbers: the record's, or one typed by the user.
// 275 after Cancel.
vResult UnlockDigest(vKeyBase& base, const char* userId, unsigned char digest[16])
{
    // The digest is written only when the result is V_OK, so a caller that returns on a failure
    // holds no password material in it.
    if (base.password_mode == V_PASSWORD_GIVEN)
    {
        std::memcpy(digest, base.password_digest, 16);
        return V_OK;
    }
    char typed[80] = {};
    vPromptOptions options{};
    options.flags = static_cast<uint32_t>(base.prompt_flags);
    const vResult result = vAskPwd(&options, typed, sizeof typed, userId, "Password");
    if (result == V_OK)
        PasswordDigest(typed, digest);
    // Wiped after a cancelled or failed prompt too, since part of a password may have been typed
    // by then.
    Wipe(typed, sizeof typed);
    return result;
}

// A refusal that the search goes on after: the key is not counted and the status says why.
vResult Refuse(vKeyBase& base, vResult status)
{
    --base.accepted;
    base.status = status;
    // ReadRing takes V_OK as a key handed on and goes to the next match, so the reason for the
    // refusal survives only in base.status.
    return V_OK;
}

// Reads the certificate and checks it against what the key base said of it.
vResult ReadChecked(vStream* stream, long length, int secret, int64_t time, int bits,
                    const unsigned char* keyId, unsigned char* packet, Certificate& certificate)
{
    std::size_t total = 0;
    // An empty stream is a bad key here, because the key base announced a certificate.
    if (const vResult result = ReadWholePacket(stream, packet, total); result != V_OK)
        return result == V_END_OF_DATA ? V_BAD_KEY : result;
    // A length of 0 or below means the caller does not know it, and the check is left out.
    if (length > 0 && static_cast<long>(total) != length)
        return V_BAD_KEY;
    if (const vResult result = ParseCertificate(packet, total, certificate); result != V_OK)
        return result;
    if (certificate.type != (secret ? PACKET_SECRET_KEY : PACKET_PUBLIC_KEY))
        return V_BAD_KEY;
    // The id is worked out from the modulus itself, so a key base cannot pass one key off under
    // another's id. A time or bits of 0 and a null keyId are not compared.
    unsigned char ownId[8];
    KeyIdOf(certificate.key.n, ownId);
    if ((time != 0 && time != certificate.time) || (bits != 0 && bits != MpiBits(certificate.key.n)) ||
        (keyId != nullptr && std::memcmp(keyId, ownId, 8) != 0))
        return V_BAD_KEY;
    return V_OK;
}

// The target is wiped and receives the key.
vResult Take(vKeyBase& base, const char* userId, long numericId, const Certificate& certificate, bool secret)
{
    vUser& target = *base.target;
    // From here the target's former key is gone, even if a later step fails; every check that may
    // refuse the certificate has to come before this call.
    vBurnUser(&target);
    vIniUser(&target);
    if (const vResult result = StoreKey(target, certificate.key, secret); result != V_OK)
        return result;
    target.time = certificate.time;
    target.numeric_id = static_cast<int>(numericId);
    target.name = CopyText(userId != nullptr ? userId : "");
    target.base_name = CopyText(base.base_name != nullptr ? base.base_name : "");
    if (target.name == nullptr || target.base_name == nullptr)
    {
        vBurnUser(&target);
        vIniUser(&target);
        return V_NO_MEMORY;
    }
    // Clears the status that a key refused earlier in the same search may have left.
    base.status = V_OK;
    return V_OK;
}

// Settles whether the certificate replaces the target's key, and unlocks it first, so a wrong
// password or a cancelled prompt leaves the target as it was.
vResult ReadKey(vKeyBase& base, const char* userId, const unsigned char* keyId, long numericId, int64_t time,
                int secret, int bits, vStream* stream, long length, unsigned char* packet,
                Certificate& certificate)
{
    if (const vResult result = ReadChecked(stream, length, secret, time, bits, keyId, packet, certificate);
        result != V_OK)
        return result;
    const vUser& target = *base.target;
    const bool unlocking = secret && base.password_mode == V_PASSWORD_GIVEN;
    // The newest key wins, and of equal times the first one found: with a target time of 2000,
    // certificates of 1500 and 2000 are passed over and 2001 goes on. A secret key with a given
    // password is tried whatever its age.
    if (target.n != nullptr && target.time >= certificate.time && !unlocking)
        return V_OK;
    // In the V_PASSWORD_PUBLIC mode a secret certificate is neither unlocked nor asked about, and
    // StoreKey is told to store it as a public key.
    const bool readSecret = secret && base.password_mode != V_PASSWORD_PUBLIC;
    if (readSecret)
    {
        unsigned char digest[16] = {};
        // Only cipher 1 needs a password; for other values nobody is prompted.
        if (certificate.cipher == 1)
            if (const vResult asked = UnlockDigest(base, userId, digest); asked != V_OK)
                return asked == V_CANCELLED ? Refuse(base, V_CANCELLED) : asked;
        const vResult opened = OpenSecret(certificate, digest);
        Wipe(digest, sizeof digest);
        if (opened == V_WRONG_PASSWORD)
            return Refuse(base, V_WRONG_PASSWORD);
        if (opened != V_OK)
            return opened;
    }
    return Take(base, userId, numericId, certificate, readSecret);
}
} // namespace
} // namespace mordal

extern "C" vResult vKeyIs(vKeyBase* base, const char* user_id, const unsigned char* key_id, long numeric_id,
                          int64_t time, int secret, int bits, vStream* stream, long length)
{
    if (base == nullptr || base->marker != V_KEY_BASE_MARKER || base->target == nullptr || stream == nullptr)
        return V_INTERNAL;
    unsigned char packet[mordal::MAX_CERTIFICATE + 5];
    mordal::Certificate certificate;
    // Zeroed first because WipeCertificate runs on it even when ReadKey fails before parsing.
    std::memset(&certificate, 0, sizeof certificate);
    const vResult result = mordal::ReadKey(*base, user_id, key_id, numeric_id, time, secret, bits, stream,
                                           length, packet, certificate);
    // ReadKey has many early returns, so both buffers are wiped here, where each of them ends up.
    mordal::WipeCertificate(certificate);
    mordal::Wipe(packet, sizeof packet);
    return result;
}
