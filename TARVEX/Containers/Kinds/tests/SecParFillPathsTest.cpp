// The two walks of a current-values fill give the same record: the one reading every value from its cell
// (a container whose values all keep their number in place) and the one choosing each value's read by
// its store (any container). Twins with the same values, one with a value read through GetValue added
// past the described ones, are filled over rounds of edge values and compared byte for byte.

#include "Containers/Class.h"
#include "Containers/ParValues.h"

#include "zel/WireRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using TS::IParValue;
using TS::ParValueStore;

// A value read through GetValue only (no store the container knows).
template <typename T> class CalledValue : public IParValue<T>
{
public:
    using SetArg = typename IParValue<T>::SetArg;
    explicit CalledValue(std::string name) : m_name(std::move(name)) {}
    T GetValue() const override { return m_value; }
    void SetValue(SetArg value) override { m_value = static_cast<T>(value); }
    void SetFromString(const std::string&) override {}
    std::string ToString() const override { return {}; }
    const std::string& GetName() const override { return m_name; }

private:
    std::string m_name;
    T m_value{};
};

// A container with one value per store of the layout, named v0, v1, ... in registration order; with
// `calledTail` one value of each kind read through GetValue registered last (no description names it).
struct Holder
{
    Holder(const std::vector<ParValueStore>& layout, bool calledTail)
    {
        for (std::size_t i = 0; i < layout.size(); ++i)
        {
            const std::string name = "v" + std::to_string(i);
            switch (layout[i])
            {
            case ParValueStore::Int:
                Add(ints, std::make_unique<TS::CIntParValue>(name));
                break;
            case ParValueStore::UInt:
                Add(ints, std::make_unique<TS::CUIntParValue>(name));
                break;
            case ParValueStore::Int64:
                Add(doubles, std::make_unique<TS::CInt64ParValue>(name));
                break;
            default:
                Add(doubles, std::make_unique<TS::CDoubleParValue>(name));
                break;
            }
        }
        if (calledTail)
        {
            Add(ints, std::make_unique<CalledValue<int>>("called int"));
            Add(doubles, std::make_unique<CalledValue<double>>("called double"));
        }
    }
    template <typename T, typename V> void Add(std::vector<std::unique_ptr<IParValue<T>>>& list, V value)
    {
        if constexpr (std::is_same_v<T, int>)
            params.AddIntParameter(value.get());
        else
            params.AddDoubleParameter(value.get());
        list.push_back(std::move(value));
    }
    // The texts in registration order of the layout's values (the integers, then the doubles).
    void Set(const std::vector<std::string>& intTexts, const std::vector<std::string>& doubleTexts)
    {
        for (std::size_t i = 0; i < intTexts.size(); ++i)
            ints[i]->SetFromString(intTexts[i]);
        for (std::size_t i = 0; i < doubleTexts.size(); ++i)
            doubles[i]->SetFromString(doubleTexts[i]);
    }

    TS::CSecParContainer params;
    std::vector<std::unique_ptr<IParValue<int>>> ints;
    std::vector<std::unique_ptr<IParValue<double>>> doubles;
};

struct Round
{
    std::vector<std::string> ints;
    std::vector<std::string> doubles;
};

struct LayoutCase
{
    const char* name;
    std::vector<ParValueStore> layout;
};

// Describes the layout's values interleaved by kind as the layout lists them, then one description no
// value has (never bound).
void Describe(TS::CClass& cls, const std::vector<ParValueStore>& layout)
{
    for (std::size_t i = 0; i < layout.size(); ++i)
    {
        TS::Data::CParameter p("v" + std::to_string(i));
        p.flags = layout[i] == ParValueStore::Int64 || layout[i] == ParValueStore::Double ? 1 : 0;
        cls.GetParDescs().push_back(p);
    }
    cls.GetParDescs().emplace_back("unbound");
}

TEST(SecParamsFillPaths, InPlaceAndByStoreWalksFillTheSameRecords)
{
    const LayoutCase layouts[] = {
        {"integers of both stores, doubles as int64",
         {ParValueStore::Int, ParValueStore::Int64, ParValueStore::UInt, ParValueStore::Int64,
          ParValueStore::Int}},
        {"doubles as double", {ParValueStore::Double, ParValueStore::UInt, ParValueStore::Double}},
        {"integers alone", {ParValueStore::UInt, ParValueStore::Int}},
        {"doubles of both stores", {ParValueStore::Int64, ParValueStore::Double, ParValueStore::Int}},
        // More integers than the in-place walk takes a step, with a remainder, doubles among them.
        {"nine integers",
         {ParValueStore::Int, ParValueStore::UInt, ParValueStore::Int, ParValueStore::Int,
          ParValueStore::Int64, ParValueStore::UInt, ParValueStore::Int, ParValueStore::Int,
          ParValueStore::UInt, ParValueStore::Int}},
    };
    // Each round sets the first values of each kind (the integers, then the doubles, in layout order).
    const std::vector<Round> rounds = {
        {{"0", "0", "0", "0", "0", "0", "0", "0", "0"}, {"-0", "0"}},
        {{"-1", "4294967295", "7", "4", "5", "6", "7", "8", "9"}, {"-0", "nan"}},
        {{"-2147483648", "2147483648", "7", "-4", "0", "6", "-7", "0", "9"}, {"nan", "-9223372036854775808"}},
        {{"2147483647", "0", "-7", "-4", "0", "6", "-7", "0", "19"},
         {"9007199254740993", "2.2250738585072014e-308"}},
        {{"2147483647", "0", "-7", "14", "15", "16", "17", "18", "19"}, {"9007199254740993", "inf"}},
        {{"0", "-1", "0", "0", "-1", "0", "0", "-1", "0"}, {"0", "-inf"}},
    };
    for (const LayoutCase& c : layouts)
    {
        SCOPED_TRACE(c.name);
        TS::CClass inPlaceClass;
        TS::CClass byStoreClass;
        Describe(inPlaceClass, c.layout);
        Describe(byStoreClass, c.layout);
        Holder inPlace(c.layout, false);
        Holder byStore(c.layout, true);
        inPlace.params.ResetReader(0, inPlaceClass);
        byStore.params.ResetReader(0, byStoreClass);
        for (std::size_t r = 0; r < rounds.size(); ++r)
        {
            SCOPED_TRACE("round " + std::to_string(r));
            auto texts = [](const std::vector<std::string>& all, std::size_t n)
            { return std::vector<std::string>(all.begin(), all.begin() + std::min(n, all.size())); };
            for (Holder* h : {&inPlace, &byStore})
                h->Set(texts(rounds[r].ints, h->ints.size()), texts(rounds[r].doubles, h->doubles.size()));
            auto a = std::make_unique<sCurrentParams>();
            auto b = std::make_unique<sCurrentParams>();
            std::memset(static_cast<void*>(a.get()), 0, sizeof *a);
            std::memset(static_cast<void*>(b.get()), 0, sizeof *b);
            const bool filledA = inPlace.params.FillCurrentParams(0, inPlaceClass, *a);
            const bool filledB = byStore.params.FillCurrentParams(0, byStoreClass, *b);
            EXPECT_EQ(filledA, filledB);
            EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof *a), 0);
            EXPECT_EQ(std::memcmp(inPlace.params.GetMask(0).GetBits(), byStore.params.GetMask(0).GetBits(),
                                  TS::CParMask::Bytes),
                      0);
        }
    }
}

// A class's descriptions bound by a container with more values than another's: the values past the
// smaller container's lists are never read and their positions carry nothing.
TEST(SecParamsFillPaths, PositionsPastTheContainersListsCarryNothing)
{
    const std::vector<ParValueStore> wide = {ParValueStore::Int, ParValueStore::Int64, ParValueStore::Int,
                                             ParValueStore::Int64};
    TS::CClass cls;
    Describe(cls, wide);
    Holder binding(wide, false);
    binding.params.ResetReader(0, cls); // binds the descriptions to v0 .. v3
    Holder narrow({ParValueStore::Int, ParValueStore::Int64}, false);
    narrow.Set({"5"}, {"6"});
    narrow.params.ResetReader(0, cls);
    sCurrentParams record{};
    ASSERT_TRUE(narrow.params.FillCurrentParams(0, cls, record));
    EXPECT_EQ(record.ldata[0], 5u);
    EXPECT_EQ(record.ddata[1], 6.0);
    EXPECT_EQ(record.ldata[2], 0u);
    EXPECT_EQ(record.ddata[3], 0.0);
    narrow.Set({"7"}, {"6"});
    record = sCurrentParams{};
    ASSERT_TRUE(narrow.params.FillCurrentParams(0, cls, record));
    EXPECT_EQ(record.mask[0], 1u);
    EXPECT_EQ(record.ldata[0], 7u);
}
// A reader's cells laid out again for fewer descriptions, then one of them turned double before the
// fill: its second cell lies past the new layout, where the last fill left a value. The first fill still
// carries the double's value (the cells read as zero, as on every first fill), in either walk.
TEST(SecParamsFillPaths, AFirstFillAfterFewerDescriptionsReadsNoCellOfTheLastFill)
{
    const std::vector<ParValueStore> layout = {ParValueStore::Int, ParValueStore::Int, ParValueStore::Int,
                                               ParValueStore::Double};
    for (const bool calledTail : {false, true})
    {
        SCOPED_TRACE(calledTail ? "by store" : "in place");
        TS::CClass cls;
        Describe(cls, layout);
        Holder holder(layout, calledTail);
        // v2's number is the high half of 2.0, and lands in cell 2.
        holder.Set({"0", "0", "1073741824"}, {"0"});
        holder.params.ResetReader(0, cls);
        sCurrentParams record{};
        ASSERT_TRUE(holder.params.FillCurrentParams(0, cls, record));

        // Two integer descriptions: the next first fill lays out cells 0 and 1 ...
        cls.GetParDescs().resize(2);
        holder.params.ResetReader(0, cls);
        // ... and the second turns double before it: cells 1 and 2, the value 2.0.
        TS::Data::CParameter& second = cls.GetParDescs()[1];
        second.flags = 1;
        second.SetSendPosition(0);
        holder.Set({}, {"2"});
        record = sCurrentParams{};
        ASSERT_TRUE(holder.params.FillCurrentParams(0, cls, record));
        EXPECT_EQ(record.mask[0], 0x3u);
        EXPECT_EQ(record.ddata[1], 2.0);
    }
}
// Two readers whose cells were laid out for different numbers of the same descriptions (one before the
// class grew): their fills in turns read plans of the one generation for their own cells, and each first
// fill carries every position of the descriptions as they are, with values only where it has cells.
TEST(SecParamsFillPaths, ReadersWithCellsForDifferentCountsFillInTurnsByTheirOwnCells)
{
    const std::vector<ParValueStore> layout = {ParValueStore::Int, ParValueStore::Int64, ParValueStore::Int,
                                               ParValueStore::UInt, ParValueStore::Double};
    for (const bool calledTail : {false, true})
    {
        SCOPED_TRACE(calledTail ? "by store" : "in place");
        TS::CClass cls;
        Describe(cls, layout);
        Holder holder(layout, calledTail);
        holder.Set({"11", "12", "13"}, {"21", "22"});
        std::vector<TS::Data::CParameter> later(cls.GetParDescs().begin() + 3, cls.GetParDescs().end());
        cls.GetParDescs().resize(3);
        holder.params.ResetReader(0, cls); // cells for v0 .. v2, bound in send order
        for (std::size_t i = 0; i < later.size(); ++i)
            cls.GetParDescs().push_back(later[i]);
        // Bound as the send order would have bound them: v3 the third integer, v4 the second double.
        cls.GetParDescs()[3].SetSendPosition(2);
        cls.GetParDescs()[4].SetSendPosition(1);
        holder.params.ResetReader(1, cls); // cells for all six
        struct Expected
        {
            uint32_t reader;
            uint8_t mask;
            std::vector<uint32_t> ldata; // positions 0, 2, 3
            std::vector<double> ddata;   // positions 1, 4
        };
        const Expected fills[] = {
            {0, 0x3F, {11, 12, 0}, {21, 0}},
            {1, 0x3F, {11, 12, 13}, {21, 22}},
        };
        const Expected changes[] = {
            {0, 0x01, {31, 0, 0}, {0, 0}},
            {1, 0x19, {31, 0, 33}, {0, 32}},
        };
        for (const auto* step : {fills, changes})
        {
            if (step == changes)
                holder.Set({"31", "12", "33"}, {"21", "32"});
            for (std::size_t k = 0; k < 2; ++k)
            {
                const Expected& e = step[k];
                SCOPED_TRACE("reader " + std::to_string(e.reader) + (step == fills ? " first" : " change"));
                auto record = std::make_unique<sCurrentParams>();
                std::memset(static_cast<void*>(record.get()), 0, sizeof *record);
                ASSERT_TRUE(holder.params.FillCurrentParams(e.reader, cls, *record));
                EXPECT_EQ(record->mask[0], e.mask);
                EXPECT_EQ(record->ldata[0], e.ldata[0]);
                EXPECT_EQ(record->ldata[2], e.ldata[1]);
                EXPECT_EQ(record->ldata[3], e.ldata[2]);
                EXPECT_EQ(record->ddata[1], e.ddata[0]);
                EXPECT_EQ(record->ddata[4], e.ddata[1]);
            }
        }
    }
}
// The fills of one thread keep the plans of the classes they read. Classes filled in turns (more of them
// than the plans kept), some with descriptions changed between rounds, fill the records that a fill on a
// thread of its own (which makes its plan anew) fills for a twin of the same values.
TEST(SecParamsFillPaths, ClassesFilledInTurnsEachFillByTheirOwnDescriptions)
{
    const std::vector<std::vector<ParValueStore>> layouts = {
        {ParValueStore::Int, ParValueStore::Int64},
        {ParValueStore::Int64, ParValueStore::Int, ParValueStore::Int},
        {ParValueStore::UInt},
        {ParValueStore::Double, ParValueStore::Double, ParValueStore::Int},
        {ParValueStore::Int, ParValueStore::Int, ParValueStore::Int, ParValueStore::Int},
        {ParValueStore::Int64},
    };
    struct Market
    {
        TS::CClass cls;
        std::unique_ptr<Holder> here;
        std::unique_ptr<Holder> apart;
    };
    std::vector<Market> markets(layouts.size());
    for (std::size_t m = 0; m < layouts.size(); ++m)
    {
        Describe(markets[m].cls, layouts[m]);
        markets[m].here = std::make_unique<Holder>(layouts[m], false);
        markets[m].apart = std::make_unique<Holder>(layouts[m], false);
        for (Holder* h : {markets[m].here.get(), markets[m].apart.get()})
            h->params.ResetReader(0, markets[m].cls);
    }
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round == 2)
        {
            (void)markets[1].cls.GetParDescs(); // a new generation, the same descriptions
            markets[3].cls.GetParDescs().pop_back();
            for (Holder* h : {markets[3].here.get(), markets[3].apart.get()})
                h->params.ResetReader(0, markets[3].cls);
        }
        for (std::size_t k = 0; k < markets.size(); ++k)
        {
            const std::size_t m = (k * 5 + static_cast<std::size_t>(round)) % markets.size();
            SCOPED_TRACE("market " + std::to_string(m));
            Market& market = markets[m];
            const std::string v = std::to_string(round * 10 + static_cast<int>(m) + 1);
            for (Holder* h : {market.here.get(), market.apart.get()})
                h->Set(std::vector<std::string>(h->ints.size(), v),
                       std::vector<std::string>(h->doubles.size(), v));
            auto a = std::make_unique<sCurrentParams>();
            auto b = std::make_unique<sCurrentParams>();
            std::memset(static_cast<void*>(a.get()), 0, sizeof *a);
            std::memset(static_cast<void*>(b.get()), 0, sizeof *b);
            const bool filledA = market.here->params.FillCurrentParams(0, market.cls, *a);
            bool filledB = false;
            std::thread apart([&] { filledB = market.apart->params.FillCurrentParams(0, market.cls, *b); });
            apart.join();
            EXPECT_TRUE(filledA);
            EXPECT_EQ(filledA, filledB);
            EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof *a), 0);
        }
    }
}
} // namespace
