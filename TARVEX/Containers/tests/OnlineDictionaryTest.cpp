// The online dictionary reading back what the dictionary published: the tables and lookups it keeps per
// key, stamps deciding whether a body changes anything, malformed bodies refused with the earlier content
// kept, and the merged alert of several keys.

#include "Containers/OnlineDictionary.h"
#include "Containers/Alert.h"
#include "Containers/Dictionary.h"

#include "DictionaryBodyDecoder.h"
#include "IdentifierRecord.h"

#include "foundation/Utils/AlertFieldStream.h"
#include "foundation/Utils/Format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using dictionary_test::DecodedBody;
using dictionary_test::DecodeDictionaryBody;
using dictionary_test::DecodedKind;
using dictionary_test::DecodedRecord;
using Library::Buffer;
using Library::Utils::CAlertFieldContainerEx;
using TS::COnlineDictionary;
using TS::CSecurityIdentifiers;
using TS::IdentifierKindList;
using Refs = COnlineDictionary::SecurityRefList;
namespace Kind = TS::IdentifierKind;
// On the wire Text is 1 and Integer is 2, as the merged-alert test shows: its kinds are listed as
// {1, "isin", 1, "ISIN"} for text and {2, "isin", 1, "ISIN"} for integer.
constexpr uint8_t Text = TS::IdentifierValueType::Text;
constexpr uint8_t Integer = TS::IdentifierValueType::Integer;

using dictionary_test::Record;

// A body as the dictionary publishes it, for a dictionary named "PUB" declaring `kinds`.
Buffer Published(const std::string& key, uint64_t stamp, const std::vector<CSecurityIdentifiers>& records,
                 const IdentifierKindList& kinds = {
                     {Kind::Ric, Text}, {Kind::Isin, Text}, {Kind::Bsid, Integer}})
{
    // Each call uses a dictionary of its own, so kinds declared for one body never reach the next.
    // The order of `kinds` matters: it gives the order of the kinds entries and with it the mask
    // bit of each kind.
    TS::CDictionary dictionary(nullptr);
    dictionary.SetName("PUB");
    for (const auto& [kind, type] : kinds)
        EXPECT_TRUE(dictionary.SetIdentifierKind(kind, type));
    return dictionary.BuildAlert(key, stamp, records)->GetBody();
}

// For bodies that should be read: an exception passes through and fails the test. Bodies that
// should be refused go through UpdateError instead.
void Update(COnlineDictionary& online, const Buffer& body)
{
    online.Update(body.Data(), body.Size());
}

// The message of what Update threw for the body; empty when it did not throw.
std::string UpdateError(COnlineDictionary& online, const uint8_t* data, uint64_t size)
{
    // Only ExceptionF becomes text; an exception of an unrelated type still leaves the function
    // and fails the test.
    try
    {
        online.Update(data, size);
    }
    catch (const Library::Utils::ExceptionF& error)
    {
        return error.what();
    }
    // Because empty stands for "did not throw", a test that expects a refusal has to compare
    // against a non-empty message.
    return {};
}

// Everything the dictionary answers about keys "A" and "B" and their identifiers, as one comparable text.
std::string Snapshot(const COnlineDictionary& online)
{
    // Keys, codes and ISINs are fixed lists here. A test body using other names, such as code
    // "S4", could change the dictionary without changing this text, so keep new test data within
    // these lists.
    std::string text;
    for (const std::string key : {"A", "B"})
    {
        // With the first bodies of the stamp test, the part for key A reads
        // "A:1:PUB:3;S1I1-,S2I2-,---,": stamp 1, three kinds, two securities without a BSID and no
        // S3.
        text += key + ":" + std::to_string(online.GetStamp(key)) + ":" + online.GetName(key) + ":" +
                std::to_string(online.GetKinds(key).size()) + ";";
        for (const std::string code : {"S1", "S2", "S3"})
        {
            std::string value;
            uint32_t number = 0;
            // A dash stands for a lookup that found nothing, so a lost entry changes the text just
            // as a wrong value does.
            text += online.HasSecurity(key, code) ? code : "-";
            text += online.GetText(Kind::Isin, key, code, value) ? value : "-";
            text += online.GetInteger(Kind::Bsid, key, code, number) ? std::to_string(number) : "-";
            text += ",";
        }
    }
    // The search across keys is recorded as well, since its index could go out of step with the
    // per-key answers above.
    for (const std::string isin : {"I1", "I2", "I3"})
    {
        // The list is read only after a successful find, because a failed one leaves it as it was.
        Refs refs;
        if (online.FindByText(Kind::Isin, isin, refs))
            for (const auto& [code, key] : refs)
                text += isin + "=" + key + "." + code + " ";
    }
    return text;
}

TEST(OnlineDictionary, ReadsAPublishedBodyAndAnswersLookupsBothWays)
{
    // Keys A and B share code S1 and ISIN I1 on purpose: an answer that mixed up the keys would
    // show in the per-key lookups, and the search across keys has two results to return.
    COnlineDictionary online;
    EXPECT_FALSE(online.HasData());
    Update(online, Published("A", 7,
                             {Record("S1", {{Kind::Isin, "I1"}, {Kind::Ric, "R1"}}, {{Kind::Bsid, 100}}),
                              Record("S2", {{Kind::Isin, "I2"}}, {{Kind::Bsid, 0xFFFFFFFFu}})}));
    Update(online, Published("B", 9, {Record("S1", {{Kind::Isin, "I1"}})}));

    EXPECT_TRUE(online.HasData());
    EXPECT_EQ(online.GetStamp("A"), 7u);
    EXPECT_EQ(online.GetStamp("Z"), 0u);
    // 7 for A plus 9 for B; the unknown key Z adds 0.
    EXPECT_EQ(online.GetStampSum({"A", "B", "Z"}), 16u);
    EXPECT_EQ(online.GetStampSum({}), 0u);
    EXPECT_EQ(online.GetName("A"), "PUB");
    // Kinds come back in the order they were declared, which is not the order of their numbers:
    // RIC is 3 and ISIN is 1.
    EXPECT_EQ(online.GetKinds("A"),
              (IdentifierKindList{{Kind::Ric, Text}, {Kind::Isin, Text}, {Kind::Bsid, Integer}}));
    EXPECT_TRUE(online.HasSecurity("A", "S2"));
    EXPECT_FALSE(online.HasSecurity("B", "S2"));

    // The outputs start with leftover values so that a failed lookup can be seen to reset them:
    // texts and codes to "", integers to 0.
    std::string text = "stale";
    EXPECT_TRUE(online.GetText(Kind::Ric, "A", "S1", text));
    EXPECT_EQ(text, "R1");
    EXPECT_FALSE(online.GetText(Kind::Ric, "A", "S2", text));
    EXPECT_EQ(text, "");
    uint32_t value = 5;
    EXPECT_TRUE(online.GetInteger(Kind::Bsid, "A", "S2", value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    // S1 exists under B but carries no BSID there, so A's value 100 for the same code must not be
    // returned.
    EXPECT_FALSE(online.GetInteger(Kind::Bsid, "B", "S1", value));
    EXPECT_EQ(value, 0u);

    std::string code = "stale";
    EXPECT_TRUE(online.FindSecurityByText(Kind::Isin, "A", "I2", code));
    EXPECT_EQ(code, "S2");
    EXPECT_FALSE(online.FindSecurityByText(Kind::Isin, "B", "I2", code));
    EXPECT_EQ(code, "");
    EXPECT_TRUE(online.FindSecurityByInteger(Kind::Bsid, "A", 100, code));
    EXPECT_EQ(code, "S1");
    EXPECT_TRUE(online.HasText(Kind::Isin, "B", "I1"));
    // The value I1 is known under B as an ISIN only, so asking for it as a RIC must fail.
    EXPECT_FALSE(online.HasText(Kind::Ric, "B", "I1"));
    EXPECT_TRUE(online.HasInteger(Kind::Bsid, "A", 0xFFFFFFFFu));

    // Unlike the single-key lookups, the searches across keys leave their output alone when
    // nothing matches. A successful search replaces the list, so the entry put in here must be
    // gone afterwards.
    Refs refs{{"untouched", "x"}};
    EXPECT_TRUE(online.FindByText(Kind::Isin, "I1", refs));
    EXPECT_EQ(refs, (Refs{{"S1", "A"}, {"S1", "B"}}));
    // 0xFFFFFFFF and -1 have the same 32 bits, so this finds the BSID of S2 under A.
    EXPECT_TRUE(online.FindByInteger(Kind::Bsid, -1, refs)); // the index orders integers as signed
    EXPECT_EQ(refs, (Refs{{"S2", "A"}}));
    refs = {{"untouched", "x"}};
    EXPECT_FALSE(online.FindByText(Kind::Isin, "I9", refs));
    // 100 is held as a BSID; a search under another kind must not find it.
    EXPECT_FALSE(online.FindByInteger(Kind::Ric, 100, refs));
    EXPECT_EQ(refs, (Refs{{"untouched", "x"}}));

    // Clearing must also empty the index behind the searches across keys, not just the per-key
    // tables.
    online.Clear();
    EXPECT_FALSE(online.HasData());
    EXPECT_EQ(online.GetStamp("A"), 0u);
    EXPECT_TRUE(online.GetKinds("A").empty());
    EXPECT_FALSE(online.FindByText(Kind::Isin, "I1", refs));
}

TEST(OnlineDictionary, TheStampDecidesWhetherABodyReplacesWhatTheKeyHeld)
{
    COnlineDictionary online;
    Update(online,
           Published("A", 1, {Record("S1", {{Kind::Isin, "I1"}}), Record("S2", {{Kind::Isin, "I2"}})}));
    Update(online, Published("B", 1, {Record("S3", {{Kind::Isin, "I1"}})}));
    // I1 now belongs to S1 of A and to S3 of B, so the later replacement of A has to remove one of
    // the two references and keep the other.
    const std::string before = Snapshot(online);

    // The same stamp changes nothing, whatever the body holds.
    Update(online, Published("A", 1, {Record("S3", {{Kind::Isin, "I3"}})}));
    EXPECT_EQ(Snapshot(online), before);
    // A null pointer with size 0 is accepted and does nothing. A null pointer with a non-zero size
    // is refused, as the truncation test checks.
    online.Update(nullptr, 0);
    EXPECT_EQ(Snapshot(online), before);

    // Another stamp replaces the key's securities and identifiers; lookups no longer answer what the
    // key dropped, while the other key's entries stay.
    Update(online, Published("A", 2, {Record("S2", {{Kind::Isin, "I3"}})}));
    EXPECT_EQ(online.GetStamp("A"), 2u);
    EXPECT_FALSE(online.HasSecurity("A", "S1"));
    std::string text;
    EXPECT_TRUE(online.GetText(Kind::Isin, "A", "S2", text));
    EXPECT_EQ(text, "I3");
    Refs refs;
    // A no longer has S1, so of the two holders of I1 only S3 of B is left.
    EXPECT_TRUE(online.FindByText(Kind::Isin, "I1", refs));
    EXPECT_EQ(refs, (Refs{{"S3", "B"}}));
    // S2 is still in A but now carries I3; its former ISIN must not lead to it any more.
    EXPECT_FALSE(online.FindByText(Kind::Isin, "I2", refs));
}

TEST(OnlineDictionary, ReadsWhatTheMaskAndTheKindsSayAndNothingMore)
{
    // Kinds of value types 1, 7 and 2, and a kind number beyond the table; the mask sets the bit of the
    // type-7 kind and bits beyond the declared kinds, neither of which consumes a field. A second
    // record of the same code replaces the first in the securities table, while the identifiers of both
    // stay findable.
    CAlertFieldContainerEx kinds;
    // The pairs are written as type, then kind, in wire order, while GetKinds answers kind first:
    // {7, 3} here is {3, 7} below.
    for (const auto& [type, kind] : std::vector<std::pair<int8_t, int8_t>>{{1, 1}, {7, 3}, {2, 99}})
    {
        CAlertFieldContainerEx entry;
        entry.AddInt8(type);
        entry.AddString("n");
        entry.AddInt8(kind);
        entry.AddString("N");
        kinds.AddComposite(entry);
    }
    CAlertFieldContainerEx securities;
    const auto addRecord = [&securities](const char* code, int16_t mask, const char* isin, int32_t number)
    {
        // Values follow the order of the mask bits. With mask 0xFFFF, bit 0 takes the string for
        // kind 1, bit 1 belongs to the type-7 kind and takes nothing, and bit 2 takes the integer
        // for kind 99.
        CAlertFieldContainerEx values;
        values.AddString(isin);
        values.AddInt32(number);
        values.AddString("unread extra value");
        CAlertFieldContainerEx record;
        record.AddString(code);
        record.AddInt16(mask);
        record.AddComposite(values);
        securities.AddComposite(record);
    };
    addRecord("S1", int16_t(0xFFFF), "I1", 5);
    // 0b101 names the first and third kinds, the two that do consume a value.
    addRecord("S1", 0b101, "I2", 6);
    const Buffer body = TS::DictionaryAlert::EncodeBody("X", "A", 3, kinds, securities);

    COnlineDictionary online;
    online.Update(body.Data(), body.Size());
    EXPECT_EQ(online.GetKinds("A"), (IdentifierKindList{{1, 1}, {3, 7}, {99, 2}}));
    std::string text;
    EXPECT_TRUE(online.GetText(1, "A", "S1", text));
    EXPECT_EQ(text, "I1"); // the first entry of the code
    uint32_t value = 0;
    EXPECT_TRUE(online.GetInteger(99, "A", "S1", value));
    EXPECT_EQ(value, 5u);
    // The type-7 kind took no field, so the text I1 must be found under kind 1 and not under kind
    // 3.
    EXPECT_FALSE(online.HasText(3, "A", "I1"));
    Refs refs;
    // I2 comes from the second record, whose values GetText does not return, yet the search still
    // leads from it to S1.
    EXPECT_TRUE(online.FindByText(1, "I2", refs));
    EXPECT_EQ(refs, (Refs{{"S1", "A"}}));
    EXPECT_TRUE(online.FindByInteger(99, 6, refs));

    // The securities table keeps the later record: the merged alert shows its values.
    online.SetName("ONLINE");
    const auto alert = online.BuildAlert("A", "A");
    const DecodedBody merged = DecodeDictionaryBody(alert->GetBody());
    EXPECT_EQ(merged.records, (std::vector<DecodedRecord>{{"S1", 0b101, {"s:I2", "i:6"}}}));
}

// Builders of bodies that are wrong in one place each.
struct Malformed
{
    const char* what;
    // A function rather than a ready Buffer: each body is built inside the loop, under the trace
    // that names its case.
    std::function<Buffer()> body;
    const char* error; // the beginning of the message
    const char* place; // where the message says it went wrong
};

// The arguments are in wire order, type before kind. The two names stay "isin" and "ISIN" whatever
// the kind.
CAlertFieldContainerEx KindEntry(int8_t type, int8_t kind)
{
    CAlertFieldContainerEx entry;
    entry.AddInt8(type);
    entry.AddString("isin");
    entry.AddInt8(kind);
    entry.AddString("ISIN");
    return entry;
}

// Stamp 5 differs from the 4 that key B holds when the cases run. With an equal stamp the body
// would change nothing in any event, and the unchanged snapshot would prove little.
Buffer Body(const CAlertFieldContainerEx& kinds, const CAlertFieldContainerEx& securities)
{
    return TS::DictionaryAlert::EncodeBody("PUB", "B", 5, kinds, securities);
}

CAlertFieldContainerEx Kinds(std::vector<CAlertFieldContainerEx> entries)
{
    CAlertFieldContainerEx kinds;
    for (const auto& entry : entries)
        kinds.AddComposite(entry);
    return kinds;
}

CAlertFieldContainerEx OneRecord(const std::function<void(CAlertFieldContainerEx&)>& fill)
{
    CAlertFieldContainerEx record;
    fill(record);
    CAlertFieldContainerEx securities;
    securities.AddComposite(record);
    return securities;
}

// The same encoding with a count that claims one field more than it holds.
CAlertFieldContainerEx Overcounted(const CAlertFieldContainerEx& nested)
{
    // The bytes are copied first, so the container passed in keeps its true count.
    Buffer bytes(nested.Data(), nested.Size());
    const uint32_t count = nested.Count() + 1;
    // The count occupies the first four bytes, lowest byte first: a count of 1 becomes 2 and is
    // written as 02 00 00 00.
    for (int i = 0; i < 4; ++i)
        bytes.Data()[i] = static_cast<uint8_t>(count >> (8 * i));
    // The constructor gets the same raised count, so the object and its bytes agree on the false
    // number.
    return CAlertFieldContainerEx(std::move(bytes), count);
}

TEST(OnlineDictionary, MalformedBodiesAreRefusedNamingThePlaceAndChangeNothing)
{
    // One text kind, ISIN: mask bit 0 therefore asks for a string, which the cases about values
    // rely on.
    const auto isinKinds = [] { return Kinds({KindEntry(1, 1)}); };
    const Malformed cases[] = {
        {"value type 0",
         [&] {
             // The first entry is good and the second bad, which shows that the message counts
             // entries from 1.
             return Body(Kinds({KindEntry(1, 3), KindEntry(0, 1)}), {});
         },
         "Invalid identifier type", "key 'B': kinds entry 2"},
        {"kind 0", [&] { return Body(Kinds({KindEntry(2, 0)}), {}); }, "Invalid identifier info [type=2]",
         "kinds entry 1"},
        {"kinds entry with a field too few",
         [&]
         {
             // Three of the four fields: type, name and kind, without the closing second name.
             CAlertFieldContainerEx entry;
             entry.AddInt8(1);
             entry.AddString("isin");
             entry.AddInt8(1);
             return Body(Kinds({entry}), {});
         },
         "Missing field, expected [String]", "kinds entry 1"},
        // Nested composites are not framed: a count past the end reads the following fields as its own
        // and fails where they do not fit.
        {"kinds count past the end", [&] { return Body(Overcounted(isinKinds()), {}); },
         "Missing field, expected [Int8]", "kinds entry 2"},
        {"securities count past the end",
         [&]
         {
             // Securities are the last field of the body, so nothing follows for the claimed
             // second record and even its field type cannot be read. In the case before, the empty
             // securities composite is taken for the second kinds entry and lacks its Int8.
             return Body(isinKinds(), Overcounted(OneRecord(
                                          [](auto& r)
                                          {
                                              r.AddString("S1");
                                              // With no mask bits set, empty values are correct,
                                              // so the first record passes and the fault lies in
                                              // the second.
                                              r.AddInt16(0);
                                              r.AddComposite(CAlertFieldContainerEx());
                                          })));
         },
         "Can't peek field type", "key 'B': security 2"},
        {"mask of another type",
         [&]
         {
             return Body(isinKinds(), OneRecord(
                                          [](auto& r)
                                          {
                                              r.AddString("S1");
                                              r.AddInt32(int32_t{1});
                                              r.AddComposite(CAlertFieldContainerEx());
                                          }));
         },
         "Invalid field type [3], expected [Int16]", "security 1 'S1'"},
        {"a mask bit without its value",
         [&]
         {
             return Body(isinKinds(), OneRecord(
                                          [](auto& r)
                                          {
                                              r.AddString("S1");
                                              r.AddInt16(1);
                                              r.AddComposite(CAlertFieldContainerEx());
                                          }));
         },
         "Missing field, expected [String]", "security 1 'S1' values"},
        {"a text value of another type",
         [&]
         {
             return Body(isinKinds(), OneRecord(
                                          [](auto& r)
                                          {
                                              CAlertFieldContainerEx values;
                                              values.AddInt32(int32_t{7});
                                              r.AddString("S1");
                                              r.AddInt16(1);
                                              r.AddComposite(values);
                                          }));
         },
         "Invalid field type [3], expected [String]", "security 1 'S1' values"},
        {"securities of another type",
         [&]
         {
             // The body is put together by hand because EncodeBody takes the securities as a
             // container and could not write a string in their place.
             CAlertFieldContainerEx body;
             body.AddString("PUB");
             body.AddString("B");
             body.AddInt64(int64_t{5});
             body.AddComposite(isinKinds());
             body.AddString("not a composite");
             return body.TakeBuffer();
         },
         "Invalid field type [6], expected [Composite]", "securities"},
        {"a body claiming a sixth field",
         [&]
         {
             // The body itself has five good fields, so kinds and securities are read without
             // error and the false count of six shows only at the check of the end.
             const Buffer good = Body(isinKinds(), {});
             return Overcounted(CAlertFieldContainerEx(Buffer(good), 5)).TakeBuffer();
         },
         "Can't peek field type", "key 'B': end"},
    };

    COnlineDictionary online;
    Update(online, Published("A", 1, {Record("S1", {{Kind::Isin, "I1"}})}));
    Update(online, Published("B", 4, {Record("S2", {{Kind::Isin, "I2"}}, {{Kind::Bsid, 8}})}));
    const std::string before = Snapshot(online);
    for (const Malformed& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Buffer body = c.body();
        const std::string error = UpdateError(online, body.Data(), body.Size());
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // message begins with c.error; the place may stand anywhere in it.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_NE(error.find(c.place), std::string::npos) << error;
        // Comparing after each case ties a partly applied body to the case that caused it.
        EXPECT_EQ(Snapshot(online), before);
    }

    // Refused bodies left no stamp behind: the next good body of stamp 5 is read.
    Update(online, Published("B", 5, {Record("S3", {{Kind::Isin, "I3"}})}));
    EXPECT_EQ(online.GetStamp("B"), 5u);
    EXPECT_TRUE(online.HasSecurity("B", "S3"));
}

TEST(OnlineDictionary, EveryTruncationOfABodyIsRefusedAndChangesNothing)
{
    COnlineDictionary online;
    Update(online, Published("A", 1, {Record("S1", {{Kind::Isin, "I1"}})}));
    const std::string before = Snapshot(online);
    const Buffer body = Published("B", 2,
                                  {Record("S2", {{Kind::Isin, "I2"}, {Kind::Ric, "R2"}}, {{Kind::Bsid, 3}}),
                                   Record("S3", {{Kind::Isin, "I3"}})});
    // Size 0 is left out because an empty body is accepted as no change, and the full size because
    // that body is valid.
    for (uint64_t size = 1; size < body.Size(); ++size)
    {
        SCOPED_TRACE(size);
        EXPECT_NE(UpdateError(online, body.Data(), size), "");
        // The test stops at the first difference, since every later comparison would start from
        // content already altered.
        ASSERT_EQ(Snapshot(online), before);
    }
    EXPECT_EQ(UpdateError(online, nullptr, 10), "Dictionary body of 10 bytes without its bytes");
    // The whole body is read at last, so the refusals came from the cuts and none of them had
    // stored stamp 2.
    Update(online, body);
    EXPECT_EQ(online.GetStamp("B"), 2u);
}

TEST(OnlineDictionary, TheMergedAlertListsKindsOnceAndEachCodeFromTheFirstKey)
{
    COnlineDictionary online;
    // Two characters longer than the name the body carries: 40 go in and 38 are expected back.
    online.SetName(std::string(40, 'M'));
    Update(online,
           Published("A", 10, {Record("S2", {{Kind::Isin, "A2"}}), Record("S1", {{Kind::Isin, "A1"}})},
                     {{Kind::Isin, Text}}));
    // B declares ISIN both as text and as integer. Kinds are told apart by number and type
    // together, so only its text ISIN repeats what A declared.
    Update(online,
           Published("B", 20, {Record("S1", {{Kind::Ric, "B1"}}), Record("S3", {}, {{Kind::Isin, 4}})},
                     {{Kind::Ric, Text}, {Kind::Isin, Text}, {Kind::Isin, Integer}}));

    const auto alert = online.BuildAlert({"A", "B", "Z"}, "MERGED");
    EXPECT_EQ(alert->GetType(), 971u);
    EXPECT_EQ(alert->GetExtPermissions(), 0x4000000u);
    EXPECT_EQ(alert->GetClasses(), (std::set<std::string>{"MERGED"}));
    EXPECT_EQ(alert->GetDataId(), "MERGED");
    EXPECT_EQ(alert->GetSendType(), 2u);
    EXPECT_EQ(alert->GetFlags(), 3u);

    const DecodedBody body = DecodeDictionaryBody(alert->GetBody());
    EXPECT_EQ(body.name, std::string(38, 'M'));
    EXPECT_EQ(body.key, "MERGED");
    // The merged stamp is the sum over the keys: 10 + 20, and nothing for the unknown Z.
    EXPECT_EQ(body.stamp, 30u);
    // A's kind comes first, followed by those B adds. Masks refer to this merged order, so text
    // ISIN is bit 0, RIC bit 1 and integer ISIN bit 2, although B itself put RIC first.
    EXPECT_EQ(body.kinds, (std::vector<DecodedKind>{
                              {1, "isin", 1, "ISIN"}, {1, "ric", 3, "RIC"}, {2, "isin", 1, "ISIN"}}));
    // Codes in code order per key; S1 of B is left out because A had it.
    EXPECT_EQ(body.records, (std::vector<DecodedRecord>{
                                {"S1", 0b001, {"s:A1"}}, {"S2", 0b001, {"s:A2"}}, {"S3", 0b100, {"i:4"}}}));

    // The merged alert reads back into another online dictionary as one key.
    COnlineDictionary reader;
    Update(reader, alert->GetBody());
    EXPECT_EQ(reader.GetStamp("MERGED"), 30u);
    uint32_t value = 0;
    // ISIN is declared with two types here; asking for the integer must reach the value of bit 2.
    EXPECT_TRUE(reader.GetInteger(Kind::Isin, "MERGED", "S3", value));
    EXPECT_EQ(value, 4u);
}
} // namespace
