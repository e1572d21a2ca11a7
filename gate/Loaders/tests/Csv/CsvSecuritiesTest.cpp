// Securities from the securities CSV file, through a full load of the gate in CSV mode: the header's
// mandatory columns, each row's fields and parameter values, the rows that are skipped with their
// messages, and files as an operator hands them over (Windows-1251, CR LF or LF, no last line end).

#include "LoaderFixture.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/Utils/Rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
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
    // The parameter is declared as the base type, so the name is looked up in TS::CSecurity.
    // Called directly on a CKestrinSecurity the same name would reach the record's own parameter
    // instead, and the expected types 1, 3 and 4 below would be checked against the wrong value.
    return security.GetSecTypeValue();
}

// The eight columns that most tests start from. A test appends its further columns as ";NAME", so
// a row's cells after the eighth must follow the order in which that test appended them.
const std::string Header =
    "CLASS_CODE;CODE;SHORTNAME;LONGNAME;LOTSIZE;SEC_SCALE;SEC_FACE_VALUE;SEC_FACE_UNIT";

// Turns a header and a list of rows into export.csv in the fixture's folder and runs a whole load
// over it. The tests then judge the load by its result, its log lines and the securities it left.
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
        // The file has to be written before this call, because the load reads it at once. A test
        // that calls LoadRows several times therefore gets a new file and a new load each time.
        return Load(settings);
    }
};

// The columns are checked in a fixed order and the check stops at the first one missing. The
// second header lacks both CODE and SEC_FACE_UNIT, yet CODE alone is reported. The third shows
// that lower-case names are accepted, since only the absent SEC_FACE_VALUE is named. CLASS_CODE
// and LONGNAME stand in none of these headers and are never complained of.
TEST_F(CsvSecurities, TheFirstMissingMandatoryColumnIsNamedAndNothingIsLoaded)
{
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
        // The watch is created before the load and anew on each pass, so the counts of exactly 1
        // below cover the lines of this pass and not those of the passes before.
        const testsupport::LogWatch log;
        LoadRows(c.header, {"EQ;SBER;x;1;2;100;RUB"});
        const std::string text = log.Text();
        EXPECT_EQ(CountOf(text, std::string("[ERROR] Mandatory security parameter [") + c.missing +
                                    "] is missing in dictionary file! [" + dir / "export.csv" + "]"),
                  1)
            << text;
        // Counted by the beginning of the message alone, so a second missing column reported under
        // another name would raise the count to 2 and fail here.
        EXPECT_EQ(CountOf(text, "[ERROR] Mandatory security parameter"), 1);
        EXPECT_EQ(CountOf(text, "[ERROR] Fill parameter values from .csv-file is failed!"), 1);
        EXPECT_EQ(SecurityCount(), 0u);
    }

    // An empty file has no column at all.
    dir.Write("export.csv", "");
    // This watch is separate from those of the loop, which ended with their passes, so the one
    // line expected below can only come from the load of the empty file.
    const testsupport::LogWatch log;
    Load();
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[ERROR] Mandatory security parameter [CODE] is missing in dictionary file! [" +
                                dir / "export.csv" + "]"),
              1)
        << text;
}

// The message has to lead an operator to both places: the full path that was tried, and the
// section, key and settings file that gave it. Unlike the header tests, this one also requires the
// load to return Failed.
TEST_F(CsvSecurities, AFileThatCannotBeOpenedIsNamedWithItsFullPathAndTheSettingThatNamesIt)
{
    const struct
    {
        const char* setting;
        // A std::string and not a const char*, because both expected paths are computed when the
        // test runs and a pointer into a temporary would dangle.
        std::string path;
    } cases[] = {
        {"export.csv", dir / "export.csv"},
        // An empty name leaves the program's folder.
        {"", Library::FileUtils::GetFullPath("")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.setting);
        // Built from nothing instead of from BaseSettings, with one class and the file name under
        // test, so the name comes from this case's setting alone.
        testsupport::IniText settings;
        settings.Section("Classes").Key("EQ", "desc/main.dsc");
        settings.Section("Export").Key("CsvDictFileName", c.setting);
        const testsupport::LogWatch log;
        EXPECT_EQ(Load(settings), LoadResult::Failed);
        const std::string text = log.Text();
        EXPECT_EQ(CountOf(text, "[ERROR] Unable to open file [" + c.path +
                                    "]. It is named by [Export] CsvDictFileName in " + dir / "kestrin.ini" +
                                    "."),
                  1)
            << text;
    }
}

// Loads the same two securities through four files: two kinds of line end, each with and without
// an end after the last row. The full check is repeated on every pass, so a line end that leaks
// into a cell or a lost last row shows up under its own trace label.
TEST_F(CsvSecurities, EveryLineEndAndTheLastLineWithoutOneLoadTheSameRows)
{
    // "Сбербанк" and "ПАО Сбербанк" in Windows-1251.
    const std::string shortName = "\xd1\xe1\xe5\xf0\xe1\xe0\xed\xea";
    const std::string longName = "\xcf\xc0\xce \xd1\xe1\xe5\xf0\xe1\xe0\xed\xea";
    // The loop variable is a std::string although the list holds literals. The label below
    // compares it by content with ==, and the file text is built by adding it to other strings.
    for (const std::string end : {"\r\n", "\n"})
    {
        for (const bool lastEnd : {true, false})
        {
            SCOPED_TRACE((end == "\n" ? "LF" : "CR LF") + std::string(lastEnd ? "" : ", no last line end"));
            // Between the two rows stand an empty line and a line of three blanks, and the count
            // of 2 below shows that neither becomes a security. The long name is quoted and the
            // first row ends in blanks and a tab. GAZP has an empty long name and ends the file
            // when lastEnd is false.
            std::string text = Header + end + "EQ;SBER;" + shortName + ";\"" + longName +
                               "\";10;2;1;RUB  \t" + end + end + "   " + end + "EQ;GAZP;G;;1;0;5;RUB";
            if (lastEnd)
                text += end;
            dir.Write("export.csv", text);
            ASSERT_EQ(Load(), LoadResult::Started);
            ASSERT_EQ(SecurityCount(), 2u);
            const TS::CKestrinSecurity* sber = Security("EQ", "SBER");
            ASSERT_NE(sber, nullptr);
            EXPECT_EQ(sber->GetName(Library::Lang::Russian).first, shortName);
            EXPECT_EQ(sber->GetName(Library::Lang::Russian).second, longName);
            // The file's names are stored as the Russian ones only; the English name must stay
            // absent, not be filled with a copy.
            EXPECT_FALSE(sber->HasName(Library::Lang::English));
            EXPECT_EQ(sber->GetFaceUnit(), "RUB") << "trailing blanks and tabs are cut with the line end";
            EXPECT_NE(Security("EQ", "GAZP"), nullptr);
        }
    }
}

// A file saved with the UTF-8 mark (as editors save it): the mark is no part of the first column's name,
// and the names arrive in Windows-1251; the same rows load through the parallel reader.
TEST_F(CsvSecurities, AFileWithTheUtf8MarkLoadsItsRowsInWindows1251)
{
    // "Сбербанк" in UTF-8 and in Windows-1251.
    const std::string utf8 = "\xd0\xa1\xd0\xb1\xd0\xb5\xd1\x80\xd0\xb1\xd0\xb0\xd0\xbd\xd0\xba";
    const std::string cp1251 = "\xd1\xe1\xe5\xf0\xe1\xe0\xed\xea";
    const testsupport::LogWatch log;
    // The mark is put straight before CLASS_CODE, so the first column's name is the one at risk.
    // The short name is the only UTF-8 text outside ASCII, and it is the one compared after the
    // load.
    dir.Write("export.csv",
              "\xEF\xBB\xBF" + Header + "\r\nEQ;SBER;" + utf8 + ";L;10;2;1;RUB\r\nEQ;GAZP;G;;1;0;5;RUB\r\n");
    ASSERT_EQ(Load(), LoadResult::Started);
    EXPECT_EQ(SecurityCount(), 2u) << log.Text();
    const TS::CKestrinSecurity* sber = Security("EQ", "SBER");
    ASSERT_NE(sber, nullptr);
    EXPECT_EQ(sber->GetName(Library::Lang::Russian).first, cp1251);
    // If the mark stayed in the first column's name, CLASS_CODE would not be found and the rows
    // would be reported under an unknown class, as in the test without a class column at the end
    // of this file.
    EXPECT_EQ(CountOf(log.Text(), "Unknown Class"), 0) << log.Text();
}

// A header that names none of the file's columns (another file, another delimiter) is an error naming
// the file and its line; nothing is loaded.
TEST_F(CsvSecurities, AHeaderNamingNoKnownColumnIsAnErrorNamingTheFile)
{
    const testsupport::LogWatch log;
    // The names are right but are joined by commas while the reader splits at semicolons. The
    // whole header is thus one cell, equal to no known name. The message differs from the one for
    // a missing mandatory column, so the operator is pointed at the file's form.
    LoadRows("CLASS_CODE,CODE,SHORTNAME,LOTSIZE,SEC_SCALE,SEC_FACE_VALUE,SEC_FACE_UNIT",
             {"EQ,SBER,x,1,2,100,RUB"});
    EXPECT_EQ(
        CountOf(log.Text(), "[ERROR] File [" + dir / "export.csv" +
                                "] line 1: the header names none of the columns CLASS_CODE, CODE, SHORTNAME; "
                                "the file is not read."),
        1)
        << log.Text();
    EXPECT_EQ(SecurityCount(), 0u);
}

// Three rows cover one set of columns: SBER fills every cell, STEP leaves most of the added ones
// empty, and NOAI also leaves the price scale and the face unit empty. Both the values read and
// the values an empty cell leaves are pinned.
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
    // The step is kept as a whole number at the price scale: 0,01 at scale 2 is 1.
    EXPECT_EQ(s->GetMinStepValue(), 1u);
    EXPECT_DOUBLE_EQ(s->GetFaceValueDouble(), 1.5);
    EXPECT_EQ(s->GetMatDate(), 20301231u);
    EXPECT_EQ(s->GetLotSize(), 10);
    EXPECT_EQ(s->GetQtyScale(), 3);
    EXPECT_EQ(s->GetIsin(), "RU0009029540");
    // The scale of the accrued interest comes from its own digits: 12,340 loses its last zero and
    // has scale 2. STEP shows that the price scale does not limit it, since 12,345 keeps scale 3
    // in a row whose price scale is 0.
    EXPECT_EQ(s->GetAccruedIntDecimal().Scale(), 2);
    EXPECT_EQ(s->GetTradeCurrency(), "SUR");
    EXPECT_EQ(s->GetBenchmark(), "IMOEX");
    EXPECT_EQ(s->GetStepPriceCurrency(), "USD");
    EXPECT_EQ(KernelType(*s), 1) << "an unknown security type text gives 1";
    const TS::CKestrinSecurity* step = Security("EQ", "STEP");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->GetMinStepValue(), 1u) << "0.5 at scale 0 rounds up";
    EXPECT_EQ(step->GetMatDate(), 0u);
    EXPECT_EQ(step->GetAccruedIntDecimal().Scale(), 3);
    const TS::CKestrinSecurity* noAi = Security("EQ", "NOAI");
    ASSERT_NE(noAi, nullptr);
    EXPECT_EQ(noAi->GetAccruedIntDecimal().Mantissa(), 0);
    EXPECT_EQ(noAi->GetAccruedIntDecimal().Scale(), 0);
    // The class learns the face unit and the currency of its securities; a present but empty CURRENCYID
    // cell enters the empty code, as the money positions of the class expect it.
    const auto* cls =
        dynamic_cast<TS::Data::CKestrinClass*>(TS::Kestrin::GetClasses(Global())->FindClass("EQ"));
    ASSERT_NE(cls, nullptr);
    // RUB comes from SEC_FACE_UNIT, SUR from CURRENCYID, and the empty code from the empty cells
    // of STEP and NOAI. USD, which SBER has only in CURSTEPPRICE, must not be entered.
    EXPECT_EQ(cls->GetCurrencies(), (std::set<std::string>{"", "RUB", "SUR"}));
    // The expected text stops within the number on purpose: it fixes the leading digits 12.34 and
    // the fields before them, but not how many digits follow.
    EXPECT_EQ(CountOf(log.Text(), "[INFO] Add security: [EQ][SBER][RU0009029540][prev_price=0][last_price=0]"
                                  "[accrued_int=12.34"),
              1)
        << log.Text();
}

// The accrued interest of a plain decimal cell is taken from its digits; it must be what rounding the
// cell's double gives (the general way, kept for the other cells), for every digit count and scale,
// halves, zeros after the last decimal, negatives, both decimal marks and cells beyond the limits.
TEST_F(CsvSecurities, AccruedInterestDigitsGiveWhatTheDoubleGives)
{
    // The hand-picked forms that a digit reader can get wrong: signed zeros, a missing whole part,
    // a mark with nothing after it, exponents, two marks, a leading blank. 9007199254740993 is
    // 2^53 + 1, the first whole number a double cannot hold exactly.
    std::vector<std::string> cells = {"0",
                                      "-0",
                                      "-0,000",
                                      "0,5",
                                      "-0,5",
                                      ",5",
                                      "-,05",
                                      "12,",
                                      "1e2",
                                      "1,5e-3",
                                      "12,3400",
                                      "12.345",
                                      "1,2,3",
                                      " 7,5",
                                      "9007199254740993",
                                      "1,1234567890123456",
                                      "99999999999999,99",
                                      "10,00",
                                      "-100,0",
                                      "0,10",
                                      "100"};
    // Each pattern is repeated up to 17 times and cut by a decimal mark at every place, so "49"
    // grows to 34 digits. This gives long runs of nines, fives for halves, and values just below a
    // half.
    for (const std::string digits : {"9", "5", "1", "3", "49"})
    {
        std::string text;
        for (int count = 1; count <= 17; ++count)
        {
            text += digits;
            // The first bound keeps cell.size() - decimals from going below zero. When decimals
            // equals the length, the mark goes in front of all digits: "999" with 3 decimals
            // becomes ".999".
            for (std::size_t decimals = 0; decimals <= text.size() && decimals <= 17; ++decimals)
            {
                std::string cell = text;
                // No mark is inserted for 0 decimals. Otherwise an even count takes a comma and an
                // odd one a point, so both marks meet many lengths: "999" gives "99.9" and then
                // "9,99".
                if (decimals != 0)
                    cell.insert(cell.size() - decimals, decimals % 2 == 0 ? "," : ".");
                cells.push_back(cell);
                // The negative twin gets an extra zero at every third count. After decimals it is
                // a trailing zero that must not raise the scale; with 0 decimals it makes the
                // whole number ten times larger.
                cells.push_back("-" + cell + (decimals % 3 == 0 ? "0" : ""));
            }
        }
    }
    for (const std::string near : {"9999999999999", "10000000000000", "999999999999,5", "1000000000000,5"})
        cells.push_back(near);
    // Scales are dealt out by the cell's index in turn, so the check below has to use the same
    // index and the same remainder to know which scale a row was given.
    const uint16_t scales[] = {0, 2, 3, 8};
    std::vector<std::string> rows;
    // The index is also the security's code, so each cell gets a row of its own, no two rows are
    // duplicates, and the check can find the security made from cells[i].
    for (std::size_t i = 0; i < cells.size(); ++i)
        rows.push_back("EQ;A" + std::to_string(i) + ";S;L;1;" +
                       std::to_string(scales[i % std::size(scales)]) + ";1;RUB;" + cells[i]);
    ASSERT_EQ(LoadRows(Header + ";ACCRUEDINT", rows), LoadResult::Started);
    for (std::size_t i = 0; i < cells.size(); ++i)
    {
        SCOPED_TRACE("cell [" + cells[i] + "]");
        // The expected value is worked out here independently of the loader: commas become points
        // for strtod, which stops at the first character it cannot use. "1,2,3" is therefore read
        // as 1.2, while the decimals are counted after the last mark and give 1.
        std::string text = cells[i];
        for (char& c : text)
            if (c == ',')
                c = '.';
        // The decimals up to the last one that is not 0.
        uint16_t decimals = 0;
        // The count moves on only at a digit other than 0. For "12.3400" it becomes 1 at the 3 and
        // 2 at the 4, and the two zeros leave it at 2. An exponent ends the scan, so "1.5e-3"
        // gives 1.
        if (const std::size_t point = text.rfind('.'); point != std::string::npos)
            for (std::size_t j = point + 1; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j)
                if (text[j] != '0')
                    decimals = static_cast<uint16_t>(j - point);
        const double value = std::strtod(text.c_str(), nullptr);
        const uint16_t scale = scales[i % std::size(scales)];
        const TS::CKestrinSecurity* loaded = Security("EQ", "A" + std::to_string(i));
        // The limit is 2^63, which a double holds exactly. The larger of the two scales decides:
        // 9007199254740993 has index 14 and so scale 3, which makes about 9.007e18 and still fits,
        // while scale 8 would take it far beyond.
        if (std::fabs(value * Library::Utils::Pow10(std::max(decimals, scale))) >= 9223372036854775808.0)
        {
            EXPECT_EQ(loaded, nullptr) << "a value beyond 64 bits rejects its row";
            continue;
        }
        ASSERT_NE(loaded, nullptr);
        // The reference goes through the setter that takes a double, with the row's scale and the
        // decimals counted above. The mantissa, the scale and the stored value must all agree with
        // it.
        TS::CKestrinSecurity expected;
        expected.SetScale(scale);
        expected.SetAccruedInt(value, decimals);
        EXPECT_EQ(loaded->GetAccruedIntValue(), expected.GetAccruedIntValue());
        EXPECT_EQ(loaded->GetAccruedIntDecimal().Mantissa(), expected.GetAccruedIntDecimal().Mantissa());
        EXPECT_EQ(loaded->GetAccruedIntDecimal().Scale(), expected.GetAccruedIntDecimal().Scale());
        const double loadedValue = loaded->GetAccruedInt();
        const double expectedValue = expected.GetAccruedInt();
        // The bytes are compared because == holds 0.0 and -0.0 equal; cells such as "-0" would
        // hide a lost or added sign.
        EXPECT_EQ(std::memcmp(&loadedValue, &expectedValue, sizeof loadedValue), 0);
    }
}

// One load of a single row: the class, the two price cells, the ResendLastPrice setting, and the
// two prices the security must end up with.
struct PriceCase
{
    const char* label;
    const char* classCode;
    const char* last;
    const char* prevPrice;
    bool resendLast;
    // Prices are whole numbers at the row's scale of 2, so 101,5 is expected as 10150.
    int64_t expectedPrevPrice;
    int64_t expectedLast;
};

// LAST feeds the previous price, and PREVPRICE is used only when LAST is empty or zero. The last
// price itself stays 0 unless the class is a futures class or ResendLastPrice is on. In the
// futures case 12,345 at scale 2 is 1234.5 and rounds up to 1235.
TEST_F(CsvSecurities, PreviousAndLastPrice)
{
    const PriceCase cases[] = {
        {"LAST empty: the backup column", "EQ", "", "101,5", false, 10150, 0},
        {"LAST zero: the backup column", "EQ", "0", "101,5", false, 10150, 0},
        {"LAST set: the backup ignored", "EQ", "100", "101,5", false, 10000, 0},
        {"futures class: LAST is also last", "FUT", "12,345", "", false, 1235, 1235},
        {"stock class with ResendLastPrice", "EQ", "7,5", "", true, 750, 750},
        {"nothing", "EQ", "", "", false, 0, 0},
    };
    // Every case loads the same code X again under its own settings; the expected prices differ
    // from case to case, so a value kept from the load before would be noticed.
    for (const PriceCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        testsupport::IniText settings = BaseSettings();
        settings.Section("General").Key("ResendLastPrice", c.resendLast ? "1" : "0");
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

// One options row and one futures row share a header, so the test shows both how the option
// columns are converted and that the class decides whether they are read at all.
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
    EXPECT_EQ(opt->GetStrike(), 10050);
    EXPECT_EQ(opt->GetBgonp(), 125u);
    // Volatility does not follow the price scale of 2, which would give 33: 0,3333 is kept to
    // three decimals as 333. The deposits do follow it, so 1000,505 becomes 100050.5 and rounds up
    // to 100051.
    EXPECT_EQ(opt->GetVolatility(), 333u);
    EXPECT_EQ(opt->GetBuyDepo(), 100051u);
    EXPECT_EQ(opt->GetSellDepo(), 200u);
    EXPECT_EQ(opt->GetClPrice(), 10125);
    EXPECT_DOUBLE_EQ(opt->GetStepPrice(), 0.5);
    // This value is stored in millionths: 0,0000014 is 1.4 of them and rounds to 1. The same
    // factor explains the limit tested further below, where 2147 fits and 2148 does not.
    EXPECT_EQ(opt->GetStepPriceTStored(), 1);
    EXPECT_EQ(opt->GetTradingPhase(), 2u) << "the English text's position in the enumeration";
    const TS::CKestrinSecurity* fut = Security("FUT", "RIH6");
    ASSERT_NE(fut, nullptr);
    EXPECT_EQ(KernelType(*fut), 3);
    // BASE stands in no cell of the file, so this value is not taken from the row; OPTIONBASE
    // holds RTSI.
    EXPECT_EQ(fut->GetBaseActiveClassCode(), "BASE");
    EXPECT_EQ(fut->GetOptionTypeValue(), 0u) << "option columns are not read for a futures class";
    EXPECT_EQ(fut->GetLast(), 0);
}

// The value the security registered under the name for the kernel's current parameters.
int RegisteredInt(const TS::CKestrinSecurity& security, const std::string& name)
{
    // Starts at -1 so that a name that was never registered differs from a registered parameter
    // that is still unset, which reads 0. The loop runs to the end, so the last parameter of that
    // name would win.
    int value = -1;
    for (const auto* parameter : security.GetParContainer()->GetIntParameters())
        if (parameter->GetName() == name)
            value = parameter->GetValue();
    return value;
}

TEST_F(CsvSecurities, SpecificFlagsExerciseTypeSettlementPricesSubtypeAndCurrency)
{
    // Windows-1251: "Да", "Нет", "маржа" (lower case), "Премия", "Американский", "Сash-settled" with the
    // Cyrillic Es, "Корзина РЕПО".
    const std::string yes = "\xc4\xe0";
    const std::string no = "\xcd\xe5\xf2";
    const std::string margin = "\xec\xe0\xf0\xe6\xe0";
    const std::string premium = "\xcf\xf0\xe5\xec\xe8\xff";
    const std::string american = "\xc0\xec\xe5\xf0\xe8\xea\xe0\xed\xf1\xea\xe8\xe9";
    // The literal is split because a hexadecimal escape takes every hex digit after it: joined,
    // the "a" of "ash" would become part of the escape.
    const std::string cashSettled = "\xd1"
                                    "ash-settled";
    const std::string repoBasket = "\xca\xee\xf0\xe7\xe8\xed\xe0 \xd0\xc5\xcf\xce";
    const struct
    {
        std::string code;
        std::string cells; // ISPERCENT to CURRENCYID
        // All flags together, compared for equality, so an unexpected extra bit fails as surely as
        // a missing one. Case A expects 0x2 | 0x4 | 0x20, which is 0x26.
        uint32_t flags;
        uint32_t optionKind;
        uint32_t marg;
    } cases[] = {
        // Flag 1 from ISPERCENT, 2 from PRIMARYDIST; OPTIONKIND sets 3 and FULLCOVEREDFLAG, read later,
        // clears it; MARG sets 4 (and 0x10 for "marg" 1) and QUOTEBASIS clears it; a deliverable option
        // sets 0x20.
        {"A",
         "in percents;" + yes + ";EUROPEAN;" + no + ";" + margin + ";Price;Deliverable;101,5;99,99;;;USD",
         0x2 | 0x4 | 0x20, 1, 1},
        {"B", "***;" + no + ";" + american + ";" + yes + ";" + premium + ";%;" + cashSettled + ";;;;;RUB",
         0x8 | 0x10, 0, 0},
        {"C", "x;x;x;x;x;x;Cash-settled;;;;;x", 0, 0, 0},
    };
    std::vector<std::string> rows;
    for (const auto& c : cases)
        rows.push_back("OPT;" + c.code + ";S;L;1;2;1;RUB;" + c.cells);
    // Nine empty cells follow the face unit before SECTYPESTATIC. DEP and STK differ only in their
    // code and that text, and REPO leaves it empty and fills SECSUBTYPESTATIC, so each subtype
    // expected below has one cause.
    rows.push_back("EQ;DEP;S;L;1;0;1;RUB;;;;;;;;;;Deposits;;");
    rows.push_back("EQ;STK;S;L;1;0;1;RUB;;;;;;;;;;Stocks;;");
    rows.push_back("EQ;REPO;S;L;1;0;1;RUB;;;;;;;;;;;" + repoBasket + ";");
    ASSERT_EQ(LoadRows(Header + ";ISPERCENT;PRIMARYDIST;OPTIONKIND;FULLCOVEREDFLAG;MARG;QUOTEBASIS;"
                                "OPTIONEXECTYPE;SETTLEPRICE;PREVSETTLEPRICE;SECTYPESTATIC;SECSUBTYPESTATIC;"
                                "CURRENCYID",
                       rows),
              LoadResult::Started);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        const TS::CKestrinSecurity* s = Security("OPT", c.code);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetKernelSpecificFlags(), c.flags);
        EXPECT_EQ(s->GetOptionKindValue(), c.optionKind) << "matched without regard to case";
        EXPECT_EQ(s->GetMarg(), c.marg) << "matched without regard to case";
    }
    // Used without another null check: the ASSERT_NE in the loop above ends the test if any of A,
    // B or C was not loaded.
    const TS::CKestrinSecurity* a = Security("OPT", "A");
    EXPECT_EQ(a->GetIsPercent(), 2u);
    EXPECT_EQ(a->GetPrimaryDist(), 1u);
    EXPECT_EQ(a->GetFullCoveredFlag(), 0u);
    EXPECT_EQ(a->GetQuoteBasis(), 0u);
    EXPECT_EQ(a->GetSettlePrice(), 10150);
    EXPECT_EQ(a->GetPrevSettlePrice(), 9999);
    // CURRENCYID: the trade currency and its position in the "currencyid" enumeration.
    EXPECT_EQ(a->GetTradeCurrency(), "USD");
    EXPECT_EQ(RegisteredInt(*a, "currencyid"), 3);
    EXPECT_EQ(RegisteredInt(*Security("OPT", "B"), "currencyid"), 2);
    EXPECT_EQ(RegisteredInt(*Security("OPT", "C"), "currencyid"), 0) << "an unknown text leaves it unset";
    // The trade currency keeps the cell's text even when the enumeration does not know it; only
    // the registered position stays 0.
    EXPECT_EQ(Security("OPT", "C")->GetTradeCurrency(), "x");
    // SECSUBTYPESTATIC: an empty cell sets the subtype (1) only for the security type code 25.
    EXPECT_EQ(Security("EQ", "DEP")->GetSecSubtypeValue(), 1);
    EXPECT_EQ(Security("EQ", "STK")->GetSecSubtypeValue(), 0);
    EXPECT_EQ(Security("EQ", "REPO")->GetSecSubtypeValue(), 2);
}

// The Russian and the English text of one entry must give the same position, 2. The first entry
// has position 0, which reads the same as an unset phase, so "Closed" and its Russian twin are
// what prove the look-up.
TEST_F(CsvSecurities, EnumerationTextsTakeTheirPositionRussianFirst)
{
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
    EXPECT_EQ(CountOf(text, "in line 16. Expected date format is DD.MM.YYYY, current value is [29.02.2023]."),
              1);
    EXPECT_EQ(CountOf(text, "[INFO] Skip duplicate security: [EQ][A]"), 1);
    EXPECT_EQ(CountOf(text, "[WARNING] File [" + file +
                                "] line 18: the number [1e999] of column [SEC_FACE_VALUE] is out of range; "
                                "the row is skipped."),
              1);
    EXPECT_EQ(CountOf(text, "] line 19: the number [99999999999] of column [SEC_PRICE_STEP]"), 1);
    EXPECT_EQ(CountOf(text, "] line 20: the number [99] of column [SEC_SCALE]"), 1);
    EXPECT_EQ(CountOf(text, "[CRITICAL] Record with empty SecCode in line 21."), 1);
    // The rows that end before the header's last column, reported once for the file.
    EXPECT_EQ(CountOf(text, "[WARNING] File [" + file +
                                "]: 19 rows have fewer cells than the header's 10 columns (the first at line "
                                "2); their missing columns are taken as absent."),
              1)
        << text;
    EXPECT_EQ(CountOf(text, "fewer cells than the header"), 1);
    EXPECT_EQ(SecurityCount(), 2u);
    ASSERT_NE(Security("EQ", "A"), nullptr);
    EXPECT_EQ(Security("EQ", "A")->GetName(Library::Lang::Russian).first, "S")
        << "the first row of a pair wins";
    ASSERT_NE(Security("EQ", "G"), nullptr);
    EXPECT_EQ(Security("EQ", "G")->GetMatDate(), 20240229u);
}

// Each column has its own limit, and passing it rejects the row instead of storing a cut-off
// number. 2148 in millionths exceeds 2147483647, 70000 exceeds 65535, and 1,1234567890123456789
// needs 19 decimals, which makes a mantissa beyond 2^63.
TEST_F(CsvSecurities, ANumberItsFieldCannotHoldRejectsTheRowNamingLineAndColumn)
{
    const struct
    {
        const char* row;
        const char* column;
        const char* text;
    } cases[] = {
        {"OPT;K1;S;L;1;2;1;RUB;1e30;;;;", "STRIKE", "1e30"},
        {"EQ;K2;S;L;1;2;1;RUB;;1e30;;;", "ACCRUEDINT", "1e30"},
        {"EQ;K3;S;L;1;0;1;RUB;;1,1234567890123456789;;;", "ACCRUEDINT", "1,1234567890123456789"},
        {"EQ;K4;S;L;1;2;1e30;RUB;;;;;", "SEC_FACE_VALUE", "1e30"},
        {"FUT;K5;S;L;1;0;1;RUB;;;2148;;", "STEPPRICET", "2148"},
        {"FUT;K6;S;L;1;0;1;RUB;;;;1e300;", "STEPPRICE", "1e300"},
        {"EQ;K7;S;L;4294967296;0;1;RUB;;;;;", "LOTSIZE", "4294967296"},
        {"EQ;K8;S;L;1;0;1;RUB;;;;;70000", "QTY_SCALE", "70000"},
    };
    std::vector<std::string> rows;
    for (const auto& c : cases)
        rows.push_back(c.row);
    // The accepted neighbour of the rejected rows: 2147483647, 2147 and 65535 lie at or just under
    // the limits, so a check made too strict would lose this row.
    rows.push_back("OPT;OK;S;L;2147483647;2;1;RUB;100,5;0,5;2147;14,7;65535");
    const testsupport::LogWatch log;
    ASSERT_EQ(LoadRows(Header + ";STRIKE;ACCRUEDINT;STEPPRICET;STEPPRICE;QTY_SCALE", rows),
              LoadResult::Started);
    const std::string text = log.Text();
    // A column with one such row names it; one with more names their count and first rows.
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        // K2 and K3 both fail in ACCRUEDINT, so that column gets the joint message checked after
        // the loop and has no line of the single form.
        if (std::string(cases[i].column) == "ACCRUEDINT")
            continue;
        EXPECT_EQ(CountOf(text, "[WARNING] File [" + dir / "export.csv" + "] line " + std::to_string(i + 2) +
                                    ": the number [" + cases[i].text + "] of column [" + cases[i].column +
                                    "] is out of range; the row is skipped."),
                  1)
            << cases[i].row << "\n"
            << text;
    }
    EXPECT_EQ(
        CountOf(text, "[WARNING] File [" + dir / "export.csv" +
                          "]: the numbers of column [ACCRUEDINT] are out of range in 2 rows (the first at "
                          "line 3 [1e30], line 4 [1,1234567890123456789]); each such row is skipped."),
        1)
        << text;
    // Both forms of the message contain this text, so the count of 1 also rules out a single-row
    // line written next to the joint one.
    EXPECT_EQ(CountOf(text, "of column [ACCRUEDINT]"), 1) << text;
    EXPECT_EQ(SecurityCount(), 1u);
    const TS::CKestrinSecurity* kept = Security("OPT", "OK");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetStrike(), 10050);
    EXPECT_EQ(kept->GetStepPriceTStored(), 2147000000);
    EXPECT_DOUBLE_EQ(kept->GetStepPrice(), 14.7);
    EXPECT_EQ(kept->GetLotSize(), 2147483647);
    EXPECT_EQ(kept->GetQtyScale(), 65535);
    EXPECT_EQ(kept->GetAccruedIntDecimal().Mantissa(), 5);
}

// Rows repeat their maturity date and face unit: each row still gets its own date, a bad date between
// equal ones rejects only its row, and each class learns every face unit of its kept securities, but not
// that of a rejected row. A last price its field cannot hold names LAST.
TEST_F(CsvSecurities, RepeatedDatesAndUnitsGiveEachRowItsOwn)
{
    const testsupport::LogWatch log;
    ASSERT_EQ(LoadRows(Header + ";MAT_DATE;LAST",
                       {"EQ;A;S;L;1;0;1;RUB;31.12.2030;1", "EQ;B;S;L;1;0;1;RUB;31.12.2030;2",
                        "EQ;C;S;L;1;0;1;RUB;2030-12-31;3", "EQ;D;S;L;1;0;1;RUB;31.12.2030;4",
                        "FUT;E;S;L;1;0;1;RUB;01.01.2031;5", "EQ;F;S;L;1;0;1;USD;;6",
                        "EQ;G;S;L;1;0;1;RUB;31.12.2030;1e999", "EQ;A;S;L;1;0;1;JPY;31.12.2030;7",
                        "EQ;H;S;L;1;0;1;RUB;01.01.2031;8"}),
              LoadResult::Started);
    const std::string text = log.Text();
    const struct
    {
        const char* classCode;
        const char* secCode;
        uint32_t date;
        int64_t prevPrice;
    } kept[] = {{"EQ", "A", 20301231, 1},  {"EQ", "B", 20301231, 2}, {"EQ", "D", 20301231, 4},
                {"FUT", "E", 20310101, 5}, {"EQ", "F", 0, 6},        {"EQ", "H", 20310101, 8}};
    for (const auto& k : kept)
    {
        const TS::CKestrinSecurity* s = Security(k.classCode, k.secCode);
        ASSERT_NE(s, nullptr) << k.secCode;
        EXPECT_EQ(s->GetMatDate(), k.date) << k.secCode;
        EXPECT_EQ(s->GetPrevPrice(), k.prevPrice) << k.secCode;
    }
    EXPECT_EQ(SecurityCount(), std::size(kept));
    EXPECT_EQ(CountOf(text, "current value is [2030-12-31]."), 1) << text;
    EXPECT_EQ(CountOf(text, "] line 8: the number [1e999] of column [LAST] is out of range"), 1) << text;
    // A class that is not found gives a set holding "no class", so the comparison fails with a
    // readable value instead of going through a null pointer.
    const auto currencies = [this](const char* classCode)
    {
        const auto* cls =
            dynamic_cast<TS::Data::CKestrinClass*>(TS::Kestrin::GetClasses(Global())->FindClass(classCode));
        return cls != nullptr ? cls->GetCurrencies() : std::set<std::string>{"no class"};
    };
    // JPY must be missing, because its only row was a duplicate, and USD is there from F. The
    // futures class below has RUB alone, so units do not pass from one class to another.
    EXPECT_EQ(currencies("EQ"), (std::set<std::string>{"RUB", "USD"}));
    EXPECT_EQ(currencies("FUT"), (std::set<std::string>{"RUB"}));
}

// Rows naming EQ are handled under EQX from the start: the added, the duplicate and the bad-date
// messages all carry the clone's code, and the parent ends with no security A.
TEST_F(CsvSecurities, AClonedClassTakesTheRowsUnderItsOwnCode)
{
    testsupport::IniText settings = BaseSettings();
    settings.Section("SecurityClassCodeMapping").Key("EQ", "EQX");
    const testsupport::LogWatch log;
    ASSERT_EQ(
        LoadRows(Header + ";MAT_DATE",
                 {"EQ;A;first;L;1;0;1;RUB;", "EQ;A;second;L;1;0;1;RUB;", "EQ;B;S;L;1;0;1;RUB;2030-12-31"},
                 "\r\n", settings),
        LoadResult::Started);
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[INFO] Add security: [EQX][A]"), 1) << text;
    EXPECT_EQ(CountOf(text, "[INFO] Skip duplicate security: [EQX][A]"), 1) << text;
    EXPECT_EQ(CountOf(text, "[CRITICAL] Skip security: [EQX][B]. Record has an incorrect date format"), 1);
    EXPECT_EQ(CountOf(text, "[EQ][A]"), 0) << "the parent's code names no row";
    EXPECT_EQ(SecurityCount(), 1u);
    ASSERT_NE(Security("EQX", "A"), nullptr);
    EXPECT_EQ(Security("EQX", "A")->GetName(Library::Lang::Russian).first, "first");
    EXPECT_EQ(Security("EQ", "A"), nullptr);
    // The clone, not the parent, learns the currency of its security.
    const auto* clone =
        dynamic_cast<TS::Data::CKestrinClass*>(TS::Kestrin::GetClasses(Global())->FindClass("EQX"));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetCurrencies(), (std::set<std::string>{"RUB"}));
}

// Rows of several classes in any order, an unknown class among them: each security goes to the class
// its own row names; a code of another class's security is no duplicate, the same class and code is.
TEST_F(CsvSecurities, InterleavedClassesTakeEachRowUnderItsOwnClass)
{
    const testsupport::LogWatch log;
    // Nine rows give seven securities: NONE is an unknown class and the last row repeats EQ C. Row
    // A of FUT must load although EQ already has an A, because the class is part of what makes a
    // duplicate.
    ASSERT_EQ(LoadRows(Header, {"EQ;A;S;L;1;0;1;RUB", "FUT;B;S;L;1;0;1;RUB", "EQ;C;S;L;1;0;1;RUB",
                                "NONE;D;S;L;1;0;1;RUB", "EQ;E;S;L;1;0;1;RUB", "OPT;F;S;L;1;0;1;RUB",
                                "FUT;G;S;L;1;0;1;RUB", "FUT;A;S;L;1;0;1;RUB", "EQ;C;S;L;1;0;1;RUB"}),
              LoadResult::Started);
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[INFO] Add security: [FUT][A]"), 1) << text;
    EXPECT_EQ(CountOf(text, "[INFO] Skip duplicate security: [EQ][C]"), 1) << text;
    // Counted without class or code, so a wrongly skipped FUT A would raise it to 2.
    EXPECT_EQ(CountOf(text, "Skip duplicate"), 1) << text;
    EXPECT_EQ(SecurityCount(), 7u);
    for (const auto& [classCode, secCode] : std::vector<std::pair<std::string, std::string>>{
             {"EQ", "A"}, {"FUT", "B"}, {"EQ", "C"}, {"EQ", "E"}, {"OPT", "F"}, {"FUT", "G"}, {"FUT", "A"}})
    {
        const TS::CKestrinSecurity* security = Security(classCode, secCode);
        ASSERT_NE(security, nullptr) << classCode << " " << secCode;
        // Finding the security by its class is not enough; its own link to the class must agree
        // with the row as well.
        EXPECT_EQ(security->GetClass()->GetClassCode(), classCode) << secCode;
    }
}

// CLASS_CODE is not mandatory, so the load still returns Started. Every row then has an empty
// class, which is reported once as [] for both rows, and none of them becomes a security.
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
