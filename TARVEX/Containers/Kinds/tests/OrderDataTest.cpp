// The order record's data model: initial values, the flag set and its limits, the order type and the
// extended flags derived from flags, the key and ordering, copies and the record operations.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Containers/Order.h"

namespace
{
using TS::COrder;
namespace Flag = TS::OrderFlag;

TEST(OrderData, NewRecordHasItsInitialValues)
{
    const COrder o;
    EXPECT_EQ(o.period, 1);
    EXPECT_EQ(o.entrytype, 1u);
    EXPECT_EQ(o.time_in_force, -1);
    EXPECT_EQ(o.immcancel, -1);
    EXPECT_EQ(o.exec_type, -1);
    EXPECT_EQ(o.sec_operation_type, -1);
    EXPECT_EQ(o.GetStoreId(), -1);
    EXPECT_EQ(o.GetFlags(), 0u);
    // A multiplier of 1 leaves the effective quantity equal to the plain one; 0 would wipe it out.
    EXPECT_EQ(o.qty.Multiplier, 1u);
    EXPECT_FALSE(o.date_time.IsSet());
    for (const TS::COrderOptionalCode* q :
         {&o.client_qualifier, &o.investment_decision_maker_qualifier, &o.executing_trader_qualifier})
        EXPECT_NE(q->empty, 0);
    for (const TS::COrderShortCode* s :
         {&o.client_short_code, &o.investment_decision_maker_short_code, &o.executing_trader_short_code})
    {
        // A nonzero empty byte means that no code is stored. The value 0 alone does not say so,
        // because 0 can also be a stored code.
        EXPECT_NE(s->empty, 0);
        EXPECT_EQ(s->value, 0);
    }
}

TEST(OrderData, FlagIndexOutsideTheSetThrowsWithTheIndex)
{
    COrder o;
    // Valid indexes run from 0 to 33. Index 34 is the first one outside, and 63 would still fit a
    // 64-bit word, so the limit must come from the size of the set and not from its storage.
    for (uint32_t index : {34u, 40u, 63u})
    {
        try
        {
            o.flags.Set(index);
            // Without this line a call that throws nothing would let the test pass unnoticed.
            ADD_FAILURE() << "no exception for " << index;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(std::string(e.what()),
                      "[ERROR] BitSet: wrong bit index (" + std::to_string(index) + "). NumBits=34.");
        }
        EXPECT_THROW(o.flags.Clear(index), std::runtime_error);
    }
    // The last valid index has to work, which guards the limit against being one too low.
    o.flags.Set(33);
    EXPECT_TRUE(o.flags.Test(33));
    o.flags.Clear(33);
    EXPECT_EQ(o.GetFlags(), 0u);
}

struct TypeCase
{
    std::vector<uint32_t> flags;
    int32_t type;
};

TEST(OrderData, OrderTypeTakesTheFirstMatchingFlag)
{
    // The flags are tried in the order Iceberg, Hidden, Cbr, Limit, giving 2, 3, 4 and 1, and no
    // match gives 0. Thus Hidden with Limit is 3, and Limit counts only when none of the others is
    // set.
    const std::vector<TypeCase> cases = {
        {{}, 0},
        {{Flag::Limit}, 1},
        {{Flag::Iceberg, Flag::Hidden}, 2},
        {{Flag::Iceberg, Flag::Limit, Flag::Cbr}, 2},
        {{Flag::Hidden, Flag::Limit}, 3},
        {{Flag::Hidden, Flag::Cbr}, 3},
        {{Flag::Cbr}, 4},
        {{Flag::Cbr, Flag::Limit}, 4},
    };
    for (const TypeCase& c : cases)
    {
        COrder o;
        for (uint32_t f : c.flags)
            o.flags.Set(f);
        EXPECT_EQ(o.GetOrderType(), c.type) << "flags " << o.GetFlags();
        // The record has two ways to ask for its type, and they must agree for each combination.
        EXPECT_EQ(o.OrderTypeOf(), c.type);
    }
}

TEST(OrderData, SetOrderTypeTouchesOnlyLimitAndCbr)
{
    COrder o;
    o.SetLimit();
    // Type 4 sets Cbr and also clears Limit.
    o.SetOrderType(4);
    EXPECT_FALSE(o.IsLimit());
    EXPECT_TRUE(o.IsCbr());
    EXPECT_EQ(o.GetOrderType(), 4);

    COrder p;
    p.SetLimit();
    // Type 2 clears Limit but does not set Iceberg, so no flag remains and GetOrderType would now
    // return 0. Setting a type and reading it back is not a round trip for this value.
    p.SetOrderType(2);
    EXPECT_EQ(p.GetFlags(), 0u);
    p.SetOrderType(1);
    EXPECT_TRUE(p.IsLimit());
}

struct ExtCase
{
    std::vector<uint32_t> flags;
    uint32_t word;
};

TEST(OrderData, ExtendedOrderFlagsAreTheSumOfTheirBits)
{
    // Each flag contributes its own bit: the second row is 0x1000000 + 0x20000 + 0x2 = 0x1020002.
    // The last row sets ten flags together and still expects 0, so none of them may leak into the
    // word.
    const std::vector<ExtCase> cases = {
        {{}, 0},
        {{Flag::Named, Flag::Dea, Flag::Bit17}, 0x1020002},
        {{Flag::Bit11}, 0x1},
        {{Flag::Cod, Flag::CrctCcys, Flag::Bit15}, 0x300004},
        {{Flag::Cbr, Flag::Bit16}, 0xC00000},
        // Flags that carry no extended flag.
        {{Flag::Sell, Flag::Limit, Flag::Split, Flag::NegDeal, Flag::Unpublished, Flag::Iceberg, Flag::Bit6,
          Flag::Hidden, Flag::NoStatistics, Flag::RejectReasonSet},
         0},
    };
    for (const ExtCase& c : cases)
    {
        COrder o;
        for (uint32_t f : c.flags)
            o.flags.Set(f);
        EXPECT_EQ(o.GetExtOrderFlags(), c.word) << "flags " << o.GetFlags();
    }
}

TEST(OrderData, FlagsSixteenAndSeventeenExcludeEachOther)
{
    COrder o;
    EXPECT_TRUE(o.HasNeitherExtFlag800000Nor1000000());
    o.SetExtFlag800000();
    // Setting either flag clears the other, so the last call wins. The test switches in both
    // directions because each setter has to do its own clearing.
    o.SetExtFlag1000000();
    EXPECT_FALSE(o.IsExtFlag800000());
    EXPECT_TRUE(o.IsExtFlag1000000());
    o.SetExtFlag800000();
    EXPECT_TRUE(o.IsExtFlag800000());
    EXPECT_FALSE(o.IsExtFlag1000000());
    o.ClearExtFlags800000And1000000();
    EXPECT_TRUE(o.HasNeitherExtFlag800000Nor1000000());
}

TEST(OrderData, NegotiatedDealFlagsGiveTheirWireBits)
{
    COrder o;
    EXPECT_EQ(o.GetExtNegDealFlags(), 0u);
    o.SetOpenDateRepo();
    EXPECT_EQ(o.GetExtNegDealFlags(), 0x2u);
    o.SetNegDealCrctCcys();
    EXPECT_EQ(o.GetExtNegDealFlags(), 0x3u);
    // Bits other than the two known ones may be present in the field, but the getter masks them
    // out: 0xF3 is still reported as 0x3.
    o.neg_deal_flags |= 0xF0;
    EXPECT_EQ(o.GetExtNegDealFlags(), 0x3u);
}

TEST(OrderData, SideAndAnonymityAccessors)
{
    COrder o;
    // Side 1 is sell and side 2 is buy; the second call must undo the first.
    o.SetSide(1);
    EXPECT_TRUE(o.IsSell());
    o.SetSide(2);
    EXPECT_TRUE(o.IsBuy());
    // Starting as named makes the switch to anonymous a real change and not the initial state.
    o.SetNamed();
    o.SetAnonymous(true);
    EXPECT_TRUE(o.IsAnonymous());
    o.SetAnonymous(false);
    EXPECT_TRUE(o.IsNamed());
}

TEST(OrderData, UnpublishedRecordIsHeldBackUntilReleased)
{
    COrder o;
    EXPECT_TRUE(o.IsSendable(0, nullptr, "portal"));
    o.SetUnpublished();
    EXPECT_FALSE(o.IsSendable(0, nullptr, "portal"));
    // PrepareResend lifts the hold. The arguments of IsSendable stay the same throughout, so the
    // unpublished flag alone changes the answer.
    o.PrepareResend();
    EXPECT_TRUE(o.IsSendable(0, nullptr, "portal"));
}

TEST(OrderData, OrderOutInfoCarriesNumberAndStatisticsFlag)
{
    COrder o;
    // The number needs more than 32 bits, so a narrowed copy would be noticed.
    o.ordernum = 987654321012ull;
    uint64_t number = 0;
    // The starting value 7 is neither 0 nor 1, which proves that the call writes the output even
    // when the flag is off.
    uint8_t flag = 7;
    EXPECT_TRUE(o.GetOrderOutInfo(number, flag));
    EXPECT_EQ(number, 987654321012ull);
    EXPECT_EQ(flag, 0);
    o.SetNoStatistics();
    EXPECT_TRUE(o.GetOrderOutInfo(number, flag));
    EXPECT_EQ(flag, 1);
}

struct LessCase
{
    uint64_t number;
    const char* code;
    uint64_t otherNumber;
    const char* otherCode;
    bool less;
};

TEST(OrderData, LessOrdersByNumberThenClassCode)
{
    // The number decides first, so 1 with ZZZ comes before 2 with AAA; the class code only breaks
    // ties. Equal records are not less than each other, as sorted containers require, and a
    // shorter code comes before a longer one that begins with it.
    const std::vector<LessCase> cases = {
        {1, "ABC", 1, "ABD", true},
        {1, "ABD", 1, "ABC", false},
        {1, "ABC", 1, "ABC", false},
        {1, "ZZZ", 2, "AAA", true},
        {3, "AAA", 2, "ZZZ", false},
        {1, "AB", 1, "ABC", true},
        // Only 12 characters count: the 13th is cut when stored.
        {1, "ABCDEFGHIJKLX", 1, "ABCDEFGHIJKLY", false},
    };
    for (const LessCase& c : cases)
    {
        COrder a;
        COrder b;
        a.ordernum = c.number;
        a.SetClassCode(c.code);
        b.ordernum = c.otherNumber;
        b.SetClassCode(c.otherCode);
        EXPECT_EQ(a.Less(b), c.less) << c.number << c.code << " < " << c.otherNumber << c.otherCode;
    }
}

TEST(OrderData, KeyHoldsNumberAndClassCode)
{
    COrder o;
    o.ordernum = 42;
    // The 15 characters are cut to 12 when stored, so both forms of the key see the short code.
    // GetOrderKey also carries the order number, while GetKey returns the class code alone.
    o.SetClassCode("TQBRXXXXXXXXYYY");
    TS::COrderKey key;
    o.GetOrderKey(key);
    EXPECT_EQ(key.ordernum, 42u);
    EXPECT_EQ(key.class_code.Get(), "TQBRXXXXXXXX");
    EXPECT_EQ(o.GetKey(), "TQBRXXXXXXXX");
}

TEST(OrderData, CloneIsADeepIndependentCopy)
{
    COrder o;
    o.ordernum = 77;
    o.SetSecCode("SBER");
    o.SetExchangeOrderNumber("EX-1");
    o.SetRejectReason(Library::Lang::Russian, "R");
    o.SetRejectReason("E");
    o.SetStoreId(5);
    o.SetIceberg();

    // Both copies are made before the loop body runs. Changes to the first copy would therefore
    // show up in the checks of the second if the two shared any of these fields.
    for (const auto& copy : {o.Clone(), TS::CloneOrder(o)})
    {
        EXPECT_EQ(copy->ordernum, 77u);
        EXPECT_EQ(copy->GetSecCode(), "SBER");
        EXPECT_EQ(copy->exchange_order_number, "EX-1");
        EXPECT_EQ(copy->reject_reason, o.reject_reason);
        EXPECT_EQ(copy->GetStoreId(), 5);
        EXPECT_EQ(copy->GetFlags(), o.GetFlags());
        // The copies are changed here so that the checks after the loop can show that the source
        // kept its own texts.
        copy->SetSecCode("GAZP");
        copy->exchange_order_number = "EX-2";
        copy->SetRejectReason("changed");
    }
    EXPECT_EQ(o.GetSecCode(), "SBER");
    EXPECT_EQ(o.exchange_order_number, "EX-1");
    EXPECT_EQ(o.GetRejectReason(Library::Lang::English), "E");
}

TEST(OrderData, WireSlotsExistForTheTwentyReaders)
{
    const COrder o;
    // Valid indexes are 0 to 19, and anything above gives null, not an error, so callers have to
    // test the result.
    EXPECT_NE(o.OrderWireSlot(0), nullptr);
    EXPECT_NE(o.OrderWireSlot(19), nullptr);
    EXPECT_EQ(o.OrderWireSlot(20), nullptr);
    EXPECT_NE(o.NegDealWireSlot(19), nullptr);
    EXPECT_EQ(o.NegDealWireSlot(20), nullptr);
    // A signed comparison would take this index for -1 and let it pass a check against 20.
    EXPECT_EQ(o.NegDealWireSlot(0xFFFFFFFFu), nullptr);
    // The tables belong to the type: every record sees the same slot.
    EXPECT_EQ(COrder().OrderWireSlot(7), o.OrderWireSlot(7));
    // Neighbouring indexes must lead to different slots; a table filled with one repeated entry
    // would pass the null checks above.
    EXPECT_NE(o.OrderWireSlot(7), o.OrderWireSlot(8));
}
} // namespace
