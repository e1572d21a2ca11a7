/*
 * Maps one-letter session operation codes to a text and to the session state they lead to, and
 * month and weekday indexes to short names. Both code lookups scan the same operation table, and
 * values that are not found fall back to a default.
 */
#include "NameTables/SessionOperations.h"

#include "NameTables/EnumerationTexts.h"

#include "foundation/Thread/ReportAssertion.h"

#include <iterator>
#include <vector>

namespace TS
{
namespace
{
// No resulting state: the operation does not change the session state.
constexpr int32_t NoState = -1;

struct SessionOperation
{
    char code;
    const char* text;
    // Signed, so that -1 can mark an operation without a resulting state.
    int32_t state;
};

constexpr SessionOperation Operations[] = {
    {'A', "Resume session", SessionOpen},
    {'B', "Begin clearing", NoState},
    {'C', "Close session", SessionClosed},
    {'D', "Upload dictionary", NoState},
    {'E', "Finish clearing", NoState},
    {'K', "Delete temporary orders", NoState},
    {'L', "Closing period", SessionClosingPeriod},
    {'O', "Open session", SessionOpen},
    {'P', "Opening period", SessionOpeningPeriod},
    {'R', "Rebook Level2", NoState},
    {'S', "Suspend session", SessionSuspended},
    {'T', "Update tick size tables", NoState},
};

const SessionOperation* FindOperation(char code)
{
    for (const SessionOperation& operation : Operations)
        if (operation.code == code)
            return &operation;
    return nullptr;
}

// Each name in a five-byte slot: three letters and a zero.
constexpr char MonthNames[12][5] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr char WeekdayNames[7][5] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
} // namespace

const std::string& SessionOperationName(char code)
{
    // Built once, on the first call, in the order of Operations. The returned references therefore
    // stay valid after the call.
    static const std::vector<std::string> texts = []
    {
        std::vector<std::string> all;
        for (const SessionOperation& operation : Operations)
            all.emplace_back(operation.text);
        return all;
    }();
    const SessionOperation* operation = FindOperation(code);
    // The row's distance from the table start is also its index in texts: 'C' is the third row, so
    // index 2 gives "Close session".
    return operation ? texts[static_cast<std::size_t>(operation - Operations)] : UnknownValueName();
}

uint32_t SessionStateOfOperation(char code)
{
    const SessionOperation* operation = FindOperation(code);
    // A known code without a state, such as 'B', is reported just like an unknown one and yields
    // SessionOpen.
    if (operation && operation->state != NoState)
        return static_cast<uint32_t>(operation->state);
    Library::Thread::ReportAssertion("Unexpected operation", __FILE__, __LINE__);
    return SessionOpen;
}

const char* MonthShortName(uint32_t index)
{
    // Indexes count from 0: 11 is "Dec" and 12 already gives the unknown text.
    return index < std::size(MonthNames) ? MonthNames[index] : UnknownValueName().c_str();
}

const char* WeekdayShortName(uint32_t index)
{
    return index < std::size(WeekdayNames) ? WeekdayNames[index] : UnknownValueName().c_str();
}
} // namespace TS
