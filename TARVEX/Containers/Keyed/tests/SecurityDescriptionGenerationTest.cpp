// The generation of a class's descriptions: every way of changing them takes a new one, and a security
// whose container's writers mark its changes fills, after any change of its descriptions that no mark
// announced, exactly what a security whose values are always compared fills.

#include "Containers/Class.h"
#include "Containers/ParValues.h"
#include "Containers/Security.h"
#include "Containers/SecurityContainer.h"

#include "zel/WireRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using TS::CClass;
using TS::CSecurity;
using TS::PackType::ChangeKind1;
using TS::PackType::FullKind1;

TEST(ClassDescriptionsGeneration, EveryWriterTakesANewOneAndReadersKeepIt)
{
    CClass cls;
    cls.GetParDescs().emplace_back("lotsize");
    cls.GetParDescs().emplace_back("strike");
    const struct
    {
        const char* what;
        bool renews;
        std::function<void(CClass&)> act;
    } cases[] = {
        {"const descriptions", false, [](CClass& c) { (void)std::as_const(c).GetParDescs(); }},
        {"const find", false, [](CClass& c) { (void)std::as_const(c).FindParDesc("strike"); }},
        {"mutable find of no description", false, [](CClass& c) { (void)c.FindParDesc("none"); }},
        {"other class data", false, [](CClass& c) { c.SetKind(3); }},
        {"mutable descriptions", true, [](CClass& c) { (void)c.GetParDescs(); }},
        {"mutable find", true, [](CClass& c) { c.FindParDesc("strike")->flags = 1; }},
        {"send order", true, [](CClass& c) { c.ApplySendOrder({"lotsize"}, {}); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const uint64_t before = cls.GetParDescsGeneration();
        c.act(cls);
        EXPECT_EQ(cls.GetParDescsGeneration() != before, c.renews);
    }
    EXPECT_NE(CClass().GetParDescsGeneration(), CClass().GetParDescsGeneration());
}

TEST(ClassDescriptionsGeneration, TheDoublesCountFollowsTheDescriptions)
{
    CClass cls;
    for (const char* name : {"a", "b", "c"})
        cls.GetParDescs().emplace_back(name);
    EXPECT_EQ(cls.CountDoubleDescs(3), 0u);
    cls.FindParDesc("b")->flags = 1;
    EXPECT_EQ(cls.CountDoubleDescs(3), 1u);
    EXPECT_EQ(cls.CountDoubleDescs(1), 0u) << "another limit is counted anew";
    cls.GetParDescs()[0].flags = 1;
    EXPECT_EQ(cls.CountDoubleDescs(1), 1u);
    EXPECT_EQ(cls.CountDoubleDescs(8), 2u);
    cls.GetParDescs().pop_back();
    cls.GetParDescs().emplace_back("d").flags = 1;
    EXPECT_EQ(cls.CountDoubleDescs(8), 3u);
    cls.GetParDescs().clear();
    EXPECT_EQ(cls.CountDoubleDescs(8), 0u);
}

// A first fill reads every value into zero cells; it must leave the record as a later fill from zero cells
// leaves it (the mask aside: a first fill carries every position): a zero, -0.0 and a NaN included.
TEST(FirstFill, FillsTheSlotsAsAFillFromZeroCells)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        int integer;
        double real;
    } cases[] = {
        {0, 0.0}, {-1, -0.0}, {7, nan}, {INT32_MIN, 2.5}, {0, -std::numeric_limits<double>::infinity()}};
    CClass cls;
    for (const char* name : {"i0", "d0", "i1", "d1"})
    {
        TS::Data::CParameter p(name);
        p.flags = name[0] == 'd' ? 1 : 0;
        cls.GetParDescs().push_back(p);
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.integer) + " " + std::to_string(c.real));
        struct Values
        {
            TS::CIntParValue i0{"i0"}, i1{"i1"};
            TS::CDoubleParValue d0{"d0"}, d1{"d1"};
            TS::CSecParContainer params;
            Values()
            {
                params.AddIntParameter(&i0);
                params.AddIntParameter(&i1);
                params.AddDoubleParameter(&d0);
                params.AddDoubleParameter(&d1);
            }
            void Set(int integer, double real)
            {
                i0.SetValue(integer);
                i1.SetValue(integer + 1);
                d0.SetStored(real);
                d1.SetStored(-real);
            }
        } first, later;
        first.Set(c.integer, c.real);
        first.params.ResetReader(0, cls);
        sCurrentParams fromFirst{};
        EXPECT_TRUE(first.params.FillCurrentParams(0, cls, fromFirst));

        later.params.ResetReader(0, cls);
        sCurrentParams record{};
        later.params.FillCurrentParams(0, cls, record);
        later.Set(c.integer, c.real);
        sCurrentParams fromZero{};
        later.params.FillCurrentParams(0, cls, fromZero);

        EXPECT_EQ(std::memcmp(fromFirst.ldata, fromZero.ldata, sizeof fromZero.ldata), 0);
        EXPECT_EQ(std::memcmp(fromFirst.ddata, fromZero.ddata, sizeof fromZero.ddata), 0);
        EXPECT_EQ(fromFirst.mask[0], 0x0f);
        // Both keep the same cells: the next fill of the same values agrees too.
        sCurrentParams nextFirst{};
        sCurrentParams nextZero{};
        EXPECT_EQ(first.params.FillCurrentParams(0, cls, nextFirst),
                  later.params.FillCurrentParams(0, cls, nextZero));
        EXPECT_EQ(std::memcmp(&nextFirst, &nextZero, sizeof nextZero), 0);
    }
}

// One fill of a reader's values record as it goes out: the answer, the mask and the present slots.
std::string Image(bool answer, const sCurrentParams& record)
{
    std::string text = answer ? "1" : "0";
    for (int p = 0; p < 128; ++p)
    {
        if ((record.mask[p / 8] & (1u << (p % 8))) == 0)
            continue;
        uint64_t bits = 0;
        std::memcpy(&bits, &record.ddata[p], sizeof bits);
        text += " " + std::to_string(p) + ":" + std::to_string(record.ldata[p]) + "/" + std::to_string(bits);
    }
    return text + " " + record.class_code + "/" + record.sec_code;
}

// The same security in two containers of one class: one whose writers mark every change (a fill reads
// the values only after a mark or a change of the class's descriptions), one that compares every value
// on every fill. Each step changes the descriptions (or the values, marked) and both readers of both
// containers fill; the two containers' fills must agree.
class DescriptionChangesBetweenFills : public ::testing::Test
{
protected:
    struct Side
    {
        TS::CSecurityContainer container{0};
        CSecurity* security = nullptr;
        uint64_t id = 0;
        uint32_t readers[2] = {};
    };

    DescriptionChangesBetweenFills()
    {
        for (CClass* c : {&cls, &other, &same})
        {
            c->SetClassCode("TQBR");
            c->SetKind(1);
            c->GetParDescs().emplace_back("lotsize");
            TS::Data::CParameter strike("strike");
            strike.flags = 1;
            c->GetParDescs().push_back(strike);
            c->GetParDescs().emplace_back("settledate");
        }
        marked.container.SetChangesMarked();
        for (Side* side : {&marked, &compared})
        {
            auto security = std::make_unique<CSecurity>();
            security->SetClass(&cls);
            security->SetSecCode("SBER");
            security->SetScale(2);
            security->SetLotSize(10);
            security->SetStrike(1.5);
            security->SetSettleDate(20250307);
            side->security = security.get();
            side->id = side->container.AddSecurity(security)->GetId();
            for (uint32_t& reader : side->readers)
                reader = side->container.RegisterReader();
        }
    }

    static std::string Fill(Side& side, int reader, uint16_t packType)
    {
        const uint32_t slot = side.readers[reader];
        const bool answer = side.security->FillRecord(slot, packType);
        return Image(answer, *CSecurity::GetCurrentParams(slot));
    }

    CClass cls;
    CClass other;
    // Described as `other`.
    CClass same;
    Side marked;
    Side compared;
};

TEST_F(DescriptionChangesBetweenFills, TheMarkedSecurityFillsWhatTheComparedOneFills)
{
    const auto both = [this](const std::function<void(CSecurity&)>& act)
    {
        for (Side* side : {&marked, &compared})
        {
            act(*side->security);
            side->container.MarkChanged(side->id);
        }
    };
    const auto setClass = [this](CClass* c)
    {
        for (Side* side : {&marked, &compared})
            side->security->SetClass(c);
    };
    const struct
    {
        const char* what;
        std::function<void()> act;
        uint16_t packType = ChangeKind1;
        // The marked security's fill must carry something (a change it would miss if it skipped).
        bool carries = false;
    } steps[] = {
        {"described", [] {}, FullKind1},
        {"values", [] {}, ChangeKind1, true},
        {"unchanged", [] {}},
        {"lots marked", [&] { both([](CSecurity& s) { s.SetLotSize(11); }); }},
        {"strike turned integer on the lots' value",
         [&]
         {
             TS::Data::CParameter* strike = cls.FindParDesc("strike");
             strike->flags = 0;
             strike->SetSendPosition(cls.FindParDesc("lotsize")->GetSendPosition().Value());
         },
         ChangeKind1, true},
        {"strike turned double on another value",
         [&]
         {
             TS::Data::CParameter& strike = cls.GetParDescs()[1];
             strike.flags = 1;
             strike.SetSendPosition(1);
         }},
        {"last description removed", [&] { cls.GetParDescs().pop_back(); }},
        {"unchanged since", [] {}},
        {"description added", [&] { cls.GetParDescs().emplace_back("listlevel"); }},
        {"descriptions replaced", [&] { cls.GetParDescs() = std::as_const(other).GetParDescs(); }},
        {"send order bound again",
         [&] {
             cls.ApplySendOrder({"settledate", "lotsize"}, {});
         }},
        {"moved to another class", [&] { setClass(&other); }},
        {"moved to a class described the same but bound otherwise",
         [&]
         {
             same.ApplySendOrder({"lotsize"}, {});
             setClass(&same);
         },
         ChangeKind1, true},
        {"described again", [] {}, FullKind1},
        {"values after the description", [] {}},
        {"lots marked again", [&] { both([](CSecurity& s) { s.SetLotSize(12); }); }},
        {"reloaded",
         [&]
         {
             both(
                 [](CSecurity& s)
                 {
                     s.ResetDescriptionState();
                     s.SetSendable(true);
                 });
         }},
        {"values after the reload", [] {}},
    };
    ASSERT_TRUE(marked.security->GetParContainer()->TracksChangesByMarks());
    ASSERT_FALSE(compared.security->GetParContainer()->TracksChangesByMarks());
    int order = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.act();
        // The second reader fills first on every other step.
        for (int reader : {order, 1 - order})
        {
            const std::string filled = Fill(marked, reader, step.packType);
            EXPECT_EQ(filled, Fill(compared, reader, step.packType)) << "reader " << reader;
            if (step.carries)
            {
                EXPECT_EQ(filled[0], '1') << "reader " << reader << ": " << filled;
            }
        }
        order = 1 - order;
    }
}
} // namespace

namespace
{
// A security's values filled by turns for more classes than a thread keeps the read of, each binding the
// values otherwise: every first fill carries, at each description's position, the value its class binds.
TEST(FirstFill, EachClassOfManyBindsItsOwnValues)
{
    TS::CIntParValue i0{"i0"}, i1{"i1"}, i2{"i2"};
    TS::CDoubleParValue d0{"d0"};
    TS::CSecParContainer params;
    for (TS::CIntParValue* v : {&i0, &i1, &i2})
        params.AddIntParameter(v);
    params.AddDoubleParameter(&d0);
    i0.SetValue(10);
    i1.SetValue(11);
    i2.SetValue(12);
    d0.SetStored(0.5);
    const std::vector<std::vector<std::string>> orders = {{"a", "b", "c"}, {"b", "c", "a"}, {"c", "a", "b"},
                                                          {"a", "c"},      {"c"},           {"b", "a", "c"}};
    std::vector<std::unique_ptr<CClass>> classes;
    for (std::size_t k = 0; k < orders.size(); ++k)
    {
        auto cls = std::make_unique<CClass>();
        for (const char* name : {"a", "x", "b", "c"})
        {
            TS::Data::CParameter p(name);
            p.flags = name[0] == 'x' ? 1 : 0;
            cls->GetParDescs().push_back(p);
        }
        if (k % 2 == 1)
            cls->GetParDescs().erase(cls->GetParDescs().begin() + 1); // no double between a and b
        cls->ApplySendOrder(orders[k], {"x"});
        classes.push_back(std::move(cls));
    }
    for (int round = 0; round < 2; ++round)
        for (std::size_t k = 0; k < classes.size(); ++k)
        {
            SCOPED_TRACE("class " + std::to_string(k) + " round " + std::to_string(round));
            const CClass& cls = *classes[k];
            params.ResetReader(1, *classes[k]);
            sCurrentParams record{};
            ASSERT_TRUE(params.FillCurrentParams(1, *classes[k], record));
            const std::vector<TS::Data::CParameter>& descs = cls.GetParDescs();
            for (std::size_t p = 0; p < descs.size(); ++p)
            {
                const auto& position = descs[p].GetSendPosition();
                if (descs[p].IsDouble())
                    EXPECT_EQ(record.ddata[p], position.IsNull() ? 0.0 : 0.5) << p;
                else
                    EXPECT_EQ(record.ldata[p], position.IsNull() ? 0u : 10u + position.Value()) << p;
            }
        }
}
} // namespace
