// The class storage: which classes the filter takes, the look-ups by identifier, the walks and their
// callback answers, and reloads.

#include "ClassesReader.h"
#include "IdIndex.h"
#include "NyFixtures.h"
#include "testsupport/IniText.h"

#include <gtest/gtest.h>

namespace
{
using nytest::RaisedBy;

std::vector<std::string> LoadedCodes()
{
    std::vector<std::string> codes;
    for (const sClassParUnitedDesc& desc : nyreader::Classes().Classes())
        codes.push_back(desc.record.class_code());
    return codes;
}

class NyClassesReader : public testing::Test
{
protected:
    // Loads the file through settings that hold the filter (none when null).
    void LoadWithFilter(const char* filter)
    {
        testsupport::IniText ini;
        ini.Section("Export").Key("classes", classFile);
        if (filter)
            ini.Key("class_filter", filter);
        const std::string iniPath = testsupport::WriteFile(dir / "gate.ini", ini.Text());
        nyreader::Classes().InitFromSettings(iniPath, "Export");
    }

    testsupport::TempDir dir{"nyclasses"};
    std::string classFile = nytest::WriteClassFile(dir, {nytest::Class(1, "A", 2), nytest::Class(2, "B", 1),
                                                         nytest::Class(3, "C", 0), nytest::Class(4, "A B")});
};

struct FilterCase
{
    const char* filter; // null: no class_filter key
    std::vector<std::string> loaded;
};

class NyClassFilter : public NyClassesReader, public testing::WithParamInterface<FilterCase>
{
};

TEST_P(NyClassFilter, TakesTheClassesOfItsText)
{
    const FilterCase& c = GetParam();
    if (c.loaded.empty())
    {
        EXPECT_EQ(RaisedBy([&] { LoadWithFilter(c.filter); }), "classes storage is empty");
        EXPECT_FALSE(nyreader::Classes().Ready());
        return;
    }
    LoadWithFilter(c.filter);
    EXPECT_TRUE(nyreader::Classes().Ready());
    EXPECT_EQ(LoadedCodes(), c.loaded);
}

INSTANTIATE_TEST_SUITE_P(Texts, NyClassFilter,
                         testing::Values(FilterCase{nullptr, {"A", "B", "C", "A B"}},
                                         FilterCase{"", {"A", "B", "C", "A B"}}, FilterCase{"A", {"A"}},
                                         FilterCase{"B,C,", {"B", "C"}}, FilterCase{"Z", {}},
                                         FilterCase{"-A", {"B", "C", "A B"}}, FilterCase{"-", {}},
                                         FilterCase{"xx-A,C", {"B", "A B"}}, FilterCase{"C, B", {"C"}},
                                         FilterCase{"A B", {"A B"}}, FilterCase{"a", {}}));

TEST_F(NyClassesReader, TheSameExclusionReadTwiceExcludesTheSameClasses)
{
    LoadWithFilter("-A,B");
    EXPECT_EQ(LoadedCodes(), (std::vector<std::string>{"C", "A B"}));
    LoadWithFilter("-A,B");
    EXPECT_EQ(LoadedCodes(), (std::vector<std::string>{"C", "A B"}));
    // A load from the file alone takes every class again.
    nyreader::Classes().InitFromFile(classFile.c_str());
    EXPECT_EQ(LoadedCodes(), (std::vector<std::string>{"A", "B", "C", "A B"}));
}

TEST_F(NyClassesReader, LooksUpClassesAndSecuritiesByIdentifier)
{
    std::vector<nygen::ClassPlan> plans = {nytest::Class(5, "FIRST", 3), nytest::Class(5, "SECOND", 1)};
    plans[0].securities[2].sec_id = 1; // a second security of sec_id 1 in the class
    nyreader::Classes().InitFromFile(nytest::WriteClassFile(dir, plans, "twice.ny").c_str());
    const auto& classes = nyreader::Classes();
    EXPECT_EQ(LoadedCodes(), (std::vector<std::string>{"FIRST", "SECOND"}));
    EXPECT_STREQ(classes.GetClassCode(5), "FIRST");
    EXPECT_EQ(classes.GetClassParams(5), &classes.Classes()[0].params);
    EXPECT_STREQ(classes.GetSecCode(5, 1), "FIRST1");
    EXPECT_STREQ(classes.GetSecCode(5, 2), "FIRST2");
    EXPECT_EQ(classes.GetSecCode(5, 9), nullptr);
    EXPECT_EQ(classes.GetClassCode(6), nullptr);
    EXPECT_EQ(classes.GetClassParams(6), nullptr);
    EXPECT_EQ(classes.GetSecCode(6, 1), nullptr);

    // Another file with the classes in another order: the look-ups follow the new load.
    nyreader::Classes().InitFromFile(
        nytest::WriteClassFile(dir, {nytest::Class(9, "NINE"), nytest::Class(1, "ONE")}, "other.ny").c_str());
    EXPECT_STREQ(classes.GetClassCode(1), "ONE");
    EXPECT_STREQ(classes.GetClassCode(9), "NINE");
    EXPECT_EQ(classes.GetClassCode(5), nullptr);
}

// A reload over the memory of the last load holds only what the new file has: no security, name, list
// entry or parameter of the old file stays behind, also where the new file has fewer or none.
TEST_F(NyClassesReader, AReloadHoldsOnlyWhatTheNewFileHas)
{
    nygen::ClassPlan a = nytest::Class(1, "A", 3);
    for (SECURITY_DESC& security : a.securities)
    {
        security.names = {{25, "short", "long"}, {9, "short9", "a long name beyond the short form"}};
        security.second_list.resize(2);
        nytest::SetField(security.second_list[0].code1, "LIST");
        nytest::SetField(security.ISIN, "RU0001");
    }
    a.params.push_back(nytest::Param(2, "prevprice"));
    a.params.back().names = {{9, "p", "previous price", "enum"}};
    nyreader::Classes().InitFromFile(
        nytest::WriteClassFile(dir, {a, nytest::Class(2, "B", 2)}, "first.ny").c_str());
    ASSERT_EQ(nyreader::Classes().Classes()[0].securities.size(), 3u);

    nygen::ClassPlan smaller = nytest::Class(1, "A", 1);
    smaller.securities[0].names = {{9, "one", ""}};
    nygen::ClassPlan empty = nytest::Class(3, "C", 0);
    empty.params.clear();
    nyreader::Classes().InitFromFile(nytest::WriteClassFile(dir, {smaller, empty}, "second.ny").c_str());

    const auto& classes = nyreader::Classes();
    ASSERT_EQ(LoadedCodes(), (std::vector<std::string>{"A", "C"}));
    const sClassParUnitedDesc& reloaded = classes.Classes()[0];
    ASSERT_EQ(reloaded.securities.size(), 1u);
    const SECURITY_DESC& security = reloaded.securities[0];
    EXPECT_STREQ(security.sec_code, "A1");
    EXPECT_STREQ(security.ISIN, "");
    ASSERT_EQ(security.names.size(), 1u);
    EXPECT_EQ(security.names[0].lang, 9);
    EXPECT_EQ(security.names[0].short_name, "one");
    EXPECT_EQ(security.names[0].long_name, "");
    EXPECT_TRUE(security.second_list.empty());
    ASSERT_EQ(reloaded.params.size(), 1u);
    EXPECT_STREQ(reloaded.params[0].db_name, "last");
    EXPECT_TRUE(reloaded.params[0].names.empty());
    EXPECT_TRUE(classes.Classes()[1].securities.empty());
    EXPECT_TRUE(classes.Classes()[1].params.empty());
    EXPECT_STREQ(classes.GetSecCode(1, 1), "A1");
    EXPECT_EQ(classes.GetSecCode(1, 2), nullptr);
    EXPECT_EQ(classes.GetSecCode(2, 1), nullptr);
}

// The security index of a class: every identifier of a full table is found at its position, whatever
// their spread; the first of equal identifiers stays; an empty or never built index finds nothing.
TEST(NyIdIndex, FindsEveryIdentifierAtItsFirstPosition)
{
    nyreader::IdIndex never;
    std::size_t position = 7;
    EXPECT_FALSE(never.Find(0, position));
    EXPECT_EQ(position, 7u);

    for (const uint32_t stride : {1u, 2u, 1024u, 65536u, 0x10001u})
    {
        SCOPED_TRACE(stride);
        constexpr std::size_t Count = 5000;
        nyreader::IdIndex index;
        index.Reset(Count + 1);
        for (std::size_t i = 0; i < Count; ++i)
            index.Add(static_cast<uint32_t>(i * stride), i);
        index.Add(static_cast<uint32_t>(3 * stride), Count); // a second entry of an identifier
        for (std::size_t i = 0; i < Count; ++i)
        {
            ASSERT_TRUE(index.Find(static_cast<uint32_t>(i * stride), position)) << i;
            ASSERT_EQ(position, i);
        }
        if (stride > 1)
        {
            EXPECT_FALSE(index.Find(static_cast<uint32_t>(stride + 1), position));
        }
        EXPECT_FALSE(index.Find(UINT32_MAX, position));
        index.Reset(0);
        EXPECT_FALSE(index.Find(0, position));
    }
}

// The callback's calls and answers, kept where the plain function pointers reach them.
std::vector<std::string> g_visited;
int32_t g_answerAt = -1; // the call that answers g_classesAnswer (counted from 0), the others answer 1
int32_t g_classesAnswer = 1;

int32_t Answer()
{
    return static_cast<int32_t>(g_visited.size()) - 1 == g_answerAt ? g_classesAnswer : 1;
}

int32_t VisitClass(const sClassParUnitedDesc* desc)
{
    g_visited.push_back(desc->record.class_code());
    return Answer();
}

int32_t VisitSecurity(const sClassParUnitedDesc* desc, const sSecurityDesc* security)
{
    g_visited.push_back(std::string(desc->record.class_code()) + ":" + security->sec_code);
    return Answer();
}

class NyClassWalks : public NyClassesReader
{
protected:
    void SetUp() override
    {
        nyreader::Classes().InitFromFile(
            nytest::WriteClassFile(
                dir, {nytest::Class(1, "A", 2), nytest::Class(2, "B", 1), nytest::Class(3, "A", 1)},
                "walks.ny")
                .c_str());
    }
    void Answering(int32_t at, int32_t answer)
    {
        g_visited.clear();
        g_answerAt = at;
        g_classesAnswer = answer;
    }
};

TEST_F(NyClassWalks, VisitEveryRecordInLoadOrder)
{
    const auto& classes = nyreader::Classes();
    Answering(-1, 1);
    EXPECT_EQ(classes.ForEachClass(VisitClass), 1);
    EXPECT_EQ(g_visited, (std::vector<std::string>{"A", "B", "A"}));
    Answering(-1, 1);
    EXPECT_EQ(classes.ForEachSecurity(VisitSecurity), 1);
    EXPECT_EQ(g_visited, (std::vector<std::string>{"A:A1", "A:A2", "B:B1", "A:A1"}));
    // Every class of the code, not only the first.
    Answering(-1, 1);
    EXPECT_EQ(classes.ForEachSecurityInClass("A", VisitSecurity), 1);
    EXPECT_EQ(g_visited, (std::vector<std::string>{"A:A1", "A:A2", "A:A1"}));
    Answering(-1, 1);
    EXPECT_EQ(classes.ForEachSecurityInClass("Z", VisitSecurity), 1);
    EXPECT_TRUE(g_visited.empty());
    EXPECT_EQ(classes.ForEachSecurityInClass("a", VisitSecurity), 1);
    EXPECT_TRUE(g_visited.empty());
}

TEST_F(NyClassWalks, AnyAnswerButOneEndsTheWalkWithZero)
{
    const auto& classes = nyreader::Classes();
    for (const int32_t answer : {0, 2, -1})
    {
        Answering(1, answer);
        EXPECT_EQ(classes.ForEachClass(VisitClass), 0) << answer;
        EXPECT_EQ(g_visited.size(), 2u) << answer;
        Answering(0, answer);
        EXPECT_EQ(classes.ForEachSecurity(VisitSecurity), 0) << answer;
        EXPECT_EQ(g_visited.size(), 1u) << answer;
        Answering(1, answer);
        EXPECT_EQ(classes.ForEachSecurityInClass("A", VisitSecurity), 0) << answer;
        EXPECT_EQ(g_visited.size(), 2u) << answer;
    }
}

// The walk over a class code tells its look-ahead of each security WalkAhead calls before the security's
// own call, within each class of the code (a class shorter than that is told of nothing), and a walk the
// callback ends tells it of nothing after.
void AheadOf(const sSecurityDesc& security)
{
    g_visited.push_back(std::string("ahead ") + security.sec_code);
}

TEST_F(NyClassesReader, TheClassWalkLooksAheadOfItsCalls)
{
    nyreader::Classes().InitFromFile(
        nytest::WriteClassFile(
            dir, {nytest::Class(1, "A", 5), nytest::Class(2, "B", 3), nytest::Class(3, "A", 1)}, "ahead.ny")
            .c_str());
    const auto& classes = nyreader::Classes();
    static_assert(nyreader::ClassesReader::WalkAhead == 2, "the expected calls below are for two");
    g_visited.clear();
    g_answerAt = -1;
    EXPECT_EQ(classes.ForEachSecurityInClass("A", VisitSecurity, AheadOf), 1);
    EXPECT_EQ(g_visited, (std::vector<std::string>{"ahead A3", "A:A1", "ahead A4", "A:A2", "ahead A5", "A:A3",
                                                   "A:A4", "A:A5", "A:A1"}));
    g_visited.clear();
    g_answerAt = 3; // the call of A2
    g_classesAnswer = 0;
    EXPECT_EQ(classes.ForEachSecurityInClass("A", VisitSecurity, AheadOf), 0);
    EXPECT_EQ(g_visited, (std::vector<std::string>{"ahead A3", "A:A1", "ahead A4", "A:A2"}));
    g_visited.clear();
    g_answerAt = -1;
    EXPECT_EQ(classes.ForEachSecurityInClass("B", VisitSecurity, nullptr), 1) << "no look-ahead";
    EXPECT_EQ(g_visited, (std::vector<std::string>{"B:B1", "B:B2", "B:B3"}));
}

} // namespace
