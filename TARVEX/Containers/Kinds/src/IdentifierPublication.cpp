// Identifier publication: one walk over the securities, parameterised by the class it takes and the
// rule its stamps follow.

#include "Containers/IdentifierPublication.h"

#include "Containers/Container.h"
#include "Containers/Security.h"

#include <array>
#include <map>

namespace TS
{
namespace
{
// The kinds every configured dictionary declares, in the order that fixes their mask bits.
constexpr std::array<uint8_t, 13> ConfiguredKinds{
    IdentifierKind::Ric,        IdentifierKind::Isin,      IdentifierKind::Cusip,
    IdentifierKind::Sedol,      IdentifierKind::Bsid,      IdentifierKind::StockCode,
    IdentifierKind::RegNumber,  IdentifierKind::LocalCode, IdentifierKind::StockName,
    IdentifierKind::ShortName,  IdentifierKind::FaceUnit,  IdentifierKind::FullName,
    IdentifierKind::ProductIsin};
} // namespace

// A null dictionary or a null container is accepted here. Without a dictionary,
// ConfigureDictionary and Publish return false; without a container, the walk in Publish simply
// finds no elements.
CIdentifierPublisher::CIdentifierPublisher(Library::Thread::Mutex& registryLock, CDictionary* dictionary,
                                           const CContainer* securities, CMessageQueue* queue)
    : m_registryLock(registryLock), m_dictionary(dictionary), m_securities(securities), m_queue(queue)
{
}

bool CIdentifierPublisher::ConfigureDictionary(std::string_view name)
{
    if (m_dictionary == nullptr)
        return false;
    m_dictionary->SetName(name);
    for (uint8_t kind : ConfiguredKinds)
        m_dictionary->SetIdentifierKind(kind, IdentifierValueType::Text);
    return true;
}

// The stamp comes from the identifier texts of the securities sharing this one's key, so it can be
// set only after the walk has collected them.
bool CIdentifierPublisher::PublishClassIdentifiersAutoStamp(const CSecurity* security)
{
    return Publish(security, StampRule::DerivedClass, {});
}

bool CIdentifierPublisher::PublishClassIdentifiers(const CSecurity* security, std::string_view stampText)
{
    return Publish(security, StampRule::GivenBefore, stampText);
}

bool CIdentifierPublisher::PublishAllIdentifiersAutoStamp()
{
    return Publish(nullptr, StampRule::DerivedAll, {});
}

bool CIdentifierPublisher::PublishAllIdentifiers(std::string_view stampText)
{
    return Publish(nullptr, StampRule::GivenForAll, stampText);
}

bool CIdentifierPublisher::RepublishAllIdentifiers()
{
    return Publish(nullptr, StampRule::None, {});
}

// Works in two phases. Under the registry lock it sets the stamps and copies the identifiers of
// the chosen securities into a local map; the dictionary then publishes that map after the lock is
// released. A one-class rule without a security is refused before anything changes.
bool CIdentifierPublisher::Publish(const CSecurity* only, StampRule rule, std::string_view stampText)
{
    if (m_dictionary == nullptr)
        return false;
    const bool oneClass = rule == StampRule::GivenBefore || rule == StampRule::DerivedClass;
    if (oneClass && only == nullptr)
        return false;
    const bool derived = rule == StampRule::DerivedClass || rule == StampRule::DerivedAll;

    SecurityIdentifierMap identifiers;
    std::map<std::string, std::string> descriptions;
    {
        Library::Thread::Lock lock(m_registryLock);
        // The key of the given security is read under the lock too, and kept for the comparisons
        // and the stamp.
        const std::string classCode = oneClass ? only->GetKey() : std::string();
        // This stamp is set even when the walk finds no identifiers for the class, whereas
        // GivenForAll stamps only the classes that ended up in the map.
        if (rule == StampRule::GivenBefore)
            m_dictionary->SetStamp(classCode, stampText);

        for (const CContainer::CElement* element = m_securities != nullptr ? m_securities->GetHead()
                                                                           : nullptr;
             element != nullptr; element = element->GetNext())
        {
            const auto* security = dynamic_cast<const CSecurity*>(element->GetData());
            if (security == nullptr)
                continue;
            std::string code = security->GetKey();
            if (oneClass && code != classCode)
                continue;
            CSecurityIdentifiers record;
            // A security that yields no identifiers adds neither a record nor any stamp text.
            if (!security->GetIdentifiers(record))
                continue;
            // Securities sharing a key add to one text in container order, so a derived stamp
            // depends on that order as well. This must come before the next statement, which moves
            // the code away.
            if (derived)
                descriptions[code] += security->GetIdentifiersText(DescriptionSeparator);
            identifiers[std::move(code)].push_back(std::move(record));
        }

        switch (rule)
        {
        case StampRule::DerivedClass:
            // When no security of the class was collected, the lookup creates an empty text and
            // the stamp is set from that.
            m_dictionary->SetStamp(classCode, descriptions[classCode]);
            break;
        case StampRule::DerivedAll:
            for (const auto& [code, text] : descriptions)
                m_dictionary->SetStamp(code, text);
            break;
        case StampRule::GivenForAll:
            for (const auto& entry : identifiers)
                m_dictionary->SetStamp(entry.first, stampText);
            break;
        case StampRule::None:
        case StampRule::GivenBefore:
            break;
        }
    }
    // The map holds its own records, so the lock is not needed here. An empty map is passed on as
    // well.
    return m_dictionary->Publish(identifiers, m_queue);
}
} // namespace TS
