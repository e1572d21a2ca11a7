// The online dictionary reading back what the dictionary published: the tables and lookups it keeps per
// key, stamps deciding whether a body changes anything, indexes that only grow, malformed bodies refused
// with what was read before the failure kept, and the merged alert of several keys.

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
#include <type_traits>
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
constexpr uint8_t Text = TS::IdentifierValueType::Text;
constexpr uint8_t Integer = TS::IdentifierValueType::Integer;

using dictionary_test::Record;

// A body as the dictionary publishes it, for a dictionary named "PUB" declaring `kinds`.
Buffer Published(const std::string& key, uint64_t stamp, const std::vector<CSecurityIdentifiers>& records,
                 const IdentifierKindList& kinds = {
                     {Kind::Ric, Text}, {Kind::Isin, Text}, {Kind::Bsid, Integer}})
{
    TS::CDictionary dictionary(nullptr);
    dictionary.SetName("PUB");
    for (const auto& [kind, type] : kinds)
        EXPECT_TRUE(dictionary.SetIdentifierKind(kind, type));
    return dictionary.BuildAlert(key, stamp, records)->GetBody();
}

void Update(COnlineDictionary& online, const Buffer& body)
{
    online.Update(body.Data(), body.Size());
}

// The message of what Update threw for the body; empty when it did not throw.
std::string UpdateError(COnlineDictionary& online, const uint8_t* data, uint64_t size)
{
    try
    {
        online.Update(data, size);
    }
    catch (const Library::Utils::ExceptionF& error)
    {
        return error.what();
    }
    return {};
}

// What the dictionary answers about one key and its securities S1 to S3, as one comparable text:
// "key:stamp:name:number of kinds;" then per code "<code or -><ISIN or -><BSID or ->,".
std::string KeySnapshot(const COnlineDictionary& online, const std::string& key)
{
    std::string text = key + ":" + std::to_string(online.GetStamp(key)) + ":" + online.GetName(key) + ":" +
                       std::to_string(online.GetKinds(key).size()) + ";";
    for (const std::string code : {"S1", "S2", "S3"})
    {
        std::string value;
        uint32_t number = 0;
        text += online.HasSecurity(key, code) ? code : "-";
        text += online.GetText(Kind::Isin, key, code, value) ? value : "-";
        text += online.GetInteger(Kind::Bsid, key, code, number) ? std::to_string(number) : "-";
        text += ",";
    }
    return text;
}

// The ISIN index for I1 to I3: "I1=A.S1 ..." in the order of the index.
std::string IndexSnapshot(const COnlineDictionary& online)
{
    std::string text;
    for (const std::string isin : {"I1", "I2", "I3"})
    {
        Refs refs;
        if (online.FindByText(Kind::Isin, isin, refs))
            for (const auto& [code, key] : refs)
                text += isin + "=" + key + "." + code + " ";
    }
    return text;
}

// Everything the dictionary answers about keys "A" and "B" and their identifiers.
std::string Snapshot(const COnlineDictionary& online)
{
    return KeySnapshot(online, "A") + KeySnapshot(online, "B") + IndexSnapshot(online);
}

TEST(OnlineDictionary, ReadsAPublishedBodyAndAnswersLookupsBothWays)
{
    COnlineDictionary online;
    EXPECT_FALSE(online.HasData());
    Update(online, Published("A", 7,
                             {Record("S1", {{Kind::Isin, "I1"}, {Kind::Ric, "R1"}}, {{Kind::Bsid, 100}}),
                              Record("S2", {{Kind::Isin, "I2"}}, {{Kind::Bsid, 0xFFFFFFFFu}})}));
    Update(online, Published("B", 9, {Record("S1", {{Kind::Isin, "I1"}})}));

    EXPECT_TRUE(online.HasData());
    EXPECT_EQ(online.GetStamp("A"), 7u);
    EXPECT_EQ(online.GetStamp("Z"), 0u);
    EXPECT_EQ(online.GetStampSum({"A", "B", "Z"}), 16u);
    EXPECT_EQ(online.GetStampSum({}), 0u);
    EXPECT_EQ(online.GetName("A"), "PUB");
    EXPECT_EQ(online.GetKinds("A"),
              (IdentifierKindList{{Kind::Ric, Text}, {Kind::Isin, Text}, {Kind::Bsid, Integer}}));
    EXPECT_TRUE(online.HasSecurity("A", "S2"));
    EXPECT_FALSE(online.HasSecurity("B", "S2"));

    std::string text = "stale";
    EXPECT_TRUE(online.GetText(Kind::Ric, "A", "S1", text));
    EXPECT_EQ(text, "R1");
    EXPECT_FALSE(online.GetText(Kind::Ric, "A", "S2", text));
    EXPECT_EQ(text, "");
    uint32_t value = 5;
    EXPECT_TRUE(online.GetInteger(Kind::Bsid, "A", "S2", value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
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
    EXPECT_FALSE(online.HasText(Kind::Ric, "B", "I1"));
    EXPECT_TRUE(online.HasInteger(Kind::Bsid, "A", 0xFFFFFFFFu));

    Refs refs{{"untouched", "x"}};
    EXPECT_TRUE(online.FindByText(Kind::Isin, "I1", refs));
    EXPECT_EQ(refs, (Refs{{"S1", "A"}, {"S1", "B"}}));
    EXPECT_TRUE(online.FindByInteger(Kind::Bsid, -1, refs)); // the index orders integers as signed
    EXPECT_EQ(refs, (Refs{{"S2", "A"}}));
    refs = {{"untouched", "x"}};
    EXPECT_FALSE(online.FindByText(Kind::Isin, "I9", refs));
    EXPECT_FALSE(online.FindByInteger(Kind::Ric, 100, refs));
    EXPECT_EQ(refs, (Refs{{"untouched", "x"}}));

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
    const std::string before = Snapshot(online);

    // The same stamp changes nothing, whatever the body holds.
    Update(online, Published("A", 1, {Record("S3", {{Kind::Isin, "I3"}})}));
    EXPECT_EQ(Snapshot(online), before);
    online.Update(nullptr, 0);
    EXPECT_EQ(Snapshot(online), before);

    // Another stamp replaces the key's securities and identifiers, while the other key's entries stay.
    Update(online, Published("A", 2, {Record("S2", {{Kind::Isin, "I3"}})}));
    EXPECT_EQ(KeySnapshot(online, "A"), "A:2:PUB:3;---,S2I3-,---,");
    EXPECT_EQ(KeySnapshot(online, "B"), "B:1:PUB:3;---,---,S3I1-,");
    std::string code;
    EXPECT_FALSE(online.FindSecurityByText(Kind::Isin, "A", "I1", code));
    EXPECT_FALSE(online.HasText(Kind::Isin, "A", "I2"));

    // The indexes only grow: they answer the pairs of the earlier body beside the new ones.
    EXPECT_EQ(IndexSnapshot(online), "I1=A.S1 I1=B.S3 I2=A.S2 I3=A.S2 ");
}

TEST(OnlineDictionary, ReadsWhatTheMaskAndTheKindsSayAndNothingMore)
{
    // Kinds of value types 1, 7 and 2, and a kind number beyond the table; the mask sets the bit of the
    // type-7 kind and bits beyond the declared kinds, neither of which consumes a field. A second
    // record of the same code replaces the first in the securities table, while the identifiers of both
    // stay findable.
    CAlertFieldContainerEx kinds;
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
    EXPECT_FALSE(online.HasText(3, "A", "I1"));
    Refs refs;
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
    std::function<Buffer()> body;
    const char* error; // the reader's complaint, which is the whole message
};

CAlertFieldContainerEx KindEntry(int8_t type, int8_t kind)
{
    CAlertFieldContainerEx entry;
    entry.AddInt8(type);
    entry.AddString("isin");
    entry.AddInt8(kind);
    entry.AddString("ISIN");
    return entry;
}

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
    Buffer bytes(nested.Data(), nested.Size());
    const uint32_t count = nested.Count() + 1;
    for (int i = 0; i < 4; ++i)
        bytes.Data()[i] = static_cast<uint8_t>(count >> (8 * i));
    return CAlertFieldContainerEx(std::move(bytes), count);
}

TEST(OnlineDictionary, AMalformedBodyFailsWithTheReadersTextAndKeepsItsNewStamp)
{
    const auto isinKinds = [] { return Kinds({KindEntry(1, 1)}); };
    const Malformed cases[] = {
        {"value type 0",
         [&] {
             return Body(Kinds({KindEntry(1, 3), KindEntry(0, 1)}), {});
         },
         "Invalid identifier type"},
        {"kind 0", [&] { return Body(Kinds({KindEntry(2, 0)}), {}); }, "Invalid identifier info [type=2]"},
        {"kinds entry with a field too few",
         [&]
         {
             CAlertFieldContainerEx entry;
             entry.AddInt8(1);
             entry.AddString("isin");
             entry.AddInt8(1);
             return Body(Kinds({entry}), {});
         },
         "Missing field, expected [String]"},
        // Nested composites are not framed: a count past the end reads the following fields as its own
        // and fails where they do not fit.
        {"kinds count past the end", [&] { return Body(Overcounted(isinKinds()), {}); },
         "Missing field, expected [Int8]"},
        {"securities count past the end",
         [&]
         {
             return Body(isinKinds(), Overcounted(OneRecord(
                                          [](auto& r)
                                          {
                                              r.AddString("S1");
                                              r.AddInt16(0);
                                              r.AddComposite(CAlertFieldContainerEx());
                                          })));
         },
         "Can't peek field type. Count of bytes remaining is exceeded."},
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
         "Invalid field type [3], expected [Int16]"},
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
         "Missing field, expected [String]"},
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
         "Invalid field type [3], expected [String]"},
        {"securities of another type",
         [&]
         {
             CAlertFieldContainerEx body;
             body.AddString("PUB");
             body.AddString("B");
             body.AddInt64(int64_t{5});
             body.AddComposite(isinKinds());
             body.AddString("not a composite");
             return body.TakeBuffer();
         },
         "Invalid field type [6], expected [Composite]"},
        {"a body claiming a sixth field",
         [&]
         {
             const Buffer good = Body(isinKinds(), {});
             return Overcounted(CAlertFieldContainerEx(Buffer(good), 5)).TakeBuffer();
         },
         "Can't peek field type. Count of bytes remaining is exceeded."},
    };

    for (const Malformed& c : cases)
    {
        SCOPED_TRACE(c.what);
        COnlineDictionary online;
        Update(online, Published("A", 1, {Record("S1", {{Kind::Isin, "I1"}})}));
        Update(online, Published("B", 4, {Record("S2", {{Kind::Isin, "I2"}}, {{Kind::Bsid, 8}})}));
        const std::string keyA = KeySnapshot(online, "A");
        const std::string index = IndexSnapshot(online);

        const Buffer body = c.body();
        EXPECT_EQ(UpdateError(online, body.Data(), body.Size()), c.error);
        // Read before the failure: B's new stamp 5 and its emptied tables; the other key and the indexes
        // stay as they were.
        EXPECT_EQ(online.GetStamp("B"), 5u);
        EXPECT_FALSE(online.HasSecurity("B", "S2"));
        EXPECT_FALSE(online.HasText(Kind::Isin, "B", "I2"));
        EXPECT_EQ(KeySnapshot(online, "A"), keyA);
        EXPECT_EQ(IndexSnapshot(online), index);
        // The same body offered again is skipped as unchanged.
        EXPECT_EQ(UpdateError(online, body.Data(), body.Size()), "");
    }
}

TEST(OnlineDictionary, AFailureKeepsTheKindsReadWholeAndEverythingReadBeforeIt)
{
    CAlertFieldContainerEx securities;
    const auto addRecord = [&securities](const char* code, const char* isin, auto bsid)
    {
        CAlertFieldContainerEx values;
        values.AddString(isin);
        if constexpr (std::is_same_v<decltype(bsid), int32_t>)
            values.AddInt32(bsid);
        else
            values.AddString(bsid);
        CAlertFieldContainerEx record;
        record.AddString(code);
        record.AddInt16(0b11);
        record.AddComposite(values);
        securities.AddComposite(record);
    };
    addRecord("S1", "I1", int32_t{11});
    addRecord("S2", "I2", "not a number"); // its ISIN is read, its BSID is not

    COnlineDictionary online;
    Update(online, Published("B", 4, {Record("S3", {{Kind::Isin, "I3"}})}, {{Kind::Isin, Text}}));
    const Buffer body = Body(Kinds({KindEntry(1, Kind::Isin), KindEntry(2, Kind::Bsid)}), securities);
    EXPECT_EQ(UpdateError(online, body.Data(), body.Size()), "Invalid field type [6], expected [Int32]");

    EXPECT_EQ(online.GetKinds("B"), (IdentifierKindList{{Kind::Isin, Text}, {Kind::Bsid, Integer}}));
    EXPECT_EQ(KeySnapshot(online, "B"), "B:5:PUB:2;S1I111,-I2-,---,")
        << "S1 read whole; S2's ISIN read before the failure, S2 itself not; S3 of the old stamp gone";
    EXPECT_EQ(IndexSnapshot(online), "I1=B.S1 I2=B.S2 I3=B.S3 ");

    // A failure inside the kinds leaves the kinds the key had.
    const Buffer badKinds = TS::DictionaryAlert::EncodeBody("PUB", "B", 6, Kinds({KindEntry(0, 1)}), {});
    EXPECT_EQ(UpdateError(online, badKinds.Data(), badKinds.Size()), "Invalid identifier type");
    EXPECT_EQ(online.GetStamp("B"), 6u);
    EXPECT_EQ(online.GetKinds("B"), (IdentifierKindList{{Kind::Isin, Text}, {Kind::Bsid, Integer}}));
    EXPECT_FALSE(online.HasData());
}

TEST(OnlineDictionary, EveryTruncationOfABodyFailsAndKeepsOnlyWhatItHeld)
{
    const Buffer body = Published("B", 2,
                                  {Record("S2", {{Kind::Isin, "I2"}, {Kind::Ric, "R2"}}, {{Kind::Bsid, 3}}),
                                   Record("S3", {{Kind::Isin, "I3"}})});
    COnlineDictionary whole;
    Update(whole, body);
    for (uint64_t size = 1; size < body.Size(); ++size)
    {
        SCOPED_TRACE(size);
        COnlineDictionary online;
        Update(online, Published("A", 1, {Record("S1", {{Kind::Isin, "I1"}})}));
        const std::string keyA = KeySnapshot(online, "A");
        EXPECT_NE(UpdateError(online, body.Data(), size), "");
        ASSERT_EQ(KeySnapshot(online, "A"), keyA);
        EXPECT_TRUE(online.GetStamp("B") == 0 || online.GetStamp("B") == 2);
        // A security of B is there with all its values or not at all.
        for (const std::string code : {"S2", "S3"})
        {
            if (!online.HasSecurity("B", code))
                continue;
            for (const uint8_t kind : {Kind::Isin, Kind::Ric})
            {
                std::string text;
                std::string wholeText;
                EXPECT_EQ(online.GetText(kind, "B", code, text), whole.GetText(kind, "B", code, wholeText));
                EXPECT_EQ(text, wholeText);
            }
        }
    }
    COnlineDictionary online;
    EXPECT_EQ(UpdateError(online, nullptr, 10), "Dictionary body of 10 bytes without its bytes");
    Update(online, body);
    EXPECT_EQ(KeySnapshot(online, "B"), KeySnapshot(whole, "B"));
}

TEST(OnlineDictionary, TheMergedAlertListsKindsOnceAndEachCodeFromTheFirstKey)
{
    COnlineDictionary online;
    online.SetName(std::string(40, 'M'));
    Update(online,
           Published("A", 10, {Record("S2", {{Kind::Isin, "A2"}}), Record("S1", {{Kind::Isin, "A1"}})},
                     {{Kind::Isin, Text}}));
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
    EXPECT_EQ(body.stamp, 30u);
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
    EXPECT_TRUE(reader.GetInteger(Kind::Isin, "MERGED", "S3", value));
    EXPECT_EQ(value, 4u);
}
} // namespace
