// Cutting a transaction's raw data into the fields of its description: fixed, dynamic and rest fields,
// trimming, masking in the log text, the enumeration check, and every refusal with its report.

#include "Vesk/TransactionFields.h"
#include "Vesk/TransactError.h"

#include "NameTables/NameTables.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{
using TS::CTransaction;
using namespace std::string_literals;

struct FieldSpec
{
    const char* name;
    uint16_t type = 0;
    uint16_t size = 0;
    uint32_t fieldInfo = 1;
    bool trim = true;
    uint32_t flags = 0;
};

FieldSpec Fixed(const char* name, uint16_t size, bool trim = true, uint32_t flags = 0)
{
    return FieldSpec{name, 0, size, 1, trim, flags};
}
// The size stays 0 because the length travels in the data. Field info 2 differs from the 1 of
// Fixed, so a case's hiddenInfo can name one sort and not the other.
FieldSpec Dynamic(const char* name, uint32_t flags = 0)
{
    return FieldSpec{name, static_cast<uint16_t>(TS::FT_DYNAMIC_CHAR), 0, 2, true, flags};
}
FieldSpec Rest(const char* name)
{
    return FieldSpec{name, 0, 0, TS::Vesk::RestFieldInfo, true, 0};
}

// Name T and trans_info 1 end up in the log header "<CLS.T(1:0)>"; the 0 after the colon is the
// extended info, which is left unset here.
CTransaction Describe(const std::vector<FieldSpec>& specs)
{
    CTransaction d;
    d.SetTransId(5);
    d.SetTransName("T");
    d.SetTransInfo(1);
    for (const FieldSpec& s : specs)
    {
        CTransaction::CField f;
        f.SetName(s.name);
        f.SetType(s.type);
        f.SetSize(s.size);
        f.SetFieldInfo(s.fieldInfo);
        f.SetFlags(s.flags);
        if (!s.trim)
            f.ClearTrim();
        d.AddField(f);
    }
    return d;
}

enum class Outcome
{
    Read,
    NotSupported,
};

// The size is kept apart from the bytes because trimming doesn't shrink a fixed field: "ab" and
// two spaces in a field of 5 become "ab" and three zero bytes, with the size still 5.
struct Value
{
    std::string bytes; // the value's bytes up to the field's size
    uint64_t size;
};

struct Case
{
    const char* what;
    std::vector<FieldSpec> fields;
    std::string data;
    Outcome outcome;
    // A refusal doesn't undo earlier fields: with F of 5 and G of 2 over "abc", F is kept as "abc"
    // and two zero bytes, and G is refused.
    std::vector<Value> values; // of the fields read before the outcome
    std::string stream;        // the field part of the log text
    std::string report;        // an Error 63 text, or empty
    uint32_t hiddenInfo = 0;   // the field info the hidden-field decision names; 0 for none
};

// The length comes from GetSize, so the zero padding of a fixed value takes part in the comparison
// instead of ending the string.
std::string Bytes(const TS::Kernel::CField& f)
{
    return std::string(reinterpret_cast<const char*>(f.GetValue()), static_cast<std::size_t>(f.GetSize()));
}

// A dynamic field is ten characters of decimal length, the value and one final byte, up to the end
// of the data. "0000000005HELLO\0" is 16 bytes, so the submitted size is 16 - 10 - 1 = 5 and must
// equal the declared 5; declaring 4 is refused. A lone final byte means an empty value, yet length
// 0 with a final byte is refused. A rest field also gives up the last byte, so "123456789" yields
// 8 bytes, and with one byte or none left it is refused.
TEST(TransactionFields, EachReaderCutsTheDataAndWritesItsLogText)
{
    // Longer than the 1024 characters the log shows of a dynamic value, so the case can tell the
    // stored value, kept whole, from its shortened log copy.
    const std::string longValue(1500, 'x');
    // The s suffix keeps NUL bytes inside a literal; built from a plain char pointer, the string
    // would end at the first one. When the length component is short, FieldSize in the report is
    // the data less the final byte: "00005" gives FieldSize=4 and BytesRead=5, and empty data
    // stays at 0 and 0.
    const Case cases[] = {
        {"fixed, trimmed", {Fixed("F", 5)}, "ab  \0"s, Outcome::Read, {{"ab\0\0\0"s, 5}}, "[F=ab]", ""},
        {"fixed, not trimmed",
         {Fixed("F", 5, false)},
         "ab  \0"s,
         Outcome::Read,
         {{"ab  \0"s, 5}},
         "[F=ab  ]",
         ""},
        {"fixed, leading spaces trimmed",
         {Fixed("F", 4)},
         "  ab"s,
         Outcome::Read,
         {{"ab\0\0"s, 4}},
         "[F=ab]",
         ""},
        {"fixed, no data left", {Fixed("F", 5)}, "", Outcome::NotSupported, {}, "", ""},
        {"fixed, cut short: the rest reads zero and the next field finds nothing",
         {Fixed("F", 5), Fixed("G", 2)},
         "abc",
         Outcome::NotSupported,
         {{"abc\0\0"s, 5}},
         "[F=abc]",
         ""},
        {"dynamic",
         {Fixed("A", 1), Dynamic("D")},
         "a0000000005HELLO\0"s,
         Outcome::Read,
         {{"a", 1}, {"HELLO", 5}},
         "[A=a][D=({5}HELLO)]",
         ""},
        {"dynamic, length cut at its first NUL",
         {Dynamic("D")},
         "00000005\0\0HELLO\0"s,
         Outcome::Read,
         {{"HELLO", 5}},
         "[D=({5}HELLO)]",
         ""},
        {"dynamic, one byte left: empty", {Dynamic("D")}, "\0"s, Outcome::Read, {{"", 0}}, "[D=]", ""},
        {"dynamic, a letter in the length",
         {Dynamic("D")},
         "00000X0005HELLO\0"s,
         Outcome::NotSupported,
         {},
         "[D=]",
         "[ERROR] DataSize component of DynamicChar field isn't valid unsigned integer [FieldName=D]"
         "[DataSizeStr=00000X0005]"},
        {"dynamic, declared length differs",
         {Dynamic("D")},
         "0000000004HELLO\0"s,
         Outcome::NotSupported,
         {},
         "[D=]",
         "[ERROR] Declared DataSize doesn't match submitted DataSize [FieldName=D][DeclaredDataSize=4]"
         "[SubmittedDataSize=5]"},
        {"dynamic, length component short",
         {Dynamic("D")},
         "00005",
         Outcome::NotSupported,
         {},
         "[D=]",
         "[ERROR] Couldn't read DataSize component of DynamicChar field "
         "[FieldName=D][FieldSize=4][BytesRead=5]"},
        {"dynamic, no data at all",
         {Dynamic("D")},
         "",
         Outcome::NotSupported,
         {},
         "[D=]",
         "[ERROR] Couldn't read DataSize component of DynamicChar field "
         "[FieldName=D][FieldSize=0][BytesRead=0]"},
        {"dynamic, length 0 and the final byte",
         {Dynamic("D")},
         "0000000000\0"s,
         Outcome::NotSupported,
         {},
         "[D=]",
         "[ERROR] Couldn't read DynamicChar field [FieldName=D][SubmittedDataSize=0]"},
        {"dynamic, nothing after the length (no final byte)",
         {Dynamic("D")},
         "0000000005",
         Outcome::NotSupported,
         {},
         "[D=]",
         "[ERROR] Couldn't read DynamicChar field [FieldName=D][SubmittedDataSize=0]"},
        {"dynamic, a long value stands whole, the log shows 1024 characters",
         {Dynamic("D")},
         "0000001500" + longValue + "\0"s,
         Outcome::Read,
         {{longValue, 1500}},
         "[D=({1500}" + longValue.substr(0, 1024) + ")]",
         ""},
        {"rest", {Rest("R")}, "123456789", Outcome::Read, {{"12345678", 8}}, "[R=(8 bytes)]", ""},
        {"rest, one byte left", {Rest("R")}, "1", Outcome::NotSupported, {}, "", ""},
        {"rest, nothing left",
         {Fixed("F", 2), Rest("R")},
         "ab",
         Outcome::NotSupported,
         {{"ab", 2}},
         "[F=ab]",
         ""},
        {"a fixed field the decision names",
         {Fixed("P", 6)},
         "secret",
         Outcome::Read,
         {{"secret", 6}},
         "[P=***]",
         "",
         1},
        {"a dynamic field the decision names",
         {Dynamic("P")},
         "0000000006secret\0"s,
         Outcome::Read,
         {{"secret", 6}},
         "[P=({6}***)]",
         "",
         2},
        // FF_EXTREF shares its value with FF_HIDDEN: the flag alone masks nothing.
        {"an external reference, fixed",
         {Fixed("R", 6, true, TS::FF_EXTREF)},
         "EXT001",
         Outcome::Read,
         {{"EXT001", 6}},
         "[R=EXT001]",
         ""},
        {"an external reference, dynamic",
         {Dynamic("R", TS::FF_EXTREF)},
         "0000000006EXT001\0"s,
         Outcome::Read,
         {{"EXT001", 6}},
         "[R=({6}EXT001)]",
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const CTransaction description = Describe(c.fields);
        TS::Kernel::CTransData t(0, nullptr, {}, TS::Kernel::TransOrigin::TradingServer);
        TS::Vesk::CTransCursor cursor{reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(), 0};
        std::string stream;
        // Has to exist before the parse, or the reports counted at the end of the loop would be
        // missed.
        const testsupport::LogWatch log;
        std::optional<std::string> refusal;
        try
        {
            // The decision masks fields whose field info equals hiddenInfo, whatever their flags.
            // Masking changes the log text only, so the values are still compared unmasked below.
            TS::Vesk::ParseFields(t, "CLS", description, cursor, stream,
                                  [&](const TS::Kernel::CTransData&, const CTransaction::CField& f)
                                  { return f.GetFieldInfo() == c.hiddenInfo; },
                                  {});
        }
        catch (const TS::Exception::CExTransact& e)
        {
            refusal = e.what();
        }
        if (c.outcome == Outcome::Read)
        {
            // The streamed part is evaluated only when the check fails, which is when refusal
            // holds a text, so the dereference has a value to read.
            EXPECT_FALSE(refusal.has_value()) << *refusal;
            // The closing newline comes after the last field, so a refused transaction's text
            // stops without it.
            EXPECT_EQ(stream, "<CLS.T(1:0)>\n" + c.stream + "\n");
        }
        else
        {
            EXPECT_EQ(refusal, "Transaction isn't supported");
            EXPECT_EQ(stream, "<CLS.T(1:0)>\n" + c.stream);
        }
        // ASSERT, not EXPECT: the loop indexes the fields up to the expected count, and a shorter
        // list would be read past its end. A failure leaves the whole test, so later cases don't
        // run.
        ASSERT_EQ(t.GetFields().size(), c.values.size());
        for (std::size_t i = 0; i < c.values.size(); ++i)
        {
            EXPECT_EQ(t.GetFields()[i].GetSize(), c.values[i].size) << i;
            EXPECT_EQ(Bytes(t.GetFields()[i]), c.values[i].bytes) << i;
            EXPECT_EQ(t.GetFields()[i].GetFieldInfo(), description.GetFields()[i].GetFieldInfo());
        }
        const std::string written = log.Text();
        // Only refused dynamic fields come with a report, written once. Fixed and rest fields that
        // find no data are refused without an [ERROR] line, which the else branch checks.
        if (!c.report.empty())
            EXPECT_EQ(testsupport::CountOf(written, c.report), 1) << written;
        else
            EXPECT_EQ(testsupport::CountOf(written, "[ERROR]"), 0) << written;
    }
}

TEST(TransactionFields, TheDescriptionsWordsAndClassGoIntoTheTransaction)
{
    CTransaction d = Describe({Fixed("F", 1)});
    d.SetTransName("NEW_ORDER");
    d.SetTransInfo(0xFFFFFFFF); // written signed
    d.SetTransInfoEx(7);
    d.SetTransFlag(4);
    d.SetTransFlagEx(8);
    TS::Kernel::CTransData t(0, nullptr, {}, 3);
    const std::string data = "x";
    TS::Vesk::CTransCursor cursor{reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0};
    std::string stream;
    // The 16-character class code is cut to 12 in the transaction, but the log header prints it
    // whole. An empty decision masks nothing, hence "[F=x]".
    TS::Vesk::ParseFields(t, "LONGCLASSCODE123", d, cursor, stream, {}, {});
    EXPECT_STREQ(t.GetClassCode(), "LONGCLASSCOD");
    EXPECT_STREQ(t.GetTransName(), "NEW_ORDER");
    EXPECT_EQ(t.GetTransInfo(), 0xFFFFFFFFu);
    EXPECT_EQ(t.GetTransInfoEx(), 7u);
    EXPECT_EQ(t.GetTransFlag(), 4u);
    EXPECT_EQ(t.GetTransFlagEx(), 8u);
    EXPECT_EQ(stream, "<LONGCLASSCODE123.NEW_ORDER(-1:7)>\n[F=x]\n");
}

TEST(TransactionFields, TheHiddenQueryMasksByTransactionAndFieldInfo)
{
    const CTransaction d = Describe({Fixed("A", 2), Fixed("B", 2)});
    TS::Kernel::CTransData t(0, nullptr, {}, 3);
    const std::string data = "abcd";
    TS::Vesk::CTransCursor cursor{reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0};
    std::string stream;
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    // Both fields carry field info 1; the query is asked with the transaction's trans_info.
    TS::Vesk::ParseFields(t, "C", d, cursor, stream,
                          [&](const TS::Kernel::CTransData& transaction, const CTransaction::CField& f)
                          {
                              asked.emplace_back(transaction.GetTransInfo(), f.GetFieldInfo());
                              // True for the second question only. Both fields have the same field
                              // info, so the mask on B alone shows that the answer is taken per
                              // field and asked once for each, in order.
                              return asked.size() == 2;
                          },
                          {});
    EXPECT_EQ(stream, "<C.T(1:0)>\n[A=ab][B=***]\n");
    // The first number of each pair is trans_info, so the description's words must already be in
    // the transaction when the first field is cut.
    EXPECT_EQ(asked, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {1, 1}}));
    EXPECT_EQ(t.GetFields()[1].GetText(), "cd");
}

TEST(TransactionFields, EnumeratedValuesAreCheckedOnlyWhenTheDescriptionAsks)
{
    struct Case
    {
        bool check;
        std::string value;
        std::vector<std::string> declared;
        std::optional<std::string> refusal;
    };
    // Both sides are compared trimmed: a value of one space becomes '' and is refused against B
    // and S, yet matches a declared value of two spaces. With the check off, X passes though
    // undeclared.
    const Case cases[] = {
        {true, "B", {"B", "S"}, std::nullopt},
        {true, "X", {"B", "S"}, "Value 'X' isn't declared for enum-typed field 'side'"},
        {false, "X", {"B", "S"}, std::nullopt},
        {true, " ", {"B", "S"}, "Value '' isn't declared for enum-typed field 'side'"},
        {true, " ", {"B", "  "}, std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        CTransaction d = Describe({Fixed("side", 1)});
        d.SetCheckEnumValues(c.check);
        for (const std::string& v : c.declared)
            d.GetFields()[0].GetEnumValues().Add(Library::Lang::English, v, v);
        TS::Kernel::CTransData t(0, nullptr, {}, 3);
        TS::Vesk::CTransCursor cursor{reinterpret_cast<const uint8_t*>(c.value.data()), c.value.size(), 0};
        std::string stream;
        std::optional<std::string> refusal;
        try
        {
            TS::Vesk::ParseFields(t, "C", d, cursor, stream, {}, {});
        }
        catch (const TS::Exception::CExTransact& e)
        {
            refusal = e.what();
            // The status differs from the 'u' of the "Transaction isn't supported" refusals, so
            // the reply tells a bad enumeration value from data that couldn't be cut.
            EXPECT_EQ(e.ReplyStatus(), 'f');
        }
        EXPECT_EQ(refusal, c.refusal);
    }
}
} // namespace
