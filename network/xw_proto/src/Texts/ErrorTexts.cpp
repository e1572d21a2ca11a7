/*
 * Turns an error category, a system code and a message into the text of a last error; a non-zero
 * system code takes precedence over the message.
 */
#include "Texts/ErrorTexts.h"

namespace xw_proto
{
namespace
{
// Every other category, the transport statuses among them, is "Unknown error".
constexpr xw_shared::CategoryName Names[] = {
    {xw_shared::XW_ERROR_NONE, ""},
    {xw_shared::XW_ERROR_APPLICATION, "Application error"},
    {xw_shared::XW_ERROR_SYSTEM, "System error"},
    {xw_shared::XW_ERROR_TRANSPORT, "Transport level error"},
    {xw_shared::XW_ERROR_CRYPTO, "Crypto error"},
};
} // namespace

const char* ProtoCategoryName(xw_error_category category)
{
    return xw_shared::CategoryNameIn(Names, category);
}

uint32_t ProtoSystemCode(xw_error_category category, int threadError)
{
    return category == xw_shared::XW_ERROR_SYSTEM ? static_cast<uint32_t>(threadError) : 0;
}

std::optional<std::string> ComposeProtoErrorText(xw_error_category category, uint32_t systemCode,
                                                 const char* message, uint16_t languageId)
{
    const std::string name = ProtoCategoryName(category);
    if (systemCode != 0)
    {
        const std::optional<std::string> system = xw_shared::SystemText(systemCode, languageId);
        // The message is not used as a substitute, so the caller must handle a missing text.
        if (!system)
            return std::nullopt;
        return name + ": " + *system;
    }
    // A null message counts as empty: XW_ERROR_APPLICATION then gives "Application error: ", with
    // the blank kept.
    return name + ":" + (category == xw_shared::XW_ERROR_TRANSPORT ? "\n" : " ") +
           (message == nullptr ? "" : message);
}
} // namespace xw_proto
