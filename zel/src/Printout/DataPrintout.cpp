#include "Printout/DataPrintout.h"

#include <array>
#include <string>

#include "Printout/RecordPrinter.h"
#include "zel/Catalog.h"

inline namespace zel_internal
{
namespace
{

using zel::catalog::LayoutId;

constexpr uint32_t LAST_PRINTED_ID = 219;
constexpr uint32_t NO_CASE_ID = 11; // its layout exists, but it has no printout

struct Case
{
    std::string label;                   // empty: the id has no case
    const printout::PrintRecord* record; // null for a control message
};

// The dispatcher: a case for every id up to 219, labelled by the message table's names. A record's
// label ends in a blank, except for the tag lists 215 to 217.
std::array<Case, LAST_PRINTED_ID + 1> BuildCases()
{
    std::array<Case, LAST_PRINTED_ID + 1> cases{};
    for (const auto& message : zel::catalog::Messages())
    {
        if (message.id > LAST_PRINTED_ID || message.id == NO_CASE_ID || *message.name == '\0')
            continue;
        Case& c = cases[message.id];
        c.label = message.name;
        if (message.layout != LayoutId::NO_BODY)
        {
            c.record = &printout::Description(message.layout);
            if (message.id < 215 || message.id > 217)
                c.label += ' ';
        }
    }
    return cases;
}

const Case* FindCase(uint32_t id)
{
    static const std::array<Case, LAST_PRINTED_ID + 1> cases = BuildCases();
    return id <= LAST_PRINTED_ID && !cases[id].label.empty() ? &cases[id] : nullptr;
}

// The session messages that print their label alone.
const char* SessionLabel(uint32_t id)
{
    switch (id)
    {
    case 0xF001:
        return "SN_CHECK_RESPONSE";
    case 0xF002:
        return "SN_RESPONSE";
    case 0xF004:
        return "SN_LOGOUT";
    default:
        return nullptr;
    }
}

void PrintMessage(memutil::OutputStream& stream, uint32_t id, const void* record)
{
    if (const char* session = SessionLabel(id))
    {
        stream << session;
        return;
    }
    const Case* c = FindCase(id);
    if (c == nullptr)
    {
        stream << id << ": unknown magic";
        return;
    }
    stream.writeText(c->label.data(), c->label.size());
    if (c->record != nullptr && record != nullptr)
        printout::PrintRecordFields(stream, *c->record, record);
}

} // namespace

void DataPrintout(norv::CDefaultLogger* logger, const char* prefix, uint32_t id, const void* record)
{
    if (logger == nullptr)
        return;
    memutil::PrintoutStream stream;
    try
    {
        PrintMessage(stream, id, record);
    }
    catch (...)
    {
        // The stream raises only past its 65,536 characters, which no record within its own bounds
        // reaches; should it happen, the line keeps what was written and says it was cut, and the send
        // goes on.
        static constexpr char CUT[] = " {printout cut}";
        const auto keep = stream.written > 65536 - 64 ? 65536 - 64 : stream.written;
        stream.written = keep;
        stream.target->resize(static_cast<int>(keep));
        stream.writeText(CUT, sizeof CUT - 1);
    }
    const std::string_view text = stream.text();
    logger->Write(0, "%s: %.*s", prefix != nullptr ? prefix : "", static_cast<int>(text.size()), text.data());
}

} // namespace zel_internal
