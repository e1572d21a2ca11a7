// The security identifier dictionary: the kinds it declares, the alert it builds for one key (decoded
// field by field with the foundation's alert reader) and what Publish puts into a message queue.

#include "Containers/Dictionary.h"
#include "Containers/Alert.h"
#include "Containers/MessageQueue.h"

#include "DictionaryBodyDecoder.h"
#include "IdentifierRecord.h"
#include "RegistryLockProbe.h"

#include "foundation/Utils/AlertFieldStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using dictionary_test::CountingLock;
using dictionary_test::DecodedBody;
using dictionary_test::DecodeDictionaryBody;
using dictionary_test::DecodedKind;
using dictionary_test::DecodedRecord;
using dictionary_test::WatchingQueue;
using TS::CAlert;
using TS::CDictionary;
using TS::CSecurityIdentifiers;
using TS::IdentifierKindList;
namespace Kind = TS::IdentifierKind;
constexpr uint8_t Text = TS::IdentifierValueType::Text;
constexpr uint8_t Integer = TS::IdentifierValueType::Integer;

using dictionary_test::Record;

// Every alert in the queue, in the order it was pushed, as the queue's reader sees them.
std::vector<const CAlert*> Drain(TS::CMessageQueue& queue, uint32_t reader)
{
    std::vector<const CAlert*> alerts;
    // Next answers null once this reader has taken everything, which ends the loop. The alerts are
    // only borrowed from the queue, so it must outlive the returned list.
    while (TS::CData* record = queue.Next(reader))
    {
        // A record of another type fails the expectation but still takes its place in the list as
        // null, so the count stays that of the queue.
        const auto* alert = dynamic_cast<const CAlert*>(record);
        EXPECT_NE(alert, nullptr);
        alerts.push_back(alert);
    }
    return alerts;
}

// The member order matters: the dictionary is built with the address of the mutex, and the reader
// is obtained from the queue, so each must follow what it uses.
class Dictionary : public ::testing::Test
{
protected:
    Library::Thread::Mutex registry;
    CDictionary dictionary{&registry};
    TS::CMessageQueue queue;
    // The reader is registered before any test publishes, so it is there for every alert that is
    // pushed.
    uint32_t reader = queue.AddReader().value();
};

// Beyond the thirteen listed kinds, 0 and 14 probe both sides of the range and 255 the largest
// byte; these give empty names and not an error.
TEST(IdentifierKindNames, EveryListedKindHasBothNamesAndOthersHaveNone)
{
    struct Case
    {
        uint8_t kind;
        const char* shortName;
        const char* englishName;
    };
    const Case cases[] = {
        {1, "isin", "ISIN"},
        {2, "stockcode", "Stock code"},
        {3, "ric", "RIC"},
        {4, "cusip", "CUSIP"},
        {5, "sedol", "SEDOL"},
        {6, "regnumber", "Registration number"},
        {7, "localcode", "Local code"},
        {8, "stockname", "Stock name"},
        {9, "shortname", "Short name"},
        {10, "bsid", "Bloomberg Security ID"},
        {11, "faceunit", "Face Unit"},
        {12, "fullname", "Full name"},
        {13, "product_isin", "Product ISIN"},
        {0, "", ""},
        {14, "", ""},
        {255, "", ""},
    };
    for (const Case& c : cases)
    {
        // The cast makes the trace show a number; a plain uint8_t would be printed as a character.
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(TS::IdentifierShortName(c.kind), c.shortName);
        EXPECT_EQ(TS::IdentifierEnglishName(c.kind), c.englishName);
    }
}

// Declaration order decides the mask bits, so it is checked after each change. Starting from RIC,
// ISIN, CUSIP, SEDOL, declaring ISIN again leaves RIC, CUSIP, SEDOL, ISIN, and removing CUSIP
// closes the gap.
TEST_F(Dictionary, DeclaringAKindAgainMovesItToTheEndWithItsNewValueType)
{
    EXPECT_TRUE(dictionary.Init());
    for (uint8_t kind : {Kind::Ric, Kind::Isin, Kind::Cusip, Kind::Sedol})
        EXPECT_TRUE(dictionary.SetIdentifierKind(kind, Text));
    EXPECT_TRUE(dictionary.SetIdentifierKind(Kind::Isin, Integer));
    EXPECT_EQ(dictionary.GetIdentifierKinds(),
              (IdentifierKindList{
                  {Kind::Ric, Text}, {Kind::Cusip, Text}, {Kind::Sedol, Text}, {Kind::Isin, Integer}}));
    dictionary.RemoveIdentifierKind(Kind::Cusip);
    dictionary.RemoveIdentifierKind(Kind::Bsid); // not declared: nothing changes
    EXPECT_EQ(dictionary.GetIdentifierKinds(),
              (IdentifierKindList{{Kind::Ric, Text}, {Kind::Sedol, Text}, {Kind::Isin, Integer}}));

    // The positions behind the moved kind shifted: SEDOL is bit 1 now, ISIN bit 2.
    const auto alert =
        dictionary.BuildAlert("EQBR", 0, {Record("SBER", {{Kind::Sedol, "S1"}}, {{Kind::Isin, 77}})});
    const DecodedBody body = DecodeDictionaryBody(alert->GetBody());
    ASSERT_EQ(body.records.size(), 1u);
    // RIC keeps bit 0 but the record has no RIC, so only bits 1 and 2 are set: 0b110. ISIN is read
    // as an integer because its second declaration changed the value type.
    EXPECT_EQ(body.records[0], (DecodedRecord{"SBER", 0b110, {"s:S1", "i:77"}}));
}

TEST_F(Dictionary, KindsTheMaskCannotHoldOrThatReadersRefuseAreNotDeclared)
{
    // Fills all sixteen places. Kinds 14 to 16 have no names and are accepted all the same.
    for (uint8_t kind = 1; kind <= 16; ++kind)
        ASSERT_TRUE(dictionary.SetIdentifierKind(kind, Text));
    struct Case
    {
        uint8_t kind;
        uint8_t valueType;
        bool accepted;
    };
    const Case cases[] = {
        {17, Text, false},  // a 17th kind has no bit in the 16-bit mask
        {5, Integer, true}, // a declared kind may still move
        {0, Text, false},   // kind 0 is refused by every reader
        {3, 0, false},      // so is value type 0
        {200, 7, false},    // beyond 16 kinds even with a value type that yields nothing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(dictionary.SetIdentifierKind(c.kind, c.valueType), c.accepted);
        // The size stays 16 in every case: a refusal adds nothing, and a kind that moves leaves
        // its old place.
        EXPECT_EQ(dictionary.GetIdentifierKinds().size(), 16u);
    }
    // Kind 5 is still last, so the refused attempt on kind 3 did not move it either.
    EXPECT_EQ(dictionary.GetIdentifierKinds().back(), (std::pair<uint8_t, uint8_t>{5, Integer}));
}

// The declaration order assigns RIC bit 0, ISIN bit 1, kind 42 bit 2, BSID bit 3 and SEDOL bit 4,
// and the masks below are read against that.
TEST_F(Dictionary, TheAlertOfOneKeyCarriesItsAddressingAndTheFiveBodyFields)
{
    dictionary.SetName("DICT");
    for (const auto& [kind, type] : IdentifierKindList{
             {Kind::Ric, Text}, {Kind::Isin, Text}, {42, Text}, {Kind::Bsid, Integer}, {Kind::Sedol, 9}})
        ASSERT_TRUE(dictionary.SetIdentifierKind(kind, type));

    // A value counts only if its kind is declared with the same value type. SBER gets 1 + 2 + 8 =
    // 11, or 0b1011, and its SEDOL text is left out because SEDOL is declared with type 9. GAZP
    // gets 0: CUSIP is not declared, and its ISIN is an integer where text was declared.
    const std::vector<CSecurityIdentifiers> records{
        Record("SBER", {{Kind::Isin, "RU0009029540"}, {Kind::Ric, "SBER.MM"}, {Kind::Sedol, "B0"}},
               {{Kind::Bsid, 12}}),
        Record("GAZP", {{Kind::Cusip, "C1"}}, {{Kind::Isin, 5}}), // only kinds or types not declared
        Record("LKOH", {{Kind::Isin, ""}, {42, "x"}}),            // an empty text still counts
    };
    // The stamp has both its highest and lowest bit set, so a loss at either end of the 64 bits
    // would show.
    const auto alert = dictionary.BuildAlert("EQBR", 0x8000000000000001ull, records);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->GetType(), 971u);
    EXPECT_EQ(alert->GetSendType(), 2u);
    EXPECT_EQ(alert->GetFlags(), 3u);
    EXPECT_EQ(alert->GetPermissionCount(), 2u);
    EXPECT_EQ(alert->GetPermissions(), 0u);
    EXPECT_EQ(alert->GetExtPermissions(), 0x4000000u);
    EXPECT_EQ(alert->GetClasses(), (std::set<std::string>{"EQBR"}));
    EXPECT_EQ(alert->GetDataId(), "EQBR");

    const DecodedBody body = DecodeDictionaryBody(alert->GetBody());
    EXPECT_EQ(body.name, "DICT");
    EXPECT_EQ(body.key, "EQBR");
    EXPECT_EQ(body.stamp, 0x8000000000000001ull);
    // The kinds are listed as declared, whether or not a record uses them. Kind 42 has no names
    // and is written with empty ones, and SEDOL is listed with its type 9 although it never yields
    // a value.
    EXPECT_EQ(body.kinds, (std::vector<DecodedKind>{{1, "ric", 3, "RIC"},
                                                    {1, "isin", 1, "ISIN"},
                                                    {1, "", 42, ""},
                                                    {2, "bsid", 10, "Bloomberg Security ID"},
                                                    {9, "sedol", 5, "SEDOL"}}));
    // Values follow the declaration order and not the order in the record: SBER was given ISIN
    // before RIC, but RIC comes out first. A record without any usable value is still written,
    // with mask 0.
    EXPECT_EQ(body.records,
              (std::vector<DecodedRecord>{{"SBER", 0b1011, {"s:SBER.MM", "s:RU0009029540", "i:12"}},
                                          {"GAZP", 0, {}},
                                          {"LKOH", 0b110, {"s:", "s:x"}}}));
}

TEST_F(Dictionary, NamesAreCutTo38AndLongKeysOnlyInTheDataId)
{
    const std::string long50(50, 'N');
    dictionary.SetName(long50);
    EXPECT_EQ(dictionary.GetName(), std::string(38, 'N'));
    dictionary.SetName(std::string("AB\0CD", 5));
    // The name ends at the first zero character, even when the string passed in is longer.
    EXPECT_EQ(dictionary.GetName(), "AB");

    const std::string key(45, 'K');
    const auto alert = dictionary.BuildAlert(key, 0, {});
    EXPECT_EQ(alert->GetDataId(), std::string(38, 'K'));
    // Only the data id is shortened. The class set and the body keep all 45 characters, so keys
    // that differ after the 38th remain distinct there.
    EXPECT_TRUE(alert->HasClass(key));
    const DecodedBody body = DecodeDictionaryBody(alert->GetBody());
    EXPECT_EQ(body.key, key);
    EXPECT_TRUE(body.kinds.empty());
    EXPECT_TRUE(body.records.empty());

    // An empty key gives no alert at all, even when there are records for it.
    EXPECT_EQ(dictionary.BuildAlert("", 1, {Record("X", {})}), nullptr);
}

// Setting a stamp again replaces the old one, and a key that was never stamped reads as 0. An
// empty text is stamped like any other, so B differs from a key without a stamp. Clear drops the
// stamps and the name but keeps the declared kinds.
TEST_F(Dictionary, StampsAreTheTextHashAndClearForgetsThemButNotTheKinds)
{
    dictionary.SetName("D");
    ASSERT_TRUE(dictionary.SetIdentifierKind(Kind::Isin, Text));
    dictionary.SetStamp("A", "SBER#RU0009029540#");
    dictionary.SetStamp("B", "");
    EXPECT_EQ(dictionary.GetStamp("A"), Library::Utils::HashText("SBER#RU0009029540#"));
    EXPECT_EQ(dictionary.GetStamp("B"), Library::Utils::HashText(""));
    EXPECT_NE(dictionary.GetStamp("A"), dictionary.GetStamp("B"));
    EXPECT_EQ(dictionary.GetStamp("C"), 0u);
    dictionary.SetStamp("A", "other");
    EXPECT_EQ(dictionary.GetStamp("A"), Library::Utils::HashText("other"));

    dictionary.Clear();
    EXPECT_EQ(dictionary.GetStamp("A"), 0u);
    EXPECT_EQ(dictionary.GetName(), "");
    EXPECT_EQ(dictionary.GetIdentifierKinds().size(), 1u);
}

// The map is written as B, empty, A, but the alerts come out in key order, A before B. The empty
// key is skipped, while A is published although it has no records.
TEST_F(Dictionary, PublishQueuesOneAlertPerNonEmptyKeyInKeyOrderWithItsStamp)
{
    dictionary.SetName("D");
    ASSERT_TRUE(dictionary.SetIdentifierKind(Kind::Isin, Text));
    dictionary.SetStamp("B", "b-text");
    const TS::SecurityIdentifierMap map{
        {"B", {Record("B1", {{Kind::Isin, "I1"}}), Record("B2", {})}},
        {"", {Record("E1", {{Kind::Isin, "I2"}})}},
        {"A", {}},
    };
    EXPECT_TRUE(dictionary.Publish(map, &queue));

    const auto alerts = Drain(queue, reader);
    // The count is asserted first because the lines below index both alerts.
    ASSERT_EQ(alerts.size(), 2u);
    const DecodedBody a = DecodeDictionaryBody(alerts[0]->GetBody());
    const DecodedBody b = DecodeDictionaryBody(alerts[1]->GetBody());
    EXPECT_EQ(a.key, "A");
    EXPECT_EQ(a.stamp, 0u); // no stamp set
    EXPECT_TRUE(a.records.empty());
    EXPECT_EQ(b.key, "B");
    EXPECT_EQ(b.stamp, Library::Utils::HashText("b-text"));
    EXPECT_EQ(b.records, (std::vector<DecodedRecord>{{"B1", 1, {"s:I1"}}, {"B2", 0, {}}}));
}

// The lock guards the stamp lookup and is released before the alert is pushed. Three keys
// therefore take it three times, two alerts are queued, and none is pushed while the lock is held.
TEST(DictionaryLocking, PublishTakesTheOwnersLockAroundEachStampLookupOnly)
{
    CountingLock registry;
    CDictionary dictionary(&registry);
    WatchingQueue queue(registry);
    EXPECT_TRUE(dictionary.Publish({{"A", {}}, {"", {}}, {"B", {}}}, &queue));
    EXPECT_EQ(registry.taken, 3); // the empty key's stamp is looked up too
    EXPECT_EQ(registry.held, 0);
    EXPECT_EQ(queue.GetCount(), 2u);
    EXPECT_EQ(queue.heldWhilePushing, 0);
}

TEST_F(Dictionary, PublishRefusesAnEmptyMapAndAMissingQueue)
{
    // An empty map and a null queue are both refused with false, and neither leaves anything in
    // the queue.
    EXPECT_FALSE(dictionary.Publish({}, &queue));
    EXPECT_FALSE(dictionary.Publish({{"A", {Record("X", {})}}}, nullptr));
    EXPECT_EQ(queue.GetCount(), 0u);
    // A map of empty keys only publishes nothing but is not refused.
    EXPECT_TRUE(dictionary.Publish({{"", {Record("X", {})}}}, &queue));
    EXPECT_EQ(queue.GetCount(), 0u);
}
} // namespace
