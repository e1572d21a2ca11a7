// The security's description records as filled into a reader's buffers: the record chosen by kind,
// the generic record field by field, the kind-specific rules, the current parameters, the pack-type
// handling and the messages of a fill and a failed send.

#include "Containers/Class.h"
#include "Containers/Security.h"
#include "SecurityWireBuffers.h"

#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/DateTime.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

namespace
{
using Library::Lang;
using TS::CClass;
using TS::CSecurity;
namespace W = TS::SecurityWire;

// The buffers are kept for each reader and outlive a fill, so every test that uses this index sees
// the same records again and has to tell a fresh one from an old one.
constexpr uint32_t Reader = 5;

// A share-like security of kind 1 that every reader already knows, since that is how a new
// security starts. Tests of an unknown reader have to reset this state themselves.
class SecurityWire : public ::testing::Test
{
protected:
    SecurityWire()
    {
        cls.SetClassCode("TQBR");
        cls.SetKind(1);
        security.SetClass(&cls);
        security.SetSecCode("SBER");
    }
    // Declared before the security, which points to it: members are destroyed in reverse order, so
    // the class is still there when the security goes.
    CClass cls;
    CSecurity security;
};

// Which buffer holds the code: the record the fill chose.
template <typename Buffers> bool Holds(const char* code)
{
    // A kind of record that was never filled for this reader may have no buffer, so null simply
    // means that the code is not there.
    const auto* record = Buffers::Get(Reader);
    return record != nullptr && std::strcmp(record->desc.sec_code, code) == 0;
}

TEST_F(SecurityWire, TheKindChoosesTheDescriptionRecord)
{
    enum Record
    {
        Generic,
        Bond,
        FutOpt,
        Multileg,
        Fx,
        Index
    };
    const std::pair<uint16_t, Record> cases[] = {
        {1, Generic}, {8, Generic}, {10, Generic}, {21, Generic}, {23, Generic}, {25, Generic}, {2, Bond},
        {3, FutOpt},  {4, FutOpt},  {5, Multileg}, {6, Multileg}, {7, Fx},       {22, Fx},      {9, Index},
    };
    for (const auto& [kind, record] : cases)
    {
        // Each kind gets a code of its own because the buffers keep their last record. After kind
        // 2, the generic buffer still holds the K25 of the case before it, and only the buffer
        // just filled can hold K2.
        const std::string code = "K" + std::to_string(kind);
        security.SetSecCode(code);
        security.SetSecType(kind);
        ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::FullKind1)) << kind;
        // All six buffers are checked for each kind, so a fill that wrote a second record as well
        // as the right one would fail too.
        EXPECT_EQ(Holds<W::SecDescEx7Buffers>(code.c_str()), record == Generic) << kind;
        EXPECT_EQ(Holds<W::BondSecDescEx4Buffers>(code.c_str()), record == Bond) << kind;
        EXPECT_EQ(Holds<W::FutOptSecDescEx6Buffers>(code.c_str()), record == FutOpt) << kind;
        EXPECT_EQ(Holds<W::MultilegSecDescEx3Buffers>(code.c_str()), record == Multileg) << kind;
        EXPECT_EQ(Holds<W::FxSecDescEx3Buffers>(code.c_str()), record == Fx) << kind;
        EXPECT_EQ(Holds<W::IndexSecDescExBuffers>(code.c_str()), record == Index) << kind;
    }
}

// Each field gets a value of its own wherever possible, so that two fields swapped in the record
// would be noticed.
TEST_F(SecurityWire, TheGenericRecordFieldByField)
{
    security.SetRegNumber("1-02-00000-A");
    security.SetIsin("RU0009029540");
    security.SetCfi("ESVUFR");
    security.SetCusipCode("CUSIP0001");
    security.SetSedolCode("B0YBKJ7");
    security.SetRicCode("SBER.MM");
    security.SetBsid("BBG000000001");
    security.SetStockCode("SBER");
    security.SetStockName("not in this record");
    security.SetName("\xD1\xE1\xE5\xF0", "\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA", Lang::Russian);
    security.SetFaceUnit("SUR");
    security.SetScale(2);
    security.SetQtyScale(1);
    // Negative, to show that the multiplier keeps its sign on its way into the record.
    security.SetQtyMultiplier(-5);
    security.SetMatDate(20301231);
    // The step goes out as the integer mantissa it was given, while the face value goes out as a
    // plain double, not multiplied by the scale.
    security.SetMinStep(1);
    security.SetFaceValue(3.0);
    security.SetLotSize(10);
    security.SetSettleDate(20261218);
    security.SetSettleCode("Y0");
    security.SetTickSizeTableId("T1");
    // Wider than the value that arrives: the record carries only the low part, so 0x10001 goes out
    // as 1.
    security.SetListLevel(0x10001);
    security.SetSpecificFlags(0x40);
    security.SetBenchmark("BM");
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::FullKind1));

    const sSecDescEx7* r = W::SecDescEx7Buffers::Get(Reader);
    ASSERT_NE(r, nullptr);
    const auto& d = r->desc;
    EXPECT_STREQ(d.class_code, "TQBR");
    EXPECT_STREQ(d.sec_code, "SBER");
    EXPECT_STREQ(d.regnumber, "1-02-00000-A");
    EXPECT_STREQ(d.ISIN, "RU0009029540");
    EXPECT_STREQ(d.CFI, "ESVUFR");
    EXPECT_STREQ(d.cusip_code, "CUSIP0001");
    EXPECT_STREQ(d.sedol_code, "B0YBKJ7");
    EXPECT_STREQ(d.ric_code, "SBER.MM");
    EXPECT_STREQ(d.bsid, "BBG000000001");
    EXPECT_STREQ(d.stock_code, "SBER");
    EXPECT_STREQ(d.face_unit, "SUR");
    EXPECT_STREQ(d.trade_currency, "SUR"); // empty trade currency: the face unit
    EXPECT_EQ(d.scale, 2);
    EXPECT_EQ(d.qty_scale, 1);
    EXPECT_EQ(d.qty_multiplier, -5);
    EXPECT_EQ(d.mat_date, 20301231u);
    EXPECT_EQ(d.min_step, 1u);
    EXPECT_EQ(d.face_value, 3.0);
    EXPECT_EQ(d.lot_size, 10u);
    EXPECT_EQ(d.settle_date, 20261218u);
    EXPECT_STREQ(d.settle_code, "Y0");
    EXPECT_STREQ(d.tick_size_table_id, "T1");
    EXPECT_EQ(d.list_level, 1);
    EXPECT_EQ(d.sectype, 1);
    EXPECT_EQ(d.sec_subtype, 1); // 0 goes out as 1
    EXPECT_EQ(d.specific_flags, 0x40u);
    EXPECT_STREQ(d.benchmark, "BM");
    ASSERT_EQ(r->names_count, 2); // Russian, then its transliteration as English
    EXPECT_EQ(r->names[0].lang_id, 25);
    EXPECT_EQ(r->names[1].lang_id, 9);

    // With a trade currency of its own the security no longer falls back to the face unit.
    security.SetTradeCurrency("USD");
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::FullKind1));
    EXPECT_STREQ(W::SecDescEx7Buffers::Get(Reader)->desc.trade_currency, "USD");
}

// The record's type is worked out from kind and strike together: a positive strike turns kind 3
// into an option, a negative one does not, and kind 4 stays an option whatever its strike. For
// futures the strike goes out as 0 even if one is stored.
TEST_F(SecurityWire, FuturesAndOptionsTypeSubtypeAndStrike)
{
    struct Case
    {
        uint16_t kind;
        double strike;
        uint16_t subtype;
        uint16_t sectype;
        uint16_t wireSubtype;
        int64_t wireStrike;
    };
    const Case cases[] = {
        {3, 0.0, 0, 3, 1, 0},      // futures: no strike
        {3, -2.0, 5, 3, 5, 0},     // a negative strike is no option
        {3, 1.5, 0, 4, 1, 150},    // futures with a strike: an option
        {4, -1.25, 0, 4, 1, -125}, // an option keeps a negative strike
        {4, 0.0, 2, 4, 2, 0},
    };
    // The scale stays 2 for all the cases, so a strike of 1.5 goes out as 150 and -1.25 as -125.
    security.SetScale(2);
    security.SetFaceUnit("SUR");
    // Set to something other than the face unit to show that this record ignores it, unlike the
    // generic record, which prefers it.
    security.SetTradeCurrency("USD");
    for (const Case& c : cases)
    {
        security.SetSecType(c.kind);
        security.SetStrike(c.strike);
        security.SetSecSubtype(c.subtype);
        ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::FullKind1));
        const auto& d = W::FutOptSecDescEx6Buffers::Get(Reader)->desc;
        EXPECT_EQ(d.sectype, c.sectype) << c.kind << " " << c.strike;
        EXPECT_EQ(d.sec_subtype, c.wireSubtype) << c.kind << " " << c.strike;
        EXPECT_EQ(d.option_strike, c.wireStrike) << c.kind << " " << c.strike;
        EXPECT_STREQ(d.trade_currency, "SUR"); // always the face unit
        EXPECT_STREQ(d.step_price_currency, "SUR");
    }
    // Until now the step-price currency was empty and the face unit went out in its place; a value
    // of its own takes over.
    security.SetStepPriceCurrency("RUB");
    security.SetExpDate(20261215);
    security.SetBaseActiveClassCode("SPBFUT");
    security.SetBaseActiveSecCode("SiZ6");
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::FullKind1));
    const auto& d = W::FutOptSecDescEx6Buffers::Get(Reader)->desc;
    EXPECT_STREQ(d.step_price_currency, "RUB");
    EXPECT_EQ(d.exp_date, 20261215u);
    EXPECT_STREQ(d.base_active_class_code, "SPBFUT");
    EXPECT_STREQ(d.base_active_sec_code, "SiZ6");
}

// The coupon value and the yield are doubles in this record but carry the scaled integers: 1234
// goes out as 1234.0, not as 12.34, so the receiver has to apply the scale.
TEST_F(SecurityWire, BondRecord)
{
    security.SetSecType(2);
    security.SetScale(2);
    security.SetCouponValue(1234);
    security.SetYieldAtPrevWaPrice(-75);
    security.SetBuyBackPrice(9950);
    security.SetCouponPeriod(182);
    security.SetNextCoupon(20270101);
    security.SetBuyBackDate(20280101);
    // Given at scale 4 although the price scale is 2: the record takes the mantissa together with
    // its own scale, so nothing is rounded away.
    security.SetAccruedIntScaled(123456, 4);
    security.SetFaceUnit("SUR");
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::FullKind1));
    const auto& d = W::BondSecDescEx4Buffers::Get(Reader)->desc;
    EXPECT_EQ(d.couponvalue, 1234.0);
    EXPECT_EQ(d.yieldatprevwaprice, -75.0);
    EXPECT_EQ(d.buybackprice, 9950);
    EXPECT_EQ(d.couponperiod, 182u);
    EXPECT_EQ(d.nextcoupon, 20270101u);
    EXPECT_EQ(d.buybackdate, 20280101u);
    EXPECT_EQ(d.accruedint.scaled_value, 123456);
    EXPECT_EQ(d.accruedint.scale, 4);
    EXPECT_STREQ(d.trade_currency, "SUR");
    EXPECT_EQ(d.sectype, 2);
    EXPECT_EQ(d.sec_subtype, 0); // as stored
}

TEST_F(SecurityWire, CurrencyPairAndIndexRecords)
{
    security.SetSecType(7);
    // Unlike either of the currency scales, so the record could not pass by sending the general
    // quantity scale for one of them.
    security.SetQtyScale(9);
    security.SetQtyScaleCcy1(2);
    security.SetQtyScaleCcy2(3);
    security.SetCcy1("USD");
    security.SetCcy2("RUB");
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::FullKind1));
    const auto& fx = W::FxSecDescEx3Buffers::Get(Reader)->desc;
    EXPECT_EQ(fx.qty_scale_CCY1, 2);
    EXPECT_EQ(fx.qty_scale_CCY2, 3);
    EXPECT_STREQ(fx.CCY1, "USD");
    EXPECT_STREQ(fx.CCY2, "RUB");
    EXPECT_EQ(fx.sec_subtype, 0);

    security.SetSecType(9);
    // All the low bits are set so that the 0 in the index record proves that it does not carry the
    // flags.
    security.SetSpecificFlags(0xFF);
    security.SetCloseValue(31415);
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::FullKind1));
    const auto& index = W::IndexSecDescExBuffers::Get(Reader)->desc;
    EXPECT_EQ(index.sectype, 9);
    EXPECT_EQ(index.specific_flags, 0u);
    EXPECT_EQ(index.closeval, 31415u);

    cls.SetKind(9); // an index kind from the class: the same record, type 9 whatever the flags
    // Type 0 means that the security has none of its own, so the kind just given to the class
    // decides the record.
    security.SetSecType(0);
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::FullKind1));
    EXPECT_EQ(W::IndexSecDescExBuffers::Get(Reader)->desc.sectype, 9);
}

TEST_F(SecurityWire, AMultiLegRecordCarriesAtMostTenLegs)
{
    security.SetSecType(5);
    auto legs = std::make_unique<TS::CSecurityLegs>();
    // Two legs more than the record holds. The numbers in the codes show which ones are kept: the
    // first ten, in the order they were added.
    for (int i = 0; i < 12; ++i)
    {
        auto leg = std::make_unique<TS::CSecurityLeg>();
        leg->SetClassCode("SPBFUT");
        leg->SetSecCode("L" + std::to_string(i));
        leg->SetCfi("FFXXXX");
        // Runs from -6 upwards, so the record has to carry negative, zero and positive ratios.
        leg->SetRatioQty(i - 6);
        leg->SetLegSide(static_cast<uint16_t>(i % 2));
        leg->SetSettleDate(20261200 + i);
        legs->AddLeg(std::move(leg));
    }
    security.SetLegs(std::move(legs));
    security.SetCcy1("USD");
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::FullKind1));
    const sMultilegSecDescEx3* r = W::MultilegSecDescEx3Buffers::Get(Reader);
    // Asserted because the loop below reads ten entries of the record.
    ASSERT_EQ(r->legs_count, 10);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_STREQ(r->legs[i].sec_code, ("L" + std::to_string(i)).c_str());
        EXPECT_EQ(r->legs[i].ratio_qty, i - 6);
        EXPECT_EQ(r->legs[i].leg_side, i % 2);
        EXPECT_EQ(r->legs[i].settle_date, 20261200u + i);
    }
    EXPECT_STREQ(r->desc.CCY1, "USD");

    // Passing null takes the legs away. The same reader's buffer had a count of 10, so the fill
    // must write the 0 and not leave the old count standing.
    security.SetLegs(nullptr);
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::FullKind1));
    EXPECT_EQ(W::MultilegSecDescEx3Buffers::Get(Reader)->legs_count, 0);
}

TEST_F(SecurityWire, AnUnknownReaderGetsTheDescriptionOfASecurityWithoutValues)
{
    // Makes the reader one that does not know the security yet. The reset also takes away the
    // sendable flag, so it is given back afterwards.
    security.ResetDescriptionState();
    security.SetSendable(true);
    security.SetSecCode("NOVALS");
    // The class has no parameters: the current parameters stay empty, the description still goes out.
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::FullKind1));
    EXPECT_STREQ(W::SecDescEx7Buffers::Get(Reader)->desc.sec_code, "NOVALS");
    // The mask says which values are present. With every byte 0 the receiver reads none of them.
    const sCurrentParams* p = CSecurity::GetCurrentParams(Reader);
    for (uint8_t byte : p->mask)
        EXPECT_EQ(byte, 0);
}

// Adds two parameters to the class, which is what makes the current values go out: a value is sent
// only if the class lists its name.
class SecurityParams : public SecurityWire
{
protected:
    SecurityParams()
    {
        // The names must match those under which the security registers its values. The place in
        // the class's list is then the bit in the mask and the index in the data arrays: 0 for the
        // lot size, 1 for the strike.
        TS::Data::CParameter lot("lotsize");
        TS::Data::CParameter strike("strike");
        // The flag sends the value to the array of doubles, so the strike is read from ddata and
        // the lot size from ldata.
        strike.flags = 1; // double
        cls.GetParDescs().push_back(lot);
        cls.GetParDescs().push_back(strike);
        security.SetScale(2);
        security.SetLotSize(10);
        security.SetStrike(1.5);
    }
};

TEST_F(SecurityParams, ChangesGoOutOnlyWhenAValueChanged)
{
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::FullKind1));
    // The description filled just before does not count as sending the values, so the first fill
    // of changes still carries all of them.
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::ChangeKind1));
    // The pointer is fetched once and read again after later fills, which works because each fill
    // for this reader writes into the same record.
    const sCurrentParams* p = CSecurity::GetCurrentParams(Reader);
    EXPECT_STREQ(p->class_code, "TQBR");
    EXPECT_STREQ(p->sec_code, "SBER");
    EXPECT_EQ(p->mask[0], 0x3); // every position on the first fill
    EXPECT_EQ(p->ldata[0], 10u);
    // The strike of 1.5 goes out as its scaled integer in a double, 150.0 at scale 2.
    EXPECT_EQ(p->ddata[1], 150.0);

    // Nothing was set since the last fill, so there is nothing to send and the fill says so by
    // returning false.
    EXPECT_FALSE(security.FillRecord(Reader, TS::PackType::ChangeKind1));
    security.SetLotSize(20);
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::ChangeKind1));
    // Only bit 0 is set now. The strike did not change, so its place holds 0, which is not its
    // value: a reader of the record must look at the mask before the data.
    EXPECT_EQ(p->mask[0], 0x1);
    EXPECT_EQ(p->ldata[0], 20u);
    EXPECT_EQ(p->ddata[1], 0.0);
}

// The local time of day as hhmmss of the given second.
static uint32_t LocalTimeOfDay(int64_t seconds)
{
    // A second that cannot be turned into local time gives 0, which is also the value of midnight.
    std::tm local{};
    if (!Library::Utils::LocalTime(seconds, local))
        return 0;
    return Library::Utils::MakeTimeInt(static_cast<uint32_t>(local.tm_hour),
                                       static_cast<uint32_t>(local.tm_min),
                                       static_cast<uint32_t>(local.tm_sec));
}

// The record's server time is the local time of day as hhmmss, whichever fill of the second it is. The
// stamp reads the coarse seconds clock, which may lag the precise one by a tick across a second's turn:
// the reading before is taken from the coarse clock, the one after from the precise clock.
TEST_F(SecurityParams, CurrentValuesCarryTheLocalTimeOfDay)
{
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::FullKind1));
    for (int fill = 0; fill < 3; ++fill)
    {
        // A new lot size each time, as a fill of changes without a changed value would return
        // false and leave the old stamp in the record.
        security.SetLotSize(100 + fill);
        const uint32_t before = LocalTimeOfDay(static_cast<int64_t>(std::time(nullptr)));
        ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::ChangeKind1));
        const uint32_t after = LocalTimeOfDay(Library::Utils::CDateTime::NowUtc().Seconds());
        // Read after both clock readings but stamped between them by the fill, so it has to lie in
        // their range.
        const uint32_t stamped = CSecurity::GetCurrentParams(Reader)->server_time;
        // Across midnight the later reading is the smaller one.
        if (before <= after)
            EXPECT_TRUE(before <= stamped && stamped <= after) << before << " " << stamped << " " << after;
        else
            EXPECT_TRUE(stamped >= before || stamped <= after) << before << " " << stamped << " " << after;
    }
}

TEST_F(SecurityParams, PackTypesOfTheSecondPortalKindFillNothing)
{
    // Here the reader already knows the security, so neither type has anything to do.
    for (uint16_t pack : {TS::PackType::FullKind2, TS::PackType::ChangeKind2})
        EXPECT_FALSE(security.FillRecord(Reader, pack)) << pack;
    security.ResetDescriptionState();
    security.SetSendable(true);
    // The fill returns false, yet it does change the state: without the mark the security would
    // stay unknown to this reader and be offered again at every pass.
    EXPECT_FALSE(security.FillRecord(Reader, TS::PackType::FullKind2));
    EXPECT_TRUE(security.IsKnownTo(Reader)); // marked known instead
}

TEST_F(SecurityParams, AnUnknownReaderGetsTheDescriptionAndTheValues)
{
    security.ResetDescriptionState();
    security.SetSendable(true);
    // Although only changes are asked for, a reader that does not know the security gets its
    // description too, since values mean nothing to it before that.
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::ChangeKind1));
    EXPECT_STREQ(W::SecDescEx7Buffers::Get(Reader)->desc.sec_code, "SBER");
    // Both positions are present, as on any first fill of values.
    EXPECT_EQ(CSecurity::GetCurrentParams(Reader)->mask[0], 0x3);
    // Not known: the send leaves the description to the container's batch.
    EXPECT_TRUE(security.SendRecord(Reader, 1023, TS::PackType::ChangeKind1));
}

TEST_F(SecurityParams, AnUnknownPackTypeIsReportedWhenSent)
{
    const testsupport::LogWatch log;
    // The fill accepts a type it does not know, so the record goes on to the send, and it is the
    // send that reports the value and fails. The message appears once, not once for each of the
    // two calls.
    EXPECT_TRUE(security.FillRecord(Reader, 3));
    EXPECT_FALSE(security.SendRecord(Reader, 1023, 3));
    EXPECT_EQ(testsupport::CountOf(log.Text(), "[ERROR] An error occurred while sending a message 'Security' "
                                               "[err_code='Invalid PackType value: 3']"),
              1);
}

// The message names the record that could not be sent, chosen by the pack type: the description is
// reported as Security and the values as CurrentParams.
TEST_F(SecurityParams, FailedSendsReportTheirRecord)
{
    const testsupport::LogWatch log;
    // Each send follows a fill of the same pack type, because it sends what that fill left in the
    // reader's buffers.
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::FullKind1));
    EXPECT_FALSE(security.SendRecord(Reader, 1023, TS::PackType::FullKind1));
    ASSERT_TRUE(security.FillRecord(Reader, TS::PackType::ChangeKind1));
    EXPECT_FALSE(security.SendRecord(Reader, 1023, TS::PackType::ChangeKind1));
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, "sending a message 'Security' [err_code=2]"), 1) << text;
    EXPECT_EQ(testsupport::CountOf(text, "sending a message 'CurrentParams' [err_code=2]"), 1) << text;
    // Nothing present: nothing to send, no failure.
    EXPECT_FALSE(security.FillRecord(Reader, TS::PackType::ChangeKind1));
    // The changes were used up by the fill, even though their send failed: the values are not
    // offered again until one is set anew.
    EXPECT_TRUE(security.SendRecord(Reader, 1023, TS::PackType::ChangeKind1));
}

TEST_F(SecurityParams, AFilledDescriptionIsLoggedWithItsTwentyNineParameters)
{
    security.SetIsin("RU0009029540");
    security.SetName("S", "Sberbank", Lang::Russian);
    security.SetOptionType(1);
    // With the top bit on, the flags are 0x80000004, the 4 coming from option type 1. They must be
    // printed unsigned, as 2147483652.
    security.SetSpecificFlags(security.GetSpecificFlags() | 0x80000000u);
    security.SetAccruedIntScaled(125, 2);
    security.SetSettleCode("Y0");
    const testsupport::LogWatch log;
    // The three calls differ only in pack type. The custom one puts its word before the message,
    // the full one writes the message alone, and both contain the same body, hence one match with
    // the prefix and two without.
    security.OnFilled(Reader, TS::PackType::Custom);
    security.OnFilled(Reader, TS::PackType::FullKind1);
    security.OnFilled(Reader, TS::PackType::ChangeKind1); // no message for changes
    const std::string text = log.Text();
    // Values appear as a person would read them: the strike is 1.500000 and not 150, the accrued
    // interest of 125 at scale 2 is 1.25, and option type 1 is the letter C. Empty texts keep
    // their label with nothing after it.
    const std::string body = "Update security [class=TQBR, seccode=SBER, ISIN=RU0009029540, CFI=, regnum=, "
                             "fullname=Sberbank, shortname=S, minstep=0, scale=2, lotsize=10, matdate=0, "
                             "face_unit=, face_value=0.000000, ccy1=(scale:0), ccy2=(scale:0), tradeccy=, "
                             "baseclass=, baseseccode=, optstrike=1.500000, opttype=C, sectype=1, "
                             "flags=2147483652, AI=1.25, qtyScale=0, settleDate=0, settleCode=Y0]";
    EXPECT_EQ(testsupport::CountOf(text, "Custom " + body), 1) << text;
    EXPECT_EQ(testsupport::CountOf(text, body), 2) << text;
}
} // namespace
