// Securities from the securities CSV file, through a full load of the gate in CSV mode: the header's
// mandatory columns, each row's fields and parameter values, the rows that are skipped with their
// messages, and files as an operator hands them over (Windows-1251, CR LF or LF, no last line end).

#include "LoaderFixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using loaders_test::BaseSettings;
using loaders_test::LoaderFixture;
using testsupport::CountOf;
namespace LoadResult = TS::Kestrin::LoadResult;

// The kernel's security type (the gate's record has a parameter of the same accessor name).
uint16_t KernelType(const TS::CSecurity& security)
{
    // Name look-up starts in TS::CSecurity because the parameter has that type. Through a
    // TS::CKestrinSecurity the record's own member of this name would be found first.
    return security.GetSecTypeValue();
}

// Tests append their extra columns behind these eight, and row cells match columns by position, so
// a change of order here shifts the cells of the rows below. CLASS_CODE and LONGNAME may be absent
// from a file; other tests leave them out without getting the mandatory-column error.
const std::string Header =
    "CLASS_CODE;CODE;SHORTNAME;LONGNAME;LOTSIZE;SEC_SCALE;SEC_FACE_VALUE;SEC_FACE_UNIT";

// Tests either pass a header and rows to LoadRows, which writes export.csv and loads it, or write
// the file themselves when its line ends matter.
class CsvSecurities : public LoaderFixture
{
protected:
    // Loads a securities file of the header and the rows, joined by the line end.
    uint8_t LoadRows(const std::string& header, const std::vector<std::string>& rows,
                     const std::string& end = "\r\n", testsupport::IniText settings = BaseSettings())
    {
        std::string text = header + end;
        for (const std::string& row : rows)
            text += row + end;
        dir.Write("export.csv", text);
        return Load(settings);
    }
};

TEST_F(CsvSecurities, TheFirstMissingMandatoryColumnIsNamedAndNothingIsLoaded)
{
    // The second header lacks both CODE and SEC_FACE_UNIT, yet CODE is named, so CODE is checked
    // first. The third has its names in lower case and is faulted just for SEC_FACE_VALUE, which
    // shows that column names match without regard to case.
    const struct
    {
        const char* header;
        const char* missing;
    } cases[] = {
        {"CODE;SHORTNAME;LOTSIZE;SEC_SCALE;SEC_FACE_VALUE", "SEC_FACE_UNIT"},
        {"SHORTNAME;LOTSIZE;SEC_SCALE;SEC_FACE_VALUE", "CODE"},
        {"code;shortname;lotsize;sec_scale;SEC_FACE_UNIT", "SEC_FACE_VALUE"},
        {"", "CODE"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.header);
        const testsupport::LogWatch log;
        // The row does not fit these headers, which does not matter: the load gives up at the
        // header, before any row counts.
        LoadRows(c.header, {"EQ;SBER;x;1;2;100;RUB"});
        const std::string text = log.Text();
        EXPECT_EQ(CountOf(text, std::string("[ERROR] Mandatory security parameter [") + c.missing +
                                    "] is missing in dictionary file!"),
                  1);
        // Searching for the message without a column name shows that the check stops at the first
        // missing column instead of listing them all.
        EXPECT_EQ(CountOf(text, "[ERROR] Mandatory security parameter"), 1);
        EXPECT_EQ(CountOf(text, "[ERROR] Fill parameter values from .csv-file is failed!"), 1);
        EXPECT_EQ(SecurityCount(), 0u);
    }
}

// No export.csv is written here. Without the securities file the load fails, whereas a missing
// futures limits file just costs a warning.
TEST_F(CsvSecurities, AMissingFileIsNamedWithItsFullPath)
{
    const testsupport::LogWatch log;
    EXPECT_EQ(Load(), LoadResult::Failed);
    EXPECT_EQ(CountOf(log.Text(), "[ERROR] Unable to open file [" + dir / "export.csv" + "]."), 1);
}

// Runs the four combinations of line end and last line end over one text, so a difference in
// reading any of them shows up as a wrong count or field.
TEST_F(CsvSecurities, EveryLineEndAndTheLastLineWithoutOneLoadTheSameRows)
{
    // "Сбербанк" and "ПАО Сбербанк" in Windows-1251.
    const std::string shortName = "\xd1\xe1\xe5\xf0\xe1\xe0\xed\xea";
    const std::string longName = "\xcf\xc0\xce \xd1\xe1\xe5\xf0\xe1\xe0\xed\xea";
    for (const std::string end : {"\r\n", "\n"})
    {
        for (const bool lastEnd : {true, false})
        {
            SCOPED_TRACE((end == "\n" ? "LF" : "CR LF") + std::string(lastEnd ? "" : ", no last line end"));
            // Between the two securities stand an empty line and one of blanks alone, neither of
            // which may become a record. The long name is quoted in the file and stored without
            // its quotes, and GAZP shows that an empty long name is accepted.
            std::string text = Header + end + "EQ;SBER;" + shortName + ";\"" + longName +
                               "\";10;2;1;RUB  \t" + end + end + "   " + end + "EQ;GAZP;G;;1;0;5;RUB";
            if (lastEnd)
                text += end;
            dir.Write("export.csv", text);
            ASSERT_EQ(Load(), LoadResult::Started);
            ASSERT_EQ(SecurityCount(), 2u);
            const TS::CKestrinSecurity* sber = Security("EQ", "SBER");
            ASSERT_NE(sber, nullptr);
            // The name's bytes come back as they stand in the file, still in Windows-1251, and are
            // filed as the Russian name alone.
            EXPECT_EQ(sber->GetName(Library::Lang::Russian).first, shortName);
            EXPECT_EQ(sber->GetName(Library::Lang::Russian).second, longName);
            EXPECT_FALSE(sber->HasName(Library::Lang::English));
            EXPECT_EQ(sber->GetFaceUnit(), "RUB") << "trailing blanks and tabs are cut with the line end";
            EXPECT_NE(Security("EQ", "GAZP"), nullptr);
        }
    }
}

// Three rows share one wide header: SBER fills the columns, STEP checks rounding and the scale of
// the accrued interest, and NOAI leaves nearly every optional cell empty, including the price
// scale.
TEST_F(CsvSecurities, StaticFieldsOfARow)
{
    const testsupport::LogWatch log;
    ASSERT_EQ(
        LoadRows(Header + ";REGNUMBER;SEC_PRICE_STEP;MAT_DATE;QTY_SCALE;ISINCODE;ACCRUEDINT;CURRENCYID;"
                          "BENCHMARK;CURSTEPPRICE;SECTYPESTATIC",
                 {"EQ;SBER;S;L;10;2;1,5;RUB;1-02-0;0,01;31.12.2030;3;RU0009029540;12,340;SUR;IMOEX;USD;x",
                  "EQ;STEP;S;L;1;0;1;RUB;;0,5;;;;12,345;;;;", "EQ;NOAI;S;L;1;;1;;;;;;;;;;;"}),
        LoadResult::Started);
    const TS::CKestrinSecurity* s = Security("EQ", "SBER");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetRegNumber(), "1-02-0");
    EXPECT_EQ(s->GetScale(), 2);
    // The step is held as a count of the smallest price units: 0,01 at scale 2 is 1.
    EXPECT_EQ(s->GetMinStepValue(), 1u);
    EXPECT_DOUBLE_EQ(s->GetFaceValueDouble(), 1.5);
    // The date is packed as year, month and day in one decimal number, so 31.12.2030 becomes
    // 20301231.
    EXPECT_EQ(s->GetMatDate(), 20301231u);
    EXPECT_EQ(s->GetLotSize(), 10);
    EXPECT_EQ(s->GetQtyScale(), 3);
    EXPECT_EQ(s->GetIsin(), "RU0009029540");
    // The scale follows the digits of the text with trailing zeros dropped: 12,340 is held as
    // 12.34 at scale 2, while 12,345 in the next row needs scale 3.
    EXPECT_EQ(s->GetAccruedIntDecimal().Scale(), 2);
    EXPECT_EQ(s->GetTradeCurrency(), "SUR");
    EXPECT_EQ(s->GetBenchmark(), "IMOEX");
    EXPECT_EQ(s->GetStepPriceCurrency(), "USD");
    EXPECT_EQ(KernelType(*s), 1) << "an unknown security type text gives 1";
    const TS::CKestrinSecurity* step = Security("EQ", "STEP");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->GetMinStepValue(), 1u) << "0.5 at scale 0 rounds up";
    // An empty date is stored as 0 and the row is kept; it is a filled but invalid date that
    // rejects a row.
    EXPECT_EQ(step->GetMatDate(), 0u);
    EXPECT_EQ(step->GetAccruedIntDecimal().Scale(), 3);
    const TS::CKestrinSecurity* noAi = Security("EQ", "NOAI");
    ASSERT_NE(noAi, nullptr);
    // An empty cell gives a plain zero at scale 0, not a value at the security's price scale.
    EXPECT_EQ(noAi->GetAccruedIntDecimal().Mantissa(), 0);
    EXPECT_EQ(noAi->GetAccruedIntDecimal().Scale(), 0);
    // The class learns the face unit and the currency of its securities; a present but empty CURRENCYID
    // cell enters the empty code, as the money positions of the class expect it.
    const auto* cls =
        dynamic_cast<TS::Data::CKestrinClass*>(TS::Kestrin::GetClasses(Global())->FindClass("EQ"));
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->GetCurrencies(), (std::set<std::string>{"", "RUB", "SUR"}));
    EXPECT_EQ(CountOf(log.Text(), "[INFO] Add security: [EQ][SBER][RU0009029540][prev_price=0][last_price=0]"
                                  "[accrued_int=12.34"),
              1)
        << log.Text();
}

// The expected prices are integers at the row's price scale of 2, so 7,5 is written as 750. An
// expected last price of 0 means that LAST was not passed on as the last price.
struct PriceCase
{
    const char* label;
    const char* classCode;
    const char* last;
    const char* prevPrice;
    bool resendLast;
    int64_t expectedPrevPrice;
    int64_t expectedLast;
};

TEST_F(CsvSecurities, PreviousAndLastPrice)
{
    // LAST wins whenever it is neither empty nor zero, and PREVPRICE is read just as the fallback.
    // LAST reaches the last price as well for the futures class or with ResendLastPrice set.
    // 12,345 is 1234.5 at scale 2 and rounds to 1235.
    const PriceCase cases[] = {
        {"LAST empty: the backup column", "EQ", "", "101,5", false, 10150, 0},
        {"LAST zero: the backup column", "EQ", "0", "101,5", false, 10150, 0},
        {"LAST set: the backup ignored", "EQ", "100", "101,5", false, 10000, 0},
        {"futures class: LAST is also last", "FUT", "12,345", "", false, 1235, 1235},
        {"stock class with ResendLastPrice", "EQ", "7,5", "", true, 750, 750},
        {"nothing", "EQ", "", "", false, 0, 0},
    };
    for (const PriceCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        testsupport::IniText settings = BaseSettings();
        settings.Section("General").Key("ResendLastPrice", c.resendLast ? "1" : "0");
        // Code X returns in every case with other prices, so the checks also depend on each load
        // starting from new records; a leftover EQ X would make the next row a duplicate.
        ASSERT_EQ(LoadRows(Header + ";LAST;PREVPRICE",
                           {std::string(c.classCode) + ";X;S;L;1;2;1;RUB;" + c.last + ";" + c.prevPrice},
                           "\r\n", settings),
                  LoadResult::Started);
        const TS::CKestrinSecurity* s = Security(c.classCode, "X");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetPrevPrice(), c.expectedPrevPrice);
        EXPECT_EQ(s->GetLast(), c.expectedLast);
    }
}

// The OPT row fills the option columns and the FUT row has "put" in one of them, so the same
// header shows which columns each class reads.
TEST_F(CsvSecurities, FuturesAndOptionsColumns)
{
    ASSERT_EQ(LoadRows(Header +
                           ";SECTYPESTATIC;OPTIONBASE;OPTIONTYPE;OPTIONKIND;STRIKE;BGONP;VOLATILITY;BUYDEPO;"
                           "SELLDEPO;CLPRICE;STEPPRICE;STEPPRICET;TRADINGPHASE",
                       {"OPT;RI100;S;L;1;2;1;RUB;x;RTS;call;american;100,5;1,25;0,3333;1000,505;2;101,25;0,5;"
                        "0,0000014;Closed",
                        "FUT;RIH6;S;L;1;0;1;RUB;x;RTSI;put;;;;;;;;;;"}),
              LoadResult::Started);
    const TS::CKestrinSecurity* opt = Security("OPT", "RI100");
    ASSERT_NE(opt, nullptr);
    EXPECT_EQ(KernelType(*opt), 4) << "an options class makes an option whatever SECTYPESTATIC says";
    EXPECT_EQ(opt->GetBaseActiveSecCode(), "RTS");
    EXPECT_EQ(opt->GetOptionTypeValue(), 1u) << "the option type is upper-cased before the look-up";
    // At price scale 2 the prices and the values in hundredths look alike here: the strike 100,5
    // is 10050 and 1,25 is 125.
    EXPECT_EQ(opt->GetStrike(), 10050);
    EXPECT_EQ(opt->GetBgonp(), 125u);
    // Volatility is held in thousandths: 0,3333 is 333.3 and rounds to 333.
    EXPECT_EQ(opt->GetVolatility(), 333u);
    // 1000,505 is 100050.5 hundredths, and the half rounds up.
    EXPECT_EQ(opt->GetBuyDepo(), 100051u);
    EXPECT_EQ(opt->GetSellDepo(), 200u);
    EXPECT_EQ(opt->GetClPrice(), 10125);
    EXPECT_DOUBLE_EQ(opt->GetStepPrice(), 0.5);
    // This value is held in millionths: 0,0000014 is 1.4 and rounds to 1. The plain step price
    // above stays a double.
    EXPECT_EQ(opt->GetStepPriceTStored(), 1);
    EXPECT_EQ(opt->GetTradingPhase(), 2u) << "the English text's position in the enumeration";
    const TS::CKestrinSecurity* fut = Security("FUT", "RIH6");
    ASSERT_NE(fut, nullptr);
    // The same "x" in SECTYPESTATIC gives type 1 for a stock, so the 3 comes from the futures
    // class and not from the cell.
    EXPECT_EQ(KernelType(*fut), 3);
    // No cell of the file holds BASE: the row names the base security alone, and its class comes
    // from elsewhere.
    EXPECT_EQ(fut->GetBaseActiveClassCode(), "BASE");
    EXPECT_EQ(fut->GetOptionTypeValue(), 0u) << "option columns are not read for a futures class";
    EXPECT_EQ(fut->GetLast(), 0);
}

TEST_F(CsvSecurities, EnumerationTextsTakeTheirPositionRussianFirst)
{
    // A result of 0 has two meanings: the first text of the enumeration, and a text that was not
    // found. The cases FIRST and CASE therefore expect the same number for different reasons, and
    // a caller cannot tell them apart from the value.
    const struct
    {
        const char* code;
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"RU", "\xc7\xe0\xea\xf0\xfb\xf2\xe0", 2}, // "Закрыта"
        {"EN", "Closed", 2},
        {"FIRST", "Not traded", 0},
        {"CASE", "closed", 0}, // compared exactly: not found, left unset
        {"NONE", "Unknown", 0},
    };
    std::vector<std::string> rows;
    for (const auto& c : cases)
        rows.push_back(std::string("EQ;") + c.code + ";S;L;1;0;1;RUB;" + c.text);
    ASSERT_EQ(LoadRows(Header + ";TRADINGPHASE", rows), LoadResult::Started);
    for (const auto& c : cases)
    {
        const TS::CKestrinSecurity* s = Security("EQ", c.code);
        ASSERT_NE(s, nullptr) << c.code;
        EXPECT_EQ(s->GetTradingPhase(), c.expected) << c.code;
    }
}

// Rejected rows stand between the two good ones, A and G, so the test fails if a bad row ends the
// load or if the line count slips.
TEST_F(CsvSecurities, RejectedRowsAreReportedAndEveryAcceptedRowStays)
{
    const testsupport::LogWatch log;
    std::vector<std::string> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back("ZZ;Z" + std::to_string(i) + ";S;L;1;0;1;RUB;");
    rows.push_back("EQ;A;S;L;1;0;1;RUB;31.12.2030");   // line 12: kept
    rows.push_back("EQ;;S;L;1;0;1;RUB;");              // line 13: empty code
    rows.push_back("");                                // line 14: empty, counted
    rows.push_back("EQ;B;S;L;1;0;1;RUB;2030-12-31");   // line 15: bad date
    rows.push_back("EQ;C;S;L;1;0;1;RUB;29.02.2023");   // line 16: no such day
    rows.push_back("EQ;A;other;L;1;0;1;RUB;");         // line 17: duplicate
    rows.push_back("EQ;D;S;L;1;0;1e999;RUB;");         // line 18: face value out of range
    rows.push_back("EQ;E;S;L;1;2;1;RUB;;99999999999"); // line 19: price step beyond 32 bits
    rows.push_back("EQ;F;S;L;1;99;1;RUB;");            // line 20: price scale beyond 18
    rows.push_back("EQ");                              // line 21: too few cells: no code
    rows.push_back("EQ;G;S;L;1;0;1;RUB;29.02.2024");   // line 22: kept
    // The two added columns make ten in the header. That is the 10 in the message about the row
    // with a single cell.
    ASSERT_EQ(LoadRows(Header + ";MAT_DATE;SEC_PRICE_STEP", rows), LoadResult::Started);
    const std::string text = log.Text();
    const std::string file = dir / "export.csv";
    EXPECT_EQ(CountOf(text, "[CRITICAL] Unknown Class [ZZ]."), 1);
    EXPECT_EQ(CountOf(text, "[CRITICAL] Record with empty SecCode in line 13."), 1);
    EXPECT_EQ(CountOf(text,
                      "[CRITICAL] Skip security: [EQ][B]. Record has an incorrect date format in the field "
                      "[MAT_DATE] in line 15. Expected date format is DD.MM.YYYY, current value is "
                      "[2030-12-31]. "),
              1);
    // 29.02.2023 has the right shape but is no day of the calendar; it is refused with the same
    // message as a wrong format. The leap day of 2024 in the last row is accepted.
    EXPECT_EQ(CountOf(text, "in line 16. Expected date format is DD.MM.YYYY, current value is [29.02.2023]."),
              1);
    EXPECT_EQ(CountOf(text, "[INFO] Skip duplicate security: [EQ][A]"), 1);
    EXPECT_EQ(CountOf(text, "[WARNING] File [" + file +
                                "] line 18: the number [1e999] of column [SEC_FACE_VALUE] is out of range; "
                                "the row is skipped."),
              1);
    EXPECT_EQ(CountOf(text, "] line 19: the number [99999999999] of column [SEC_PRICE_STEP]"), 1);
    EXPECT_EQ(CountOf(text, "] line 20: the number [99] of column [SEC_SCALE]"), 1);
    // The single cell EQ passes the class check and fails on the code. The row therefore gets two
    // messages, this one and the warning about its missing cells.
    EXPECT_EQ(CountOf(text, "[CRITICAL] Record with empty SecCode in line 21."), 1);
    EXPECT_EQ(
        CountOf(text,
                "[WARNING] File [" + file +
                    "] line 21 has 1 of the header's 10 cells; the missing columns are taken as absent."),
        1);
    EXPECT_EQ(SecurityCount(), 2u);
    ASSERT_NE(Security("EQ", "A"), nullptr);
    EXPECT_EQ(Security("EQ", "A")->GetName(Library::Lang::Russian).first, "S")
        << "the first row of a pair wins";
    ASSERT_NE(Security("EQ", "G"), nullptr);
    EXPECT_EQ(Security("EQ", "G")->GetMatDate(), 20240229u);
}

// CLASS_CODE is not among the mandatory columns, so the load starts and each row is turned away
// for its empty class instead. The message comes once per class code, hence one for two rows.
TEST_F(CsvSecurities, WithoutAClassColumnOneWarningAndNoSecurity)
{
    const testsupport::LogWatch log;
    EXPECT_EQ(LoadRows("CODE;SHORTNAME;LOTSIZE;SEC_SCALE;SEC_FACE_VALUE;SEC_FACE_UNIT",
                       {"A;S;1;0;1;RUB", "B;S;1;0;1;RUB"}),
              LoadResult::Started);
    EXPECT_EQ(CountOf(log.Text(), "[CRITICAL] Unknown Class []."), 1);
    EXPECT_EQ(SecurityCount(), 0u);
}
} // namespace
