#pragma once

// One alert of the alerts file as the alerts walk hands it out, cleared before each record.

#include <array>
#include <cstdint>
#include <vector>

struct sAlertDesc
{
    using Code = std::array<char, 13>;

    int32_t leading[3] = {-1, -1, -1};
    uint8_t send_type = 7;
    char firm_id[13] = {};
    uint32_t type = 0;
    uint32_t perms = 0;
    uint32_t perms_ex = 0;
    uint32_t perms_ex2 = 0;
    uint64_t flags = 0;
    char client_code[13] = {};
    std::vector<unsigned char> data_id;
    uint16_t value16 = 0;
    std::vector<unsigned char> body;
    uint64_t body_size = 0; // as stored; the accessor never answers more than the body's bytes
    uint32_t values32[4] = {};
    uint64_t value64a = 0;
    std::vector<Code> class_codes;
    std::vector<uint32_t> user_ids;
    uint64_t value64b = 0;

    // Back to the state before a record: the leading values -1, send type 7, everything else empty.
    void Clear() { *this = sAlertDesc{}; }
};
