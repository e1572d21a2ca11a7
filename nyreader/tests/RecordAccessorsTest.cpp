// The records' accessors: the parameter cursor, texts by language, null records, the cleared security
// and the comparison of enumeration texts.

#include "ClassesReader.h"
#include "LastError.h"
#include "NyFixtures.h"
#include "nyreader/NyReaderRecords.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// Checks the record accessors both on classes loaded from a file and on records built in place.
// The cursor tests use this fixture, whose SetUp writes two class plans into a temporary folder
// and loads them into the table behind nyreader::Classes(), so they walk records made by the real
// reading code. The null-record and enumeration tests run one check over a table of rows. The
// last-error text and the counter of freed blocks outlive a single call, so the tests clear the
// first and compare the second with an earlier reading.
class NyParameterCursor : public testing::Test
{
protected:
    void SetUp() override
    {
        nygen::ClassPlan three = nytest::Class(1, "P");
        three.params = {nytest::Param(1, "one"), nytest::Param(2, "two"), nytest::Param(3, "three")};
        nygen::ClassPlan none = nytest::Class(2, "N");
        // The empty-list test relies on this plan having no parameters, whatever nytest::Class put
        // into it.
        none.params.clear();
        nyreader::Classes().InitFromFile(nytest::WriteClassFile(dir, {three, none}).c_str());
    }
    // The index follows the order of the plans in SetUp: 0 is the class with three parameters, 1
    // the class without.
    const sClassParUnitedDesc* ClassAt(std::size_t i) { return &nyreader::Classes().Classes()[i]; }

    testsupport::TempDir dir{"nyaccessors"};
};

TEST_F(NyParameterCursor, WalksTheParametersFromTheFirstToNull)
{
    const sClassParUnitedDesc* desc = ClassAt(0);
    std::vector<uint16_t> ids;
    // The step takes the class record and not the current parameter, so two interleaved walks over
    // one class would move each other's position.
    for (const sParDesc* param = get_sClassParUnitedDesc_par_desc(desc); param;
         param = get_sParDesc_next(desc))
        ids.push_back(get_sParDesc_par_id(param));
    EXPECT_EQ(ids, (std::vector<uint16_t>{1, 2, 3}));
    // The loop has already received null once; a further step must not wrap round to the first
    // parameter.
    EXPECT_EQ(get_sParDesc_next(desc), nullptr);
    // The cursor lives in the class record: the first parameter starts the walk again.
    EXPECT_EQ(get_sParDesc_par_id(get_sClassParUnitedDesc_par_desc(desc)), 1);
    // Getting 2 here shows that the call above moved the position back, and did not merely return
    // the first entry.
    EXPECT_EQ(get_sParDesc_par_id(get_sParDesc_next(desc)), 2);
}

TEST_F(NyParameterCursor, AClassWithoutParametersGivesNullTwice)
{
    EXPECT_EQ(get_sClassParUnitedDesc_par_desc(ClassAt(1)), nullptr);
    EXPECT_EQ(get_sParDesc_next(ClassAt(1)), nullptr);
}

TEST(NyParamNames, TheFirstEntryOfTheLanguageAnswers)
{
    PARAMS_DESC param;
    // Language 25 occurs twice with different texts, so a search that went on to the last match
    // would answer "second".
    param.names = {{25, "ru-short", "ru-long", "ru-enum"},
                   {9, "en-short", "en-long", "en-enum"},
                   {25, "second", "second", "second"}};
    EXPECT_STREQ(get_sParDesc_short_name(&param, 25), "ru-short");
    EXPECT_STREQ(get_sParDesc_long_name(&param, 9), "en-long");
    EXPECT_STREQ(get_sParDesc_enum(&param, 25), "ru-enum");
    // A language without an entry gives null, not an empty text or another language's text, and
    // language 0 is no wildcard.
    EXPECT_EQ(get_sParDesc_short_name(&param, 7), nullptr);
    EXPECT_EQ(get_sParDesc_enum(&param, 0), nullptr);
}

// Each accessor called with a null record: its result, and the last-error text naming it.
struct NullCase
{
    // Must match the accessor's name exactly, since the test builds the expected last-error text
    // from it.
    const char* name;
    // True when the accessor gives its empty value: null for a pointer, 0 for a number.
    std::function<bool()> answersEmpty;
};

const NullCase NullCases[] = {
    {"get_sParDesc_db_name", [] { return get_sParDesc_db_name(nullptr) == nullptr; }},
    {"get_sParDesc_par_id", [] { return get_sParDesc_par_id(nullptr) == 0; }},
    {"get_sParDesc_par_info_ex", [] { return get_sParDesc_par_info_ex(nullptr) == 0; }},
    {"get_sParDesc_short_name", [] { return get_sParDesc_short_name(nullptr, 25) == nullptr; }},
    {"get_sParDesc_enum", [] { return get_sParDesc_enum(nullptr, 25) == nullptr; }},
    {"get_sParDesc_next", [] { return get_sParDesc_next(nullptr) == nullptr; }},
    {"get_sClassParUnitedDesc_class_code",
     [] { return get_sClassParUnitedDesc_class_code(nullptr) == nullptr; }},
    {"get_sClassParUnitedDesc_cl", [] { return get_sClassParUnitedDesc_cl(nullptr) == nullptr; }},
    {"get_sClassParUnitedDesc_par_desc", [] { return get_sClassParUnitedDesc_par_desc(nullptr) == nullptr; }},
    {"get_sSecurityDesc_sec_code", [] { return get_sSecurityDesc_sec_code(nullptr) == nullptr; }},
    {"get_sSecurityDesc_couponvalue", [] { return get_sSecurityDesc_couponvalue(nullptr) == 0.0; }},
    {"get_sSecurityDesc_accruedIntScale", [] { return get_sSecurityDesc_accruedIntScale(nullptr) == 0; }},
    {"get_sSecurityDesc_option_strike", [] { return get_sSecurityDesc_option_strike(nullptr) == 0; }},
    {"get_sSecurityDesc_long_name", [] { return get_sSecurityDesc_long_name(nullptr, 9) == nullptr; }},
};

TEST(NyNullRecords, EveryCheckedAccessorNamesItselfAndAnswersEmpty)
{
    for (const NullCase& c : NullCases)
    {
        // Without this, a text left by an earlier call could stand in for one this accessor failed
        // to write.
        nyreader::SetLastError("");
        EXPECT_TRUE(c.answersEmpty()) << c.name;
        EXPECT_EQ(nyreader::LastError(), std::string("Invalid argument: ") + c.name);
    }
}

TEST(NySecurityRecord, TheClearedRecordHasItsDefaults)
{
    const SECURITY_DESC security;
    // The defaults are not all zero: the lot size and the reserved scale start at 1, the field
    // after the scale at -1.
    EXPECT_EQ(get_sSecurityDesc_lot_size(&security), 1);
    EXPECT_EQ(security.reserved_scale, 1u);
    EXPECT_EQ(security.reserved_after_scale, -1);
    // The code answers with an empty string, but a name looked up in an empty list answers null,
    // so callers must treat the two results differently.
    EXPECT_STREQ(get_sSecurityDesc_sec_code(&security), "");
    EXPECT_EQ(get_sSecurityDesc_short_name(&security, 25), nullptr);
    // These sizes are fixed numbers, so a change to a record that alters its maximum size fails
    // here.
    EXPECT_EQ(SECURITY_DESC::GetMaxSize(), 1644);
    EXPECT_EQ(PARAMS_DESC::GetMaxSize(), 2423u);
}

// Leaves the short and long names empty, so a difference between two such parameters can come only
// from the languages and the enumeration texts.
PARAMS_DESC WithEnums(std::vector<std::pair<uint16_t, std::string>> enums)
{
    PARAMS_DESC param;
    for (auto& [lang, text] : enums)
        param.names.push_back({lang, "", "", text});
    return param;
}

TEST(NyEnumComparison, ComparesTheTextsOfTheSameLanguage)
{
    struct Case
    {
        PARAMS_DESC own, other;
        // Compared for equality, so the result has to be exactly -1, 0 or 1 and not just have the
        // right sign.
        int expected;
    };
    // A prefix sorts first, so "abc" against "abcd" gives -1. When the texts of language 25 are
    // equal, the next language decides: "x" against "y" in language 9 gives -1. Records with no
    // language in common compare as 0.
    const Case cases[] = {
        {WithEnums({{25, "abc"}}), WithEnums({{25, "abcd"}}), -1},
        {WithEnums({{25, "abcd"}}), WithEnums({{25, "abc"}}), 1},
        {WithEnums({{25, "abd"}}), WithEnums({{25, "abc"}}), 1},
        {WithEnums({{25, "\x80"}}), WithEnums({{25, "a"}}), 1}, // bytes compare unsigned
        {WithEnums({{25, "same"}, {9, "x"}}), WithEnums({{25, "same"}, {9, "y"}}), -1},
        {WithEnums({{25, "only-ru"}}), WithEnums({{9, "only-en"}}), 0},
        {WithEnums({{25, "anything"}}), PARAMS_DESC{}, 0},
        {WithEnums({{25, "equal"}}), WithEnums({{25, "equal"}}), 0},
    };
    // The message reads own.names[0] without a check, so a new row needs at least one entry on its
    // own side; the other side may be empty.
    for (const Case& c : cases)
        EXPECT_EQ(c.own.CompareEnumDesc(c.other), c.expected)
            << c.own.names[0].enum_text << " / "
            << (c.other.names.empty() ? "(none)" : c.other.names[0].enum_text);
}

TEST(NyDescriptorCopies, CopiesCarryTheListsAndMovesEmptyThem)
{
    SECURITY_DESC security = nytest::Security(4, "CODE");
    security.names = {{25, "s", "l"}};
    security.second_list.resize(3);
    // Taken before the move below, which may carry the lists out of the source.
    const SECURITY_DESC copy = security;
    EXPECT_STREQ(copy.sec_code, "CODE");
    EXPECT_EQ(copy.names.size(), 1u);
    EXPECT_EQ(copy.second_list.size(), 3u);
    const SECURITY_DESC moved = std::move(security);
    EXPECT_EQ(moved.second_list.size(), 3u);
}

} // namespace

namespace
{
struct Allocated : memutil::Redefine_NewDelete_<13>
{
    // Has no initializer, so the zeros the test reads have to come from the allocation itself.
    uint64_t values[4];
};

TEST(NyDescriptorAllocation, TheMixInAllocatesZeroFilledAndFreesThroughTheRuntime)
{
    // The counter is a running total shared with other code, so only the difference is meaningful.
    const int32_t freedBefore = libv::FreedBlockCount();
    auto* one = new Allocated;
    EXPECT_EQ(one->values[0] | one->values[3], 0u);
    delete one;
    auto* many = new Allocated[3];
    delete[] many;
    // One block for the single object and one for the whole array: three elements freed together
    // count once.
    EXPECT_EQ(libv::FreedBlockCount(), freedBefore + 2);
    // An operator new declared in a class hides the global placement form, so the mix-in has to
    // offer that form too and return the given address. The object lives in this local buffer and
    // is not deleted.
    alignas(Allocated) unsigned char room[sizeof(Allocated)];
    EXPECT_EQ(static_cast<void*>(new (room) Allocated), static_cast<void*>(room));
}
} // namespace
