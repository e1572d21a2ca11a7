#include "Printout/DataPrintout.h"

#include <string>

#include "zel/Catalog.h"

inline namespace zel_internal
{

void DataPrintout(norv::CDefaultLogger* logger, const char* prefix, uint32_t id, const void* record)
{
    if (logger == nullptr)
        return;
    (void)record;
    std::string text;
    const zel::catalog::MessageDesc* message = zel::catalog::FindMessage(id);
    if (message != nullptr && *message->name != '\0' &&
        (id <= 219 || id == 0xF001 || id == 0xF002 || id == 0xF004))
        text = message->name;
    else
        text = std::to_string(id) + ": unknown magic";
    logger->Write(0, "%s: %s", prefix != nullptr ? prefix : "", text.c_str());
}

} // namespace zel_internal
