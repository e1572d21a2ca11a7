#pragma once
// Keys of the kernel's keyed containers. Codes of fixed width are cut to their width when a key is built,
// so a longer code finds the record of its first 12 (or 4) characters; they compare as zero-terminated
// byte strings (unsigned bytes, stopping at the first zero byte) over at most their width.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace TS
{

// Width of the firm, trade account, currency and bank account codes; of a position tag.
inline constexpr size_t CodeWidth = 12;
inline constexpr size_t TagWidth = 4;

namespace KeyText
{
// Copies at most N characters of the text (up to its first zero byte) and zero-fills the rest.
template <size_t N> void Assign(char (&field)[N + 1], std::string_view text)
{
    const size_t zero = text.find('\0');
    const size_t n = std::min({text.size(), zero == std::string_view::npos ? text.size() : zero, N});
    if (n != 0) // an empty view may have no data at all
        std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N + 1 - n);
}
// <0, 0, >0 as the two fields compare over at most N characters.
template <size_t N> int Compare(const char (&a)[N + 1], const char (&b)[N + 1])
{
    return std::strncmp(a, b, N);
}
} // namespace KeyText

// Trade account code, then firm code (12 characters each).
struct CTrdAccKey
{
    char trdAccId[CodeWidth + 1]{};
    char firmId[CodeWidth + 1]{};

    CTrdAccKey() = default;
    // Each code cut to 12 characters.
    CTrdAccKey(std::string_view trdAcc, std::string_view firm);
    // By trade account code, then firm code.
    bool operator<(const CTrdAccKey& other) const;
    bool operator==(const CTrdAccKey& other) const;
};

// Firm, currency, position tag and bank account code (12, 12, 4 and 12 characters).
struct CPositionKey
{
    char firmId[CodeWidth + 1]{};
    char currCode[CodeWidth + 1]{};
    char tag[TagWidth + 1]{};
    char bankAccId[CodeWidth + 1]{};

    CPositionKey() = default;
    // Each code cut to its width.
    CPositionKey(std::string_view firm, std::string_view currency, std::string_view tagText,
                 std::string_view bankAcc);
    // By firm, then currency, then tag, then bank account.
    bool operator<(const CPositionKey& other) const;
    bool operator==(const CPositionKey& other) const;
};

// A security's class code and security code (12 characters each, the widths both codes are kept at),
// zero-filled to 32 bytes, so that it compares and hashes as four 64-bit words.
struct CSecurityKey
{
    char classCode[CodeWidth + 1]{};
    char secCode[CodeWidth + 1]{};
    char unused[6]{};

    CSecurityKey() = default;
    // Each code cut to 12 characters.
    CSecurityKey(std::string_view cls, std::string_view sec);
    // Whether the codes are a key as they stand: neither longer than 12 characters nor holding a zero
    // byte, so that no stored key could differ from them.
    static bool IsExact(std::string_view cls, std::string_view sec);
    bool operator==(const CSecurityKey& other) const;

    struct Hash
    {
        std::size_t operator()(const CSecurityKey& key) const;
    };
};

// A price-range alert's security code (any length) and number.
struct CRmPriceRangeKey
{
    std::string secCode;
    uint32_t number = 0;

    CRmPriceRangeKey() = default;
    CRmPriceRangeKey(std::string code, uint32_t alertNumber) : secCode(std::move(code)), number(alertNumber)
    {
    }
    // By security code (byte-wise, a proper prefix first), then by number.
    bool operator<(const CRmPriceRangeKey& other) const;
    bool operator==(const CRmPriceRangeKey& other) const = default;
};

// A futures client position's firm, trade account and security code.
struct CFutClientPosKey
{
    std::string firmId;
    std::string trdAccId;
    std::string secCode;

    CFutClientPosKey() = default;
    CFutClientPosKey(std::string firm, std::string trdAcc, std::string security)
        : firmId(std::move(firm)), trdAccId(std::move(trdAcc)), secCode(std::move(security))
    {
    }
    // By trade account code first, then firm code, then security code (byte-wise each).
    bool operator<(const CFutClientPosKey& other) const;
    bool operator==(const CFutClientPosKey& other) const = default;
};

// The firm key: the firm code cut to 12 characters.
std::string FirmKey(std::string_view firmId);

} // namespace TS
