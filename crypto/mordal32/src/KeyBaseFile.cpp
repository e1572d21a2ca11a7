// The key base handlers' shared steps: kinds by extension, loading and atomic saving of bases, search
// matching, the key callback's stream and the writers' duplicate check.

#include "KeyBaseFile.h"

#include "Certificate.h"
#include "Internal.h"
#include "StreamIo.h"

#include "platform/Descriptor.h"
#include "platform/Files.h"
#include "platform/FolderRights.h"
#include "platform/SystemText.h"
#include "platform/WipeFile.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace mordal
{
namespace
{
// Key bases larger than this are not read (a key takes a few kilobytes).
constexpr std::uint64_t MAX_BASE_SIZE = 64u << 20;
// What a replaced base's old bytes become.
constexpr unsigned char WIPE_BYTE = 0xBE;
} // namespace

void SecretBytes::Append(const void* data, std::size_t n)
{
    if (!memory_.Append(data, n))
        throw std::bad_alloc();
}

bool IsBaseOfKind(const char* name, const char* extension)
{
    if (name == nullptr)
        return false;
    const std::size_t length = std::strlen(name);
    const std::size_t tail = std::strlen(extension);
    return length >= 5 && length >= tail && vStrNICmp(name + length - tail, extension, tail) == 0;
}

vResult LoadBase(const char* name, int flags, bool missingIsEmpty, SecretBytes& content)
{
    for (int attempt = 1;; ++attempt)
    {
        // Straight into the buffer for secrets: no other copy of the base is made, whatever happens.
        const int error = Platform::ReadWholeSecretFile(name, content.Memory(), MAX_BASE_SIZE);
        if (error == 0)
            return V_OK;
        if (error == ENOENT && missingIsEmpty)
            return V_OK;
        const vResult answer = vKeyReadRetry != nullptr ? vKeyReadRetry(flags | 9, error, name, attempt)
                                                        : vKeyReadRetryFail(flags | 9, error);
        if (answer != V_OK)
            return answer;
    }
}

vResult SaveBase(const char* name, const SecretBytes& content, bool secret)
{
    // The old base (a removed key, a key under its old password) is overwritten once the new one has
    // taken its name, unless other names of the file (a hard-linked backup) still hold it as their base.
    // An overwrite that fails or is left out leaves the saved base saved, and is reported. A public base
    // is never left writable by others: the readers would refuse it.
    Platform::OldFileOutcome old;
    const int error = Platform::ReplaceFileWiping(
        name, content.Data(), content.Size(), WIPE_BYTE,
        secret ? Platform::ReplacementRights::OwnerOnly : Platform::ReplacementRights::NoneMayWriteIt, old);
    if (error == 0 && old.wipeError != 0)
        ShowMessage(0, "Attention", "The old content of key base %s was not overwritten: %s", name,
                    Platform::SystemErrorText(old.wipeError).c_str());
    else if (error == 0 && old.otherNames != 0)
        ShowMessage(0, "Attention",
                    "The old content of key base %s was not overwritten: the file has %llu other name(s), "
                    "which keep it",
                    name, static_cast<unsigned long long>(old.otherNames));
    return vIORet(error);
}

namespace
{
// 264 when others than the process's user could put another base in the place of this one, by renaming a
// file of their own over it in its folder.
vResult CheckBaseFolder(const char* name, const char* kind)
{
    bool others = false;
    std::string folder;
    if (Platform::OthersMayReplace(name, others, folder) == 0 && others)
    {
        ShowMessage(9, "Attention!",
                    "The %s key base %s lies in the folder %s, which others may write; it is not used", kind,
                    name, folder.c_str());
        return V_BAD_KEY_BASE;
    }
    return V_OK;
}
} // namespace

vResult CheckSecretBase(const char* name)
{
    bool others = false;
    if (Platform::OthersMayAccess(name, others) == 0 && others)
    {
        ShowMessage(9, "Attention!", "The secret key base %s may be read by others; it is not used", name);
        return V_BAD_KEY_BASE;
    }
    return CheckBaseFolder(name, "secret");
}

vResult CheckPublicBase(const char* name)
{
    bool others = false;
    if (Platform::OthersMayWrite(name, others) == 0 && others)
    {
        ShowMessage(9, "Attention!", "The public key base %s may be changed by others; it is not used", name);
        return V_BAD_KEY_BASE;
    }
    return CheckBaseFolder(name, "public");
}

bool KeyMatches(const KeySearch& search, const char* userId, const unsigned char* keyId, long numericId)
{
    for (int i = 0; i < search.wordCount; ++i)
        if (search.words[i] != nullptr && std::strstr(userId, search.words[i]) == nullptr)
            return false;
    if (search.numericId > 0 && numericId > 0 && search.numericId != numericId)
        return false;
    return search.keyId == nullptr || std::memcmp(search.keyId, keyId, 8) == 0;
}

bool CertificateFactsOf(const unsigned char* packet, std::size_t length, CertificateFacts& facts)
{
    Certificate certificate;
    const bool valid = ParseCertificate(packet, length, certificate) == V_OK;
    if (valid)
    {
        facts.secret = certificate.type == PACKET_SECRET_KEY ? 1 : 0;
        facts.time = certificate.time;
        facts.bits = MpiBits(certificate.key.n);
        KeyIdOf(certificate.key.n, facts.keyId);
    }
    WipeCertificate(certificate);
    return valid;
}

vResult OfferKey(vKeyBase* base, const char* userId, const CertificateFacts& facts, long numericId,
                 const unsigned char* packet, std::size_t length)
{
    vStream* scratch = NextScratchStream();
    if (scratch == nullptr)
        return V_NO_MEMORY;
    vResult result = WriteExactly(scratch, packet, static_cast<int>(length));
    if (result != V_OK)
        return result;
    scratch->rewind_read(scratch);
    ++base->accepted;
    result = CurrentKeyCallback()(base, userId, facts.keyId, numericId, facts.time, facts.secret, facts.bits,
                                  scratch, static_cast<long>(length));
    scratch->rewind_write(scratch);
    if (result != V_OK && result != V_HANDLER_FOUND)
        --base->accepted;
    return result;
}

vResult CheckDuplicate(const char* userId, const unsigned char* oldPacket, std::size_t oldLength,
                       const unsigned char* newPacket, std::size_t newLength)
{
    Certificate before, after;
    vResult result = ParseCertificate(oldPacket, oldLength, before);
    if (result == V_OK)
        result = ParseCertificate(newPacket, newLength, after);
    if (result == V_OK && before.type != after.type)
        result = V_BAD_KEY;
    if (result == V_OK)
    {
        const bool same = before.version == after.version && before.time == after.time &&
                          MpiCompare(before.key.n, after.key.n) == 0 &&
                          MpiCompare(before.key.e, after.key.e) == 0;
        if (same)
            ShowMessage(0, "Attention", "This key is being registered repeatedly: %s\n", userId);
        else
        {
            const vResult answer = ShowMessage(
                9, "Attention!",
                "ANOTHER key %s is registered with the same name and identification code\n%s\nContact with "
                "technical support service",
                before.type == PACKET_SECRET_KEY ? "secret" : "public", userId);
            result = answer >= 16 ? answer : V_DUPLICATE_KEY;
        }
    }
    WipeCertificate(before);
    WipeCertificate(after);
    return result;
}
} // namespace mordal
