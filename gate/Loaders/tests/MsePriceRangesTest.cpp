// The gate's step for the exchange price-range file: the settings it needs, the range sections, the
// securities it adds to the exchange class and the two alerts per security and range.

#include "LoaderFixture.h"

#include "Containers/PriceRangeContainers.h"

#include <regex>
#include <string>

namespace
{
using loaders_test::LoaderFixture;
using testsupport::CountOf;
using testsupport::IniText;
namespace LoadResult = TS::Kestrin::LoadResult;

// GAZP comes twice with different ISINs, to show which one stays. SBER has no update time and a
// rate of 0.125, which is 12.5 percent and so needs a decimal place that GAZP's 15 and 10 do not.
const char* const Rates =
    "<?xml version=\"1.0\"?>\n<DOC><BOARD>"
    "<SECURITY Ticker=\"GAZP\" ISIN=\"RU1\" SecShortName=\"&quot;Alfa&quot;\">"
    "<RECORDS RateUp=\"0.15\" RateDown=\"0.1\" UpdateTime=\"10:15:30\"/></SECURITY>"
    "<SECURITY Ticker=\"SBER\" ISIN=\"RU2\"><RECORDS RateUp=\"0.125\" RateDown=\"0.1\"/></SECURITY>"
    "<SECURITY Ticker=\"GAZP\" ISIN=\"RU3\"/>"
    "</BOARD></DOC>\n";

// The settings most tests here start from. Leaving out the file name or giving a class code that
// [Classes] does not list makes the step fail; the range sections stay the same in each variant.
IniText MseSettings(bool withFile = true, const std::string& classCode = "MSE_INFO")
{
    IniText ini;
    ini.Section("Classes").Key("MSE_INFO", "desc/main.dsc");
    ini.Section("Export").Key("CsvDictFileName", "export.csv").Key("MSEClassCode", classCode);
    // Key adds to the section opened last, so this must come before the first range section for
    // the name to land in [Export].
    if (withFile)
        ini.Key("MSEPriceRangeFileName", "rates.xml");
    ini.Section("MSERange_1")
        .Key("RangeStart", "0")
        .Key("RangeEnd", "1000")
        .Key("LowerBound", "100")
        .Key("UpperBound", "200");
    // This section and the next are there to be ignored: their numbers, 256 and 01, must produce
    // no alerts.
    ini.Section("mserange_256").Key("RangeStart", "5");
    ini.Section("MSERange_01").Key("RangeStart", "6");
    // A section without keys still counts as a range and takes the defaults for its values.
    ini.Section("MSERange_7");
    return ini;
}

// Adds lookups for the two alert containers the step fills. Both return a null pointer when there
// is no such alert, so a test must check the result before using it.
class MsePriceRanges : public LoaderFixture
{
protected:
    const TS::CAlertRmPriceRangeBase* Range(const std::string& sec, uint32_t n)
    {
        return TS::Kestrin::GetPriceRanges(Global())->FindAlert(sec, n);
    }
    const TS::CAlertPriceRangeBaseEx* RangeEx(const std::string& sec, uint32_t n)
    {
        // This container is searched by an id made of the security, the range number and the
        // currency, so an alert in a currency other than SUR would not be found.
        return TS::Kestrin::GetPriceRangesEx(Global())->FindAlert(
            TS::CAlertPriceRangeBaseEx::MakeDataId(sec, n, "SUR"));
    }
};

// Follows one file through to the securities and alerts. Each security kept gets an alert for each
// valid range in both containers: 2 securities * 2 ranges = 4 in each.
TEST_F(MsePriceRanges, SecuritiesAndAlertsOfEveryRangeSection)
{
    dir.Write("rates.xml", Rates);
    const testsupport::LogWatch log;
    // Without the securities CSV file the exchange file alone makes the load start.
    ASSERT_EQ(Load(MseSettings()), LoadResult::Started);
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[INFO] Loading MSE price ranges."), 1);
    // The number fetched includes the second GAZP, which is dropped only later; that is why 3 are
    // reported here and 2 securities exist below.
    EXPECT_EQ(CountOf(text, "[INFO] 3 securities have been fetched from MSE price range file."), 1);
    EXPECT_EQ(CountOf(text, "[Warning] Skip duplicate security: [MSE_INFO][GAZP]."), 1);
    // One message for each of ranges 1 and 7. The skipped duplicate adds none.
    EXPECT_EQ(CountOf(text, "[INFO] Add MSE price range: [MSE_INFO][GAZP]"), 2);

    ASSERT_EQ(SecurityCount(), 2u);
    const TS::CKestrinSecurity* gazp = Security("MSE_INFO", "GAZP");
    ASSERT_NE(gazp, nullptr);
    EXPECT_EQ(gazp->GetIsin(), "RU1") << "the first of two SECURITY elements of a ticker stays";
    EXPECT_EQ(gazp->GetName(Library::Lang::Russian).first, "Alfa");
    EXPECT_EQ(gazp->GetFaceUnit(), "SUR");
    // GAZP's rates, 15 and 10, have no decimals, so its scale is 0; SBER's 12.5 goes with the
    // scale of 1 expected below.
    EXPECT_EQ(gazp->GetScale(), 0);
    EXPECT_EQ(gazp->GetLotSize(), 1);
    EXPECT_EQ(gazp->GetMinStepValue(), 1u);
    EXPECT_EQ(Security("MSE_INFO", "SBER")->GetScale(), 1);

    // Ranges 1 and 7 (7 with the defaults); 256 and 01 are not range sections.
    EXPECT_EQ(TS::Kestrin::GetPriceRanges(Global())->GetCount(), 4u);
    EXPECT_EQ(TS::Kestrin::GetPriceRangesEx(Global())->GetCount(), 4u);
    const TS::CAlertRmPriceRangeBase* r = Range("GAZP", 1);
    ASSERT_NE(r, nullptr);
    // The rate is held as a decimal of the percent value: 0.15 becomes mantissa 15 with scale 0.
    EXPECT_EQ(r->GetDiscountH().Mantissa(), 15);
    EXPECT_EQ(r->GetDiscountH().Scale(), 0);
    EXPECT_EQ(r->GetDiscountL().Mantissa(), 10);
    // 150 is the middle of the bounds 100 and 200.
    EXPECT_DOUBLE_EQ(r->GetRcRub(), 150.0);
    EXPECT_EQ(r->GetQtyBeginRub().Mantissa(), 0);
    // The range end in roubles is 1000 * 150 = 150000; the start stays 0.
    EXPECT_EQ(r->GetQtyEndRub().Mantissa(), 150000);
    EXPECT_EQ(r->GetRtlRub().Mantissa(), 100);
    // The time is kept as the number HHMMSS: 10:15:30 gives 10 * 10000 + 15 * 100 + 30 = 101530.
    EXPECT_EQ(r->GetChangeTime(), 101530u);
    EXPECT_EQ(r->GetCurrCode(), "SUR");
    const TS::CAlertRmPriceRangeBase* seven = Range("GAZP", 7);
    ASSERT_NE(seven, nullptr);
    // Section 7 sets nothing, so its end of 1000 and the 500 below come from the defaults.
    EXPECT_EQ(seven->GetQtyEnd().Mantissa(), 1000);
    EXPECT_DOUBLE_EQ(seven->GetRcRub(), 500.0);
    const TS::CAlertPriceRangeBaseEx* ex = RangeEx("SBER", 1);
    ASSERT_NE(ex, nullptr);
    // 12.5 percent is mantissa 125 with scale 1, so the half is not rounded away.
    EXPECT_EQ(ex->GetDiscountH().Mantissa(), 125);
    EXPECT_EQ(ex->GetDiscountH().Scale(), 1);
    EXPECT_EQ(ex->GetRcRub().Mantissa(), 150);
    EXPECT_EQ(Range("GAZP", 256), nullptr);
}

TEST_F(MsePriceRanges, ASecurityWithoutATickerIsSkippedAndTheOthersStay)
{
    // An absent Ticker and an empty one are treated alike, and rates do not save an element
    // without a ticker.
    dir.Write("rates.xml", "<DOC><SECURITY ISIN=\"RU0\"><RECORDS RateUp=\"1\"/></SECURITY>"
                           "<SECURITY Ticker=\"\" ISIN=\"RU1\"/><SECURITY Ticker=\"SBER\"/></DOC>");
    const testsupport::LogWatch log;
    ASSERT_EQ(Load(MseSettings()), LoadResult::Started);
    const std::string text = log.Text();
    // Elements are numbered from 1 in file order, skipped ones included, so an operator can find
    // them by counting.
    EXPECT_EQ(CountOf(text, "[WARNING] File [rates.xml]: SECURITY element 1 has no Ticker; it is skipped."),
              1)
        << text;
    EXPECT_EQ(CountOf(text, "[WARNING] File [rates.xml]: SECURITY element 2 has no Ticker; it is skipped."),
              1);
    EXPECT_EQ(SecurityCount(), 1u);
    EXPECT_NE(Security("MSE_INFO", "SBER"), nullptr);
    EXPECT_EQ(Range("", 1), nullptr);
    EXPECT_EQ(TS::Kestrin::GetPriceRanges(Global())->GetCount(), 2u) << "ranges 1 and 7 of SBER";
    EXPECT_EQ(TS::Kestrin::GetPriceRangesEx(Global())->GetCount(), 2u);
}

// A range end beyond 32 bits (cut, 4294967296 would be 0) skips its section with a warning naming the file,
// section, key and range; the other sections stay.
TEST_F(MsePriceRanges, ARangeEndBeyond32BitsSkipsItsSectionNamingTheSetting)
{
    dir.Write("rates.xml", "<DOC><SECURITY Ticker=\"SBER\"/></DOC>");
    IniText ini = MseSettings();
    // Only the end is given, so the skip can be due to nothing but this value. The number 9 is
    // itself a valid range number.
    ini.Section("MSERange_9").Key("RangeEnd", "4294967296");
    const testsupport::LogWatch log;
    ASSERT_EQ(Load(ini), LoadResult::Started);
    const std::string text = log.Text();
    // The expected text begins at the colon, which leaves out the part of the message before it.
    EXPECT_EQ(CountOf(text,
                      ": [MSERange_9] RangeEnd=4294967296 is outside -2147483648..2147483647; the section is "
                      "skipped."),
              1)
        << text;
    EXPECT_EQ(Range("SBER", 9), nullptr);
    EXPECT_NE(Range("SBER", 1), nullptr);
}

// Each case breaks one condition of the step and expects the general error, the particular cause
// and no securities. There is no securities CSV in these settings, so when this step fails the
// whole load fails.
TEST_F(MsePriceRanges, WhatMakesTheStepFail)
{
    struct Case
    {
        const char* label;
        IniText settings;
        std::string file;
        // Null marks the case in which the settings name no file; the error must then point to the
        // setting instead of a path.
        const char* message;
    };
    const IniText noClass = MseSettings(true, "NONE");
    IniText noRanges;
    noRanges.Section("Classes").Key("MSE_INFO", "desc/main.dsc");
    noRanges.Section("Export").Key("MSEPriceRangeFileName", "rates.xml");
    // The length is needed because the text holds zero bytes: without it the string would end
    // after the two bytes of the mark. The ten bytes are the mark and the four characters of <R/>,
    // high byte first.
    const std::string be = std::string("\xFE\xFF\0<\0R\0/\0>", 10);
    const Case cases[] = {
        {"no file setting", MseSettings(false), Rates, nullptr},
        {"no class", noClass, Rates, "[Warning] MSE Class [NONE] is not defined in section Classes."},
        {"no range section", noRanges, Rates,
         "[Warning] At least one section [MSERange_] must be defined for translation MSE price ranges."},
        {"UTF-16 BE", MseSettings(), be, "Unsupported UTF16 BE format, please convert file "},
        {"no SECURITY", MseSettings(), "<R><X/></R>",
         "[Warning] Could not load MSE price ranges from file [rates.xml]."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        dir.Write("rates.xml", c.file);
        // A watch for each case keeps its messages apart, so that the counts of 1 do not add up
        // over the table.
        const testsupport::LogWatch log;
        // Neither security source gives anything: the load fails.
        EXPECT_EQ(Load(c.settings), LoadResult::Failed);
        const std::string text = log.Text();
        EXPECT_EQ(CountOf(text, "[ERROR] Failed to read price ranges from file."), 1);
        // The message names the file, or the setting that names none.
        if (c.message == nullptr)
            EXPECT_TRUE(
                std::regex_search(text, std::regex(R"(\[ERROR\] Failed to read price ranges from file\. )"
                                                   R"(\[Export\] MSEPriceRangeFileName of /\S+ names no )"
                                                   R"(file\.(\r?\n|$))")))
                << text;
        else
            EXPECT_EQ(
                CountOf(text, "[ERROR] Failed to read price ranges from file. [" + (dir / "rates.xml") + "]"),
                1)
                << text;
        // The loading message comes only once a file name is known, so the case without one must
        // not show it.
        EXPECT_EQ(CountOf(text, "[INFO] Loading MSE price ranges."), c.message == nullptr ? 0 : 1);
        if (c.message != nullptr)
        {
            EXPECT_EQ(CountOf(text, c.message), 1) << text;
        }
        EXPECT_EQ(SecurityCount(), 0u);
    }
}

// The exchange file that cannot be read (here a folder of its name) fails the step with an error naming it.
TEST_F(MsePriceRanges, AnUnreadableFileIsNamed)
{
    // Writing a file below this path makes rates.xml a folder: the name exists, so this is a
    // failed read and not an absent file.
    dir.Write("rates.xml/inside", "");
    const testsupport::LogWatch log;
    EXPECT_EQ(Load(MseSettings()), LoadResult::Failed);
    const std::string text = log.Text();
    // The text stops at the colon because the system's own error text follows it.
    EXPECT_EQ(CountOf(text, "[ERROR] File [" + (dir / "rates.xml") + "] could not be read: "), 1) << text;
    EXPECT_EQ(CountOf(text, "[ERROR] Failed to read price ranges from file. [" + (dir / "rates.xml") + "]"),
              1);
    EXPECT_EQ(SecurityCount(), 0u);
}
} // namespace
