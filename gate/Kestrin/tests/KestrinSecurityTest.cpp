#include "Kestrin/KestrinSecurity.h"
#include "Kestrin/KestrinClass.h"

#include "Containers/Data.h"
#include "Containers/DataLogFields.h"
#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/DataOutStream.h"
#include "zel/WireRecords.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using TS::CKestrinSecurity;

TEST(KestrinSecurity, AFreshRecordHoldsZerosAndRegistersItsValuesInOrder)
{
    CKestrinSecurity security;
    EXPECT_EQ(security.GetPrevPrice(), 0);
    EXPECT_EQ(security.GetLast(), 0);
    EXPECT_EQ(security.GetStepPrice(), 0.0);
    EXPECT_EQ(security.GetMarg(), 0u);
    EXPECT_FALSE(security.HasOwnCurrentParams());
    EXPECT_EQ(security.GetSpecificFlags(), 0u);

    const TS::CSecParContainer& params = *security.GetParContainer();
    std::vector<std::string> doubles;
    for (const auto* value : params.GetDoubleParameters())
        doubles.push_back(value->GetName());
    // The kernel security's own values come first; the gate's six doubles follow in table order.
    ASSERT_GE(doubles.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(doubles.end() - 6, doubles.end()),
              (std::vector<std::string>{"prevprice", "stepprice", "clprice", "settleprice", "prevsettleprice",
                                        "last"}));
    const auto& ints = params.GetIntParameters();
    ASSERT_GE(ints.size(), 18u);
    EXPECT_EQ(ints[ints.size() - 18]->GetName(), "sectype");
    EXPECT_EQ(ints.back()->GetName(), "marg");

    std::string text;
    security.ToDataLog(text);
    EXPECT_EQ(text.rfind("KestrinSecurity: ", 0), 0u) << text;
    EXPECT_NE(text.find("[Security: "), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 36), "[0][0][0][0][0][0][0][0][0][0][0][0]") << text;
}

// Every value of the gate's security is its own member, in table order after the kernel security's, also
// for a security made after the first one is gone; setting a value shows in the registered value.
TEST(KestrinSecurity, EachSecurityRegistersItsOwnMembersInTableOrder)
{
    auto first = std::make_unique<CKestrinSecurity>();
    first.reset();
    CKestrinSecurity security;
    security.SetLast(123);
    security.SetMarg(1);
    security.SetStepPriceT(0.5);
    const TS::CSecParContainer& params = *security.GetParContainer();
    std::vector<std::string> ints;
    std::vector<std::string> doubles;
    const auto* begin = reinterpret_cast<const char*>(&security);
    const auto inside = [&](const void* value)
    {
        const auto* at = static_cast<const char*>(value);
        return at >= begin && at < begin + sizeof security;
    };
    for (const auto* value : params.GetIntParameters())
    {
        EXPECT_TRUE(inside(value)) << value->GetName();
        ints.push_back(value->GetName());
    }
    for (const auto* value : params.GetDoubleParameters())
    {
        EXPECT_TRUE(inside(value)) << value->GetName();
        doubles.push_back(value->GetName());
    }
    EXPECT_EQ(ints, (std::vector<std::string>{
                        "lotsize",      "settledate",    "listlevel",       "complexproduct", "expDate",
                        "couponperiod", "nextcoupon",    "buybackdate",     "sectype",        "optiontype",
                        "bgonp",        "buydepo",       "selldepo",        "volatility",     "currencyid",
                        "tradingphase", "tradingstatus", "status",          "steppricet",     "optionkind",
                        "primarydist",  "quotebasis",    "fullcoveredflag", "ispercent",      "futuretype",
                        "marg"}));
    EXPECT_EQ(doubles, (std::vector<std::string>{"strike", "accruedint", "couponvalue", "buybackprice",
                                                 "yieldatprevwapri", "baseprice", "prevprice", "stepprice",
                                                 "clprice", "settleprice", "prevsettleprice", "last"}));
    // The lists themselves lie in the security too.
    EXPECT_TRUE(inside(params.GetIntParameters().data()));
    EXPECT_TRUE(inside(params.GetDoubleParameters().data()));
    EXPECT_EQ(params.GetDoubleParameters().back()->GetValue(), 123.0);
    EXPECT_EQ(params.GetIntParameters().back()->GetValue(), 1);
    EXPECT_EQ(params.GetIntParameters()[18]->GetValue(), 500000);
}

// A class derived from the gate's class, with a clone of its own.
class DerivedGateClass : public TS::Data::CKestrinClass
{
public:
    using CKestrinClass::CKestrinClass;
};

// A gate class (of the gate's own type or derived from it) hands the security to its clone when it has
// one; a kernel class is taken as it is and is no gate class.
TEST(KestrinSecurity, TheClassOrItsCloneIsAttached)
{
    TS::Data::CKestrinClass plain("TQBR");
    TS::Data::CKestrinClass plainClone("TQBX");
    DerivedGateClass derived("SPBFUT");
    TS::Data::CKestrinClass derivedClone("SPBX");
    TS::CClass kernel;
    struct Case
    {
        TS::CClass* given;
        TS::CClass* attached;
        TS::Data::CKestrinClass* gateClass;
    };
    for (const bool cloned : {false, true})
    {
        if (cloned)
        {
            plain.AttachClone(plainClone);
            derived.AttachClone(derivedClone);
        }
        const Case cases[] = {
            {&plain, cloned ? &plainClone : static_cast<TS::CClass*>(&plain), cloned ? &plainClone : &plain},
            {&derived, cloned ? &derivedClone : static_cast<TS::CClass*>(&derived),
             cloned ? &derivedClone : static_cast<TS::Data::CKestrinClass*>(&derived)},
            {&kernel, &kernel, nullptr},
        };
        for (const Case& c : cases)
        {
            CKestrinSecurity security;
            ASSERT_TRUE(security.SetClass(c.given));
            EXPECT_EQ(security.GetClass(), c.attached) << cloned;
            EXPECT_EQ(security.GetKestrinClass(), c.gateClass) << cloned;
        }
    }
    CKestrinSecurity security;
    EXPECT_FALSE(security.SetClass(nullptr));
    EXPECT_EQ(security.GetKestrinClass(), nullptr);
}

TEST(KestrinSecurity, TheDataLogTextCarriesTheStoredValues)
{
    CKestrinSecurity security;
    security.SetOptionTypeValue(1);
    security.SetBgonp(2);
    security.SetStepPrice(0.5);
    security.SetStepPriceT(0.25);
    security.SetLast(10150);
    security.SetMarg(1);
    std::string text = "prefix ";
    security.ToDataLog(text);
    EXPECT_EQ(text.rfind("prefix [Security: ", 0), 0u) << text; // a text given keeps its start, no title
    EXPECT_EQ(text.substr(text.find("]][") + 2), "[1][2][0][0][0][500000][250000][0][0][0][10150][1]")
        << text;
}

TEST(KestrinSecurity, SettersTranslateIntoTheSpecificFlags)
{
    const struct
    {
        const char* what;
        uint32_t before;
        std::function<void(CKestrinSecurity&)> change;
        uint32_t after;
    } cases[] = {
        {"bit 12", 0, [](CKestrinSecurity& s) { s.SetSpecificFlag(12, true); }, 0x1000},
        {"index 13 is out of range", 0, [](CKestrinSecurity& s) { s.SetSpecificFlag(13, true); }, 0},
        {"clear bit 0", 0x3, [](CKestrinSecurity& s) { s.SetSpecificFlag(0, false); }, 0x2},
        {"marg 1 sets 0x10", 0, [](CKestrinSecurity& s) { s.SetMarg(1); }, 0x10},
        {"marg 0 leaves 0x10", 0x10, [](CKestrinSecurity& s) { s.SetMarg(0); }, 0x10},
        {"optiontype 1 sets 0x4", 0, [](CKestrinSecurity& s) { s.SetOptionTypeValue(1); }, 0x4},
        {"optiontype 0 clears 0x4", 0x4, [](CKestrinSecurity& s) { s.SetOptionTypeValue(0); }, 0},
        {"optiontype 2 clears 0x4", 0x4, [](CKestrinSecurity& s) { s.SetOptionTypeValue(2); }, 0},
        {"optionkind 1 sets 0x8", 0, [](CKestrinSecurity& s) { s.SetOptionKindValue(1); }, 0x8},
        {"optionkind 65536 is 0 in 16 bits", 0x8, [](CKestrinSecurity& s) { s.SetOptionKindValue(65536); },
         0},
        {"optionkind 2 leaves 0x8", 0x8, [](CKestrinSecurity& s) { s.SetOptionKindValue(2); }, 0x8},
        {"exec type 0 sets 0x20", 0, [](CKestrinSecurity& s) { s.SetOptionExecType(0); }, 0x20},
        {"exec type 1 clears 0x20", 0x20, [](CKestrinSecurity& s) { s.SetOptionExecType(1); }, 0},
        {"exec type -1 clears 0x20", 0x20, [](CKestrinSecurity& s) { s.SetOptionExecType(-1); }, 0},
    };
    for (const auto& c : cases)
    {
        CKestrinSecurity security;
        security.SetSpecificFlags(c.before);
        c.change(security);
        EXPECT_EQ(security.GetKernelSpecificFlags(), c.after) << c.what;
        EXPECT_EQ(security.GetSpecificFlags(), c.before) << c.what << ": the copy stays";
    }
    CKestrinSecurity marg;
    marg.SetMarg(1);
    marg.SetMarg(0);
    EXPECT_EQ(marg.GetKernelSpecificFlags(), 0x10u);
    EXPECT_EQ(marg.GetMarg(), 0u);
}

TEST(KestrinSecurity, StepPricesAreKeptInMillionths)
{
    CKestrinSecurity security;
    security.SetStepPrice(0.5);
    EXPECT_EQ(security.GetStepPriceStored(), 500000.0);
    EXPECT_EQ(security.GetStepPrice(), 0.5);
    const struct
    {
        double value;
        int32_t stored;
        double readBack;
    } cases[] = {
        {0.0000014, 1, 0.000001},
        {0.0000015, 2, 0.000002},
        {12.5, 12500000, 12.5},
        {0.0, 0, 0.0},
        {1e9, 2147483647, 2147.483647}, // beyond 32 bits the value saturates
        {-1e9, -2147483647 - 1, -2147.483648},
    };
    for (const auto& c : cases)
    {
        security.SetStepPriceT(c.value);
        EXPECT_EQ(security.GetStepPriceTStored(), c.stored) << c.value;
        EXPECT_DOUBLE_EQ(security.GetStepPriceT(), c.readBack) << c.value;
    }
}

TEST(KestrinSecurity, ParameterIndexesAreFoundByTheLowerCasedName)
{
    TS::Data::CKestrinClass cls("TQBR");
    cls.GetParDescs() = {TS::Data::CParameter("lot"), TS::Data::CParameter("last"),
                         TS::Data::CParameter("Bid")};
    CKestrinSecurity security;
    EXPECT_EQ(security.FindParameterIndex("last"), -1); // without a class
    ASSERT_TRUE(security.SetClass(&cls));
    const std::pair<const char*, int> cases[] = {{"LAST", 1}, {"last", 1}, {"Lot", 0}, {"Bid", -1},
                                                 {"bid", -1}, {"ask", -1}, {"", -1}};
    for (const auto& [name, index] : cases)
        EXPECT_EQ(security.FindParameterIndex(name), index) << name;
}

// The kernel's current-parameters entry of a reader as the last fill left it.
const sCurrentParams& Entry(uint32_t reader)
{
    return *TS::CSecurity::GetCurrentParams(reader);
}

bool MaskIsEmpty(const sCurrentParams& entry)
{
    for (uint8_t byte : entry.mask)
        if (byte != 0)
            return false;
    return true;
}

TEST(KestrinSecurity, OwnCurrentParametersReplaceTheRegisteredValuesOnceTheReaderHasTheDescription)
{
    TS::Data::CKestrinClass cls("SPBFUT");
    cls.GetParDescs() = {TS::Data::CParameter("last")};
    CKestrinSecurity security;
    security.SetSecCode("RIZ4");
    ASSERT_TRUE(security.SetClass(&cls));
    CKestrinSecurity::CurrentParams block{};
    block.mask[0] = 0x5;
    block.ldata[0] = 11;
    block.ldata[2] = 33;
    block.ddata[2] = 2.5;
    security.SetCurrentParams(block);
    constexpr uint32_t reader = 3;

    security.SetOwnCurrentParams(true);
    ASSERT_TRUE(security.IsKnownTo(reader));
    ASSERT_TRUE(security.FillRecord(reader, TS::PackType::ChangeKind1));
    const sCurrentParams& entry = Entry(reader);
    EXPECT_STREQ(entry.class_code, "SPBFUT");
    EXPECT_STREQ(entry.sec_code, "RIZ4");
    EXPECT_EQ(entry.mask[0], 0x5);
    EXPECT_EQ(entry.ldata[0], 11u);
    EXPECT_EQ(entry.ldata[2], 33u);
    EXPECT_EQ(entry.ddata[2], 2.5);

    // An empty block leaves the entry empty: nothing is sent for the security.
    block = {};
    security.SetCurrentParams(block);
    ASSERT_TRUE(security.FillRecord(reader, TS::PackType::ChangeKind1));
    EXPECT_TRUE(MaskIsEmpty(Entry(reader)));
    EXPECT_STREQ(Entry(reader).sec_code, "");

    // Without the flag the kernel builds the entry from the registered values.
    security.SetOwnCurrentParams(false);
    security.SetLast(777);
    security.FillRecord(reader, TS::PackType::ChangeKind1);
    EXPECT_STREQ(Entry(reader).sec_code, "RIZ4") << "the kernel's fill names the security";

    // With the flag, a reader that has not had the description still gets the kernel's fill (the
    // description with the registered values), never the block; once it has it, the block.
    block.mask[0] = 0x5;
    block.ldata[2] = 33;
    security.SetCurrentParams(block);
    security.SetOwnCurrentParams(true);
    security.ResetDescriptionState();
    security.SetSendable(true);
    ASSERT_FALSE(security.IsKnownTo(reader));
    security.FillRecord(reader, TS::PackType::ChangeKind1);
    EXPECT_NE(Entry(reader).mask[0], 0x5u);
    EXPECT_EQ(Entry(reader).ldata[2], 0u);
    EXPECT_EQ(Entry(reader).ddata[2], 0.0);
    security.MarkSent(reader);
    ASSERT_TRUE(security.FillRecord(reader, TS::PackType::ChangeKind1));
    EXPECT_EQ(Entry(reader).ldata[2], 33u);

    // The reader has the block: a full cycle's fill finds nothing new for it, another reader still
    // does; a description sent again (a new handshake) brings the block again.
    EXPECT_FALSE(security.FillRecord(reader, TS::PackType::ChangeKind1));
    security.MarkSent(reader + 1);
    EXPECT_TRUE(security.FillRecord(reader + 1, TS::PackType::ChangeKind1));
    security.FillRecord(reader, TS::PackType::FullKind1);
    ASSERT_TRUE(security.FillRecord(reader, TS::PackType::ChangeKind1));
    EXPECT_EQ(Entry(reader).ldata[2], 33u);
}
// The security keeps only a block's non-zero cells: what it gives back and what a fill writes are the
// block as it was set, cell for cell (a -0.0 and a cell outside the mask included), and a new block
// replaces the old one whole.
TEST(KestrinSecurity, TheKeptBlockGivesBackEveryCellAsItWasSet)
{
    TS::Data::CKestrinClass cls("TQBR");
    cls.GetParDescs() = {TS::Data::CParameter("last")};
    CKestrinSecurity security;
    security.SetSecCode("SBER");
    ASSERT_TRUE(security.SetClass(&cls));
    EXPECT_EQ(security.GetCurrentParams().mask[0], 0u) << "a security never given a block answers zeros";

    CKestrinSecurity::CurrentParams block{};
    block.mask[0] = 0x1;
    block.mask[1] = uint64_t{1} << 63;
    block.ddata[0] = 250.5;
    block.ldata[1] = -7;
    block.ddata[5] = -0.0;
    block.ldata[127] = 42;
    block.ddata[127] = 1e300;
    security.SetCurrentParams(block);
    const CKestrinSecurity::CurrentParams kept = security.GetCurrentParams();
    EXPECT_EQ(std::memcmp(&kept, &block, sizeof block), 0);

    constexpr uint32_t reader = 4;
    security.SetOwnCurrentParams(true);
    ASSERT_TRUE(security.IsKnownTo(reader));
    ASSERT_TRUE(security.FillRecord(reader, TS::PackType::ChangeKind1));
    const sCurrentParams& entry = Entry(reader);
    EXPECT_EQ(std::memcmp(entry.mask, block.mask, sizeof entry.mask), 0);
    EXPECT_EQ(std::memcmp(entry.ldata, block.ldata, sizeof entry.ldata), 0);
    EXPECT_EQ(std::memcmp(entry.ddata, block.ddata, sizeof entry.ddata), 0);

    CKestrinSecurity::CurrentParams next{};
    next.mask[0] = 0x2;
    next.ldata[1] = 9;
    security.SetCurrentParams(next);
    const CKestrinSecurity::CurrentParams replaced = security.GetCurrentParams();
    EXPECT_EQ(std::memcmp(&replaced, &next, sizeof next), 0) << "no cell of the first block is left";
}

// Each slot alone (its integer cell, its double cell, a cell with only its top bit or its lowest bit set)
// and sparse blocks of cells over every slot.
std::vector<CKestrinSecurity::CurrentParams> SampleBlocks()
{
    std::vector<CKestrinSecurity::CurrentParams> blocks;
    for (std::size_t slot = 0; slot < 128; ++slot)
    {
        for (const int32_t cell : {1, -1, std::numeric_limits<int32_t>::min()})
        {
            CKestrinSecurity::CurrentParams block{};
            block.ldata[slot] = cell;
            blocks.push_back(block);
        }
        for (const double cell : {-0.0, std::numeric_limits<double>::denorm_min(), 1.0})
        {
            CKestrinSecurity::CurrentParams block{};
            block.ddata[slot] = cell;
            blocks.push_back(block);
        }
    }
    uint64_t state = 12345;
    for (int b = 0; b < 200; ++b)
    {
        CKestrinSecurity::CurrentParams block{};
        block.mask[0] = state;
        for (int cells = 0; cells < 1 + b % 40; ++cells)
        {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const std::size_t slot = (state >> 33) % 128;
            if ((state >> 20) % 3 != 0)
                block.ldata[slot] = static_cast<int32_t>(state >> 40);
            if ((state >> 24) % 3 != 1)
                block.ddata[slot] = static_cast<double>(state >> 44) / 7.0;
        }
        blocks.push_back(block);
    }
    return blocks;
}

// The block given back is the block set, bit for bit.
TEST(KestrinSecurity, EveryCellOfEverySlotIsKept)
{
    const std::vector<CKestrinSecurity::CurrentParams> blocks = SampleBlocks();
    CKestrinSecurity security;
    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        security.SetCurrentParams(blocks[i]);
        const CKestrinSecurity::CurrentParams kept = security.GetCurrentParams();
        ASSERT_EQ(std::memcmp(&kept, &blocks[i], sizeof kept), 0) << i;
    }
}

// The scan sixteen slots at a time finds the integer and the double cells the slot-by-slot scan finds: in the
// sample blocks, in blocks full but for one slot at each end of a group of sixteen, with only a NaN, an
// infinity or a cell's sign bit set, and in a block full of cells.
TEST(KestrinSecurity, TheVectorCellScanFindsTheCellsOfTheSlotBySlotScan)
{
    std::vector<CKestrinSecurity::CurrentParams> blocks = SampleBlocks();
    CKestrinSecurity::CurrentParams full{};
    for (std::size_t slot = 0; slot < 128; ++slot)
    {
        full.ldata[slot] = static_cast<int32_t>(slot) - 65;
        full.ddata[slot] = slot % 5 == 0 ? 0.0 : -static_cast<double>(slot);
    }
    blocks.push_back(full);
    for (const std::size_t hole : {0, 15, 16, 63, 64, 127})
    {
        CKestrinSecurity::CurrentParams block = full;
        block.ldata[hole] = 0;
        block.ddata[hole] = 0.0;
        blocks.push_back(block);
    }
    for (const double cell :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()})
        for (const std::size_t slot : {1, 62, 65, 126})
        {
            CKestrinSecurity::CurrentParams block{};
            block.ddata[slot] = cell;
            blocks.push_back(block);
        }
    CKestrinSecurity::CurrentParams masked{};
    masked.mask[0] = ~uint64_t{0};
    masked.mask[1] = ~uint64_t{0};
    blocks.push_back(masked);
    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        const CKestrinSecurity::CellSlots vector = CKestrinSecurity::FindCellSlots(blocks[i]);
        const CKestrinSecurity::CellSlots words = CKestrinSecurity::FindCellSlotsByWords(blocks[i]);
        ASSERT_EQ(vector.ints, words.ints) << i;
        ASSERT_EQ(vector.doubles, words.doubles) << i;
    }
    const CKestrinSecurity::CellSlots none = CKestrinSecurity::FindCellSlots(masked);
    EXPECT_EQ(none.ints, (std::array<uint64_t, 2>{0, 0})) << "the mask is no cell";
    EXPECT_EQ(none.doubles, (std::array<uint64_t, 2>{0, 0})) << "the mask is no cell";
    // In the full block every integer cell but slot 65's is set, and the double cells of slots not
    // divisible by five.
    const CKestrinSecurity::CellSlots all = CKestrinSecurity::FindCellSlots(full);
    EXPECT_EQ(all.ints, (std::array<uint64_t, 2>{~uint64_t{0}, ~(uint64_t{1} << 1)}));
    std::array<uint64_t, 2> notFifth{};
    for (std::size_t slot = 0; slot < 128; ++slot)
        if (slot % 5 != 0)
            notFifth[slot / 64] |= uint64_t{1} << (slot % 64);
    EXPECT_EQ(all.doubles, notFifth);
}

// The entry the fill of the security given the block is to leave: every byte zero but, for a block with a
// mask, the two codes (at most 12 characters), the server time, the mask and the block's cells.
sCurrentParams ExpectedEntry(const CKestrinSecurity& security, const CKestrinSecurity::CurrentParams& block,
                             uint32_t serverTime)
{
    sCurrentParams entry;
    std::memset(&entry, 0, sizeof entry);
    if (block.mask[0] == 0 && block.mask[1] == 0)
        return entry;
    const std::string classCode = security.GetClass() != nullptr ? security.GetClass()->GetClassCode() : "";
    std::strncpy(entry.class_code, classCode.c_str(), 12);
    std::strncpy(entry.sec_code, security.GetSecCode().c_str(), 12);
    entry.server_time = serverTime;
    std::memcpy(entry.mask, block.mask, sizeof entry.mask);
    std::memcpy(entry.ldata, block.ldata, sizeof entry.ldata);
    std::memcpy(entry.ddata, block.ddata, sizeof entry.ddata);
    return entry;
}

// Each block is filled into a reader's entry that a fuller record filled before (every slot, the longest
// codes) and into one every byte of which another writer set: the entry is byte for byte the cleared
// entry with the block's codes, time, mask and cells, over codes of the lengths the copy handles each its
// own way (0 to 3, 4 to 7 and 8 to 12 characters).
TEST(KestrinSecurity, TheFillLeavesTheEntryAClearedEntryWithTheBlockWouldBe)
{
    TS::Data::CKestrinClass longClass("ABCDEFGHIJKL");
    longClass.GetParDescs() = {TS::Data::CParameter("last")};
    CKestrinSecurity fuller;
    fuller.SetSecCode("MNOPQRSTUVWX");
    ASSERT_TRUE(fuller.SetClass(&longClass));
    CKestrinSecurity::CurrentParams full{};
    full.mask[0] = full.mask[1] = ~uint64_t{0};
    for (std::size_t slot = 0; slot < 128; ++slot)
    {
        full.ldata[slot] = -1;
        full.ddata[slot] = std::numeric_limits<double>::quiet_NaN();
    }
    fuller.SetCurrentParams(full);
    fuller.SetOwnCurrentParams(true);

    std::vector<CKestrinSecurity::CurrentParams> blocks = SampleBlocks();
    // The single-slot blocks get masks of either end, of both words and of none.
    const std::array<std::array<uint64_t, 2>, 4> masks = {
        {{1, 0}, {0, uint64_t{1} << 63}, {~uint64_t{0}, ~uint64_t{0}}, {0, 0}}};
    for (std::size_t i = 0; i < 128 * 6; ++i)
    {
        blocks[i].mask[0] = masks[i % masks.size()][0];
        blocks[i].mask[1] = masks[i % masks.size()][1];
    }
    blocks.push_back(full);
    CKestrinSecurity::CurrentParams extremes{};
    extremes.mask[0] = 0x1F;
    extremes.ddata[0] = std::numeric_limits<double>::infinity();
    extremes.ddata[1] = -std::numeric_limits<double>::infinity();
    extremes.ddata[2] = -0.0;
    extremes.ldata[3] = std::numeric_limits<int32_t>::min();
    extremes.ldata[127] = std::numeric_limits<int32_t>::max();
    blocks.push_back(extremes);
    // Integers close together with a hole, and a double far from them (the usual block); integers at both
    // ends.
    CKestrinSecurity::CurrentParams dense{};
    dense.mask[0] = ~uint64_t{0} >> 30;
    for (std::size_t slot = 3; slot < 33; ++slot)
        dense.ldata[slot] = slot == 17 ? 0 : static_cast<int32_t>(slot * 1000);
    dense.ddata[100] = 0.25;
    blocks.push_back(dense);
    CKestrinSecurity::CurrentParams ends{};
    ends.mask[1] = 1;
    ends.ldata[0] = 1;
    ends.ldata[127] = -1;
    blocks.push_back(ends);

    const char* const codes[] = {"",        "A",        "ABC",         "ABCD",
                                 "ABCDEFG", "ABCDEFGH", "ABCDEFGHIJK", "ABCDEFGHIJKL"};
    std::vector<std::unique_ptr<TS::Data::CKestrinClass>> classes;
    for (const char* code : codes)
        classes.push_back(std::make_unique<TS::Data::CKestrinClass>(code));
    constexpr uint32_t reader = 5;
    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        const std::size_t codeCount = std::size(codes);
        CKestrinSecurity security;
        security.SetSecCode(codes[i % codeCount]);
        // Every ninth security has no class: its class code stays empty.
        if (i % (codeCount + 1) != codeCount)
        {
            ASSERT_TRUE(security.SetClass(classes[(i / codeCount) % codeCount].get()));
        }
        security.SetCurrentParams(blocks[i]);
        security.SetOwnCurrentParams(true);
        for (const bool foreignWriter : {false, true})
        {
            if (foreignWriter)
            {
                std::memset(const_cast<sCurrentParams*>(&Entry(reader)), 0xA5, sizeof(sCurrentParams));
                security.SetCurrentParams(blocks[i]); // sent once a setting: set again to fill again
            }
            else
            {
                fuller.SetCurrentParams(full); // sent once a setting: set again to fill again
                ASSERT_TRUE(fuller.FillRecord(reader, TS::PackType::ChangeKind1));
            }
            const uint32_t before = Library::Utils::CurrentTimeIntOfThisSecond();
            ASSERT_TRUE(security.FillRecord(reader, TS::PackType::ChangeKind1));
            const uint32_t after = Library::Utils::CurrentTimeIntOfThisSecond();
            const sCurrentParams& entry = Entry(reader);
            const bool empty = blocks[i].mask[0] == 0 && blocks[i].mask[1] == 0;
            if (!empty)
            {
                ASSERT_TRUE(entry.server_time == before || entry.server_time == after) << i;
            }
            const sCurrentParams expected = ExpectedEntry(security, blocks[i], entry.server_time);
            ASSERT_EQ(std::memcmp(&entry, &expected, sizeof entry), 0)
                << "block " << i
                << (foreignWriter ? " over a foreign writer's bytes" : " over a fuller fill");
        }
    }
}

// A reader's entry after fills of blocks and of the kernel's values in turns, never handed out between them
// (a fill then clears only the slots that earlier fills may have used), is the entry of a reader whose
// entry was handed out, and so cleared whole, before each fill.
TEST(KestrinSecurity, AFillLeavesNothingOfTheReadersEarlierFills)
{
    TS::Data::CKestrinClass cls("SPBFUT");
    TS::Data::CParameter last("last");
    last.flags = 1; // double
    cls.GetParDescs() = {TS::Data::CParameter("marg"), last};
    CKestrinSecurity security;
    security.SetSecCode("RIZ4");
    ASSERT_TRUE(security.SetClass(&cls));
    auto block = [](std::initializer_list<std::size_t> ints, std::initializer_list<std::size_t> doubles)
    {
        CKestrinSecurity::CurrentParams made{};
        for (const std::size_t slot : ints)
        {
            made.mask[slot / 64] |= uint64_t{1} << (slot % 64);
            made.ldata[slot] = static_cast<int32_t>(1000 + slot);
        }
        for (const std::size_t slot : doubles)
        {
            made.mask[slot / 64] |= uint64_t{1} << (slot % 64);
            made.ddata[slot] = 0.5 + static_cast<double>(slot);
        }
        return made;
    };
    const struct
    {
        const char* what;
        bool own; // the block's fill, else the kernel's of the registered values
        CKestrinSecurity::CurrentParams block;
    } steps[] = {
        {"the highest slots", true, block({120}, {127})},
        {"the lowest slots", true, block({0}, {3})},
        {"the kernel's values", false, {}},
        {"a run of integers", true, block({10, 11, 12, 14, 15, 16, 17, 18, 19, 20}, {})},
        {"an integer opening a group of eight slots", true, block({40}, {})},
        {"an empty block", true, block({}, {})},
        {"a double opening a group of eight slots", true, block({}, {64})},
        {"integers of both words", true, block({1, 70, 100}, {64})},
        {"the kernel's values again", false, {}},
        {"doubles alone", true, block({}, {7, 8, 9})},
    };
    constexpr uint32_t tested = 6;
    constexpr uint32_t reference = 7;
    // Handed out once, before the first fill: no later fill clears it whole.
    const sCurrentParams* const testedEntry = TS::CSecurity::GetCurrentParams(tested);
    auto image = [](const sCurrentParams& filled)
    {
        sCurrentParams entry = filled;
        entry.server_time = 0;
        return entry;
    };
    int64_t price = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        security.SetCurrentParams(step.block);
        security.SetOwnCurrentParams(step.own);
        security.SetLast(++price);
        ASSERT_TRUE(security.FillRecord(tested, TS::PackType::ChangeKind1));
        (void)Entry(reference);
        ASSERT_TRUE(security.FillRecord(reference, TS::PackType::ChangeKind1));
        const sCurrentParams entry = image(*testedEntry);
        const sCurrentParams expected = image(Entry(reference));
        EXPECT_EQ(std::memcmp(&entry, &expected, sizeof entry), 0);
    }
}

// The line as the data-log stream composed it: the title into an empty text, the reader's parameter
// texts, the kernel's line in brackets and the twelve stored values.
std::string StreamLine(const CKestrinSecurity& security, const uint32_t* reader, std::string text)
{
    std::string kernel;
    security.TS::CSecurity::ToDataLog(kernel);
    Library::Utils::DataLogging::CDataOutStream stream(text, "KestrinSecurity", "[", "]", 15);
    if (reader != nullptr && security.GetClass() != nullptr)
        security.GetParContainer()->ForEachParameter(*reader, *security.GetClass(), stream);
    stream << "[" << kernel << "]";
    stream.WriteField(static_cast<int>(security.GetOptionTypeValue()))
        .WriteField(static_cast<int>(security.GetBgonp()))
        .WriteField(static_cast<int>(security.GetBuyDepo()))
        .WriteField(static_cast<int>(security.GetSellDepo()))
        .WriteField(static_cast<int>(security.GetVolatility()))
        .WriteField(security.GetStepPriceStored())
        .WriteField(security.GetStepPriceTStored())
        .WriteField(security.GetClPrice())
        .WriteField(security.GetSettlePrice())
        .WriteField(security.GetPrevSettlePrice())
        .WriteField(security.GetLast())
        .WriteField(static_cast<int>(security.GetMarg()));
    stream.GetText(text);
    return text;
}

// The line written in place and appended to a text is the stream's, character for character: over
// values of every width and sign, doubles in every notation (NaN and the infinities included), codes of
// every length, no class, each data-log level, a text given and, for a reader whose last fill carried
// values, the parameter texts (which only the text form writes).
TEST(KestrinSecurity, TheLineIsTheDataLogStreamsLine)
{
    const double doubles[] = {0.0,
                              -0.0,
                              0.5,
                              7.0,
                              -12.0,
                              1.0 / 3.0,
                              123456.789,
                              4294967295.0,
                              4294967296.0,
                              -4294967296.5,
                              1e15,
                              1e16,
                              1e-5,
                              1e300,
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    const int64_t prices[] = {
        0, 9, 10, -1, -9, 10150, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
    const uint32_t ints[] = {0, 1, 9, 10, 99, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const char* const codes[] = {"", "A", "ABCD", "ABCDEFGH", "ABCDEFGHIJKL"};
    TS::Data::CKestrinClass cls("SPBFUT");
    cls.GetParDescs() = {TS::Data::CParameter("marg")};
    TS::Data::CKestrinClass longClass("ABCDEFGHIJKL");
    const uint16_t savedLevel = Library::Utils::DataLogging::DataLogLevel.load();
    constexpr uint32_t reader = 6;
    for (std::size_t i = 0; i < std::size(doubles) * 2; ++i)
    {
        CKestrinSecurity security;
        security.SetSecCode(codes[i % std::size(codes)]);
        TS::Data::CKestrinClass* const classes[] = {nullptr, &cls, &longClass};
        if (classes[i % 3] != nullptr)
        {
            ASSERT_TRUE(security.SetClass(classes[i % 3]));
        }
        security.SetComplexProduct(static_cast<int>(ints[i % std::size(ints)]));
        security.SetCloseValue(ints[(i + 3) % std::size(ints)]);
        security.SetOptionTypeValue(ints[i % std::size(ints)]);
        security.SetBgonp(ints[(i + 1) % std::size(ints)]);
        security.SetBuyDepo(ints[(i + 2) % std::size(ints)]);
        security.SetSellDepo(ints[(i + 3) % std::size(ints)]);
        security.SetVolatility(ints[(i + 4) % std::size(ints)]);
        security.SetStepPrice(doubles[i % std::size(doubles)] / 1000000.0);
        security.SetStepPriceT(static_cast<double>(ints[(i + 5) % std::size(ints)]) / 1000000.0 - 2000.0);
        security.SetClPrice(prices[i % std::size(prices)]);
        security.SetSettlePrice(prices[(i + 1) % std::size(prices)]);
        security.SetPrevSettlePrice(prices[(i + 2) % std::size(prices)]);
        security.SetLast(prices[(i + 3) % std::size(prices)]);
        security.SetMarg(ints[(i + 6) % std::size(ints)]);
        // With the class and from the second round on, the reader's last fill carried the "marg" value.
        const bool withParameters = i % 3 == 1 && i >= std::size(doubles);
        if (withParameters)
        {
            // The description binds the class's parameters; the first fill after it carries every value.
            ASSERT_TRUE(security.FillRecord(reader, TS::PackType::FullKind1));
            ASSERT_TRUE(security.FillRecord(reader, TS::PackType::ChangeKind1));
        }
        for (const uint16_t level : {0, 1, 2})
        {
            TS::SetDataLogLevel(level);
            const std::string expected = StreamLine(security, nullptr, "");
            std::string text;
            security.ToDataLog(text);
            EXPECT_EQ(text, expected) << i << " level " << level;
            text = "given ";
            security.ToDataLog(text);
            EXPECT_EQ(text, StreamLine(security, nullptr, "given ")) << i;

            const std::string forReader = StreamLine(security, &reader, "");
            text.clear();
            security.ToDataLogFor(reader, text);
            EXPECT_EQ(text, forReader) << i << " level " << level;
            text = "given ";
            security.ToDataLogFor(reader, text);
            EXPECT_EQ(text, StreamLine(security, &reader, "given ")) << i;
            EXPECT_EQ(forReader.rfind("KestrinSecurity: [marg=", 0) == 0, withParameters) << forReader;

            char room[TS::DataLogTextRoom];
            const char* end = security.WriteDataLogFor(reader, room);
            if (withParameters)
            {
                EXPECT_EQ(end, nullptr) << "parameter texts go through the text form";
            }
            else
            {
                ASSERT_NE(end, nullptr) << i;
                EXPECT_EQ(std::string(room, static_cast<std::size_t>(end - room)), forReader)
                    << i << " level " << level;
            }
        }
    }
    TS::SetDataLogLevel(savedLevel);
}

} // namespace
