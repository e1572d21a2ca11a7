// The class storage: which classes the filter takes, the look-ups by identifier, the walks and their
// callback answers, and reloads.

#include "ClassesReader.h"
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

} // namespace
