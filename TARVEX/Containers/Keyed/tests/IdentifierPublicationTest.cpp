// Publishing the securities' identifiers through the dictionary: the configured kinds, which securities
// each operation takes, the stamps it sets, and the alerts that reach the message queue.

#include "Containers/IdentifierPublication.h"
#include "Containers/Alert.h"
#include "Containers/Class.h"
#include "Containers/Dictionary.h"
#include "Containers/MessageQueue.h"
#include "Containers/SecurityContainer.h"

#include "DictionaryBodyDecoder.h"
#include "RegistryLockProbe.h"

#include "foundation/Utils/AlertFieldStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using dictionary_test::DecodedBody;
using dictionary_test::DecodeDictionaryBody;
using Library::Utils::HashText;
using TS::CIdentifierPublisher;
using TS::CSecurity;
using TS::IdentifierKindList;

// A security that reports no identifiers at all.
class SecurityWithoutIdentifiers : public CSecurity
{
public:
    // Class N's security does have an ISIN set, but false here keeps it out of every alert, so a
    // class whose securities all answer this way has nothing to publish.
    bool GetIdentifiers(TS::CSecurityIdentifiers&) const override { return false; }
};

// Holds a small market that the tests publish from. In container order the securities are A1 of A,
// AB1 of AB, A2 of A, A1 of B and N1 of N, with an alert record in between. Class A is therefore
// split, A is a prefix of AB, B repeats a text of A, and N reports no identifiers, so wrong
// grouping or matching of class codes would show in the expected lists.
class IdentifierPublication : public ::testing::Test
{
protected:
    IdentifierPublication()
    {
        // The securities get pointers to these map entries; a std::map keeps its elements in place
        // when others are inserted, so the pointers stay valid.
        for (const char* code : {"A", "AB", "B", "N"})
            classes[code].SetClassCode(code);
        dictionary.SetName("DICT");
        // The order of these two declarations gives the bits of a record's mask: ISIN is bit 0 and
        // SEDOL is bit 1.
        EXPECT_TRUE(dictionary.SetIdentifierKind(TS::IdentifierKind::Isin, TS::IdentifierValueType::Text));
        EXPECT_TRUE(dictionary.SetIdentifierKind(TS::IdentifierKind::Sedol, TS::IdentifierValueType::Text));

        a1 = Add(std::make_unique<CSecurity>(), "A", "A1", "ISIN-A1", "");
        Add(std::make_unique<CSecurity>(), "AB", "AB1", "ISIN-AB1", "SEDOL1");
        container.AddElement(std::make_unique<TS::CAlert>(971)); // not a security: passed over
        Add(std::make_unique<CSecurity>(), "A", "A2", "", "SEDOL2");
        Add(std::make_unique<CSecurity>(), "B", "A1", "ISIN-A1", ""); // same texts as class A's first
        n1 = Add(std::make_unique<SecurityWithoutIdentifiers>(), "N", "N1", "ISIN-N1", "");
    }

    const CSecurity* Add(std::unique_ptr<CSecurity> security, const char* cls, const char* code,
                         const char* isin, const char* sedol)
    {
        security->SetClass(&classes[cls]);
        security->SetSecCode(code);
        security->SetIsin(isin);
        security->SetSedolCode(sedol);
        // The raw pointer is read before the add, because AddSecurity receives the unique_ptr by
        // reference and can empty it.
        const CSecurity* added = security.get();
        EXPECT_NE(container.AddSecurity(security), nullptr);
        return added;
    }

    // The description text that the derived stamps of a class hash, per security of the class.
    static std::string Description(const char* code, const char* isin, const char* sedol)
    {
        // Each field ends with '#', and the field between ISIN and SEDOL stays empty: A1 with
        // ISIN-A1 gives "A1#ISIN-A1###", A2 with only SEDOL2 gives "A2###SEDOL2#".
        return std::string(code) + "#" + isin + "##" + sedol + "#";
    }

    CIdentifierPublisher Publisher()
    {
        return CIdentifierPublisher(registry, &dictionary, &container, &queue);
    }

    // The published alerts' bodies, in queue order.
    std::vector<DecodedBody> Published()
    {
        // Reading advances the fixture's reader, so a second call returns only alerts published
        // since the first. The cast to a reference throws if a queued record is not an alert,
        // which fails the test instead of passing it over.
        std::vector<DecodedBody> bodies;
        while (TS::CData* record = queue.Next(reader))
            bodies.push_back(DecodeDictionaryBody(dynamic_cast<TS::CAlert&>(*record).GetBody()));
        return bodies;
    }

    Library::Thread::Mutex registry;
    std::map<std::string, TS::CClass> classes;
    TS::CSecurityContainer container{500};
    TS::CDictionary dictionary{&registry};
    TS::CMessageQueue queue;
    // Must stay below the queue, because members are initialised in declaration order and this one
    // calls into it. The reader is thus registered before a test publishes.
    uint32_t reader = queue.AddReader().value();
    const CSecurity* a1 = nullptr;
    const CSecurity* n1 = nullptr;
};

TEST_F(IdentifierPublication, ConfigurationNamesTheDictionaryAndDeclaresThirteenTextKindsRicFirst)
{
    TS::CDictionary fresh(&registry);
    // Configuring needs only the dictionary, so the container and the queue can be null. The name
    // of 40 characters is kept as its first 38.
    EXPECT_TRUE(
        CIdentifierPublisher(registry, &fresh, nullptr, nullptr).ConfigureDictionary(std::string(40, 'D')));
    EXPECT_EQ(fresh.GetName(), std::string(38, 'D'));
    IdentifierKindList expected;
    // The lists are compared element by element, so the order of the kinds counts as well as their
    // number.
    for (uint8_t kind : {3, 1, 4, 5, 10, 2, 6, 7, 8, 9, 11, 12, 13})
        expected.emplace_back(kind, TS::IdentifierValueType::Text);
    EXPECT_EQ(fresh.GetIdentifierKinds(), expected);
}

TEST_F(IdentifierPublication, EachOperationTakesItsSecuritiesAndSetsItsStamps)
{
    // The derived stamp of A hashes the descriptions of its securities joined in container order:
    // "A1#ISIN-A1###A2###SEDOL2#". AB1, which lies between them, contributes nothing.
    const std::string descA = Description("A1", "ISIN-A1", "") + Description("A2", "", "SEDOL2");
    const std::string descB = Description("A1", "ISIN-A1", "");
    struct Case
    {
        const char* what;
        std::function<bool(CIdentifierPublisher&)> run;
        std::vector<std::string> keys;             // published, in queue order
        std::map<std::string, std::string> stamps; // the stamp texts afterwards; others have none
    };
    // AB's earlier stamp separates the operations: the class cases leave it alone, the stamping
    // ones over all classes replace it, and the republication keeps it while A and B stay at 0. N
    // is in none of the key lists.
    const Case cases[] = {
        {"class, derived stamp",
         [&](auto& p) { return p.PublishClassIdentifiersAutoStamp(a1); },
         {"A"},
         {{"A", descA}, {"AB", "earlier"}}},
        {"class, given stamp",
         [&](auto& p) { return p.PublishClassIdentifiers(a1, "given"); },
         {"A"},
         {{"A", "given"}, {"AB", "earlier"}}},
        {"all, derived stamps",
         [&](auto& p) { return p.PublishAllIdentifiersAutoStamp(); },
         {"A", "AB", "B"},
         {{"A", descA}, {"AB", Description("AB1", "ISIN-AB1", "SEDOL1")}, {"B", descB}}},
        {"all, given stamp",
         [&](auto& p) { return p.PublishAllIdentifiers("given"); },
         {"A", "AB", "B"},
         {{"A", "given"}, {"AB", "given"}, {"B", "given"}}},
        {"all, stamps kept",
         [&](auto& p) { return p.RepublishAllIdentifiers(); },
         {"A", "AB", "B"},
         {{"AB", "earlier"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Every case starts with one earlier stamp, of a class that the class-only cases do not take.
        dictionary.Clear();
        dictionary.SetName("DICT");
        dictionary.SetStamp("AB", "earlier");
        CIdentifierPublisher publisher = Publisher();
        EXPECT_TRUE(c.run(publisher));

        const std::vector<DecodedBody> bodies = Published();
        std::vector<std::string> keys;
        for (const DecodedBody& body : bodies)
        {
            keys.push_back(body.key);
            const auto stamp = c.stamps.find(body.key);
            // The stamp inside the alert is checked as well as the dictionary's own below, so a
            // stamp set only after the body was built would be noticed. A class without a stamp
            // carries 0.
            EXPECT_EQ(body.stamp, stamp == c.stamps.end() ? 0 : HashText(stamp->second)) << body.key;
        }
        EXPECT_EQ(keys, c.keys);
        // N is looked up too: publishing all classes with a given stamp leaves it at 0, because
        // none of its securities reported identifiers.
        for (const char* key : {"A", "AB", "B", "N"})
        {
            const auto stamp = c.stamps.find(key);
            EXPECT_EQ(dictionary.GetStamp(key), stamp == c.stamps.end() ? 0 : HashText(stamp->second)) << key;
        }
    }
}

TEST_F(IdentifierPublication, TheAlertsListEachClassSecuritiesInContainerOrder)
{
    EXPECT_TRUE(Publisher().RepublishAllIdentifiers());
    const std::vector<DecodedBody> bodies = Published();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0].name, "DICT");
    ASSERT_EQ(bodies[0].records.size(), 2u);
    // The mask says which kinds follow, and only those have a text: 0b01 is ISIN alone, 0b10 is
    // SEDOL alone, and 0b11 for AB1 has both, ISIN first.
    EXPECT_EQ(bodies[0].records[0], (dictionary_test::DecodedRecord{"A1", 0b01, {"s:ISIN-A1"}}));
    EXPECT_EQ(bodies[0].records[1], (dictionary_test::DecodedRecord{"A2", 0b10, {"s:SEDOL2"}}));
    ASSERT_EQ(bodies[1].records.size(), 1u);
    EXPECT_EQ(bodies[1].records[0],
              (dictionary_test::DecodedRecord{"AB1", 0b11, {"s:ISIN-AB1", "s:SEDOL1"}}));
}

TEST_F(IdentifierPublication, AClassWithoutIdentifiersGetsItsGivenStampButPublishesNothing)
{
    // The false result speaks of the publication only; the stamp is set all the same. The derived
    // stamp then replaces it, with no descriptions to join.
    EXPECT_FALSE(Publisher().PublishClassIdentifiers(n1, "given"));
    EXPECT_EQ(dictionary.GetStamp("N"), HashText("given"));
    EXPECT_FALSE(Publisher().PublishClassIdentifiersAutoStamp(n1));
    EXPECT_EQ(dictionary.GetStamp("N"), HashText("")); // the empty concatenation
    EXPECT_EQ(queue.GetCount(), 0u);
}

TEST(IdentifierPublicationLocking, TheWalkRunsUnderTheRegistryLockAndThePublicationAfterIt)
{
    // A security that notes whether the registry's lock is held while its identifiers are collected.
    struct WatchedSecurity : CSecurity
    {
        explicit WatchedSecurity(const dictionary_test::CountingLock& lock) : registry(lock) {}
        bool GetIdentifiers(TS::CSecurityIdentifiers& entry) const override
        {
            // The flag is mutable because the collecting method is const. It is noted before the
            // base class does the real collecting, so the security still yields an entry and its
            // class gets published.
            heldWhileCollected = registry.held > 0;
            return CSecurity::GetIdentifiers(entry);
        }
        const dictionary_test::CountingLock& registry;
        mutable bool heldWhileCollected = false;
    };
    dictionary_test::CountingLock registry;
    dictionary_test::WatchingQueue queue(registry);
    TS::CDictionary dictionary(&registry);
    TS::CClass cls;
    cls.SetClassCode("A");
    TS::CSecurityContainer container{500};
    // Held as a pointer to the base because AddSecurity takes a reference to exactly that type;
    // the typed pointer for the later check is fetched before the container gets the record.
    std::unique_ptr<CSecurity> security = std::make_unique<WatchedSecurity>(registry);
    const auto* watched = static_cast<const WatchedSecurity*>(security.get());
    security->SetClass(&cls);
    security->SetSecCode("S");
    ASSERT_NE(container.AddSecurity(security), nullptr);

    EXPECT_TRUE(
        CIdentifierPublisher(registry, &dictionary, &container, &queue).PublishAllIdentifiersAutoStamp());
    EXPECT_TRUE(watched->heldWhileCollected);
    EXPECT_EQ(registry.taken, 2); // the walk, then the dictionary's stamp lookup of class A
    EXPECT_EQ(registry.held, 0);
    EXPECT_EQ(queue.GetCount(), 1u);
    // One alert was queued, so this zero comes from a push that really took place with the lock
    // free, not from a queue that was never used.
    EXPECT_EQ(queue.heldWhilePushing, 0);
}

TEST_F(IdentifierPublication, NothingHappensWithoutADictionaryOrASecurity)
{
    // The container and the queue are real, which leaves the null dictionary as the only reason
    // for the six refusals.
    CIdentifierPublisher without(registry, nullptr, &container, &queue);
    EXPECT_FALSE(without.ConfigureDictionary("X"));
    EXPECT_FALSE(without.PublishClassIdentifiersAutoStamp(a1));
    EXPECT_FALSE(without.PublishClassIdentifiers(a1, "t"));
    EXPECT_FALSE(without.PublishAllIdentifiersAutoStamp());
    EXPECT_FALSE(without.PublishAllIdentifiers("t"));
    EXPECT_FALSE(without.RepublishAllIdentifiers());

    EXPECT_FALSE(Publisher().PublishClassIdentifiersAutoStamp(nullptr));
    EXPECT_FALSE(Publisher().PublishClassIdentifiers(nullptr, "t"));
    EXPECT_EQ(queue.GetCount(), 0u);
    // A null security has no class, and the refused calls must not leave a stamp under the empty
    // code either.
    EXPECT_EQ(dictionary.GetStamp(""), 0u);

    // Without securities or without a queue there is nothing to publish.
    EXPECT_FALSE(CIdentifierPublisher(registry, &dictionary, nullptr, &queue).RepublishAllIdentifiers());
    // Each of the two calls lacks just one part, so container and queue are shown to be needed
    // separately.
    EXPECT_FALSE(CIdentifierPublisher(registry, &dictionary, &container, nullptr).RepublishAllIdentifiers());
    EXPECT_EQ(queue.GetCount(), 0u);
}
} // namespace
