// The CCP price-range CSV file: which rows give which alerts, the decimal columns, replacement in
// "PriceRanges" and first-wins in "PriceRangesEx", and bad rows with their messages.

#include "Loaders/Csv/CcpPriceRangeCsv.h"

#include "Containers/Class.h"
#include "Containers/Security.h"

#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using TS::CAlertPriceRangeBaseEx;
using TS::CAlertRmPriceRangeBase;

// Runs LoadCcpPriceRangeCsvFile on real files in a temporary directory and checks the alerts it
// leaves in two containers together with the log lines it writes. The fixture registers class EQ
// with securities SBER and GAZP, then each test passes CSV text to Load and looks up the results
// through Range and RangeEx. GoogleTest builds a new fixture for every test, so nothing carries
// over between tests, but repeated loads inside one test add to the same containers.
class CcpPriceRangeCsv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto cls = std::make_unique<TS::CClass>();
        cls->SetClassCode("EQ");
        // The raw pointer is taken before AddClass is handed the unique_ptr itself, so nothing
        // below relies on cls. AddSecurity needs m_class, hence the class comes first.
        m_class = cls.get();
        ASSERT_NE(m_classes.AddClass(cls), nullptr);
        AddSecurity("SBER", 2);
        AddSecurity("GAZP", 0);
    }

    void AddSecurity(const std::string& code, uint16_t scale)
    {
        auto security = std::make_unique<TS::CSecurity>();
        security->SetClass(m_class);
        security->SetSecCode(code);
        security->SetScale(scale);
        // A failure here leaves only this helper, not SetUp, but GoogleTest records it as fatal
        // and does not run the test body.
        ASSERT_NE(m_securities.AddSecurity(security), nullptr);
    }

    bool Load(const std::string& text)
    {
        // The fixed file name matters: the out-of-range test expects this same path in the logged
        // message.
        const std::string path = m_dir.Write("ccp.csv", text);
        return TS::Kestrin::LoadCcpPriceRangeCsvFile(path, ';',
                                                     {m_classes, m_securities, m_ranges, m_rangesEx});
    }

    const CAlertRmPriceRangeBase* Range(const std::string& secCode, uint32_t number) const
    {
        // The currency plays no part in this lookup, so rows that differ only in CURRCODE meet in
        // one alert.
        return m_ranges.FindAlert(secCode, number);
    }
    const CAlertPriceRangeBaseEx* RangeEx(const std::string& secCode, uint32_t number,
                                          const std::string& curr) const
    {
        // Here the currency is part of the id, so SUR and USD rows of one security and number are
        // separate alerts.
        return m_rangesEx.FindAlert(CAlertPriceRangeBaseEx::MakeDataId(secCode, number, curr));
    }

    testsupport::TempDir m_dir{"ccp"};
    TS::CClass* m_class = nullptr;
    // Members are destroyed in reverse order, so the securities, which were given m_class, go
    // before the container holding that class.
    TS::CClassContainer m_classes;
    TS::CSecurityContainer m_securities{0};
    TS::CRmPriceRangeContainer m_ranges;
    TS::CRmPriceRangeExContainer m_rangesEx;
};

TEST_F(CcpPriceRangeCsv, RowsGiveTheirAlertsWithTheColumnsConverted)
{
    const testsupport::LogWatch log;
    ASSERT_TRUE(
        Load("CLASSCODE;SECCODE;CCPNUM;CURRCODE;QTYBEGIN;QTYEND;DISCOUNT;DISCOUNT_L;DISCOUNT_H;RTL_RUB;"
             "RTH_RUB;QTYBEGIN_RUB;QTYEND_RUB;RCRUB;CHANGE_TIME\r\n"
             "EQ;SBER;1;SUR;10.5;100;1,5;0,25;2,75;95,5;105,5;0;1000,5;100,25;10:30:00\r\n"
             "EQ;GAZP;2;;10,5;20;3;;;;;;;;bad\r\n"));
    ASSERT_EQ(m_ranges.GetCount(), 2u);
    const CAlertRmPriceRangeBase* sber = Range("SBER", 1);
    ASSERT_NE(sber, nullptr);
    // The price scale matches the one SetUp gave SBER, as no column of the file supplies it.
    EXPECT_EQ(sber->GetPriceScale(), 2);
    // A decimal is held as mantissa and scale: 10.5 becomes 105 with scale 1, and 2,75 below
    // becomes 275.
    EXPECT_EQ(sber->GetQtyBegin().Mantissa(), 105);
    EXPECT_EQ(sber->GetQtyBegin().Scale(), 1);
    EXPECT_EQ(sber->GetDiscount().Mantissa(), 15);
    EXPECT_EQ(sber->GetDiscount().Scale(), 1);
    EXPECT_EQ(sber->GetDiscountH().Mantissa(), 275);
    EXPECT_EQ(sber->GetRtlRub().Mantissa(), 955);
    EXPECT_EQ(sber->GetQtyEndRub().Mantissa(), 10005);
    EXPECT_DOUBLE_EQ(sber->GetRcRub(), 100.25);
    // The time is packed as HHMMSS: 10 * 10000 + 30 * 100 + 0 = 103000.
    EXPECT_EQ(sber->GetChangeTime(), 103000u);
    EXPECT_EQ(sber->GetCurrCode(), "SUR");

    const CAlertPriceRangeBaseEx* sberEx = RangeEx("SBER", 1, "SUR");
    ASSERT_NE(sberEx, nullptr);
    EXPECT_EQ(sberEx->GetDiscountL().Mantissa(), 25);
    EXPECT_EQ(sberEx->GetDiscountL().Scale(), 2);
    // The same RCRUB cell, 100,25, is a double in the stock-market alert but a decimal with
    // mantissa 10025 here.
    EXPECT_EQ(sberEx->GetRcRub().Mantissa(), 10025);

    // QTYBEGIN is read without the comma replacement: 10,5 is not a plain decimal and gives 0.
    const CAlertRmPriceRangeBase* gazp = Range("GAZP", 2);
    ASSERT_NE(gazp, nullptr);
    EXPECT_EQ(gazp->GetQtyBegin().Mantissa(), 0);
    // The cell "bad" is no time of day, so it gives 0 and the row still yields its alert.
    EXPECT_EQ(gazp->GetChangeTime(), 0u);
    EXPECT_EQ(gazp->GetCurrCode(), "");
    // Only SBER counts: the GAZP row has an empty CURRCODE, which skips its extended alert.
    EXPECT_EQ(m_rangesEx.GetCount(), 1u);
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, "[INFO] Add CCP price range: [RmPriceRangeFond [EQ][SBER]]"), 1);
    EXPECT_EQ(testsupport::CountOf(text, "[INFO] Add CCP price range Ex: [RmPriceRangeFondEx [EQ][SBER]]"),
              1);
    EXPECT_EQ(
        testsupport::CountOf(
            text, "[INFO] Skip send alert(type=1401), empty currency code.[ClassCode=EQ][SecCode=GAZP]"),
        1);
    EXPECT_EQ(testsupport::CountOf(text, "[INFO] Get parameter [CCPNUM]=2."), 1);
}

TEST_F(CcpPriceRangeCsv, UnknownClassOrSecurityAndTheTwoDuplicateRules)
{
    const testsupport::LogWatch log;
    // Rows with an unknown class or security are logged and passed over; the load as a whole still
    // succeeds.
    ASSERT_TRUE(Load("CLASSCODE;SECCODE;CCPNUM;CURRCODE;DISCOUNT\n"
                     "XX;SBER;1;SUR;1\n"
                     ";SBER;1;SUR;1\n"
                     "EQ;LKOH;1;SUR;2\n"
                     "EQ;SBER;3;SUR;4\n"
                     "EQ;SBER;3;SUR;5\n"
                     "EQ;SBER;3;USD;6"));
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, "[CRITICAL] Unknown ccp price range class [XX] []."), 1);
    EXPECT_EQ(testsupport::CountOf(text, "[CRITICAL] Unknown ccp price range class [] []."), 1);
    // A security the gate does not hold: the extended alert is added, the stock-market one skipped.
    EXPECT_NE(RangeEx("LKOH", 1, "SUR"), nullptr);
    EXPECT_EQ(Range("LKOH", 1), nullptr);
    EXPECT_EQ(
        testsupport::CountOf(
            text, "[INFO] Skip send alert(type=806), unable find Security. [ClassCode=EQ][SecCode=LKOH]"),
        1);
    EXPECT_EQ(testsupport::CountOf(text, "[CRITICAL] Unknown ccp price range security [EQ] [LKOH]."), 1);
    // "PriceRanges": the later row of a key replaces the earlier one in place; "PriceRangesEx" keeps the
    // first of a data id.
    ASSERT_NE(Range("SBER", 3), nullptr);
    // The three SBER rows share number 3, so the last one, with DISCOUNT 6 and currency USD, is
    // what remains.
    EXPECT_EQ(Range("SBER", 3)->GetDiscount().Mantissa(), 6);
    EXPECT_EQ(m_ranges.GetCount(), 1u);
    // The header has no DISCOUNT_L column, so the field reads 0.
    EXPECT_EQ(RangeEx("SBER", 3, "SUR")->GetDiscountL().Mantissa(), 0);
    // The three are LKOH 1 SUR, SBER 3 SUR and SBER 3 USD; the second SBER SUR row adds none.
    EXPECT_EQ(m_rangesEx.GetCount(), 3u);
}

TEST_F(CcpPriceRangeCsv, MissingFileHeaderOnlyAndANumberOutOfRange)
{
    const testsupport::LogWatch log;
    const std::string absent = m_dir / "absent.csv";
    EXPECT_FALSE(
        TS::Kestrin::LoadCcpPriceRangeCsvFile(absent, ';', {m_classes, m_securities, m_ranges, m_rangesEx}));
    EXPECT_EQ(testsupport::CountOf(log.Text(), "[ERROR] Unable to open file [" + absent + "]."), 1);

    // A header without rows or a line end is a valid empty file, unlike the missing one above.
    EXPECT_TRUE(Load("CLASSCODE;SECCODE;CCPNUM"));
    EXPECT_EQ(m_ranges.GetCount(), 0u);

    // A 64-bit mantissa that does not fit skips only its own row (neither alert of it), naming the file,
    // the line and the column; the rows before and after it stay.
    ASSERT_TRUE(Load("CLASSCODE;SECCODE;CCPNUM;CURRCODE;RTL_RUB\r\n"
                     "EQ;SBER;1;SUR;1\r\n"
                     "EQ;SBER;2;SUR;99999999999999999999\r\n"
                     "EQ;GAZP;1;SUR;2\r\n"));
    EXPECT_NE(Range("SBER", 1), nullptr);
    EXPECT_EQ(Range("SBER", 2), nullptr);
    EXPECT_EQ(RangeEx("SBER", 2, "SUR"), nullptr);
    EXPECT_NE(Range("GAZP", 1), nullptr);
    EXPECT_EQ(testsupport::CountOf(log.Text(),
                                   "File [" + m_dir / "ccp.csv" +
                                       "] line 3: the number [99999999999999999999] of column [RTL_RUB] "
                                       "is out of range; the row is skipped."),
              1);
}
} // namespace
