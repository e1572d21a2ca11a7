// A security's parameter values and what each reader's current-parameters record receives: everything
// on the first fill after a description, then only what changed, bound to the class's descriptions.

#include "Containers/Class.h"
#include "Containers/FixedBlocks.h"
#include "Containers/ParValues.h"

#include "testsupport/LogCapture.h"

#include "zel/WireRecords.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using TS::CDoubleParValue;
using TS::CIntParValue;

// A class whose descriptions interleave integers and doubles, and a security-like holder registering
// integer values i0.. and double values d0.. in that order.
class SecParams : public ::testing::Test
{
protected:
    // Appends to the class's descriptions, so a second call extends the list. A description's
    // index is its position in the record: the same number picks its mask bit and its slot in
    // ldata or ddata. Flag 1 marks a double.
    void Describe(const std::vector<std::pair<std::string, bool>>& descs)
    {
        for (const auto& [name, isDouble] : descs)
        {
            TS::Data::CParameter p(name);
            p.flags = isDouble ? 1 : 0;
            cls.GetParDescs().push_back(p);
        }
    }
    // The container keeps plain pointers, while the fixture's vectors own the values. Each value
    // is allocated by itself so that its address holds when a vector grows. Names start from zero
    // at every call, so a second call would repeat them.
    void Register(int ints, int doubles)
    {
        for (int i = 0; i < ints; ++i)
        {
            intValues.push_back(std::make_unique<CIntParValue>("i" + std::to_string(i)));
            params.AddIntParameter(intValues.back().get());
        }
        for (int i = 0; i < doubles; ++i)
        {
            doubleValues.push_back(std::make_unique<CDoubleParValue>("d" + std::to_string(i)));
            params.AddDoubleParameter(doubleValues.back().get());
        }
    }
    // The record is cleared first because a fill writes only the positions it sends; without this,
    // mask bits from an earlier fill would show up as present. The result is true when at least
    // one position was filled.
    bool Fill(uint32_t reader, sCurrentParams& record)
    {
        record = sCurrentParams{};
        return params.FillCurrentParams(reader, cls, record);
    }
    // Lists the set positions, lowest first. Position i is bit i % 8 of byte i / 8, so position 10
    // is bit 2 of byte 1, and the 16 bytes reach up to position 127.
    static std::vector<int> Present(const sCurrentParams& record)
    {
        std::vector<int> present;
        for (int i = 0; i < 128; ++i)
            if (record.mask[i / 8] & (1u << (i % 8)))
                present.push_back(i);
        return present;
    }

    TS::CClass cls;
    TS::CSecParContainer params;
    std::vector<std::unique_ptr<CIntParValue>> intValues;
    std::vector<std::unique_ptr<CDoubleParValue>> doubleValues;
};

TEST_F(SecParams, TheFirstFillCarriesEveryPositionEvenWhenAllValuesAreZero)
{
    Describe({{"i0", false}, {"d0", true}, {"i1", false}});
    Register(2, 1);
    // The reset arms a full fill, so all three positions are sent although each value is still
    // zero and a comparison alone would find no change. The second fill then has nothing to send.
    params.ResetReader(3, cls);
    sCurrentParams record;
    EXPECT_TRUE(Fill(3, record));
    EXPECT_EQ(Present(record), (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(Fill(3, record));
    EXPECT_TRUE(Present(record).empty());
}

TEST_F(SecParams, FillsCurrentValuesThenOnlyChangesWithTheTopByteOfTheMask)
{
    std::vector<std::pair<std::string, bool>> descs;
    for (int i = 0; i < 12; ++i)
        descs.emplace_back("i" + std::to_string(i), false);
    // The double is described after twelve integers, so its value goes to ddata[12]. Both arrays
    // are indexed by position and not by a count within each kind.
    descs.emplace_back("d0", true);
    Describe(descs);
    Register(12, 1);
    intValues[0]->SetValue(5);
    doubleValues[0]->SetValue(7);
    params.ResetReader(0, cls);
    params.ResetReader(1, cls);

    sCurrentParams record;
    ASSERT_TRUE(Fill(0, record));
    EXPECT_EQ(Present(record).size(), 13u);
    EXPECT_EQ(record.ldata[0], 5u);
    EXPECT_EQ(record.ddata[12], 7.0);

    intValues[10]->SetValue(-3);
    ASSERT_TRUE(Fill(0, record));
    EXPECT_EQ(Present(record), (std::vector<int>{10}));
    // The record's integers are unsigned, so the cast is needed to read -3 back.
    EXPECT_EQ(static_cast<int32_t>(record.ldata[10]), -3);
    // The top is the index of the highest mask byte in use: position 10 lies in byte 10 / 8 = 1.
    EXPECT_EQ(params.GetMask(0).GetTop(), 1u);
    EXPECT_EQ(record.mask[0], 0); // bytes past the top stay as the caller zeroed them
    EXPECT_EQ(record.mask[1], 1u << 2);

    // Every reader keeps its own state: reader 1 still gets its first full fill.
    ASSERT_TRUE(Fill(1, record));
    EXPECT_EQ(Present(record).size(), 13u);
    EXPECT_EQ(static_cast<int32_t>(record.ldata[10]), -3);

    // A new description for reader 0 arms its first fill again, with the values as they are, also
    // those that have not changed since the last fill.
    params.ResetReader(0, cls);
    ASSERT_TRUE(Fill(0, record));
    EXPECT_EQ(Present(record).size(), 13u);
    EXPECT_EQ(record.ldata[0], 5u);
    EXPECT_EQ(static_cast<int32_t>(record.ldata[10]), -3);
    EXPECT_EQ(record.ddata[12], 7.0);
}

TEST_F(SecParams, DoublesCompareExactly)
{
    Describe({{"d0", true}});
    Register(0, 1);
    params.ResetReader(2, cls);
    sCurrentParams record;
    doubleValues[0]->SetFromString("0.1");
    ASSERT_TRUE(Fill(2, record));
    // Setting the same text again gives the same double and no fill. The next value differs from
    // 0.1 only in its last digits and must still count as a change, so no tolerance may be added
    // to the comparison.
    doubleValues[0]->SetFromString("0.1");
    EXPECT_FALSE(Fill(2, record));
    doubleValues[0]->SetFromString("0.10000000000000002");
    ASSERT_TRUE(Fill(2, record));
    EXPECT_EQ(record.ddata[0], 0.10000000000000002);
}

TEST_F(SecParams, ADescriptionOfTheWrongKindIsReportedOnceAndNeverFilled)
{
    // The watch has to be in place before the first reset, because that is when the class is bound
    // and the mismatch is reported.
    const testsupport::LogWatch log;
    cls.SetClassCode("TQBR");
    // i0 is described as a double but registered as an integer, and the third name has no
    // registered value at all. Only d0 can be bound.
    Describe({{"i0", true}, {"d0", true}, {"missing", false}});
    Register(1, 1);
    params.ResetReader(0, cls);
    params.ResetReader(1, cls); // the class is bound once
    EXPECT_TRUE(cls.IsSendOrderApplied());
    EXPECT_EQ(testsupport::CountOf(log.Text(), "[ERROR] Class parameter send type mismatch [TQBR.i0]"), 1);
    EXPECT_TRUE(cls.GetParDescs()[0].GetSendPosition().IsNull());
    // A send position is an index into the registered list of its kind. d0 is the second
    // description but the first registered double, so its send position is 0 while its record
    // position is 1.
    EXPECT_EQ(cls.GetParDescs()[1].GetSendPosition().Value(), 0u);

    doubleValues[0]->SetValue(4);
    intValues[0]->SetValue(9);
    sCurrentParams record;
    ASSERT_TRUE(Fill(0, record));
    EXPECT_EQ(record.ldata[0], 0u);
    EXPECT_EQ(record.ddata[0], 0.0);
    EXPECT_EQ(record.ddata[1], 4.0);
    // The integer is registered and does change, but with no send position its description never
    // picks the change up.
    intValues[0]->SetValue(10);
    EXPECT_FALSE(Fill(0, record));
}

TEST_F(SecParams, ValuesFilledBeforeAnyDescriptionAreRealValues)
{
    Describe({{"i0", false}, {"d0", true}});
    Register(1, 1);
    intValues[0]->SetValue(42);
    doubleValues[0]->SetValue(3);
    sCurrentParams record;
    // No reader was reset here: a fill on a slot without state sets that state up itself, sends
    // every position and takes the values as they stand.
    ASSERT_TRUE(Fill(4, record));
    EXPECT_EQ(Present(record), (std::vector<int>{0, 1}));
    EXPECT_EQ(record.ldata[0], 42u);
    EXPECT_EQ(record.ddata[1], 3.0);
}

// Descriptions of `count` integer parameters, "i0" on.
std::vector<std::pair<std::string, bool>> IntDescriptions(int count)
{
    std::vector<std::pair<std::string, bool>> descs;
    for (int i = 0; i < count; ++i)
        descs.emplace_back("i" + std::to_string(i), false);
    return descs;
}

TEST_F(SecParams, PositionsFrom128OnAreNeverFilled)
{
    Describe(IntDescriptions(130));
    Register(130, 0);
    params.ResetReader(0, cls);
    sCurrentParams record;
    ASSERT_TRUE(Fill(0, record));
    EXPECT_EQ(Present(record).size(), 128u);
    intValues[129]->SetValue(1);
    // Position 129 has no bit in the mask, so a change there alone is not even reported as a fill.
    // Position 127 is the last that can be sent, in byte 127 / 8 = 15.
    EXPECT_FALSE(Fill(0, record));
    intValues[127]->SetValue(1);
    ASSERT_TRUE(Fill(0, record));
    EXPECT_EQ(Present(record), (std::vector<int>{127}));
    EXPECT_EQ(params.GetMask(0).GetTop(), 15u);
}

TEST_F(SecParams, ForEachParameterShowsTheReadersLastFill)
{
    Describe({{"i0", false}, {"d0", true}, {"i1", false}});
    Register(2, 1);
    params.ResetReader(0, cls);
    intValues[1]->SetValue(8);
    doubleValues[0]->SetValue(2);
    sCurrentParams record;
    Fill(0, record);
    Library::Utils::DataLogging::CDataOutStream first("Security", "[", "]", 15);
    // The line is built from the mask left by the reader's last fill, so this call belongs after
    // Fill. The first fill set all three positions; the next sets only i1, and the line shrinks
    // with it. Doubles are written with six decimals.
    params.ForEachParameter(0, cls, first);
    EXPECT_EQ(first.Text(), "[i0=0][d0=2.000000][i1=8]");

    intValues[1]->SetValue(9);
    Fill(0, record);
    Library::Utils::DataLogging::CDataOutStream second("Security", "[", "]", 15);
    params.ForEachParameter(0, cls, second);
    EXPECT_EQ(second.Text(), "[i1=9]");
}

TEST_F(SecParams, ForEachParameterWritesEverySetPositionInOrder)
{
    // 130 parameters: the mask's two words, their first and last positions, holes, and positions past
    // the mask's 128. The line must hold exactly the positions the mask tests as set, lowest first.
    const auto descs = IntDescriptions(130);
    Describe(descs);
    Register(130, 0);
    params.ResetReader(0, cls);
    // 63 and 64 sit on either side of the boundary between the mask's two words, 0 and 127 are its
    // ends, and 129 alone must give an empty line, as must a round without changes.
    const std::vector<std::vector<int>> changes = {
        {}, {0}, {63, 64}, {127}, {1, 62, 65, 126}, {129}, {0, 5, 63, 64, 100, 127, 128, 129}};
    sCurrentParams record;
    Fill(0, record); // the first fill sets every position
    int round = 0;
    for (std::size_t c = 0; c <= changes.size(); ++c)
    {
        if (c > 0)
        {
            ++round;
            // The round number makes every value new, so each listed position really changes:
            // position 5 in round 7 becomes 7005.
            for (const int i : changes[c - 1])
                intValues[static_cast<std::size_t>(i)]->SetValue(round * 1000 + i);
            // The result is not checked, because rounds that change nothing or only position 129
            // fill nothing. The call still matters: it clears the mask of the previous round.
            Fill(0, record);
        }
        std::string expected;
        // The expected line comes from the mask itself, tested one position at a time up to 129.
        // That checks the writer's walk over the mask against the plain test, past the mask's end
        // as well.
        for (std::size_t p = 0; p < descs.size(); ++p)
            if (params.GetMask(0).Test(p))
                expected += "[i" + std::to_string(p) + "=" + intValues[p]->ToString() + "]";
        Library::Utils::DataLogging::CDataOutStream line("Security", "[", "]", 15);
        params.ForEachParameter(0, cls, line);
        EXPECT_EQ(line.Text(), expected) << "change " << c;
    }
}

TEST_F(SecParams, NamedLookupsAndSettersFindTheRegisteredValue)
{
    // No class is described, since lookups go by registered name alone. They match the whole name,
    // with case, and only within the kind asked for, so d0 is not found among the integers.
    Register(1, 1);
    EXPECT_EQ(params.FindIntParameter("i0"), intValues[0].get());
    EXPECT_EQ(params.FindDoubleParameter("d0"), doubleValues[0].get());
    EXPECT_EQ(params.FindIntParameter("d0"), nullptr);
    EXPECT_EQ(params.FindIntParameter("i"), nullptr);
    EXPECT_TRUE(params.HasParameter("d0"));
    EXPECT_FALSE(params.HasParameter("I0"));
    EXPECT_TRUE(params.SetParameter("i0", 12));
    EXPECT_EQ(intValues[0]->GetValue(), 12);
    EXPECT_TRUE(params.SetParameter("d0", 1234));
    EXPECT_EQ(doubleValues[0]->GetValue(), 1234.0);
    EXPECT_TRUE(params.SetParameterFromString("d0", "0.5"));
    EXPECT_EQ(doubleValues[0]->GetValue(), 0.5);
    EXPECT_FALSE(params.SetParameter("nothing", 1));
    EXPECT_FALSE(params.SetParameterFromString("nothing", "1"));
    // 1e400 is beyond the range of a double. A caller passing text from outside must expect this
    // exception as well as the false returned for an unknown name.
    EXPECT_THROW(params.SetParameterFromString("d0", "1e400"), std::out_of_range);
}

TEST_F(SecParams, ReaderSlotsOutsideTheTableAreIgnored)
{
    Describe({{"i0", false}});
    Register(1, 0);
    // ReaderSlots is the first index past the table. Resetting it does nothing, filling it returns
    // false, and asking for the mask of slot 99 still gives an empty one.
    params.ResetReader(TS::CSecParContainer::ReaderSlots, cls);
    sCurrentParams record;
    EXPECT_FALSE(Fill(TS::CSecParContainer::ReaderSlots, record));
    EXPECT_EQ(params.GetMask(99).GetTop(), 0u);
}

TEST_F(SecParams, RegistrationsPastTheReserveKeepTheOrderOfBothLists)
{
    params.Reserve(2, 1);
    // Forty integers and fourteen doubles are registered by turns after room was asked for two and
    // one, so both lists must grow several times while the other already holds pointers. Each must
    // keep its own order.
    for (int i = 0; i < 40; ++i)
    {
        intValues.push_back(std::make_unique<CIntParValue>("i" + std::to_string(i), i));
        params.AddIntParameter(intValues.back().get());
        if (i % 3 == 0)
        {
            doubleValues.push_back(
                std::make_unique<CDoubleParValue>("d" + std::to_string(i / 3), i / 3 + 0.5));
            params.AddDoubleParameter(doubleValues.back().get());
        }
    }
    params.Reserve(1, 1); // never drops what is registered
    ASSERT_EQ(params.GetIntParameters().size(), intValues.size());
    ASSERT_EQ(params.GetDoubleParameters().size(), doubleValues.size());
    for (std::size_t i = 0; i < intValues.size(); ++i)
        EXPECT_EQ(params.GetIntParameters()[i], intValues[i].get()) << i;
    for (std::size_t i = 0; i < doubleValues.size(); ++i)
        EXPECT_EQ(params.GetDoubleParameters()[i], doubleValues[i].get()) << i;
    EXPECT_EQ(params.FindDoubleParameter("d13"), doubleValues[13].get());

    // The descriptions run in another order than the registrations, so a pointer misplaced during
    // growth would show as a wrong value: d13 holds 13 + 0.5 and i39 holds 39.
    Describe({{"d13", true}, {"i39", false}, {"d0", true}});
    sCurrentParams record;
    ASSERT_TRUE(Fill(0, record));
    EXPECT_EQ(record.ddata[0], 13.5);
    EXPECT_EQ(record.ldata[1], 39u);
    EXPECT_EQ(record.ddata[2], 0.5);
}

TEST_F(SecParams, EachReaderKeepsItsStateWhenAnotherReadersStateIsRemade)
{
    Describe({{"i0", false}});
    // Two doubles are registered but not yet described, so the first fills of all three readers
    // carry only i0.
    Register(1, 2);
    intValues[0]->SetValue(3);
    sCurrentParams record;
    for (uint32_t reader : {5u, 2u, 9u})
        ASSERT_TRUE(Fill(reader, record)) << reader;

    // The class gains two doubles: reader 2's state needs more room and is made again.
    Describe({{"d0", true}, {"d1", true}});
    // The class was already bound by the fills above and is bound once, so the send order is
    // applied explicitly to give the added descriptions their positions in the lists.
    cls.ApplySendOrder({"i0"}, {"d0", "d1"});
    doubleValues[1]->SetValue(6);
    params.ResetReader(2, cls);
    ASSERT_TRUE(Fill(2, record));
    EXPECT_EQ(Present(record), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(record.ddata[2], 6.0);
    // Readers 5 and 9 were not reset. The added doubles do not cause a fill for them, and remaking
    // reader 2's state must not disturb what they remember as sent.
    for (uint32_t reader : {5u, 9u, 2u})
        EXPECT_FALSE(Fill(reader, record)) << reader;
    intValues[0]->SetValue(4);
    for (uint32_t reader : {9u, 2u, 5u})
    {
        ASSERT_TRUE(Fill(reader, record)) << reader;
        EXPECT_EQ(Present(record), (std::vector<int>{0})) << reader;
    }
}

TEST_F(SecParams, ADescriptionTurnedDoubleAfterTheReadersCellsWereLaidOutIsFilled)
{
    Describe({{"i0", false}, {"i1", false}});
    Register(2, 1);
    params.ResetReader(0, cls);
    sCurrentParams record;
    ASSERT_TRUE(Fill(0, record));

    TS::Data::CParameter& second = cls.GetParDescs()[1];
    // The kind and the send position are changed together: send position 0 now means the first
    // registered double instead of the first integer. The reader is not reset, so its next fill
    // must cope with state laid out for two integers.
    second.flags = 1;
    second.SetSendPosition(0);
    doubleValues[0]->SetValue(2);
    ASSERT_TRUE(Fill(0, record));
    // Only position 1 is sent, now with d0's value. Position 0 keeps its history and is sent again
    // only after i0 changes.
    EXPECT_EQ(Present(record), (std::vector<int>{1}));
    EXPECT_EQ(record.ddata[1], 2.0);
    EXPECT_FALSE(Fill(0, record));
    intValues[0]->SetValue(1);
    ASSERT_TRUE(Fill(0, record));
    EXPECT_EQ(Present(record), (std::vector<int>{0}));
}

// An integer value read only through its calls (its store is Other).
class CalledInt : public TS::IParValue<int>
{
public:
    // The value exists only as this return value, with no stored integer behind it, so a fill that
    // read memory directly instead of calling would not get 77.
    int GetValue() const override { return 77; }
    void SetValue(int32_t) override {}
    void SetFromString(const std::string&) override {}
    std::string ToString() const override { return "77"; }
    const std::string& GetName() const override
    {
        static const std::string name = "called";
        return name;
    }
};

// Values of every integer store and one double store, as members of one object.
struct ValueHolder
{
    TS::CIntParValue plain{"plain", 5};
    TS::CUIntParValue unsignedValue{"unsigned", 6};
    CalledInt called;
    TS::CInt64ParValue price{"price", 7};
    TS::CInt64ParValue other{"otherprice", 9};
};

// Notes where each value lies within its holder, so the layout can later be applied to another
// holder. Integers and doubles are added by turns but kept in a list per kind, each in the order
// added: plain, unsignedValue, called, and price, other. The 64-bit values count as doubles.
TS::CParValueLayout LayoutOf(const ValueHolder& holder)
{
    TS::CParValueLayout layout;
    layout.Add(&holder, holder.plain);
    layout.Add(&holder, holder.price);
    layout.Add(&holder, holder.unsignedValue);
    layout.Add(&holder, holder.called);
    layout.Add(&holder, holder.other);
    return layout;
}

// A layout made from one object registers another object's values as the calls one by one would: the
// same pointers in the same order after what was there, grown past the room, and the same fill (the
// value read by its calls included, which an in-place read would get wrong).
TEST_F(SecParams, ALayoutRegistersAnotherObjectsValuesAsTheCallsWould)
{
    const auto first = std::make_unique<ValueHolder>();
    const TS::CParValueLayout layout = LayoutOf(*first);
    EXPECT_EQ(layout.IntCount(), 3u);
    EXPECT_EQ(layout.DoubleCount(), 2u);
    ValueHolder holder;
    // The holder now differs from the one the layout was made from, which still has 5. If the
    // layout kept pointers to the first object, the record would show 5 instead of -5.
    holder.plain.SetStored(-5);
    Register(2, 1);
    TS::CSecParContainer byLayout;
    // Both containers start with the same two integers and one double, so the layout has to append
    // after existing entries and not replace them.
    for (auto& value : intValues)
        byLayout.AddIntParameter(value.get());
    for (auto& value : doubleValues)
        byLayout.AddDoubleParameter(value.get());
    byLayout.AddParameters(layout, &holder);
    params.AddIntParameter(&holder.plain);
    params.AddIntParameter(&holder.unsignedValue);
    params.AddIntParameter(&holder.called);
    params.AddDoubleParameter(&holder.price);
    params.AddDoubleParameter(&holder.other);

    const auto ints = params.GetIntParameters();
    const auto doubles = params.GetDoubleParameters();
    ASSERT_EQ(byLayout.GetIntParameters().size(), ints.size());
    ASSERT_EQ(byLayout.GetDoubleParameters().size(), doubles.size());
    for (std::size_t i = 0; i < ints.size(); ++i)
        EXPECT_EQ(byLayout.GetIntParameters()[i], ints[i]) << i;
    for (std::size_t i = 0; i < doubles.size(); ++i)
        EXPECT_EQ(byLayout.GetDoubleParameters()[i], doubles[i]) << i;

    Describe({{"called", false}, {"plain", false}, {"price", true}, {"unsigned", false}, {"i1", false}});
    sCurrentParams expected;
    // This fill also binds the class. The second container then uses the same send positions,
    // which is valid only because both hold their values in the same order.
    ASSERT_TRUE(Fill(0, expected));
    sCurrentParams record{};
    ASSERT_TRUE(byLayout.FillCurrentParams(0, cls, record));
    EXPECT_EQ(record.ldata[0], 77u);
    EXPECT_EQ(static_cast<int32_t>(record.ldata[1]), -5);
    EXPECT_EQ(record.ddata[2], 7.0);
    EXPECT_EQ(record.ldata[3], 6u);
    // Whole arrays are compared, including positions that were not sent. That works because both
    // records were zeroed before their fills.
    EXPECT_EQ(std::memcmp(record.mask, expected.mask, sizeof record.mask), 0);
    EXPECT_EQ(std::memcmp(record.ldata, expected.ldata, sizeof record.ldata), 0);
    EXPECT_EQ(std::memcmp(record.ddata, expected.ddata, sizeof record.ddata), 0);
}

// Lists laid out in the owner's storage stay there up to its room; a registration past it moves them to
// a block of their own with every value in order, and the storage is never taken for a block of the
// records' (a later block taken of its size must lie elsewhere). Laid out once, before any registration.
TEST_F(SecParams, ListsInTheOwnersStorageMoveOutPastItsRoom)
{
    // Room for the pointers of two integers and one double, aligned for pointers. The containers
    // only borrow it, so it is declared ahead of them and outlives them both.
    alignas(void*) std::byte storage[TS::CSecParContainer::BlockBytes(2, 1)];
    const auto inStorage = [&](const void* list)
    {
        return static_cast<const std::byte*>(list) >= storage &&
               static_cast<const std::byte*>(list) < storage + sizeof storage;
    };
    {
        TS::CSecParContainer owned;
        owned.UseStorage(storage, 2, 1);
        // The storage can be handed over only once; a second call throws, even with the same
        // arguments.
        EXPECT_THROW(owned.UseStorage(storage, 2, 1), std::logic_error);
        Register(2, 1);
        for (auto& value : intValues)
            owned.AddIntParameter(value.get());
        owned.AddDoubleParameter(doubleValues[0].get());
        EXPECT_TRUE(inStorage(owned.GetIntParameters().data()));
        EXPECT_TRUE(inStorage(owned.GetDoubleParameters().data()));
        // The third integer is one more than the storage holds. The list must move to a block of
        // its own, and the double registered earlier must still be found afterwards.
        intValues.push_back(std::make_unique<CIntParValue>("i2", 12));
        owned.AddIntParameter(intValues.back().get());
        EXPECT_FALSE(inStorage(owned.GetIntParameters().data()));
        ASSERT_EQ(owned.GetIntParameters().size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(owned.GetIntParameters()[i], intValues[i].get()) << i;
        EXPECT_EQ(owned.GetDoubleParameters()[0], doubleValues[0].get());
        Describe({{"i2", false}, {"d0", true}});
        sCurrentParams record{};
        ASSERT_TRUE(owned.FillCurrentParams(0, cls, record));
        EXPECT_EQ(record.ldata[0], 12u);
    }
    {
        TS::CSecParContainer inPlace;
        // The first container is gone, so its storage can serve again. This one stays within its
        // room and is destroyed while its list still lies in the storage, the case in which the
        // storage could be mistaken for a block to give back.
        inPlace.UseStorage(storage, 2, 1);
        inPlace.AddIntParameter(intValues[0].get());
    }
    // The blocks given back last are taken first.
    void* taken[3];
    // All three blocks are held at once, so each take has to return a different one. Storage
    // wrongly handed to the pool would come out here, as the sizes match.
    for (void*& block : taken)
    {
        block = TS::RecordBlocks().Take(sizeof storage);
        EXPECT_FALSE(inStorage(block));
    }
    // Blocks go back with the size they were taken with, and only after all the checks, so none is
    // handed out twice in the loop above.
    for (void* block : taken)
        TS::RecordBlocks().Give(block, sizeof storage);
}

TEST(BaseSecurity, OwnsItsParameterContainer)
{
    TS::CBaseSecurity security;
    // This is an assertion that ends the test, because the next line follows the pointer.
    ASSERT_NE(security.GetParContainer(), nullptr);
    EXPECT_TRUE(security.GetParContainer()->GetIntParameters().empty());
    // Checked at compile time. The container's lists are pointers to registered values, so a plain
    // copy would go on pointing at the values of the security it came from.
    static_assert(!std::is_copy_constructible_v<TS::CBaseSecurity>);
}
} // namespace
