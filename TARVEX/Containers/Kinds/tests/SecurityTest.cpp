// The security record: a new security's state, setters and their cutting and rounding, the copy of a
// description, names per language, identifiers, flags, the static parameters and the data-log text.

#include "Containers/Security.h"
#include "Containers/Class.h"
#include "DataLogLevelScope.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Library::Lang;
using TS::CClass;
using TS::CSecurity;

TEST(Security, ANewSecurityIsKnownToEveryReaderAndSendable)
{
    CSecurity s;
    // The loop runs past the readers that have a slot: an index without one reads as known too, so
    // it never waits for a description.
    for (uint32_t reader = 0; reader < 25; ++reader)
        EXPECT_TRUE(s.IsKnownTo(reader)) << reader;
    EXPECT_TRUE(s.IsKnownToAll());
    EXPECT_TRUE(s.IsSendable(0, nullptr, "portal"));
    // The value of a security for which no complex product was set; it is not 0, and the data-log
    // text prints it as it is.
    EXPECT_EQ(s.GetComplexProduct(), -100);
    EXPECT_EQ(s.GetQtyMultiplier(), 1);
    EXPECT_EQ(s.GetLotSize(), 0);
    EXPECT_EQ(s.GetKey(), "");
    EXPECT_EQ(s.GetClass(), nullptr);
    EXPECT_FALSE(s.FillRecord(0, 1)); // no class: nothing to fill
    EXPECT_TRUE(s.HasDescription());
}

// Readers of the container address values by position, as the tests here do with index 0 for the
// lot size and index 3 for the complex product, so a value moved or inserted in the middle shifts
// those after it.
TEST(Security, TheFourteenValuesAreRegisteredInOrder)
{
    CSecurity s;
    const TS::CSecParContainer& params = *s.GetParContainer();
    const char* ints[] = {"lotsize", "settledate",   "listlevel",  "complexproduct",
                          "expDate", "couponperiod", "nextcoupon", "buybackdate"};
    const char* doubles[] = {"strike",       "accruedint",       "couponvalue",
                             "buybackprice", "yieldatprevwapri", "baseprice"};
    // The counts are asserted, not merely expected, because the loops below index the lists up to
    // these sizes.
    ASSERT_EQ(params.GetIntParameters().size(), std::size(ints));
    ASSERT_EQ(params.GetDoubleParameters().size(), std::size(doubles));
    for (std::size_t i = 0; i < std::size(ints); ++i)
        EXPECT_EQ(params.GetIntParameters()[i]->GetName(), ints[i]);
    for (std::size_t i = 0; i < std::size(doubles); ++i)
        EXPECT_EQ(params.GetDoubleParameters()[i]->GetName(), doubles[i]);
    EXPECT_EQ(params.GetIntParameters()[3]->GetValue(), -100);
}

// The values are found in the first security once: each later one registers its own members, not the
// first one's, also once the first is gone.
TEST(Security, EachSecurityRegistersItsOwnValues)
{
    // Held by pointer so that it can be destroyed while the test goes on, before the third
    // security is built.
    auto first = std::make_unique<CSecurity>();
    first->SetLotSize(3);
    CSecurity second;
    second.SetLotSize(4);
    // From here on, a registration that still pointed at the first security's members would refer
    // to freed memory.
    first.reset();
    CSecurity third;
    third.SetLotSize(5);
    for (const CSecurity* s : {&second, &third})
    {
        // Each registered value must lie within the bytes of the security that registered it, from
        // its address up to its size. Equal values alone would not tell a security's own member
        // from another's.
        const auto* begin = reinterpret_cast<const char*>(s);
        const TS::CSecParContainer& params = *s->GetParContainer();
        for (const auto* value : params.GetIntParameters())
            EXPECT_TRUE(reinterpret_cast<const char*>(value) >= begin &&
                        reinterpret_cast<const char*>(value) < begin + sizeof(CSecurity));
        for (const auto* value : params.GetDoubleParameters())
            EXPECT_TRUE(reinterpret_cast<const char*>(value) >= begin &&
                        reinterpret_cast<const char*>(value) < begin + sizeof(CSecurity));
    }
    // Position 0 is the lot size. The two differ, 4 and 5, so a mix-up between the securities
    // shows in the value as well as in the address.
    EXPECT_EQ(second.GetParContainer()->GetIntParameters()[0]->GetValue(), 4);
    EXPECT_EQ(third.GetParContainer()->GetIntParameters()[0]->GetValue(), 5);
}
} // namespace

namespace
{
TEST(Security, TextSettersCutToTheirFields)
{
    // Seventy characters, longer than the widest field in the table, which takes 64, so every
    // setter has to cut.
    const std::string long64(70, 'X');
    // The length is the number of characters the field keeps, so a 70-character text set as SEDOL
    // reads back as its first 7.
    struct Case
    {
        const char* field;
        std::function<void(CSecurity&, const std::string&)> set;
        std::function<std::string(const CSecurity&)> get;
        std::size_t length;
    };
    const Case cases[] = {
        {"sec code", [](CSecurity& s, const std::string& t) { s.SetSecCode(t); }, &CSecurity::GetSecCode, 12},
        {"ISIN", [](CSecurity& s, const std::string& t) { s.SetIsin(t.c_str()); }, &CSecurity::GetIsin, 12},
        {"RIC", [](CSecurity& s, const std::string& t) { s.SetRicCode(t); }, &CSecurity::GetRicCode, 32},
        {"BSID", [](CSecurity& s, const std::string& t) { s.SetBsid(t.c_str()); }, &CSecurity::GetBsid, 20},
        {"SEDOL", [](CSecurity& s, const std::string& t) { s.SetSedolCode(t); }, &CSecurity::GetSedolCode, 7},
        {"CUSIP", [](CSecurity& s, const std::string& t) { s.SetCusipCode(t); }, &CSecurity::GetCusipCode, 9},
        {"stock name", [](CSecurity& s, const std::string& t) { s.SetStockName(t); },
         &CSecurity::GetStockName, 32},
        {"face unit", [](CSecurity& s, const std::string& t) { s.SetFaceUnit(t); }, &CSecurity::GetFaceUnit,
         12},
        {"reg number", [](CSecurity& s, const std::string& t) { s.SetRegNumber(t); },
         &CSecurity::GetRegNumber, 30},
        {"CFI", [](CSecurity& s, const std::string& t) { s.SetCfi(t); }, &CSecurity::GetCfi, 6},
        {"settle code", [](CSecurity& s, const std::string& t) { s.SetSettleCode(t.c_str()); },
         &CSecurity::GetSettleCode, 12},
        {"tick table", [](CSecurity& s, const std::string& t) { s.SetTickSizeTableId(t.c_str()); },
         &CSecurity::GetTickSizeTableId, 64},
        {"benchmark", [](CSecurity& s, const std::string& t) { s.SetBenchmark(t); }, &CSecurity::GetBenchmark,
         12},
        {"trade currency", [](CSecurity& s, const std::string& t) { s.SetTradeCurrency(t); },
         &CSecurity::GetTradeCurrency, 12},
    };
    for (const Case& c : cases)
    {
        CSecurity s;
        c.set(s, long64);
        EXPECT_EQ(c.get(s), long64.substr(0, c.length)) << c.field;
        // A short text after one that filled the field must replace it whole: if the old
        // characters were not ended properly, the getter would return AB followed by X's.
        c.set(s, "AB");
        EXPECT_EQ(c.get(s), "AB") << c.field;
    }
    CSecurity s;
    s.SetSecCode("SBER");
    // The cast makes the null a character pointer for overload resolution. A null text clears the
    // code, so the SBER set before it does not survive.
    s.SetSecCode(static_cast<const char*>(nullptr));
    EXPECT_EQ(s.GetSecCode(), "");
}

// Each expected number is the value times ten to the power of its scale, halves going away from
// zero: a strike of 1.235 at scale 2 is 123.5 and becomes 124, and a yield of -7.125 is -712.5 and
// becomes -713.
TEST(Security, DoubleSettersRoundAtTheirScales)
{
    // The scale here is the security's price scale. The coupon and yield rows give it values other
    // than 2 to show that those two ignore it: 12.345 becomes 1235 although the price scale is 6.
    struct Case
    {
        const char* what;
        uint16_t scale;
        std::function<void(CSecurity&)> set;
        std::function<int64_t(const CSecurity&)> get;
        int64_t expected;
    };
    const Case cases[] = {
        {"strike half up", 2, [](CSecurity& s) { s.SetStrike(1.235); }, &CSecurity::GetStrike, 124},
        {"strike negative", 2, [](CSecurity& s) { s.SetStrike(-1.5); }, &CSecurity::GetStrike, -150},
        {"buy-back price at price scale", 3, [](CSecurity& s) { s.SetBuyBackPriceFromDouble(99.1234); },
         &CSecurity::GetBuyBackPrice, 99123},
        {"coupon value at scale 2", 6, [](CSecurity& s) { s.SetCouponValueFromDouble(12.345); },
         &CSecurity::GetCouponValue, 1235},
        {"yield at scale 2", 0, [](CSecurity& s) { s.SetYieldAtPrevWaPriceFromDouble(-7.125); },
         &CSecurity::GetYieldAtPrevWaPrice, -713},
        {"accrued interest at price scale", 2, [](CSecurity& s) { s.SetAccruedInt(1.2345, 4); },
         &CSecurity::GetAccruedIntValue, 123},
        {"scaled accrued interest", 1, [](CSecurity& s) { s.SetAccruedIntScaled(12345, 3); },
         &CSecurity::GetAccruedIntValue, 123},
    };
    for (const Case& c : cases)
    {
        CSecurity s;
        // The scale goes in before the value, so that both the setter and the getter work with the
        // scale of the row. A strike set under another scale could come out differently.
        s.SetScale(c.scale);
        c.set(s);
        EXPECT_EQ(c.get(s), c.expected) << c.what;
    }
}

// The interest is held as a mantissa with its own scale, and only GetAccruedIntValue brings it to
// the price scale. Precision beyond the price scale is therefore kept.
TEST(Security, AccruedInterestKeepsItsOwnScale)
{
    CSecurity s;
    s.SetScale(2);
    // At scale 4 the value is 12345.6, rounded to 12346, so the double read back is 1.2346 and not
    // the 1.23456 that was given.
    s.SetAccruedInt(1.23456, 4);
    EXPECT_EQ(s.GetAccruedIntDecimal().Mantissa(), 12346);
    EXPECT_EQ(s.GetAccruedIntDecimal().Scale(), 4);
    EXPECT_DOUBLE_EQ(s.GetAccruedInt(), 1.2346);
    // A mantissa of -5 at scale 1 is -0.5. At the price scale of 2 that is -50, so a value is
    // scaled up as well as down, with its sign kept.
    s.SetAccruedIntScaled(-5, 1);
    EXPECT_EQ(s.GetAccruedIntDecimal().Mantissa(), -5);
    EXPECT_EQ(s.GetAccruedIntValue(), -50);
}

TEST(Security, SubtypeAndOptionFlags)
{
    CSecurity s;
    // A subtype that was never set reads as 1 through this getter, which is not the stored value:
    // the bond record sends the stored 0.
    EXPECT_EQ(s.GetSecSubtype(), 1);
    s.SetSecSubtype(7);
    EXPECT_EQ(s.GetSecSubtype(), 7);

    // A bit that belongs to neither option setting, kept on throughout to show that the setters
    // below touch only their own bits.
    s.SetSpecificFlags(0x100);
    // Only kind 1 has a bit, 0x8. Kind 2 adds nothing to the flags, and kind 0 takes the bit away
    // again.
    s.SetOptionKind(2);
    EXPECT_EQ(s.GetSpecificFlags(), 0x100u);
    s.SetOptionKind(1);
    EXPECT_EQ(s.GetSpecificFlags(), 0x108u);
    s.SetOptionKind(0);
    EXPECT_EQ(s.GetSpecificFlags(), 0x100u);

    s.SetOptionType(1);
    EXPECT_EQ(s.GetSpecificFlags(), 0x104u);
    EXPECT_EQ(s.GetOptionType(), 1);
    s.SetOptionType(2);
    EXPECT_EQ(s.GetOptionType(), 2);
    // The result 0x120 is the unrelated 0x100 with the execution bit 0x20. The 0x4 of option type
    // 1 is absent, so choosing type 2 has cleared it.
    s.SetOptionExecTypeFlag();
    EXPECT_EQ(s.GetSpecificFlags(), 0x120u);
    s.ClearOptionExecTypeFlag();
    EXPECT_EQ(s.GetSpecificFlags(), 0x100u);
}

// A flag's number is turned into a bit according to the security's kind. Kind 1 keeps numbers 6
// and 10 in place, kind 2 moves them up by eight to 14 and 18 but leaves 19 and 20 where they are,
// and the other pairs in the table have no bit at all.
TEST(Security, KindDependentFlagsMoveWithTheKind)
{
    struct Case
    {
        uint16_t kind;
        unsigned n;
        uint32_t bit; // 0: none
    };
    const Case cases[] = {
        {1, 6, 1u << 6},   {1, 10, 1u << 10}, {2, 6, 1u << 14}, {2, 10, 1u << 18}, {2, 19, 1u << 19},
        {2, 20, 1u << 20}, {1, 19, 0},        {3, 6, 0},        {2, 11, 0},        {1, 5, 0},
    };
    for (const Case& c : cases)
    {
        CSecurity s;
        // The kind must be known before the flag is set, since the same number 6 lands on bit 6
        // for kind 1 and on bit 14 for kind 2.
        s.SetSecType(c.kind);
        s.SetKindFlag(c.n, true);
        EXPECT_EQ(s.GetSpecificFlags(), c.bit) << c.kind << "/" << c.n;
        // A pair without a bit is ignored when set and reads as false, instead of failing or
        // touching some other flag.
        EXPECT_EQ(s.GetKindFlag(c.n), c.bit != 0) << c.kind << "/" << c.n;
        s.SetKindFlag(c.n, false);
        EXPECT_EQ(s.GetSpecificFlags(), 0u);
    }
    CSecurity s;
    for (unsigned bit : {0u, 5u, 8u, 13u})
    {
        s.SetSpecificFlag(bit, true);
        EXPECT_TRUE(s.GetSpecificFlag(bit)) << bit;
    }
    // Bits 6 and 14 depend on the kind, so the plain setter leaves them alone. Only bits 0, 5, 8
    // and 13 from the loop remain: 0x1 + 0x20 + 0x100 + 0x2000 = 0x2121.
    s.SetSpecificFlag(6, true);
    s.SetSpecificFlag(14, true);
    EXPECT_EQ(s.GetSpecificFlags(), 0x2121u);
}

// A type set on the security wins; while it is 0, the kind of the class is read. The security
// refers to the class and keeps no copy of the kind, so each SetKind on the class below takes
// effect at once.
TEST(Security, KindComesFromTheTypeOrTheClass)
{
    CClass futures;
    futures.SetClassCode("SPBFUT");
    futures.SetKind(3);
    CSecurity s;
    EXPECT_EQ(s.GetSecType(), 0);
    s.SetClass(&futures);
    EXPECT_EQ(s.GetSecType(), 3);
    EXPECT_TRUE(s.IsFutures());
    // The key is the class code alone. It is available before the security has any code of its
    // own.
    EXPECT_EQ(s.GetKey(), "SPBFUT");
    // For kinds 3 and 4 the multiplier is 1 whatever the lot size; for kind 1 it is the lot size
    // itself, here 100.
    s.SetLotSize(100);
    EXPECT_EQ(s.GetLotMultiplier(), 1u);
    futures.SetKind(4);
    EXPECT_EQ(s.GetLotMultiplier(), 1u);
    futures.SetKind(1);
    EXPECT_EQ(s.GetLotMultiplier(), 100u);
    EXPECT_FALSE(s.IsSpreadClass());
    futures.SetKind(5);
    EXPECT_TRUE(s.IsSpreadClass());
    // The class is still of kind 5, so reading 2 here proves that the security's own type comes
    // first.
    s.SetSecType(2);
    EXPECT_EQ(s.GetSecType(), 2);
    EXPECT_TRUE(s.IsBond());
}

TEST(Security, StaticParametersAtThePriceScale)
{
    CSecurity s;
    s.SetScale(2);
    // Different from the price scale of 2, so that a getter using the wrong one of the two would
    // be noticed.
    s.SetQtyScale(3);
    // The face value arrives as a double and is rounded to the price scale, giving 100001. The
    // minimum step and the base price arrive as mantissas already, so 5 means 0.05 and 12345 means
    // 123.45.
    s.SetFaceValue(1000.005);
    s.SetMinStep(5);
    s.SetBasePrice(12345);
    EXPECT_EQ(s.GetFaceValue().Mantissa(), 100001);
    EXPECT_EQ(s.GetFaceValue().Scale(), 2);
    EXPECT_EQ(s.GetMinStep().Mantissa(), 5);
    EXPECT_EQ(s.GetMinStep().Scale(), 2);
    EXPECT_EQ(s.GetBasePrice().Mantissa(), 12345);
    EXPECT_EQ(s.GetBasePrice().Scale(), 2);
    // Read through the interface, as a consumer that knows only the static parameters would, so
    // the overrides are checked and not just the security's own getters.
    const TS::ISecurityStaticParamsProvider& provider = s;
    EXPECT_EQ(provider.GetQtyScale(), 3);
    s.SetFaceUnit("SUR");
    EXPECT_EQ(provider.GetFaceUnit(), "SUR");
    EXPECT_EQ(provider.GetTradeCurrency(), ""); // no fallback here
}

TEST(Security, NamesByLanguage)
{
    CSecurity s;
    // With no names at all the lookup gives an empty pair rather than failing.
    EXPECT_EQ(s.GetName(Lang::None).first, "");
    // Russian is stored first on purpose: the lookup without a language must pick by language id,
    // not by the order in which the names were added.
    s.SetName("Sber", "Sberbank", Lang::Russian);
    s.SetName("SberE", "Sberbank PJSC", Lang::English);
    EXPECT_EQ(s.GetName(Lang::None).first, "SberE"); // lowest language id
    EXPECT_EQ(s.GetName(Lang::Russian).second, "Sberbank");
    // A name stored for no language is then found before the others. The short name is cut to 32
    // characters and the full name to 128.
    s.SetName(std::string(40, 'S'), std::string(200, 'F'), Lang::None);
    EXPECT_EQ(s.GetName(Lang::None).first, std::string(32, 'S'));
    EXPECT_EQ(s.GetName(Lang::None).second, std::string(128, 'F'));
    CSecurity other;
    other.SetName("A", "B", Lang::Russian);
    // Asking for a particular language does not fall back to another one; only the lookup without
    // a language does.
    EXPECT_EQ(other.GetName(Lang::English).first, "");
    EXPECT_TRUE(other.HasName(Lang::Russian));
    EXPECT_FALSE(other.HasName(Lang::English));
}

// The copy leaves out the settle code, the complex product, the base price and the sendable flag.
// Each of these is given a value on the source that the target must not show, while the other
// fields set here must arrive.
TEST(Security, CopyFromTakesTheDescriptionButNotThePublicationState)
{
    CClass cls;
    cls.SetClassCode("TQBR");
    CSecurity source;
    source.SetClass(&cls);
    source.SetSecCode("SBER");
    source.SetIsin("RU0009029540");
    source.SetSettleCode("Y0");
    source.SetComplexProduct(3);
    source.SetBasePrice(77);
    // The scale comes before the strike: 5.5 at scale 2 is the 550 expected of the target.
    source.SetScale(2);
    source.SetStrike(5.5);
    source.SetLotSize(10);
    source.SetSettleDate(20261218);
    source.SetQtyMultiplier(7);
    source.SetCloseValue(42);
    source.SetName("S", "Sber", Lang::Russian);
    // Ownership of the legs passes to the source, so the local pointer must not be used
    // afterwards; the test reads them back through GetLegs.
    auto legs = std::make_unique<TS::CSecurityLegs>();
    legs->AddLeg(std::make_unique<TS::CSecurityLeg>());
    source.SetLegs(std::move(legs));
    source.SetSendable(false);

    CSecurity target;
    // Set beforehand to show that the copy leaves the target's own settle code in place, neither
    // taking the source's Y0 nor clearing it.
    target.SetSettleCode("T1");
    target.CopyFrom(source);
    EXPECT_EQ(target.GetKey(), "TQBR");
    EXPECT_EQ(target.GetSecCode(), "SBER");
    EXPECT_EQ(target.GetIsin(), "RU0009029540");
    EXPECT_EQ(target.GetSettleCode(), "T1");
    EXPECT_EQ(target.GetComplexProduct(), -100);
    EXPECT_EQ(target.GetBasePriceMantissa(), 0);
    EXPECT_EQ(target.GetStrike(), 550);
    EXPECT_EQ(target.GetLotSize(), 10);
    EXPECT_EQ(target.GetSettleDate(), 20261218u);
    EXPECT_EQ(target.GetQtyMultiplier(), 7);
    EXPECT_EQ(target.GetCloseValue(), 42u);
    EXPECT_EQ(target.GetName(Lang::Russian).second, "Sber");
    ASSERT_NE(target.GetLegs(), nullptr);
    // The legs are copied, not shared: a different object with the same count. A shared pointer
    // would tie the target to the source's lifetime.
    EXPECT_NE(target.GetLegs(), source.GetLegs());
    EXPECT_EQ(target.GetLegs()->GetCount(), 1u);
    EXPECT_TRUE(target.GetSendable());
    // The target keeps its own parameter container, whose entries point at its own members; taking
    // over the source's would make it report the source's values.
    EXPECT_NE(target.GetParContainer(), source.GetParContainer());
}

TEST(Security, IdentifiersSkipEmptyCodes)
{
    CSecurity s;
    s.SetSecCode("SBER");
    s.SetIsin("RU0009029540");
    s.SetFaceUnit("SUR");
    TS::CSecurityIdentifiers entry;
    // The entry comes in with a text already under key 6. Filling adds to the map and does not
    // clear it first, so a caller that reuses an entry keeps earlier texts for codes that are now
    // empty.
    entry.texts[6] = "old";
    EXPECT_TRUE(s.GetIdentifiers(entry));
    EXPECT_EQ(entry.code, "SBER");
    EXPECT_EQ(entry.texts.at(1), "RU0009029540");
    EXPECT_EQ(entry.texts.at(11), "SUR");
    EXPECT_EQ(entry.texts.count(5), 0u);
    EXPECT_EQ(entry.texts.at(6), "old"); // an empty registration number does not replace it
    s.SetSedolCode("B0YBKJ7");
    // The text form is positional, unlike the map: an empty code still gets its separator, hence
    // the two in a row after the ISIN. The face unit is not part of it.
    EXPECT_EQ(s.GetIdentifiersText(';'), "SBER;RU0009029540;;B0YBKJ7;");
}

TEST(Security, KnownBitsPerReader)
{
    CSecurity s;
    // The reset clears the readers' bits and also makes the security not sendable, which is why
    // tests that need an unknown but sendable security call SetSendable after it, never before.
    s.ResetDescriptionState();
    EXPECT_FALSE(s.IsKnownTo(3));
    EXPECT_TRUE(s.IsKnownTo(20)); // no slot
    s.MarkSent(3);
    EXPECT_FALSE(s.IsKnownTo(3)); // not sendable: no bit
    s.SetSendable(true);
    s.MarkSent(3);
    // A reader without a slot is ignored. The checks that follow confirm that its mark did not
    // spill over to reader 4 or make the security count as known to all.
    s.MarkSent(25);
    EXPECT_TRUE(s.IsKnownTo(3));
    EXPECT_FALSE(s.IsKnownTo(4));
    EXPECT_FALSE(s.IsKnownToAll());
}

TEST(Security, DataLogWritesMoreAtTheLowerLevels)
{
    // The level is shared by the whole process, so it is put back at the end; otherwise the tests
    // that run later would write at the last level of this table.
    const uint16_t saved = Library::Utils::DataLogging::DataLogLevel.load();
    struct Case
    {
        uint16_t level;
        const char* classCode; // null: no class
        // The largest unsigned value is among the cases, since it would print as -1 if it were
        // treated as signed.
        uint32_t closeValue;
        const char* text;
    };
    // The class codes around the words the code's length is found in: 7, 8 and 12 characters (its
    // width), and one cut to the width.
    const Case cases[] = {{0, "TQBR", 7, "Security: [TQBR][SBER][-100][7]"},
                          {1, "TQBR", 7, "Security: [TQBR][SBER][-100][7]"},
                          {2, "TQBR", 7, "Security: [TQBR][SBER]"},
                          {0, nullptr, 4294967295u, "Security: [][SBER][-100][4294967295]"},
                          {2, nullptr, 0, "Security: [][SBER]"},
                          {0, "ABCDEFG", 0, "Security: [ABCDEFG][SBER][-100][0]"},
                          {0, "ABCDEFGH", 0, "Security: [ABCDEFGH][SBER][-100][0]"},
                          {0, "ABCDEFGHIJKL", 0, "Security: [ABCDEFGHIJKL][SBER][-100][0]"},
                          {2, "ABCDEFGHIJKLMNOP", 0, "Security: [ABCDEFGHIJKL][SBER]"}};
    for (const Case& c : cases)
    {
        // Declared before the security that points to it, so it is destroyed after it.
        CClass cls;
        CSecurity s;
        if (c.classCode != nullptr)
        {
            cls.SetClassCode(c.classCode);
            s.SetClass(&cls);
        }
        s.SetSecCode("SBER");
        s.SetCloseValue(c.closeValue);
        // Levels 0 and 1 write all four fields. Level 2 stops after the two codes.
        TS::SetDataLogLevel(c.level);
        std::string text;
        s.ToDataLogFor(0, text);
        EXPECT_EQ(text, c.text) << c.level << " " << (c.classCode == nullptr ? "no class" : c.classCode);
    }
    TS::SetDataLogLevel(saved);
}

// The line written in the room a line's writer offers reads as the text form written into a text and as
// a stream writes the same fields, at every level, over codes of every length and integers at their bounds.
TEST(Security, TextWrittenInTheOfferedRoomIsTheTextForm)
{
    // The codes range from empty to longer than their field, and the numbers include both bounds
    // of a signed integer and the unsigned maximum, so that each length of a printed number's
    // digits and sign has to fit the room.
    struct Case
    {
        const char* classCode; // null: no class
        const char* secCode;
        int complexProduct;
        uint32_t closeValue;
    };
    const Case cases[] = {{"TQBR", "SBER", -100, 7},
                          {nullptr, "", 0, 0},
                          {"ABCDEFGHIJKL", "ABCDEFGHIJKL", -2147483647 - 1, 4294967295u},
                          {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP", 2147483647, 10},
                          {"T", "S", 9, 99},
                          {"", "ABCDEFGH", -9, 100}};
    for (const uint16_t level : {0, 1, 2})
    {
        // The scope covers one pass of the loop, so the level is put back also when the assertion
        // below leaves the test early.
        const TS::Testing::DataLogLevelScope scope(level);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.classCode == nullptr ? "no class" : c.classCode) + " " + c.secCode +
                         ", level " + std::to_string(level));
            CClass cls;
            CSecurity s;
            if (c.classCode != nullptr)
            {
                cls.SetClassCode(c.classCode);
                s.SetClass(&cls);
            }
            s.SetSecCode(c.secCode);
            s.SetComplexProduct(c.complexProduct);
            s.SetCloseValue(c.closeValue);

            std::string expected;
            {
                Library::Utils::DataLogging::CDataOutStream stream(expected, "Security");
                // Both codes are read back from the objects and not from the table, so a code of
                // 16 characters is expected as the 12 that were kept. Without a class the
                // unattached one supplies an empty code, which is what the security writes too.
                stream.WriteField(cls.GetClassCodeCStr()).WriteField(s.GetSecCodeView());
                if (level <= 1)
                    stream.WriteField(c.complexProduct).WriteField(c.closeValue);
            }
            std::string text;
            s.ToDataLogFor(0, text);
            EXPECT_EQ(text, expected);

            // Filled with a visible character, so that a place skipped by the writer within the
            // text shows in the comparison.
            std::vector<char> room(TS::DataLogTextRoom + 1, '#');
            std::string offered;
            const TS::CDataLogRoom offer(offered, room.data());
            // The same call as before, but now the empty text matches the offer, so the security
            // writes into the room and leaves the text untouched.
            s.ToDataLogFor(0, offered);
            EXPECT_EQ(offered, "") << "nothing goes to the text";
            ASSERT_NE(offer.End(), nullptr);
            // The room holds no terminating null to rely on: the text runs from its start to the
            // end that the writer reported.
            EXPECT_EQ(std::string(room.data(), offer.End()), expected);
        }
    }
}

// Only the text the room is offered with claims it, while it is empty and once; an offer made during
// another stands in for it until it ends.
TEST(DataLogRoom, OnlyTheOfferedEmptyTextClaimsTheRoomOnce)
{
    char room[TS::DataLogTextRoom];
    char inner[TS::DataLogTextRoom];
    std::string text;
    std::string other;
    EXPECT_EQ(TS::CDataLogRoom::Claim(text), nullptr) << "no offer";
    {
        const TS::CDataLogRoom offer(text, room);
        EXPECT_EQ(TS::CDataLogRoom::Claim(other), nullptr) << "another text";
        other = "x";
        std::string nonEmpty = "x";
        {
            // The inner offer is the current one until its block ends. Its own text cannot claim
            // because it holds a character, and the outer text cannot either, though its offer
            // still exists.
            const TS::CDataLogRoom nested(nonEmpty, inner);
            EXPECT_EQ(TS::CDataLogRoom::Claim(nonEmpty), nullptr) << "a text that holds characters";
            EXPECT_EQ(TS::CDataLogRoom::Claim(text), nullptr) << "the outer offer waits";
        }
        // The refused claims have left the outer offer as it was: still unclaimed, with no end
        // reported.
        EXPECT_EQ(offer.End(), nullptr);
        ASSERT_EQ(TS::CDataLogRoom::Claim(text), room);
        // The writer reports where it stopped through a static call, which reaches the current
        // offer. Three characters were written, so its end is the room's start plus three.
        TS::CDataLogRoom::Written(room + 3);
        EXPECT_EQ(TS::CDataLogRoom::Claim(text), nullptr) << "claimed already";
        EXPECT_EQ(offer.End(), room + 3);
    }
    EXPECT_EQ(TS::CDataLogRoom::Claim(text), nullptr) << "the offer ended";
}

// A derived text form that adds to the text after the security's own was written in place leaves the
// sign the line's writer looks for: the room claimed and a text that is not empty.
TEST(DataLogRoom, ATextAddedAfterTheBaseWroteInPlaceShows)
{
    class CMoreSecurity : public CSecurity
    {
    public:
        void ToDataLog(std::string& text) const override
        {
            // The base has to go first: it can claim the room only while the text is empty. If the
            // addition came before it, everything would go to the text instead.
            CSecurity::ToDataLog(text);
            text += "[more]";
        }
    };
    const TS::Testing::DataLogLevelScope scope(0);
    CMoreSecurity s;
    s.SetSecCode("SBER");
    // Without an offer both parts land in the same text, in order. This is the line that the split
    // form below has to add up to.
    std::string plain;
    s.ToDataLogFor(0, plain);
    EXPECT_EQ(plain, "Security: [][SBER][-100][0][more]");

    char room[TS::DataLogTextRoom];
    std::string text;
    const TS::CDataLogRoom offer(text, room);
    s.ToDataLogFor(0, text);
    // Both signs together tell the line's writer that the form is in two pieces, the first in the
    // room and the rest in the text. Reading only the room would lose the addition.
    EXPECT_NE(offer.End(), nullptr);
    EXPECT_EQ(text, "[more]");
}

TEST(Security, ReadersMarkTheirBitsAtTheSameTimeWithoutLosingOne)
{
    // Readers mark securities sent outside the registry's lock, each from its own thread.
    std::vector<std::unique_ptr<CSecurity>> securities;
    for (int i = 0; i < 500; ++i)
    {
        securities.push_back(std::make_unique<CSecurity>());
        // The reset comes first, as it takes the sendable flag away with the bits. A security that
        // is not sendable would ignore every mark below.
        securities.back()->ResetDescriptionState();
        securities.back()->SetSendable(true);
    }
    std::vector<std::thread> readers;
    // One thread for each slot, all walking the list in the same order, so that they often meet on
    // the same security and set different bits of it at nearly the same time.
    for (uint32_t reader = 0; reader < TS::ReaderSlotCount; ++reader)
        readers.emplace_back(
            [&securities, reader]
            {
                // The list itself is only read while the threads run; what they change is the
                // state inside each security.
                for (auto& s : securities)
                    s->MarkSent(reader);
            });
    // All threads must have ended before the bits are checked, and a thread object destroyed
    // without a join would end the program.
    for (std::thread& t : readers)
        t.join();
    // An update that read the bits, added one and wrote them back without being atomic could drop
    // another thread's bit, and a single lost bit makes this fail.
    for (const auto& s : securities)
        EXPECT_TRUE(s->IsKnownToAll());
}
} // namespace
