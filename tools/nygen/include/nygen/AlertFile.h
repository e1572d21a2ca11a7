#pragma once

// Writes the server's alerts file ("alert.ny"): a storage of 8-byte words with its header (magic words,
// next free word), the array's directory position and record count, a two-level directory of
// 16384-word blocks, and per record a one-word head pointing at the record's body, a byte stream laid
// over the following words.

#include <cstdint>
#include <string>
#include <vector>

namespace nygen
{

struct AlertPlan
{
    uint8_t send_type = 0;
    std::string firm_id;
    uint32_t type = 0, perms = 0, perms_ex = 0, perms_ex2 = 0;
    uint64_t flags = 0;
    std::string client_code;
    std::string data_id;
    std::string body; // the alert field stream
    // The stored body size; the body's length unless set.
    int64_t body_size = -1;
    std::vector<std::string> class_codes;
    std::vector<uint32_t> user_ids;
};

inline constexpr int64_t AlertMagic = 888888888;
inline constexpr uint64_t DirectoryBlockWords = 16384;

// The body stream of one alert.
std::string AlertBodyBytes(const AlertPlan& alert);
// The file's bytes.
std::string AlertFileBytes(const std::vector<AlertPlan>& alerts);

} // namespace nygen
