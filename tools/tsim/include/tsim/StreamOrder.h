#pragma once
// The order check of one data stream: what the gateway must send on a data connection, record by
// record. A main stream: its protocol code, the market descriptor, the class descriptions (each class
// with its parameters and their texts, then the end of the class), the security descriptions in lists
// (each description followed by its names and legs), the end of the initial data, then the firms, the
// current parameters and the change cycles. A slave stream: its protocol code, the market descriptor,
// one class code per class, the end of the initial data, then the change cycles. A transaction stream
// is not checked. Structure (classes closed, lists paired, names after their description) and repeats
// of the handshake are checked in the change cycles too.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tsim/DataKeys.h"

namespace tsim
{
enum class StreamKind
{
    UNKNOWN, // nothing yet, or it did not start with a protocol code
    MAIN,
    SLAVE,
    TRANSACTION
};

// "main", "slave", "transaction" or "unknown".
const char* StreamKindName(StreamKind kind);

class StreamOrder
{
public:
    // Checks the next record of the stream; the fault's text, empty when the record is where it belongs.
    std::string Next(uint16_t id);

    StreamKind Kind() const { return m_kind; }
    bool EndOfInitialSeen() const { return m_endSeen; }

private:
    enum class Phase
    {
        START,
        MARKET,
        CLASSES,    // main: class descriptions; slave: class codes
        SECURITIES, // main: the lists of security descriptions
        AFTER_MARK, // main: firms and current parameters, then the cycles
        CYCLES
    };

    std::string Structure(uint16_t id, data::Role role);
    std::string Initial(uint16_t id, data::Role role);
    std::string Fault(const std::string& text) const;

    StreamKind m_kind = StreamKind::UNKNOWN;
    Phase m_phase = Phase::START;
    size_t m_position = 0;
    bool m_endSeen = false;
    bool m_marketSeen = false;
    bool m_inClass = false;
    bool m_inParam = false; // a parameter of the open class came last (its texts may follow)
    bool m_inList = false;
    bool m_inDesc = false; // a security description came last (its names and legs may follow)
};
} // namespace tsim
