/*
 * Turns an incoming transaction record into the kernel's own CTransData, with the trading server
 * as its origin and stamped with the given tsn and portal. Firm id, user name and phone pass
 * through Text, so a field without a zero byte is not read beyond its bound.
 */
#include "Vesk/TransactionIntake.h"

#include <cstring>

namespace TS::Vesk
{
namespace
{
// The text at the pointer: at most `length` and `room` characters, up to its first zero byte.
std::string_view Text(const char* text, std::size_t length, std::size_t room)
{
    if (text == nullptr || length == 0)
        return {};
    // The view borrows the sender's buffer: with length 12, room 8 and a zero byte in third place
    // it covers two characters.
    return std::string_view(text, strnlen(text, std::min(length, room)));
}
} // namespace

std::unique_ptr<Kernel::CTransData> MakeTransData(const CIncomingTransaction& incoming, uint32_t tsn,
                                                  const std::string& portalName, uint16_t portalId)
{
    auto transaction = std::make_unique<Kernel::CTransData>(
        incoming.permsCount, incoming.perms, incoming.tags, Kernel::TransOrigin::TradingServer);
    transaction->SetTsn(tsn);
    // The id is cut to its low 16 bits: 0x12345 is kept as 0x2345.
    transaction->SetTransId(static_cast<uint16_t>(incoming.transId & 0xFFFF));
    transaction->SetPortalName(portalName);
    transaction->SetPortalId(portalId);
    transaction->SetMid(incoming.mid);
    transaction->SetFirmId(
        Text(incoming.firmId, Kernel::CTransData::FirmIdSize - 1, Kernel::CTransData::FirmIdSize - 1));
    transaction->SetUser(incoming.user);
    transaction->SetOnBehalfOfUid(incoming.onBehalfOfUid);
    transaction->SetKillBefore(incoming.killBefore);
    transaction->SetUserName(
        Text(incoming.userName, incoming.userNameLength, Kernel::CTransData::UserNameSize - 1));
    transaction->SetUserPhone(
        Text(incoming.userPhone, incoming.userPhoneLength, Kernel::CTransData::UserPhoneSize - 1));
    return transaction;
}
} // namespace TS::Vesk
