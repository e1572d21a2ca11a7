#pragma once
// The reply to one transaction as the kernel builds it: the status for the trading server, the
// gateway's reply time, the error source and code, a text per language and the orders the transaction
// produced. The transaction portal copies it into the client library's reply record.

#include "foundation/Utils/DateTime.h"
#include "foundation/Utils/Decimal.h"
#include "foundation/Utils/MultiLangString.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TS::Kernel
{
// Reply statuses.
namespace ReplyStatus
{
inline constexpr char Preparing = 'g';
inline constexpr char Success = 'o';
inline constexpr char Failure = 'f';
inline constexpr char CrossOrderBlocked = 'c';
inline constexpr char NotSupported = 'u';
} // namespace ReplyStatus

// Error sources (named by TS::ErrorSourceName).
namespace ErrorSource
{
inline constexpr uint16_t None = 0;
inline constexpr uint16_t TradingSystem = 1;
inline constexpr uint16_t Vesk = 2;
inline constexpr uint16_t DataLink = 3;
inline constexpr uint16_t Gate = 4;
} // namespace ErrorSource

class CTransReply
{
public:
    // One order the transaction produced.
    struct COrder
    {
        std::string exchangeNumber;
        uint64_t orderNumber = 0;
        Library::Utils::CDecimal64 balance;
    };

    char status = ReplyStatus::Preparing;
    Library::Utils::CDateTime time;
    int32_t errorCode = 0;
    uint16_t errorSource = ErrorSource::None;
    std::map<Library::Lang, std::string> texts;
    std::vector<COrder> orders;

    // Stores the text under the language (replacing one there) and appends "." when the stored text is
    // not empty and does not end with one.
    void SetText(Library::Lang lang, std::string text);
    // The text of the language; empty when there is none.
    const std::string& GetText(Library::Lang lang) const;
    // Back to the state the portal starts from: status 'g', no time, source and code 0, no texts, no
    // orders.
    void Reset();
};
} // namespace TS::Kernel
