#pragma once
// What the transaction portal takes from the client library's transaction record, as plain values, and
// the transaction data made from it. The portal fills the view through the library's readers; a test or a
// fuzzer may fill it directly.

#include "Containers/TransData.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TS::Vesk
{
struct CIncomingTransaction
{
    uint32_t transId = 0;
    uint8_t mid = 0;
    const char* firmId = nullptr; // NUL-terminated within 13 bytes, or null
    uint32_t user = 0;
    uint32_t onBehalfOfUid = 0;
    uint16_t killBefore = 0;
    uint16_t permsCount = 0;
    const uint32_t* perms = nullptr;
    const char* userName = nullptr; // NUL-terminated
    uint16_t userNameLength = 0;
    const char* userPhone = nullptr; // NUL-terminated
    uint16_t userPhoneLength = 0;
    std::vector<CPermsTag> tags;
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The transaction data of an incoming transaction (origin 3): permissions, tags, identifiers and texts
// (cut to their room and at their first NUL), the portal's name and id and the sequence number.
std::unique_ptr<Kernel::CTransData> MakeTransData(const CIncomingTransaction& incoming, uint32_t tsn,
                                                  const std::string& portalName, uint16_t portalId);
} // namespace TS::Vesk
