#pragma once
// Feeding the security identifier dictionary from the securities: configuring its name and kinds,
// collecting each security's identifiers by class code, setting the stamps that tell readers whether
// a class's identifiers changed, and publishing the dictionary alerts into the system queue.
//
// The registry forwards its six dictionary operations here, handing over its lock, its dictionary,
// its securities container and its system queue. The walk and the stamp changes run under the
// registry's lock; the publication runs after it is released (the dictionary takes the lock itself
// around its stamp lookups).

#include "Containers/Dictionary.h"

#include "foundation/Thread/Mutex.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace TS
{
class CContainer;
class CMessageQueue;
class CSecurity;

class CIdentifierPublisher
{
public:
    // Separator of the security description texts that the derived stamps hash.
    static constexpr char DescriptionSeparator = '#';

    // Any of the dictionary, the securities container and the queue may be null: without a
    // dictionary every operation answers false; without securities nothing is collected; without a
    // queue nothing is published.
    CIdentifierPublisher(Library::Thread::Mutex& registryLock, CDictionary* dictionary,
                         const CContainer* securities, CMessageQueue* queue);

    // Names the dictionary and declares the kinds 3, 1, 4, 5, 10, 2, 6, 7, 8, 9, 11, 12, 13 as texts.
    bool ConfigureDictionary(std::string_view name);
    // The securities of the given security's class; the class's stamp hashes their description texts.
    bool PublishClassIdentifiersAutoStamp(const CSecurity* security);
    // The securities of the given security's class; the class's stamp hashes `stampText`, set first.
    bool PublishClassIdentifiers(const CSecurity* security, std::string_view stampText);
    // All securities; each class's stamp hashes its securities' description texts.
    bool PublishAllIdentifiersAutoStamp();
    // All securities; every class published gets the stamp of `stampText`.
    bool PublishAllIdentifiers(std::string_view stampText);
    // All securities with the stamps as they are.
    bool RepublishAllIdentifiers();

private:
    // Which securities a publication takes and where its stamps come from.
    enum class StampRule : uint8_t
    {
        None,         // the stamps stay
        GivenBefore,  // the given text for the class, set before the walk
        GivenForAll,  // the given text for every class collected, set after the walk
        DerivedClass, // the class's description texts, set after the walk
        DerivedAll,   // per class its description texts, set after the walk
    };

    bool Publish(const CSecurity* only, StampRule rule, std::string_view stampText);

    Library::Thread::Mutex& m_registryLock;
    CDictionary* m_dictionary;
    const CContainer* m_securities;
    CMessageQueue* m_queue;
};
} // namespace TS
