// Text key files ".txk": one section per key, "[user id]" then USERID, KEYID, TIME, SECRET, BITS and the
// certificate packet as hexadecimal KEY, with CR LF line ends. The reader hands every complete matching
// section to the key callback; the writer adds or replaces one key; the deleter removes sections by name.

#include "Certificate.h"
#include "Internal.h"
#include "KeyBaseFile.h"
#include "KeyBases.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace mordal
{
namespace
{
// A KEY line of a 1280-bit secret key holds about 1500 hexadecimal digits.
constexpr int LINE_SIZE = 4096;
constexpr int KEY_SIZE = 64;

// One key as the file holds it. The fields start with defaults because a section may leave some
// out; numericId stays -1 without a USERID line.
struct Section
{
    std::string name;
    long numericId = -1;
    unsigned char keyId[8] = {};
    int64_t time = 0;
    int secret = 0;
    int bits = 0;
    SecretBytes key;
    // Byte offsets into the loaded file, from the heading up to the next heading or the end of the
    // data. TextWriter cuts the old section out by them.
    long start = 0;
    long end = 0;
};

// Byte pairs, each after optional blanks and tabs, in either case; false for anything else.
bool ParseHex(const char* text, SecretBytes& out, std::size_t& count)
{
    count = 0;
    for (;;)
    {
        while (*text == ' ' || *text == '\t')
            ++text;
        if (*text == '\0')
            return true;
        unsigned char byte = 0;
        // The two digits of a pair must stand together: "4B 6f" gives two bytes, while "4 B" and
        // an odd last digit are refused. The terminator counts as a bad digit, so text never runs
        // past it.
        for (int half = 0; half < 2; ++half, ++text)
        {
            const char c = *text;
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return false;
            byte = static_cast<unsigned char>(byte << 4 | digit);
        }
        // Bytes decoded before a bad pair stay in out, so callers decode into a local buffer and
        // take it over only on success.
        out.Append(&byte, 1);
        ++count;
    }
}

// Decimal only, with trailing blanks allowed: "12 " gives 12 and "12x" is refused. strtol clamps
// values beyond the range of long.
bool ParseNumber(const char* text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    while (*end == ' ' || *end == '\t')
        ++end;
    return end != text && *end == '\0';
}

// Collects the sections of a file and hands each complete one to `complete`.
struct TextParse
{
    std::vector<Section> sections;
    // True from a heading until Finish; a field that comes before any heading is refused.
    bool open = false;
    // Called as each section ends, with a result other than V_OK stopping the parse. TextWriter
    // and TextDeleter leave it null and go through the collected sections afterwards.
    vResult (*complete)(TextParse& parse, Section& section) = nullptr;
    // Reader state.
    vKeyBase* base = nullptr;
    KeySearch search{};
    bool handed = false;
    // The first failure of a matching key; ReadText reports it only when no key was handed over.
    vResult firstError = V_OK;

    vResult Field(const char* key, const char* value)
    {
        if (!open)
            return V_BAD_KEY;
        Section& section = sections.back();
        long number = 0;
        // The lengths here count the terminating zero, so the whole name has to match: with 4,
        // "KEY" does not take "KEYID".
        if (vStrNICmp(key, "KEY", 4) == 0)
        {
            std::size_t count = 0;
            SecretBytes bytes;
            if (!ParseHex(value, bytes, count))
                return V_BAD_KEY;
            section.key = std::move(bytes);
            return V_OK;
        }
        if (vStrNICmp(key, "KEYID", 6) == 0)
        {
            SecretBytes bytes;
            std::size_t count = 0;
            // The count must be exactly 8, as the copy below reads that many bytes.
            if (!ParseHex(value, bytes, count) || count != 8)
                return V_BAD_KEY;
            std::memcpy(section.keyId, bytes.Data(), 8);
            return V_OK;
        }
        // The remaining fields all hold numbers, so the value is parsed before the name is looked
        // up; an unknown name is refused either way.
        if (!ParseNumber(value, number))
            return V_BAD_KEY;
        if (vStrNICmp(key, "USERID", 7) == 0)
            section.numericId = number;
        else if (vStrNICmp(key, "TIME", 5) == 0)
            section.time = number;
        else if (vStrNICmp(key, "SECRET", 7) == 0)
            section.secret = number != 0 ? 1 : 0;
        else if (vStrNICmp(key, "BITS", 5) == 0)
            section.bits = static_cast<int>(number);
        else
            return V_BAD_KEY;
        return V_OK;
    }

    // Runs at each new heading and once more after the parse, since no heading follows the last
    // section. Clearing open keeps a section from being completed twice.
    vResult Finish(long end)
    {
        if (!open)
            return V_OK;
        sections.back().end = end;
        open = false;
        return complete != nullptr ? complete(*this, sections.back()) : V_OK;
    }

    static int Entry(long offset, const char* key, const char* value, void* user)
    {
        auto& parse = *static_cast<TextParse*>(user);
        // A heading is known by the address of vCfgHeading, not by its text, so no field name in a
        // file can pass for one.
        if (key != vCfgHeading)
            return parse.Field(key, value);
        // The previous section must be finished before emplace_back, which may move the sections
        // and so invalidate references to them.
        if (const vResult result = parse.Finish(offset); result != V_OK)
            return result;
        // The same limit as in FitsHeading; AppendSection's line buffer depends on it.
        if (std::strlen(value) > 255)
            return V_BAD_KEY;
        parse.sections.emplace_back();
        parse.sections.back().name = value;
        parse.sections.back().start = offset;
        parse.open = true;
        return V_OK;
    }
};

// Parses the whole content; the parse stops at the first invalid entry with 266.
vResult ParseText(const SecretBytes& data, TextParse& parse)
{
    vStream* stream = vMemStream(const_cast<unsigned char*>(data.Data()), static_cast<uint32_t>(data.Size()),
                                 static_cast<uint32_t>(data.Size()), vDummyRealloc);
    if (stream == nullptr)
        return V_NO_MEMORY;
    std::vector<char> line(LINE_SIZE), value(LINE_SIZE);
    char key[KEY_SIZE];
    const int parsed = vParseCfg(stream, line.data(), LINE_SIZE, key, KEY_SIZE, value.data(), LINE_SIZE,
                                 TextParse::Entry, &parse, '=', '|', 0, 0, 0, 0, 0, '\\', 0, '[', ']');
    stream->close(stream);
    // These buffers held the digits of KEY lines, which may belong to secret keys.
    Wipe(line.data(), line.size());
    Wipe(value.data(), value.size());
    // A positive value is a result that Entry returned and is passed on unchanged; ReadText needs
    // this to recognise V_HANDLER_FOUND.
    if (parsed != 0)
        return parsed < 0 ? V_BAD_KEY : parsed;
    return parse.Finish(static_cast<long>(data.Size()));
}

// The reader's handling of a complete section.
vResult OfferSection(TextParse& parse, Section& section)
{
    // A section that does not match is no error, and the parse goes on to the next one.
    if (!KeyMatches(parse.search, section.name.c_str(), section.keyId, section.numericId))
        return V_OK;
    CertificateFacts facts{section.secret, section.time, section.bits, {}};
    std::memcpy(facts.keyId, section.keyId, 8);
    const vResult result = OfferKey(parse.base, section.name.c_str(), facts, section.numericId,
                                    section.key.Data(), section.key.Size());
    // V_HANDLER_FOUND ends the whole search. Other failures are only noted, so one bad key does
    // not hide those after it.
    if (result == V_HANDLER_FOUND)
        return result;
    parse.handed = parse.handed || result == V_OK;
    if (result != V_OK && parse.firstError == V_OK)
        parse.firstError = result;
    return V_OK;
}

// Writes a section in the form that TextParse::Field reads back. With a name of 255 characters and
// a 20-character number the first piece takes 294 bytes and its terminator, which fits the 320 of
// line.
void AppendSection(SecretBytes& out, const char* name, long numericId, const unsigned char keyId[8],
                   int64_t time, int secret, int bits, const unsigned char* key, std::size_t keyLength)
{
    char line[320];
    std::snprintf(line, sizeof line, "[%s]\r\nUSERID=%li\r\nKEYID=", name, numericId);
    out.Append(line, std::strlen(line));
    for (int i = 0; i < 8; ++i)
    {
        std::snprintf(line, sizeof line, "%02X", keyId[i]);
        out.Append(line, 2);
    }
    std::snprintf(line, sizeof line,
                  "\r\nTIME=%lld\r\nSECRET=%d\r\nBITS=%d\r\nKEY=", static_cast<long long>(time), secret,
                  bits);
    out.Append(line, std::strlen(line));
    for (std::size_t i = 0; i < keyLength; ++i)
    {
        std::snprintf(line, sizeof line, "%02X", key[i]);
        out.Append(line, 2);
    }
    // The last formatted key byte is still in line, and the key may be secret.
    Wipe(line, sizeof line);
    // The empty line falls inside the section's start and end offsets, so replacing the section
    // removes it as well.
    out.Append("\r\n\r\n", 4);
}

// A user id that the section form can hold and give back: no line ends and no brackets (a heading ends at
// the bracket that closes its first one).
bool FitsHeading(const char* userId)
{
    return std::strlen(userId) <= 255 && std::strpbrk(userId, "\r\n[]") == nullptr;
}
} // namespace

// Loads the base and leaves the search to ReadText, which works on bytes already in memory.
// V_NOT_MY_BASE means the name is of another kind.
vResult TextReader(vKeyBase* base, const char* name, const char* const* words, int wordCount,
                   const unsigned char* keyId, long numericId)
{
    if (!IsBaseOfKind(name, ".txk"))
        return V_NOT_MY_BASE;
    SecretBytes data;
    if (const vResult result = LoadBase(name, base->prompt_flags, false, data); result != V_OK)
        return result;
    return ReadText(base, data, KeySearch{words, wordCount, keyId, numericId});
}

vResult ReadText(vKeyBase* base, const SecretBytes& data, const KeySearch& search)
{
    TextParse parse;
    // The rights are checked for each section by its SECRET field and before the match, so a
    // refusal stops the parse even at a section nobody asked for.
    parse.complete = [](TextParse& p, Section& section)
    {
        const vResult rights =
            section.secret != 0 ? CheckSecretBase(p.base->base_name) : CheckPublicBase(p.base->base_name);
        if (rights != V_OK)
            return rights;
        return OfferSection(p, section);
    };
    parse.base = base;
    parse.search = search;
    const vResult result = ParseText(data, parse);
    if (result == V_HANDLER_FOUND)
        return result;
    // An invalid section stops the reading; the keys handed before it stay found.
    if (parse.handed)
        return V_OK;
    // A failed parse outranks the failure of a single key.
    return result != V_OK ? result : parse.firstError;
}

// Replaces the section with the same user id and key id where it stands, or adds one at the end.
// Each step runs only while result is V_OK, so nothing is saved after a failed check.
vResult TextWriter(const char* name, const char* userId, const unsigned char* keyId, long numericId,
                   int64_t time, int secret, int bits, vStream* certificate, long length)
{
    if (!IsBaseOfKind(name, ".txk"))
        return V_NOT_MY_BASE;
    // An empty user id would make a "[]" section, which no reader takes: the base would be unreadable. One
    // of blanks only would be found by any search for a name with a blank in it.
    if (IsBlank(userId) || !FitsHeading(userId) || certificate == nullptr)
        return V_BAD_ARGUMENT;
    unsigned char packet[MAX_CERTIFICATE + 5];
    std::size_t total = 0;
    CertificateFacts facts{};
    vResult result = ReadWholePacket(certificate, packet, total);
    // The packet must be complete and readable, agree with the caller's secret flag and, when
    // length is positive, have exactly that size. Each of these failures becomes V_BAD_KEY, while
    // other read errors keep their own result.
    if (result == V_END_OF_DATA || (result == V_OK && ((length > 0 && static_cast<long>(total) != length) ||
                                                       !CertificateFactsOf(packet, total, facts) ||
                                                       facts.secret != (secret != 0 ? 1 : 0))))
        result = V_BAD_KEY;
    // The caller's key id is only a cross-check; the one written comes from the certificate.
    if (result == V_OK && keyId != nullptr && std::memcmp(keyId, facts.keyId, 8) != 0)
        result = V_BAD_KEY;
    SecretBytes data, out;
    TextParse parse;
    if (result == V_OK)
        result = LoadBase(name, 0, true, data);
    if (result == V_OK)
        result = ParseText(data, parse);
    const Section* old = nullptr;
    // The name is compared with its case and the key id must agree too, so two keys under one user
    // id keep separate sections. Only the first match is replaced.
    for (const Section& section : parse.sections)
        if (result == V_OK && old == nullptr && section.name == userId &&
            std::memcmp(section.keyId, facts.keyId, 8) == 0)
        {
            // Points into parse.sections, which must not change until the new file is put
            // together.
            old = &section;
            result = CheckDuplicate(userId, section.key.Data(), section.key.Size(), packet, total);
        }
    if (result == V_OK)
    {
        // With an old section at 100 to 400 in a file of 1000 bytes, bytes 0 to 99 are copied,
        // then the new section, then bytes 400 to 999. Without one the whole file comes first.
        const std::size_t before = old != nullptr ? static_cast<std::size_t>(old->start) : data.Size();
        out.Append(data.Data(), before);
        // A zero time or bits means the caller gives none, and the certificate's own value is
        // used.
        AppendSection(out, userId, numericId, facts.keyId, time != 0 ? time : facts.time, secret != 0 ? 1 : 0,
                      bits != 0 ? bits : facts.bits, packet, total);
        if (old != nullptr)
            out.Append(data.Data() + old->end, data.Size() - static_cast<std::size_t>(old->end));
        result = SaveBase(name, out, secret != 0);
    }
    Wipe(packet, sizeof packet);
    return result;
}

// Drops the sections with the name words[0] that also match the key id and number. V_OK means that
// nothing matched and the file was not touched; V_HANDLER_FOUND means at least one was removed and
// the rest saved.
vResult TextDeleter(const char* name, const char* const* words, const unsigned char* keyId, long numericId,
                    int secret)
{
    if (!IsBaseOfKind(name, ".txk"))
        return V_NOT_MY_BASE;
    SecretBytes data, out;
    if (const vResult result = LoadBase(name, 0, false, data); result != V_OK)
        return result;
    TextParse parse;
    if (const vResult result = ParseText(data, parse); result != V_OK)
        return result;
    // The search carries only the key id and number, because the name is compared exactly in the
    // loop.
    const KeySearch search{nullptr, 0, keyId, numericId};
    int removed = 0;
    bool anySecret = secret != 0;
    for (const Section& section : parse.sections)
    {
        // Noted before the removal test, so a file that just lost its last secret key is still
        // saved as a secret one.
        anySecret = anySecret || section.secret != 0;
        if (words != nullptr && words[0] != nullptr && section.name == words[0] &&
            KeyMatches(search, section.name.c_str(), section.keyId, section.numericId))
        {
            ++removed;
            continue;
        }
        // Kept sections are written anew from their parsed fields, not copied byte for byte as
        // TextWriter does.
        AppendSection(out, section.name.c_str(), section.numericId, section.keyId, section.time,
                      section.secret, section.bits, section.key.Data(), section.key.Size());
    }
    if (removed == 0)
        return V_OK;
    const vResult result = SaveBase(name, out, anySecret);
    return result == V_OK ? V_HANDLER_FOUND : result;
}
} // namespace mordal
