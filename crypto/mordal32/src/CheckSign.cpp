// Checking detached and clear-signed signatures over a data stream.

#include "Armor.h"
#include "Internal.h"
#include "MessageCommon.h"
#include "TextLines.h"

// Hashes the data with MD5 while the signature packets are gathered in a temporary memory stream,
// then lets a SignatureChecker compare the two. Clear-signed data yields both the digest and
// packets in one pass; text and raw data yield only the digest. Packets from the separate
// signatures stream, when there is one, are written after those. The first failing step decides
// the result, and the kinds of signature demanded by the flags are looked at only once the checker
// is satisfied.
extern "C" vResult CheckSignStream(vChannel** signer, int flags, vStream* data, vStream* signatures,
                                   vSignatureCallback callback)
{
    // These refusals return directly because nothing has been made yet; once the packet stream
    // exists, failures travel in result down to the closing and wiping at the end.
    if (flags & (V_ENCRYPT | V_MESSAGE_KEY | V_COMPRESSED | V_NUMBERED))
        return V_BAD_ARGUMENT;
    if (data == nullptr)
        return V_BAD_ARGUMENT;
    vStream* packets = vTempMemStream();
    if (packets == nullptr)
        return V_NO_MEMORY;
    MD5_CTX digest;
    MD5Init(&digest);
    uint32_t covered = 0;
    mordal::SecretBuffer bytes;
    vResult result = V_OK;
    if (flags & V_CLEAR_SIGNED)
        result = mordal::ReadArmor(data, &digest, packets, &covered);
    else if (flags & V_TEXT)
        result = mordal::CopyTextLines(data, nullptr, &digest, &covered);
    else if ((result = mordal::ReadWhole(data, bytes)) == V_OK)
    {
        MD5Update(&digest, bytes.data(), static_cast<unsigned>(bytes.size()));
        // Only this branch counts the hashed bytes itself; the other two let their helper fill in
        // covered.
        covered = static_cast<uint32_t>(bytes.size());
    }
    if (result == V_OK && signatures != nullptr)
    {
        if (flags & V_ARMORED_SIGNATURES)
            result = mordal::ReadArmor(signatures, nullptr, packets);
        else
        {
            mordal::SecretBuffer detached;
            if ((result = mordal::ReadWhole(signatures, detached)) == V_OK)
                result = mordal::WriteBuffer(packets, detached.data(), detached.size());
        }
    }
    int found = 0;
    if (result == V_OK)
    {
        mordal::SecretBuffer all;
        // The packets were just written, so reading has to start again from the first one.
        packets->rewind_read(packets);
        if ((result = mordal::ReadWhole(packets, all)) == V_OK)
        {
            mordal::SignatureChecker checker(signer, callback);
            result = checker.CheckAll(all.data(), all.size(), digest, covered);
            found = checker.Found();
            if (result == V_OK)
                result = checker.Outcome();
            // Each demanded kind must be found itself: a digest, which anyone can make, is no signature.
            const int missing = flags & (V_SIGN | V_DIGEST) & ~found;
            // A missing signature is reported before a missing digest. With V_SIGN and V_DIGEST
            // both demanded and only a digest found, missing is V_SIGN and the result is
            // V_NO_SIGNATURE. With flags 0, finding nothing is not an error here.
            if (result == V_OK && (missing & V_SIGN))
                result = V_NO_SIGNATURE;
            else if (result == V_OK && (missing & V_DIGEST))
                result = V_NO_DIGEST;
            else if (result == V_OK && flags != 0 && found == 0)
                result = V_NO_SIGNATURE;
            // Comes after the demanded kinds are checked, so a stream lacking one of them does not
            // reach this step.
            if (result == V_OK)
                checker.KeepBoundKey();
        }
    }
    packets->close(packets);
    mordal::Wipe(&digest, sizeof digest);
    return result;
}
