/*
 * Builds price range alerts of types 806 and 1401, loads them with the gate's data files and
 * checks what arrives in the two range containers. A body comes from the kernel's own writer or is
 * put together field by field, is wrapped by Alert with its type, and goes into the fixture's
 * alerts; alertBytes takes a whole file instead. These members must be set before LoadDataFiles,
 * and a log watch opened before it too, since many results show just as messages. A skipped alert
 * lets the walk over the file go on, while a malformed one ends it and keeps the ranges already
 * read.
 */
#include "DataFileGateFixture.h"

#include "Containers/PriceRangeAlerts.h"
#include "Containers/PriceRangeAlertsEx.h"
#include "Containers/PriceRangeContainers.h"
#include "foundation/Utils/AlertFieldStream.h"
#include "foundation/Utils/Decimal.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
using gate_test::Alert;
using gate_test::AlertBytes;
using gate_test::DataFileGateFixture;
using Library::Utils::CAlertFieldContainerEx;
using Library::Utils::CDecimal32;
using Library::Utils::CDecimal64;
using testsupport::CountOf;
namespace LoadResult = TS::Kestrin::LoadResult;

// The body the kernel itself writes for a stock-market price range of SBER in TQBR.
TS::CAlertRmPriceRangeFond StockRange(uint32_t number, const std::string& secCode = "SBER")
{
    // The last two arguments are the range number and the price scale. The rouble prices below use
    // that scale of 2, so 10025 stands for 100.25.
    TS::CAlertRmPriceRangeFond alert("TQBR", secCode, number, 2);
    // 10.5 does not fit a whole-number field, so it can return intact just through the scaled
    // quantity further down the body.
    alert.SetQtyBegin(CDecimal64(105, 1));
    alert.SetQtyEnd(CDecimal64(20, 0));
    alert.SetDiscount(CDecimal32(125, 1));
    alert.SetRtlRub(CDecimal64(10025, 2));
    alert.SetRthRub(CDecimal64(20050, 2));
    alert.SetQtyBeginRub(CDecimal64(100000, 2));
    alert.SetQtyEndRub(CDecimal64(200000, 2));
    alert.SetDiscountL(CDecimal32(15, 1));
    alert.SetDiscountH(CDecimal32(25, 1));
    alert.SetRcRub(150.5);
    alert.SetChangeTime(101500);
    alert.SetCurrCode("SUR");
    return alert;
}

// Goes through the kernel's BuildBody rather than a copy of the layout, so the reader is tested
// against what the kernel really writes.
std::string StockRangeBody(const TS::CAlertRmPriceRangeFond& alert)
{
    CAlertFieldContainerEx body;
    alert.BuildBody(body);
    return AlertBytes(body);
}

// The caller varies the security, the currency and one price. Alerts that agree in security and
// currency get the same data id whatever the price, so the price tells which of two was kept.
TS::CAlertPriceRangeFondEx ExtendedRange(const std::string& secCode, const std::string& currCode, int64_t rtl)
{
    TS::CAlertPriceRangeFondEx alert("TQBR", secCode, currCode, 1);
    alert.SetRtlRub(CDecimal64(rtl, 2));
    alert.SetRthRub(CDecimal64(20050, 2));
    alert.SetQtyBeginRub(CDecimal64(100000, 2));
    alert.SetQtyEndRub(CDecimal64(200000, 2));
    alert.SetRcRub(CDecimal64(1505, 1));
    alert.SetChangeTime(93000);
    alert.SetDiscountL(CDecimal64(1500, 3));
    alert.SetDiscountH(CDecimal64(2500, 3));
    alert.SetQtyBegin(CDecimal64(1050, 2));
    alert.SetQtyEnd(CDecimal64(2000, 2));
    return alert;
}

std::string ExtendedRangeBody(const TS::CAlertPriceRangeFondEx& alert)
{
    CAlertFieldContainerEx body;
    alert.BuildBody(body);
    return AlertBytes(body);
}

// A type-806 body written field by field in the kinds of the layout; a test replaces single fields and
// may end the body after a number of fields.
using FieldWriter = std::function<void(CAlertFieldContainerEx&)>;
// Lets a test send kinds and lengths that the kernel's writer would not produce. Each replacement
// should add exactly one field, or the numbers of the fields after it shift.
std::string HandBuiltStockRange(const std::map<int, FieldWriter>& replaced = {}, int fields = 20)
{
    // The keys are field numbers counted from 1, as in the error messages. By default the range
    // number is 4, the whole quantities are 7 and 70, and the scaled ones in fields 18 and 19 are
    // zero, so the whole numbers count.
    const std::map<int, FieldWriter> layout = {
        {1, [](auto& b) { b.AddString("TQBR"); }},
        {2, [](auto& b) { b.AddString("SBER"); }},
        {3, [](auto& b) { b.AddInt8(int8_t{4}); }},
        {4, [](auto& b) { b.AddInt64(int64_t{7}); }},
        {5, [](auto& b) { b.AddInt64(int64_t{70}); }},
        {6, [](auto& b) { b.AddInt32(int32_t{30}); }},
        {7, [](auto& b) { b.AddInt64(int64_t{10025}); }},
        {8, [](auto& b) { b.AddInt64(int64_t{20050}); }},
        {9, [](auto& b) { b.AddInt64(int64_t{100000}); }},
        {10, [](auto& b) { b.AddInt64(int64_t{200000}); }},
        {11, [](auto& b) { b.AddInt32(int32_t{30}); }},
        {12, [](auto& b) { b.AddInt32(int32_t{0}); }},
        {13, [](auto& b) { b.AddInt32(int32_t{0}); }},
        {14, [](auto& b) { b.AddDouble(150.5); }},
        {15, [](auto& b) { b.AddInt32(int32_t{101500}); }},
        {16, [](auto& b) { b.AddDecimal32(CDecimal32(1500, 3)); }},
        {17, [](auto& b) { b.AddDecimal32(CDecimal32(2500, 3)); }},
        {18, [](auto& b) { b.AddDecimal64(CDecimal64(0, 2)); }},
        {19, [](auto& b) { b.AddDecimal64(CDecimal64(0, 2)); }},
        {20, [](auto& b) { b.AddString("SUR"); }},
    };
    CAlertFieldContainerEx body;
    // A count below 20 ends the body early, and replacements beyond it are not used. A count above
    // 20 without a replacement would make layout.at throw.
    for (int field = 1; field <= fields; ++field)
    {
        const auto own = replaced.find(field);
        (own != replaced.end() ? own->second : layout.at(field))(body);
    }
    return AlertBytes(body);
}

class DataFileAlerts : public DataFileGateFixture
{
protected:
    // Refers to the container the gate holds, so it is read after the load whose ranges a test
    // wants to see.
    TS::CRmPriceRangeContainer& Ranges() { return *TS::Kestrin::GetPriceRanges(Global()); }
    TS::CRmPriceRangeExContainer& RangesEx() { return *TS::Kestrin::GetPriceRangesEx(Global()); }
    // Finds a range by security code and number. It returns null both when none is stored and when
    // the stored alert is of another type, so tests check the pointer before they use it.
    const TS::CAlertRmPriceRangeFond* Range(const std::string& secCode, uint32_t number)
    {
        return dynamic_cast<const TS::CAlertRmPriceRangeFond*>(Ranges().FindAlert(secCode, number));
    }
};

// A round trip: the range is written by the kernel's class, passes through the file and the
// reader, and must come back with the same values.
TEST_F(DataFileAlerts, AStockMarketRangeTheKernelWroteIsReadBackWhole)
{
    const TS::CAlertRmPriceRangeFond written = StockRange(3);
    alerts = {Alert(806, StockRangeBody(written))};
    const testsupport::LogWatch log;
    ASSERT_EQ(LoadDataFiles(), LoadResult::Started) << log.Text();

    ASSERT_EQ(Ranges().GetCount(), 1u) << log.Text();
    const TS::CAlertRmPriceRangeFond* read = Range("SBER", 3);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetKey(), "TQBR");
    // Later checks build on this scale: fields 7 and 8 carry bare mantissas, and without it 10025
    // could not be read as 100.25.
    EXPECT_EQ(read->GetPriceScale(), 2);
    // Field 6 holds the discount in tenths: 125 is 12.5.
    EXPECT_EQ(read->GetDiscount(), CDecimal32(125, 1));
    EXPECT_EQ(read->GetDiscount().Scale(), 1);
    // Fields 7 and 8 are mantissas at the security's price scale, 9 and 10 in hundredths.
    EXPECT_EQ(read->GetRtlRub(), CDecimal64(10025, 2));
    EXPECT_EQ(read->GetRthRub(), CDecimal64(20050, 2));
    EXPECT_EQ(read->GetQtyBeginRub(), CDecimal64(100000, 2));
    EXPECT_EQ(read->GetQtyEndRub(), CDecimal64(200000, 2));
    EXPECT_DOUBLE_EQ(read->GetRcRub(), 150.5);
    EXPECT_EQ(read->GetChangeTime(), 101500u);
    EXPECT_EQ(read->GetDiscountL(), CDecimal32(15, 1));
    EXPECT_EQ(read->GetDiscountH(), CDecimal32(25, 1));
    // The non-zero scaled quantities of fields 18 and 19 replace the whole numbers of fields 4 and 5.
    EXPECT_EQ(read->GetQtyBegin(), CDecimal64(105, 1));
    EXPECT_EQ(read->GetQtyEnd(), CDecimal64(20, 0));
    EXPECT_EQ(read->GetCurrCode(), "SUR");
    EXPECT_EQ(CountOf(log.Text(), "[INFO] Add CCP price range: [RmPriceRangeFond [TQBR][SBER]]"), 1);
}

TEST_F(DataFileAlerts, ScaledZeroQuantitiesKeepTheWholeNumbersAndNarrowFieldsAreWidened)
{
    // The four alerts get the range numbers 300000, 9, 200 and 1. A later range replaces an
    // earlier one of the same security and number, so equal numbers would hide one of them.
    alerts = {Alert(806, HandBuiltStockRange({{3, [](auto& b) { b.AddInt32(uint32_t{300000}); }}})),
              Alert(806, HandBuiltStockRange({{3, [](auto& b) { b.AddInt16(int16_t{9}); }},
                                              {4, [](auto& b) { b.AddInt32(int32_t{5}); }}})),
              // The kernel writes the range number's low byte; 200 travels as the byte 0xC8.
              Alert(806, HandBuiltStockRange({{3, [](auto& b) { b.AddInt8(static_cast<int8_t>(200)); }}})),
              Alert(806, HandBuiltStockRange({{3, [](auto& b) { b.AddInt8(int8_t{1}); }},
                                              {18, [](auto& b) { b.AddDecimal64(CDecimal64(1234, 3)); }}}))};
    ASSERT_EQ(LoadDataFiles(), LoadResult::Started);

    const TS::CAlertRmPriceRangeFond* wide = Range("SBER", 300000);
    ASSERT_NE(wide, nullptr);
    // Field 18 is zero in this body, so the 7 of field 4 stands, at scale 0.
    EXPECT_EQ(wide->GetQtyBegin(), CDecimal64(7, 0));
    EXPECT_EQ(wide->GetQtyEnd(), CDecimal64(70, 0));
    // Field 6 counts tenths, so 30 is 3.0.
    EXPECT_EQ(wide->GetDiscount(), CDecimal32(30, 1));
    const TS::CAlertRmPriceRangeFond* narrow = Range("SBER", 9);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->GetQtyBegin(), CDecimal64(5, 0));
    // The byte 0xC8 is -56 as a signed number. The reader must take it as unsigned, as carrying
    // the sign into 32 bits would give 4294967240 instead of 200.
    EXPECT_NE(Range("SBER", 200), nullptr);
    // A non-zero field 18 replaces field 4 with its own scale.
    const TS::CAlertRmPriceRangeFond* scaled = Range("SBER", 1);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->GetQtyBegin().Mantissa(), 1234);
    EXPECT_EQ(scaled->GetQtyBegin().Scale(), 3);
    // The two quantities are decided separately: field 18 is filled and field 19 is zero, so the
    // end quantity still comes from field 5.
    EXPECT_EQ(scaled->GetQtyEnd(), CDecimal64(70, 0));
}

TEST_F(DataFileAlerts, AnExtendedRangeIsAddedForAnySecurityAndTheFirstOfADataIdStays)
{
    const TS::CAlertPriceRangeFondEx first = ExtendedRange("SBER", "SUR", 10025);
    // The second alert repeats the security and currency of the first with another price, and the
    // third names a security the gate does not have. Type 1401 takes the third without a security
    // check, where type 806 would pass it over.
    alerts = {Alert(1401, ExtendedRangeBody(first)),
              Alert(1401, ExtendedRangeBody(ExtendedRange("SBER", "SUR", 1))),
              Alert(1401, ExtendedRangeBody(ExtendedRange("NOSUCH", "USD", 77)))};
    const testsupport::LogWatch log;
    ASSERT_EQ(LoadDataFiles(), LoadResult::Started) << log.Text();

    ASSERT_EQ(RangesEx().GetCount(), 2u) << log.Text();
    const auto* read =
        dynamic_cast<const TS::CAlertPriceRangeFondEx*>(RangesEx().FindAlert(first.GetDataId()));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetKey(), "TQBR");
    EXPECT_EQ(read->GetCurrCode(), "SUR");
    // The repeated alert carries 1 here, so 10025 shows that the first one stayed. Type 806 does
    // the opposite and keeps the later one.
    EXPECT_EQ(read->GetRtlRub(), CDecimal64(10025, 2));
    EXPECT_EQ(read->GetRthRub(), CDecimal64(20050, 2));
    EXPECT_EQ(read->GetQtyBeginRub(), CDecimal64(100000, 2));
    EXPECT_EQ(read->GetQtyEndRub(), CDecimal64(200000, 2));
    EXPECT_EQ(read->GetRcRub(), CDecimal64(1505, 1));
    EXPECT_EQ(read->GetChangeTime(), 93000u);
    // Discounts of this type keep the scale they were written with, so 1.5 stays 1500 at scale 3.
    EXPECT_EQ(read->GetDiscountL(), CDecimal64(1500, 3));
    EXPECT_EQ(read->GetDiscountH(), CDecimal64(2500, 3));
    EXPECT_EQ(read->GetQtyBegin(), CDecimal64(1050, 2));
    EXPECT_EQ(read->GetQtyEnd(), CDecimal64(2000, 2));
    EXPECT_NE(RangesEx().FindAlert(ExtendedRange("NOSUCH", "USD", 77).GetDataId()), nullptr);
    // The message is logged for the repeated alert as well, although it is not kept, so the number
    // of messages is not the number of records.
    EXPECT_EQ(CountOf(log.Text(), "[INFO] Add CCP price range Ex: [RmPriceRangeFondEx [TQBR][SBER]]"), 2);
}

// A server class published under another code: the ranges are filed under the published class, the
// messages name the server's.
TEST_F(DataFileAlerts, RangesOfAMappedServerClassBelongToThePublishedClass)
{
    // Both bodies carry the server's class TQBR; the change to the published code has to happen
    // while they are read.
    alerts = {Alert(806, StockRangeBody(StockRange(3))),
              Alert(1401, ExtendedRangeBody(ExtendedRange("SBER", "SUR", 10025)))};
    testsupport::IniText settings = Settings();
    // The key is the server's class and the value the published one.
    settings.Section("SecurityClassCodeMapping").Key("TQBR", "KQBR");
    const testsupport::LogWatch log;
    ASSERT_EQ(LoadDataFiles(settings), LoadResult::Started);

    ASSERT_NE(Range("SBER", 3), nullptr) << log.Text();
    EXPECT_EQ(Range("SBER", 3)->GetKey(), "KQBR");
    ASSERT_EQ(RangesEx().GetCount(), 1u);
    // The look-up uses an id built from the server's class and with another price, and still finds
    // the record; its key alone shows the published class.
    EXPECT_EQ(RangesEx().FindAlert(ExtendedRange("SBER", "SUR", 0).GetDataId())->GetKey(), "KQBR");
    EXPECT_EQ(CountOf(log.Text(), "[INFO] Add CCP price range: [RmPriceRangeFond [TQBR][SBER]]"), 1);
    EXPECT_EQ(CountOf(log.Text(), "[INFO] Add CCP price range Ex: [RmPriceRangeFondEx [TQBR][SBER]]"), 1);
}

TEST_F(DataFileAlerts, AlertsPassedOverLeaveTheWalkGoingOn)
{
    // Same security and number as the range before it, with another currency, so the currency
    // tells which of the two is stored.
    TS::CAlertRmPriceRangeFond later = StockRange(3);
    later.SetCurrCode("USD");
    // Four alerts to pass over come first: a type of no concern here, an unknown security, and a
    // class outside the list for each range type. The two good ones at the end are reached just if
    // none of the four stops the walk.
    alerts = {
        Alert(990, "not an alert field stream"),
        Alert(806, StockRangeBody(StockRange(3, "NOSUCH"))),
        Alert(806, HandBuiltStockRange({{1, [](auto& b) { b.AddString("EQBR"); }}})),
        Alert(1401, ExtendedRangeBody(TS::CAlertPriceRangeFondEx("EQBR", "SBER", "SUR", 1))),
        Alert(806, StockRangeBody(StockRange(3))),
        Alert(806, StockRangeBody(later)),
    };
    const testsupport::LogWatch log;
    ASSERT_EQ(LoadDataFiles(), LoadResult::Started);

    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[ERROR] OnPriceRangeAlert: Unable to find Security: [NOSUCH]."), 1) << text;
    EXPECT_EQ(CountOf(text, "[WARNING] OnPriceRangeAlert: Skip class: EQBR - not in list."), 1) << text;
    EXPECT_EQ(CountOf(text, "[WARNING] RmPriceRangeFondEx: Skip class: EQBR - not in list."), 1) << text;
    EXPECT_EQ(CountOf(text, "[WARNING] Fill CCP price ranges failed!"), 0) << text;
    // Passing over an alert is no failure, so neither the walk's error nor the fill warning may
    // appear.
    EXPECT_EQ(CountOf(text, "Error load alerts"), 0) << text;
    // The later range of a security code and number replaces the earlier one.
    ASSERT_EQ(Ranges().GetCount(), 1u);
    ASSERT_NE(Range("SBER", 3), nullptr);
    EXPECT_EQ(Range("SBER", 3)->GetCurrCode(), "USD");
    EXPECT_EQ(RangesEx().GetCount(), 0u);
}

// A body that does not follow its layout stops the walk: what came before stays, nothing after is read.
TEST_F(DataFileAlerts, AMalformedOrEmptyBodyStopsTheWalkWithItsError)
{
    // Each error is given up to the point where it becomes specific: the field, the kind or size
    // found, or the field count. Searching for the beginning of the text leaves the rest of the
    // message free to differ.
    const struct
    {
        const char* name;
        nygen::AlertPlan alert;
        const char* error;
    } cases[] = {
        // No earlier reader error (the futures files' inits run before) stands in for the cause.
        {"empty body", Alert(806, ""),
         "[ERROR] OnPriceRangeAlert: Failed to get body from ny: [the alert has no body (record 2 of "},
        {"empty extended body", Alert(1401, ""),
         "[ERROR] OnPriceRangeAlert: Failed to get body from ny: [the alert has no body (record 2 of "},
        {"string for the discount",
         Alert(806, HandBuiltStockRange({{6, [](auto& b) { b.AddString("125"); }}})),
         "[ERROR] OnPriceRangeAlert: Exception: [field 6: an integer field expected, type [6] found"},
        {"double for the start quantity",
         Alert(806, HandBuiltStockRange({{4, [](auto& b) { b.AddDouble(7.0); }}})),
         "[ERROR] OnPriceRangeAlert: Exception: [field 4: an integer field expected, type [5] found"},
        {"64 bits for a 32-bit range number",
         Alert(806, HandBuiltStockRange({{3, [](auto& b) { b.AddInt64(int64_t{4}); }}})),
         "[ERROR] OnPriceRangeAlert: Exception: [field 3: Invalid field size [type=4, size=8]"},
        {"64-bit mantissa for a 32-bit discount",
         Alert(806, HandBuiltStockRange({{16, [](auto& b) { b.AddDecimal64(CDecimal64(1, 0)); }}})),
         "[ERROR] OnPriceRangeAlert: Exception: [field 16: ReadScaledField: invalid field type [11]"},
        {"body ending after field 17", Alert(806, HandBuiltStockRange({}, 17)),
         "[ERROR] OnPriceRangeAlert: Exception: [the body ends before field 18 (it has 17 fields)"},
        {"extended body with a number for the currency",
         Alert(1401,
               []
               {
                   // The first three fields have the expected kinds, so reading gets as far as
                   // field 4, where a number stands in place of the currency text.
                   CAlertFieldContainerEx body;
                   body.AddString("TQBR");
                   body.AddString("SBER");
                   body.AddInt32(int32_t{1});
                   body.AddInt32(int32_t{643});
                   return AlertBytes(body);
               }()),
         "[ERROR] OnPriceRangeExAlert: Exception: [field 4: Invalid field type [3], expected [String]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The bad alert stands between two good ones. Range 1 must survive and range 2 must stay
        // unread, which tells a stopped walk from a skipped alert.
        alerts = {Alert(806, StockRangeBody(StockRange(1))), c.alert,
                  Alert(806, StockRangeBody(StockRange(2)))};
        const testsupport::LogWatch log;
        // A failed walk over the alerts does not fail the start of the gate; it shows in the log
        // alone.
        ASSERT_EQ(LoadDataFiles(), LoadResult::Started);

        const std::string text = log.Text();
        EXPECT_EQ(CountOf(text, c.error), 1) << text;
        // The fields after the one that failed are not read: no error of theirs beside the handler's.
        EXPECT_EQ(CountOf(text, "SkipField"), 0) << text;
        // Both the handler's error and the failed walk name the alert's record and file.
        EXPECT_EQ(CountOf(text, "(record 2 of " + dir / "alert.ny" + ")"), 2) << text;
        // The walk reports the failure once more after the handler, which is why the record is
        // named twice in the log.
        EXPECT_EQ(CountOf(text, "[ERROR] Error load alerts! init nyreader alerts error: ["), 1) << text;
        EXPECT_EQ(CountOf(text, "[WARNING] Fill CCP price ranges failed!"), 1) << text;
        EXPECT_EQ(
            CountOf(text, "[WARNING] File [" + dir / "alert.ny" +
                              "]: the alerts after record 2 are not read, as the walk stopped at that one."),
            1)
            << text;
        EXPECT_NE(Range("SBER", 1), nullptr);
        EXPECT_EQ(Range("SBER", 2), nullptr);
        EXPECT_EQ(RangesEx().GetCount(), 0u);
    }
}

// The body size the file stores bounds what is read: a smaller one cuts the body short, a larger one
// never takes the parse past the body's bytes.
TEST_F(DataFileAlerts, TheBodyIsReadWithinTheBytesTheRecordHolds)
{
    const std::string body = StockRangeBody(StockRange(1));
    nygen::AlertPlan cut = Alert(806, body);
    // Four bytes fewer than were written cut into the currency text, the last field, so the
    // nineteen before it still read and field 20 is the one reported.
    cut.body_size = static_cast<int64_t>(body.size()) - 4;
    // Here the body really lacks field 20 while its stored size claims 100000 bytes. The error
    // must count the 19 fields that exist, and not come from bytes behind the body.
    nygen::AlertPlan overstated = Alert(806, HandBuiltStockRange({}, 19));
    overstated.body_size = 100000;
    const struct
    {
        const char* name;
        nygen::AlertPlan alert;
        const char* error;
    } cases[] = {
        {"stored size below the body", cut, "[ERROR] OnPriceRangeAlert: Exception: [field 20: "},
        {"stored size beyond the body", overstated,
         "[ERROR] OnPriceRangeAlert: Exception: [the body ends before field 20 (it has 19 fields)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        alerts = {c.alert};
        const testsupport::LogWatch log;
        ASSERT_EQ(LoadDataFiles(), LoadResult::Started);

        const std::string text = log.Text();
        EXPECT_EQ(CountOf(text, c.error), 1) << text;
        // Nothing of a body that fails near its end is stored, even though most of its fields were
        // read.
        EXPECT_EQ(Ranges().GetCount(), 0u);
    }
}

// Alerts files as a server might leave them: the load reports the file and the record it stopped at,
// keeps what came before and goes on with the futures.
class DataFileAlertFiles : public DataFileAlerts
{
protected:
    std::string TwoRanges() const
    {
        return nygen::AlertFileBytes(
            {Alert(806, StockRangeBody(StockRange(1))), Alert(806, StockRangeBody(StockRange(2)))});
    }
};

TEST_F(DataFileAlertFiles, AFileCutShortOrACountPastItsEndStopsAtThatRecord)
{
    std::string countPastEnd = TwoRanges();
    const std::string second = StockRangeBody(StockRange(2));
    // Searching from the end finds the body of the second record. The two bodies differ in their
    // range number, so the first cannot be taken for it.
    const std::size_t body = countPastEnd.rfind(second);
    ASSERT_NE(body, std::string::npos);
    // The eight bytes in front of a body hold its length, lowest byte first; they now claim
    // 2147483647. The explicit length of 8 is needed because a string built from the literal alone
    // would end at its first zero byte.
    countPastEnd.replace(body - 8, 8, std::string("\xff\xff\xff\x7f\0\0\0\0", 8));
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut short", TwoRanges().substr(0, TwoRanges().size() - 10)},
        {"body count past the end", countPastEnd},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        alertBytes = c.bytes;
        // One futures limit goes along with the damaged alerts file; finding it afterwards shows
        // that the load went on past the alerts.
        limits = {{"MC0001", "SPBFUT0001", "SUR"}};
        const testsupport::LogWatch log;
        ASSERT_EQ(LoadDataFiles(), LoadResult::Started);

        const std::string text = log.Text();
        // This record number counts from zero, so recNo<1> is the second record, the one the
        // handlers' messages would call record 2.
        EXPECT_EQ(CountOf(text, "[ERROR] Error load alerts! init nyreader alerts error: [alerts file " +
                                    dir / "alert.ny" + " has invalid record format:recNo<1>]."),
                  1)
            << text;
        EXPECT_NE(Range("SBER", 1), nullptr);
        EXPECT_EQ(Range("SBER", 2), nullptr);
        EXPECT_EQ(TS::Kestrin::GetFutLim(Global())->GetCount(), 1u);
    }
}

TEST_F(DataFileAlertFiles, AFileOfAnotherKindHoldsNoAlerts)
{
    alertBytes = TwoRanges();
    // Just the first eight bytes change and the two ranges behind them stay intact, so finding
    // none afterwards is due to the file's start alone.
    alertBytes.replace(0, 8, std::string("\x01\0\0\0\0\0\0\0", 8));
    const testsupport::LogWatch log;
    ASSERT_EQ(LoadDataFiles(), LoadResult::Started);

    // Unlike a damaged file, one of another kind is passed over without an error.
    EXPECT_EQ(CountOf(log.Text(), "Error load alerts"), 0) << log.Text();
    EXPECT_EQ(Ranges().GetCount(), 0u);
}
} // namespace
