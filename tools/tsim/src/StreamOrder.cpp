/*
 * Checks the order of the records in one stream, one id per call, and answers with the text of a
 * fault, or with an empty string when the record is in place. The first record that is not a
 * keep-alive settles the kind of stream. Next then lets a transaction stream pass unchecked and
 * puts the records of the others, repeats apart, through two checks: Structure for the nesting of
 * classes and lists, Initial for the phase of the initial data. The state lives on between calls
 * and moves on after a fault too, so records must be passed in stream order.
 */
#include "tsim/StreamOrder.h"

#include "zel/Catalog.h"

namespace tsim
{
using data::Describe;
using data::Role;

namespace
{
bool IsClassPart(Role role)
{
    return role == Role::CLASS || role == Role::CLASS_PARAM || role == Role::PARAM_NAME ||
           role == Role::CLASS_END;
}

// LIST_BEGIN is not among these, so a list opened inside an open list is a fault in Structure.
bool IsListPart(Role role)
{
    return role == Role::SEC_DESC || role == Role::SEC_NAME || role == Role::SEC_LEG ||
           role == Role::LIST_END;
}

bool IsSecurityPart(Role role)
{
    return role == Role::LIST_BEGIN || IsListPart(role);
}

bool IsProtocol(Role role)
{
    return role == Role::MAIN_PROTOCOL || role == Role::SLAVE_PROTOCOL || role == Role::TRANS_PROTOCOL;
}
} // namespace

const char* StreamKindName(StreamKind kind)
{
    switch (kind)
    {
    case StreamKind::MAIN:
        return "main";
    case StreamKind::SLAVE:
        return "slave";
    case StreamKind::TRANSACTION:
        return "transaction";
    default:
        return "unknown";
    }
}

std::string StreamOrder::Fault(const std::string& text) const
{
    return "record " + std::to_string(m_position) + " of the " + StreamKindName(m_kind) + " stream: " + text;
}

std::string StreamOrder::Next(uint16_t id)
{
    // Counted before keep-alives are skipped, so the position in a fault text includes them.
    ++m_position;
    const Role role = data::RoleOf(id);
    if (role == Role::KEEP_ALIVE)
        return {};
    if (m_phase == Phase::START)
    {
        m_phase = Phase::MARKET;
        if (role == Role::MAIN_PROTOCOL)
            m_kind = StreamKind::MAIN;
        else if (role == Role::SLAVE_PROTOCOL)
            m_kind = StreamKind::SLAVE;
        else if (role == Role::TRANS_PROTOCOL)
            m_kind = StreamKind::TRANSACTION;
        else
        {
            // After a wrong opening the phase skips the initial data: Initial would then fault
            // only a market descriptor, not each record that follows.
            m_phase = Phase::CYCLES;
            return Fault(Describe(id) + " opens the stream; expected " + Describe(N_ZELF_NP_PROTOCOL) +
                         " or " + Describe(N_ZELF_AP_PROTOCOL));
        }
        return {};
    }
    if (m_kind == StreamKind::TRANSACTION)
        return {};
    // The repeats caught from here on return before Structure and Initial run, so they leave the
    // nesting and the phase alone: a second market descriptor inside an open list does not close
    // the list.
    if (IsProtocol(role))
        return Fault("a second protocol code, " + Describe(id));
    if (role == Role::MARKET && m_marketSeen)
        return Fault("a second market descriptor, " + Describe(id));
    if (role == Role::END_OF_INITIAL && m_endSeen)
        return Fault("a second end of the initial data, " + Describe(id));
    // Both checks run even when the first finds a fault, since each moves its own state. One text
    // is returned: for a class that opens inside a list, the fault in the nesting hides the one in
    // the order.
    const std::string structure = Structure(id, role);
    const std::string order = Initial(id, role);
    if (role == Role::END_OF_INITIAL)
        m_endSeen = true;
    if (role == Role::MARKET)
        m_marketSeen = true;
    return structure.empty() ? order : structure;
}

std::string StreamOrder::Structure(uint16_t id, Role role)
{
    std::string fault;
    if (m_inList && !IsListPart(role))
    {
        fault = Fault(Describe(id) + " inside a list of security descriptions (no " +
                      Describe(N_ZELF_END_LIST) + " yet)");
        // The list counts as closed from here, so a missing end is reported once and not again for
        // each later record. A LIST_BEGIN that came this way opens its own list in the switch
        // below.
        m_inList = false;
    }
    if (m_inClass && role != Role::CLASS_PARAM && role != Role::PARAM_NAME && role != Role::CLASS_END)
    {
        fault = Fault(Describe(id) + " inside the description of a class (no " +
                      Describe(N_ZELF_ECLASS_MAGIC) + " yet)");
        m_inClass = false;
    }
    // Keeps the earliest fault of the record; later ones are dropped.
    auto first = [&fault](std::string text)
    {
        if (fault.empty())
            fault = std::move(text);
    };
    switch (role)
    {
    case Role::CLASS:
        m_inClass = true;
        m_inParam = false;
        break;
    case Role::CLASS_PARAM:
        if (!m_inClass)
            first(Fault(Describe(id) + " outside the description of a class"));
        // A parameter outside a class does not count as one, so a name right after it is a fault
        // too. Names leave the flag set: several may follow one parameter.
        m_inParam = m_inClass;
        break;
    case Role::PARAM_NAME:
        if (!m_inParam)
            first(Fault(Describe(id) + " not after a parameter, " + Describe(N_ZELF_WPAR_MAGIC_EX)));
        break;
    case Role::CLASS_END:
        if (!m_inClass)
            first(Fault(Describe(id) + " without a class description, " + Describe(N_ZELF_CLASS_MAGIC_EX)));
        m_inClass = false;
        m_inParam = false;
        break;
    case Role::LIST_BEGIN:
        m_inList = true;
        break;
    case Role::LIST_END:
        if (!m_inList)
            first(Fault(Describe(id) + " without " + Describe(N_ZELF_BEGIN_LIST)));
        m_inList = false;
        break;
    case Role::SEC_NAME:
    case Role::SEC_LEG:
        if (!m_inDesc)
            first(Fault(Describe(id) + " not after a security description"));
        break;
    default:
        break;
    }
    // Names and legs keep the description open, so any number of them may follow it; any other
    // record ends it.
    if (role != Role::SEC_DESC && role != Role::SEC_NAME && role != Role::SEC_LEG)
        m_inDesc = false;
    else if (role == Role::SEC_DESC)
        m_inDesc = true;
    return fault;
}

std::string StreamOrder::Initial(uint16_t id, Role role)
{
    std::string fault;
    if (m_phase == Phase::MARKET)
    {
        // The phase moves on whatever the record is. One that is not the market descriptor is
        // faulted and then still judged as part of CLASSES, so an end of the initial data here
        // also moves the phase past the mark.
        m_phase = Phase::CLASSES;
        if (role == Role::MARKET)
            return {};
        fault = Fault(Describe(id) + " where the market descriptor belongs, " + Describe(N_ZELF_MARKET_EX));
    }
    auto first = [&fault](std::string text)
    {
        if (fault.empty())
            fault = std::move(text);
    };
    const std::string beforeMark =
        Describe(id) + " before the end of the initial data, " + Describe(N_ZELF_EALL_MAGIC);
    if (role == Role::MARKET)
    {
        first(Fault(Describe(id) + " out of place: the market descriptor follows the protocol code"));
        return fault;
    }
    // The parts of a class or of a list follow their whole: only the whole is out of place, the parts
    // are checked for their structure alone.
    const bool part = role == Role::CLASS_PARAM || role == Role::PARAM_NAME || role == Role::CLASS_END ||
                      role == Role::SEC_NAME || role == Role::SEC_LEG || role == Role::LIST_END ||
                      (role == Role::SEC_DESC && m_inList);
    if (part)
        return fault;
    const bool main = m_kind == StreamKind::MAIN;
    switch (m_phase)
    {
    case Phase::CLASSES:
        if (role == Role::END_OF_INITIAL)
            m_phase = main ? Phase::AFTER_MARK : Phase::CYCLES;
        else if (!main)
        {
            if (role == Role::CLASS)
                first(Fault(Describe(id) + " on a slave stream; its classes go as " +
                            Describe(N_ZELF_TRANS_CLASS_CODE)));
            else if (role != Role::CLASS_CODE)
                first(Fault(beforeMark));
        }
        else if (IsSecurityPart(role))
        {
            // Only a main stream gets here, so SECURITIES can go to AFTER_MARK without looking at
            // the kind.
            m_phase = Phase::SECURITIES;
            if (role == Role::SEC_DESC && !m_inList)
                first(Fault(Describe(id) + " outside a list, " + Describe(N_ZELF_BEGIN_LIST)));
        }
        else if (role == Role::CLASS_CODE)
            first(Fault(Describe(id) + " on a main stream; its classes go as " +
                        Describe(N_ZELF_CLASS_MAGIC_EX)));
        else if (!IsClassPart(role))
            first(Fault(beforeMark));
        break;
    case Phase::SECURITIES:
        if (role == Role::END_OF_INITIAL)
            m_phase = Phase::AFTER_MARK;
        else if (role == Role::CLASS)
            first(Fault(Describe(id) + " after the security descriptions; the classes come first"));
        else if (role == Role::SEC_DESC && !m_inList)
            first(Fault(Describe(id) + " outside a list, " + Describe(N_ZELF_BEGIN_LIST)));
        else if (!IsSecurityPart(role))
            first(Fault(beforeMark));
        break;
    case Phase::AFTER_MARK:
        // No record is faulted in this phase; the first one that is neither a firm, security
        // parameters nor part of a list ends it.
        if (role != Role::FIRM && role != Role::SEC_PARAMS && !IsSecurityPart(role))
            m_phase = Phase::CYCLES;
        break;
    default:
        break;
    }
    return fault;
}
} // namespace tsim
