/*
 * Builds and compares the keys under which records are looked up. Most constructors copy their
 * texts into fixed-width character fields through KeyText, and the comparisons then work on those
 * fields with the same widths. Ordered keys compare field by field, a later field deciding only
 * when the earlier ones are equal. The security key instead compares and hashes its bytes as four
 * 64-bit words, so equality and hash rest on the same data.
 */
#include "Containers/ContainerKeys.h"

#include <tuple>

namespace TS
{

CTrdAccKey::CTrdAccKey(std::string_view trdAcc, std::string_view firm)
{
    KeyText::Assign<CodeWidth>(trdAccId, trdAcc);
    KeyText::Assign<CodeWidth>(firmId, firm);
}

bool CTrdAccKey::operator<(const CTrdAccKey& other) const
{
    if (const int c = KeyText::Compare<CodeWidth>(trdAccId, other.trdAccId); c != 0)
        return c < 0;
    return KeyText::Compare<CodeWidth>(firmId, other.firmId) < 0;
}

bool CTrdAccKey::operator==(const CTrdAccKey& other) const
{
    return KeyText::Compare<CodeWidth>(trdAccId, other.trdAccId) == 0 &&
           KeyText::Compare<CodeWidth>(firmId, other.firmId) == 0;
}

CSecurityKey::CSecurityKey(std::string_view cls, std::string_view sec)
{
    KeyText::Assign<CodeWidth>(classCode, cls);
    KeyText::Assign<CodeWidth>(secCode, sec);
}

// Answers whether both texts fit their fields and hold no NUL character, which would end the text
// early when the field is read back.
bool CSecurityKey::IsExact(std::string_view cls, std::string_view sec)
{
    return cls.size() <= CodeWidth && sec.size() <= CodeWidth && cls.find('\0') == std::string_view::npos &&
           sec.find('\0') == std::string_view::npos;
}

namespace
{
// Equality and hash read exactly four words; a field added or widened without changing them would
// break the build here.
static_assert(sizeof(CSecurityKey) == 4 * sizeof(uint64_t));

uint64_t Word(const CSecurityKey& key, std::size_t index)
{
    uint64_t word = 0;
    // Copying the bytes avoids the alignment and aliasing trouble of reading the characters
    // through a uint64_t pointer.
    std::memcpy(&word, reinterpret_cast<const char*>(&key) + index * sizeof word, sizeof word);
    return word;
}
} // namespace

// Compares whole fields, including the bytes behind the text's end, so equal texts match only if
// Assign fills the rest of the field alike each time.
bool CSecurityKey::operator==(const CSecurityKey& other) const
{
    return Word(*this, 0) == Word(other, 0) && Word(*this, 1) == Word(other, 1) &&
           Word(*this, 2) == Word(other, 2) && Word(*this, 3) == Word(other, 3);
}

std::size_t CSecurityKey::Hash::operator()(const CSecurityKey& key) const
{
    // Each word folded in by a multiply and the high half mixed down.
    uint64_t hash = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < 4; ++i)
    {
        // Folding one word after another makes the order count, so swapping class and security
        // text generally changes the hash.
        hash = (hash ^ Word(key, i)) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
    }
    return static_cast<std::size_t>(hash);
}

CPositionKey::CPositionKey(std::string_view firm, std::string_view currency, std::string_view tagText,
                           std::string_view bankAcc)
{
    KeyText::Assign<CodeWidth>(firmId, firm);
    KeyText::Assign<CodeWidth>(currCode, currency);
    KeyText::Assign<TagWidth>(tag, tagText);
    KeyText::Assign<CodeWidth>(bankAccId, bankAcc);
}

namespace
{
// Both operators below go through this one comparison, so they cannot disagree about when two keys
// are equal.
int ComparePositionKeys(const CPositionKey& a, const CPositionKey& b)
{
    if (const int c = KeyText::Compare<CodeWidth>(a.firmId, b.firmId); c != 0)
        return c;
    if (const int c = KeyText::Compare<CodeWidth>(a.currCode, b.currCode); c != 0)
        return c;
    if (const int c = KeyText::Compare<TagWidth>(a.tag, b.tag); c != 0)
        return c;
    return KeyText::Compare<CodeWidth>(a.bankAccId, b.bankAccId);
}
} // namespace

bool CPositionKey::operator<(const CPositionKey& other) const
{
    return ComparePositionKeys(*this, other) < 0;
}

bool CPositionKey::operator==(const CPositionKey& other) const
{
    return ComparePositionKeys(*this, other) == 0;
}

bool CRmPriceRangeKey::operator<(const CRmPriceRangeKey& other) const
{
    // std::string compares its characters as unsigned bytes (char_traits<char>::compare).
    if (const int c = secCode.compare(other.secCode); c != 0)
        return c < 0;
    // The number decides only between equal codes: ("B", 1) comes after ("A", 9), and ("A", 2)
    // before ("A", 5).
    return number < other.number;
}

bool CFutClientPosKey::operator<(const CFutClientPosKey& other) const
{
    return std::tie(trdAccId, firmId, secCode) < std::tie(other.trdAccId, other.firmId, other.secCode);
}

std::string FirmKey(std::string_view firmId)
{
    char field[CodeWidth + 1];
    KeyText::Assign<CodeWidth>(field, firmId);
    // The conversion to std::string stops at the first NUL, so the result is the text without
    // padding; the extra character in field leaves room for the terminator.
    return field;
}

} // namespace TS
