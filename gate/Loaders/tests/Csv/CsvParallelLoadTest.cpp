// Rows built on worker threads and kept in file order: whatever the count of workers and the size of the
// chunks, a load gives what the loading thread alone gives: the same securities with every field in the
// same container order, the same class currencies, and the same log lines in the same order, written by
// the loading thread; a fault of a row is reported, or thrown, at the row's turn.

#include "LoaderFixture.h"
#include "SecurityFields.h"

#include "Loaders/Csv/CsvParallelRows.h"
#include "Loaders/Csv/CsvSecurities.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using loaders_test::BaseSettings;
using loaders_test::LoaderFixture;
using loaders_test::SecurityFields;
using TS::Kestrin::CsvParallelism;

// The loading thread alone, and spreads over threads with chunks from one line to many.
CsvParallelism SerialSpread()
{
    CsvParallelism serial;
    serial.workers = 1;
    return serial;
}

std::vector<std::pair<std::string, CsvParallelism>> Spreads()
{
    const auto spread = [](unsigned workers, std::size_t chunkBytes)
    {
        CsvParallelism parallelism;
        parallelism.workers = workers;
        parallelism.chunkBytes = chunkBytes;
        parallelism.minParallelBytes = 0;
        return parallelism;
    };
    return {{"3 workers, a line a chunk", spread(3, 1)},
            {"3 workers, 200-byte chunks", spread(3, 200)},
            {"4 workers, 4 KB chunks", spread(4, 4096)},
            {"2 workers, the default chunks", spread(2, CsvParallelism().chunkBytes)},
            {"the default workers", spread(TS::Kestrin::DefaultCsvWorkers(), 1000)}};
}

// What one load left: the log lines it wrote, the securities in container order, each class's currencies.
struct LoadOutcome
{
    bool loaded = false;
    std::vector<std::string> log;
    std::vector<std::string> securities;
    std::vector<std::string> currencies;
};

class CsvParallelLoad : public LoaderFixture
{
protected:
    // The gate over the file, loaded once; each load then starts from empty securities and classes
    // that know no currency.
    void Prepare(const std::string& csv, testsupport::IniText settings = BaseSettings())
    {
        dir.Write("export.csv", csv);
        ASSERT_EQ(Load(settings), TS::Kestrin::LoadResult::Started);
    }

    LoadOutcome LoadWith(const CsvParallelism& parallelism)
    {
        TS::CClassContainer* classes = TS::Kestrin::GetClasses(Global());
        TS::CKestrinSecurityContainer* securities = TS::Kestrin::GetSecurities(Global());
        securities->Clear();
        for (auto* element = classes->GetHead(); element != nullptr; element = element->GetNext())
            if (auto* cls = dynamic_cast<TS::Data::CKestrinClass*>(element->GetData()))
                cls->GetCurrencies().clear();
        LoadOutcome outcome;
        const testsupport::LogWatch log;
        outcome.loaded = TS::Kestrin::CCsvSecuritiesLoader(gate->LoaderInputs(), parallelism).Load();
        outcome.log = testsupport::LogLinesWithoutTime(log.Text());
        for (auto* element = securities->GetHead(); element != nullptr; element = element->GetNext())
            outcome.securities.push_back(
                SecurityFields(dynamic_cast<const TS::CKestrinSecurity&>(*element->GetData())));
        for (auto* element = classes->GetHead(); element != nullptr; element = element->GetNext())
            if (const auto* cls = dynamic_cast<const TS::Data::CKestrinClass*>(element->GetData()))
            {
                std::string text = cls->GetClassCode() + ":";
                for (const std::string& currency : cls->GetCurrencies())
                    text += " [" + currency + "]";
                outcome.currencies.push_back(text);
            }
        return outcome;
    }

    // Every spread loads what the loading thread alone loads.
    void ExpectEverySpreadLoadsTheSame()
    {
        const LoadOutcome serial = LoadWith(SerialSpread());
        ASSERT_TRUE(serial.loaded);
        ASSERT_FALSE(serial.securities.empty());
        for (const auto& [label, parallelism] : Spreads())
        {
            SCOPED_TRACE(label);
            const LoadOutcome spread = LoadWith(parallelism);
            EXPECT_TRUE(spread.loaded);
            testsupport::ExpectSameLines(spread.log, serial.log, "log");
            testsupport::ExpectSameLines(spread.securities, serial.securities, "securities");
            testsupport::ExpectSameLines(spread.currencies, serial.currencies, "class currencies");
        }
    }
};

const std::string ParallelHeader =
    "CLASS_CODE;CODE;SHORTNAME;LONGNAME;LOTSIZE;SEC_SCALE;SEC_FACE_VALUE;SEC_FACE_UNIT;"
    "MAT_DATE;LAST;PREVPRICE;ACCRUEDINT;CURRENCYID;ISINCODE;OPTIONBASE;OPTIONTYPE;STRIKE;"
    "STEPPRICET;TRADINGPHASE";

// Rows of every kind a file mixes: unknown classes first and later, empty codes, dates that are none,
// numbers their fields cannot hold, short rows, duplicates near and far, empty and blank lines, quoted
// cells with delimiters and quotes in them, futures and options, repeated and changing dates, face units
// and currencies; the last line has no line feed.
std::string MixedRowsFile(int rows)
{
    std::string csv = ParallelHeader + "\r\n";
    const char* const dates[] = {"31.12.2030", "31.12.2030", "01.06.2031", ""};
    for (int i = 0; i < rows; ++i)
    {
        const std::string n = std::to_string(i);
        const char* cls = i % 5 == 1 ? "FUT" : i % 7 == 2 ? "OPT" : "EQ";
        std::string code = "S" + n;
        std::string date = dates[(i / 3) % 4];
        std::string last = std::to_string(100 + i % 37) + "," + std::to_string(i % 100);
        if (i % 97 == 0)
            cls = "ZZ";
        else if (i % 89 == 5)
            cls = "YY";
        else if (i % 83 == 7)
            code.clear();
        else if (i % 79 == 3)
            date = "2030-12-31";
        else if (i % 73 == 11)
            last = "1e999";
        else if (i % 67 == 17)
            code = "S" + std::to_string(i / 2);
        else if (i % 59 == 23)
            code = "S" + std::to_string(i - 1);
        if (i % 71 == 13)
        {
            csv += std::string(cls) + ";SH" + n + ";S\r\n";
            continue;
        }
        if (i % 61 == 19)
            csv += i % 2 == 0 ? "\r\n" : " \t\r\n";
        csv += std::string(cls) + ";" + code + ";\xd1" + n + ";\"Q;\"\"" + n + "\"\" \xe0\";" +
               std::to_string(1 + i % 3) + ";" + std::to_string(i % 4) + ";1000;" +
               (i / 50 % 2 ? "USD" : "RUB") + ";" + date + ";" + last + ";" + std::to_string(i % 9) + ",5;" +
               std::to_string(i % 13) + ",125;" + (i % 11 == 0 ? "SUR" : "USD") + ";RU" + n + ";BASE" +
               std::to_string(i % 3) + ";" + (i % 2 ? "call" : "put") + ";" + std::to_string(i % 500) +
               ",5;" + std::to_string(i % 3) + ";Closed" + (i + 1 < rows ? "\r\n" : "");
    }
    return csv;
}

TEST_F(CsvParallelLoad, EveryKindOfRowLoadsAsTheLoadingThreadAloneLoadsIt)
{
    Prepare(MixedRowsFile(1500));
    // The file gives every message a row can give.
    const LoadOutcome serial = LoadWith(SerialSpread());
    std::string text;
    for (const std::string& line : serial.log)
        text += line + "\n";
    for (const char* message :
         {"[CRITICAL] Unknown Class [ZZ].", "[CRITICAL] Unknown Class [YY].",
          "[CRITICAL] Record with empty SecCode in line", "Record has an incorrect date format",
          "of column [LAST] are out of range in", "[INFO] Skip duplicate security: [EQ]",
          "[INFO] Add security: [OPT]", "[INFO] Add security: [FUT]", "rows have fewer cells"})
        EXPECT_EQ(testsupport::CountOf(text, message) > 0, true) << message;
    EXPECT_EQ(testsupport::CountOf(text, "Unknown Class [ZZ]"), 1) << "later rows of the class go silently";
    ExpectEverySpreadLoadsTheSame();
}

// A column too small for its numbers in every row of a big file: one line for the file and column, with
// the count and the first rows, whatever the spread.
TEST_F(CsvParallelLoad, AColumnOutOfRangeInEveryRowIsToldOnceWithTheCount)
{
    constexpr int Rows = 3000;
    std::string csv = ParallelHeader + "\r\nEQ;GOOD;G;G;1;0;1000;RUB;;1,5;1;0;SUR;RU0;;;;;Closed\r\n";
    for (int i = 0; i < Rows; ++i)
        csv += "EQ;S" + std::to_string(i) + ";S;L;1;0;1000;RUB;;1e999;1;0;SUR;RU" + std::to_string(i) +
               ";;;;;Closed\r\n";
    Prepare(csv);
    const std::string file = "File [" + dir / "export.csv" + "]";
    const auto expect = [&](const LoadOutcome& outcome)
    {
        std::string text;
        for (const std::string& line : outcome.log)
            text += line + "\n";
        EXPECT_EQ(testsupport::CountOf(text, "of column [LAST] "), 1) << text;
        EXPECT_EQ(testsupport::CountOf(text, file +
                                                 ": the numbers of column [LAST] are out of range in 3000 "
                                                 "rows (the first at line 3 [1e999], line 4 [1e999], line 5 "
                                                 "[1e999], line 6 [1e999], line 7 [1e999]); each such row "
                                                 "is skipped."),
                  1)
            << text;
        EXPECT_LT(outcome.log.size(), 40u);
    };
    expect(LoadWith(SerialSpread()));
    for (const auto& [label, parallelism] : Spreads())
    {
        SCOPED_TRACE(label);
        expect(LoadWith(parallelism));
    }
}

// The rows of a class with a clone go to the clone under its own code, duplicates included.
TEST_F(CsvParallelLoad, AClonedClassTakesItsRowsAsTheLoadingThreadAloneGivesThem)
{
    testsupport::IniText settings = BaseSettings();
    settings.Section("SecurityClassCodeMapping").Key("EQ", "EQX");
    Prepare(MixedRowsFile(400), settings);
    ExpectEverySpreadLoadsTheSame();
}

// The reader stage alone, over rows that build a text or throw: the keeps see the same rows, lines and
// values in the same order on the calling thread, with the same warnings, count and exception.
struct KeptRow
{
    uint64_t line;
    std::string text;
    bool operator==(const KeptRow&) const = default;
};

struct RowsOutcome
{
    std::vector<KeptRow> kept;
    uint64_t accepted = 0;
    std::string thrown;
    bool otherThread = false; // a keep ran away from the calling thread
    std::vector<std::string> log;
};

RowsOutcome RunRowsInOrder(const std::string& path, const CsvParallelism& parallelism)
{
    TS::Kestrin::CCsvFile file;
    RowsOutcome outcome;
    if (!file.Open(path, ';'))
        return outcome;
    const TS::Kestrin::CCsvColumn value(file.Columns(), "VALUE");
    const std::thread::id caller = std::this_thread::get_id();
    const testsupport::LogWatch log;
    try
    {
        outcome.accepted = TS::Kestrin::ForEachCsvRowInOrder<std::string>(
            file, parallelism,
            [&](const TS::Kestrin::CCsvRow& row, unsigned)
            {
                const std::string_view text = row.Text(value);
                if (text == "throw")
                    throw std::runtime_error("row " + std::string(row.Text("CODE")));
                if (text == "range")
                    throw TS::Kestrin::CCsvCellError("VALUE", row.Text("CODE"));
                return std::string(row.Text("CODE")) + "=" + std::string(text);
            },
            [&](std::string& built, uint64_t line)
            {
                outcome.otherThread |= std::this_thread::get_id() != caller;
                if (built.find("=keep-range") != std::string::npos)
                    throw TS::Kestrin::CCsvCellError("KEPT", built);
                outcome.kept.push_back({line, built});
                return built.back() == '=' ? TS::Kestrin::CsvRowResult::Rejected
                                           : TS::Kestrin::CsvRowResult::Accepted;
            });
    }
    catch (const std::runtime_error& error)
    {
        outcome.thrown = error.what();
    }
    outcome.log = testsupport::LogLinesWithoutTime(log.Text());
    return outcome;
}

TEST(CsvRowsInOrder, KeepsSeeTheRowsOfTheLoadingThreadAloneInFileOrder)
{
    testsupport::TempDir dir("csv-in-order");
    const auto fileOf = [&](int rows, int throwAt)
    {
        std::string csv = "CODE;VALUE;MORE\n";
        for (int i = 0; i < rows; ++i)
        {
            const std::string n = std::to_string(i);
            if (i % 13 == 4)
                csv += "\r\n";
            const char* value = i == throwAt  ? "throw"
                                : i % 17 == 3 ? "range"
                                : i % 19 == 5 ? "keep-range"
                                              : "";
            csv += "C" + n + ";" +
                   (*value != '\0' ? std::string(value)
                    : i % 3 == 0   ? ""
                                   : "v" + n) +
                   (i % 11 == 6 ? "" : ";x") + "\n";
        }
        return dir.Write("rows" + std::to_string(rows) + "-" + std::to_string(throwAt) + ".csv", csv);
    };
    const struct
    {
        const char* label;
        int rows;
        int throwAt; // -1: no row throws
    } files[] = {
        {"no fault", 700, -1}, {"a fault early", 700, 40}, {"a fault late", 700, 650}, {"one row", 1, -1}};
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.label);
        const std::string path = fileOf(f.rows, f.throwAt);
        const RowsOutcome serial = RunRowsInOrder(path, SerialSpread());
        ASSERT_FALSE(serial.kept.empty());
        EXPECT_EQ(serial.thrown.empty(), f.throwAt < 0);
        for (const auto& [label, parallelism] : Spreads())
        {
            SCOPED_TRACE(label);
            const RowsOutcome spread = RunRowsInOrder(path, parallelism);
            EXPECT_EQ(spread.kept, serial.kept);
            EXPECT_EQ(spread.accepted, serial.accepted);
            EXPECT_EQ(spread.thrown, serial.thrown);
            testsupport::ExpectSameLines(spread.log, serial.log, "log");
            EXPECT_FALSE(spread.otherThread);
        }
    }
}
} // namespace
