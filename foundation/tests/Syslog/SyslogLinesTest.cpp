// The bytes the writer puts into the file for a table of messages: every parameter type with its edge
// values, texts of every storage length, line feeds inside texts, missing and masked parameters. The
// expected texts are the log's output as it has always been; the headers are checked field by field.
#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace
{
// One message and its expected line. The message is built on demand because it is made with the
// log it goes to, and that log exists only inside the test.
struct Row
{
    std::function<SyslogDataPtr(const CSyslog&)> build;
    std::string expected; // the line after its header, line feeds as CR LF
};

SyslogDataPtr Info(uint32_t code, const CSyslog& log)
{
    return NewSyslogInfo(code, log);
}

// Info 137 with nine parameters added directly, one type per call.
template <typename Fill> std::function<SyslogDataPtr(const CSyslog&)> Security(Fill fill)
{
    // fill is copied into the closure, since the returned function runs from the table after
    // Security has returned.
    return [fill](const CSyslog& log)
    {
        SyslogDataPtr message = Info(Syslog::Info::InfoSecurity, log);
        fill(*message);
        return message;
    };
}

// Informational free text, which comes out with no [INFO] in front. Taking std::string lets a row
// carry a zero character: "cut\0here" with length 8 is expected to end as "cut". A carriage return
// already in the text is kept and the line feed still gets its own, so "two\r\n" becomes
// "two\r\r\n".
std::function<SyslogDataPtr(const CSyslog&)> FreeText(std::string text)
{
    return [text](const CSyslog& log)
    { return AppendSyslogParam(Info(Syslog::Info::InfoFreeTextNoMark, log), text); };
}

const std::vector<Row>& Rows()
{
    using L = std::numeric_limits<int64_t>;
    // Built once and used twice by the test, to submit and to compare. The order of the rows
    // counts: lines are matched by index, and the string of level letters at the end of the test
    // follows it, so a new row needs its letter there.
    static const std::vector<Row> rows = {
        {Security(
             [](CSyslogData& m)
             {
                 // Parameters fill the places from left to right: the first lands before the word
                 // security, the other eight in the brackets. The second argument of AddDouble is
                 // the number of fraction digits, so 310.15 with 6 gives 310.150000.
                 m.AddString("Add");
                 m.AddString("TQBR");
                 m.AddString("SBER");
                 m.AddString("RU0009029540");
                 m.AddInt64(3101500);
                 m.AddDouble(310.15, 6);
                 m.AddDouble(0, 6);
                 m.AddUInt16(2);
                 m.AddUInt32(10);
             }),
         "[INFO] Add security: [TQBR][SBER][RU0009029540][prev_price=3101500][last_price=310.150000]"
         "[accrued_int=0.000000][scale=2][lot=10]."},
        {Security(
             [](CSyslogData& m)
             {
                 // A signed minimum has no positive counterpart in its own type, so code that
                 // simply negates it before writing the digits would overflow.
                 m.AddInt64(L::min());
                 m.AddInt64(L::max());
                 m.AddUInt64(std::numeric_limits<uint64_t>::max());
                 m.AddInt32(std::numeric_limits<int32_t>::min());
                 m.AddInt32(std::numeric_limits<int32_t>::max());
                 m.AddUInt32(std::numeric_limits<uint32_t>::max());
                 m.AddInt16(std::numeric_limits<int16_t>::min());
                 m.AddUInt16(std::numeric_limits<uint16_t>::max());
                 m.AddUInt8(255);
             }),
         "[INFO] -9223372036854775808 security: [9223372036854775807][18446744073709551615][-2147483648]"
         "[prev_price=2147483647][last_price=4294967295][accrued_int=-32768][scale=65535][lot=255]."},
        {Security(
             [](CSyslogData& m)
             {
                 m.AddInt64(0);
                 m.AddUInt64(0);
                 m.AddInt32(0);
                 m.AddUInt32(0);
                 m.AddInt16(32767);
                 m.AddUInt16(0);
                 m.AddUInt8(0);
                 m.AddChar('Z');
                 m.AddBool(true);
             }),
         "[INFO] 0 security: [0][0][0][prev_price=32767][last_price=0][accrued_int=0][scale=Z][lot=Y]."},
        {Security(
             [](CSyslogData& m)
             {
                 // The sign stays even when all printed digits are zero. The halves are exact in
                 // binary and go to the even digit: 0.5, 1.5 and 2.5 give 0, 2 and 2, while 0.125
                 // and 0.375 give 0.12 and 0.38.
                 m.AddDouble(-0.0, 6);
                 m.AddDouble(-0.0000001, 6);
                 m.AddDouble(0.5, 0);
                 m.AddDouble(1.5, 0);
                 m.AddDouble(2.5, 0);
                 m.AddDouble(0.125, 2);
                 m.AddDouble(0.375, 2);
                 m.AddDouble(-1234.5678, 3);
                 m.AddDouble(1e-7, 9);
             }),
         "[INFO] -0.000000 security: [-0.000000][0][2][prev_price=2][last_price=0.12][accrued_int=0.38]"
         "[scale=-1234.568][lot=0.000000100]."},
        {Security(
             [](CSyslogData& m)
             {
                 m.AddDouble(1e20, 0);
                 // 2^53 + 1 has no double of its own, so the literal already is 9007199254740992.
                 m.AddDouble(9007199254740993.0, 2);
                 // Doubles of this size lie about 0.000015 apart, hence .345673 and not .345678.
                 m.AddDouble(123456789012.345678, 6);
                 m.AddDouble(0.1, 20);
                 // The largest finite double takes 309 digits without an exponent, far more than
                 // the other numbers here.
                 m.AddDouble(std::numeric_limits<double>::max(), 0);
                 m.AddDouble(std::numeric_limits<double>::denorm_min(), 6);
                 m.AddDouble(std::numeric_limits<double>::infinity(), 6);
                 m.AddDouble(-std::numeric_limits<double>::infinity(), 2);
                 m.AddDouble(std::numeric_limits<double>::quiet_NaN(), 6);
             }),
         "[INFO] 100000000000000000000 security: [9007199254740992.00][123456789012.345673]"
         "[0.10000000000000000555][prev_price=" +
             std::string("17976931348623157081452742373170435679807056752584499659891747680315726078002853"
                         "87605895586327668781715404589535143824642343213268894641827684675467035375169860"
                         "49910576551282076245490090389328944075868508455133942304583236903222948165808559"
                         "332123348274797826204144723168738177180919299881250404026184124858368") +
             "][last_price=0.000000][accrued_int=inf][scale=-inf][lot=nan]."},
        {Security(
             [](CSyslogData& m)
             {
                 // Three of nine parameters: the last six places stay empty, and the empty string
                 // in the third looks the same. A line feed given as a single character becomes CR
                 // LF just as in a text.
                 m.AddBool(false);
                 m.AddChar('\n');
                 m.AddString("");
             }),
         "[INFO] N security: [\r\n][][][prev_price=][last_price=][accrued_int=][scale=][lot=]."},
        {[](const CSyslog& log)
         {
             // Here the argument's type decides the form, and 77.25 with no digit count gets six.
             // Each call takes the message over and returns it, so the result must be assigned
             // before the next step.
             SyslogDataPtr message = Info(Syslog::Info::InfoSecurity, log);
             message = AppendSyslogParam(std::move(message), std::string("Skip duplicate"));
             message = AppendSyslogParam(std::move(message), "CETS");
             message = AppendSyslogParam(std::move(message), std::string(40, 'k'));
             message = AppendSyslogParam(std::move(message), std::string(31, 'i'));
             message = AppendSyslogParam(std::move(message), -5L);
             message = AppendSyslogParam(std::move(message), 77.25);
             message = AppendSyslogParam(std::move(message), 18446744073709551615UL);
             message = AppendSyslogParam(std::move(message), uint16_t{65535});
             return AppendSyslogParam(std::move(message), uint32_t{4294967295u});
         },
         "[INFO] Skip duplicate security: [CETS][" + std::string(40, 'k') + "][" + std::string(31, 'i') +
             "][prev_price=-5][last_price=77.250000][accrued_int=18446744073709551615][scale=65535]"
             "[lot=4294967295]."},
        {FreeText(""), ""},
        {FreeText(std::string(31, 'a')), std::string(31, 'a')},
        {FreeText(std::string(32, 'b')), std::string(32, 'b')},
        {FreeText(std::string(400, 'c')), std::string(400, 'c')},
        {FreeText(std::string(5000, 'd')), std::string(5000, 'd')},
        {FreeText("one\ntwo\r\nthree\n"), "one\r\ntwo\r\r\nthree\r\n"},
        {FreeText("\n"), "\r\n"},
        {FreeText(std::string("cut\0here", 8)), "cut"},
        {[](const CSyslog& log)
         {
             // The innermost call runs first, so the order is Main, Key, secret. The third value
             // is expected as ***.
             return AppendSyslogParam(
                 AppendSyslogParam(AppendSyslogParam(Info(Syslog::Info::RZEncodeValue, log), "Main"), "Key"),
                 "secret");
         },
         "Value of setting [Main].[Key] has been encoded [new value: ***]"},
        // Fewer parameters than placeholders: the missing ones leave their places empty.
        {[](const CSyslog& log) {
             // The cast gives the null pointer the type of a text, and it is written as empty.
             // With no third parameter the masked place stays empty too, without ***.
             return AppendSyslogParam(Info(Syslog::Info::RZEncodeValue, log),
                                      static_cast<const char*>(nullptr));
         },
         "Value of setting [].[] has been encoded [new value: ]"},
        {[](const CSyslog& log)
         { return AppendSyslogParam(NewSyslogError(Syslog::Error::ErrorFreeText, log), "bad\nthing"); },
         "[ERROR] bad\r\nthing"},
        {[](const CSyslog& log)
         {
             SyslogDataPtr message = NewSyslogWarning(Syslog::Warning::SettingValueOverriden, log);
             message = AppendSyslogParam(std::move(message), "Files");
             message = AppendSyslogParam(std::move(message), "LogDepth");
             message = AppendSyslogParam(std::move(message), int32_t{-1});
             return AppendSyslogParam(std::move(message), uint32_t{1000});
         },
         "[WARNING] Setting 'Files.LogDepth' is explicit set to '-1' but was forcibly overriden to '1000'."},
    };
    return rows;
}

// A header as the writer makes it: CR LF, the date and time with 3 fraction digits, the thread, the
// level letter and the count still waiting.
const std::regex& HeaderPattern()
{
    // The CR LF opens the header rather than closing the line before it. Group 1 is the level
    // letter, which the test collects. Five to ten digits for the thread cover the zero padding
    // and the largest 32-bit number, 4294967295.
    static const std::regex pattern(
        "\r\n[0-3][0-9] [A-Z][a-z][a-z] [0-9]{2} [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}"
        "<tid=[0-9]{5,10}><([EIWD])>\\([0-9]{3,}\\): ");
    return pattern;
}
} // namespace

TEST(SyslogLines, EveryParameterTypeIsWrittenAsBefore)
{
    const testsupport::TempDir folder("syslines");
    testsupport::WriteFile(folder / "lines.ini", "[Files]\r\nLogFileName=" + (folder / "lines.log") + "\r\n");
    Library::FileUtils::SetModuleDirectoryOverride(folder.Path());
    std::string text;
    {
        CSyslog log;
        const bool ready = log.Init(nullptr, "lines", "Files", "");
        // Reset before ready is checked: ASSERT_TRUE leaves the function on failure and would skip
        // a reset placed after it.
        Library::FileUtils::SetModuleDirectoryOverride("");
        ASSERT_TRUE(ready);
        for (const Row& row : Rows())
            CSyslog::Submit(row.build(log), log);
        // Messages may still be waiting for the writer, so the file is read only after a
        // successful Flush.
        ASSERT_TRUE(log.Flush(60000));
        text = folder.Read("lines.log");
    }
    // The started line, then one line per row in order.
    const std::string started = "Syslog poller thread is started.";
    const std::size_t first = text.find(started);
    ASSERT_NE(first, std::string::npos) << text;
    // Drops the started line together with its own header, so the next header has to be that of
    // the first row.
    std::string rest = text.substr(first + started.size());
    std::vector<std::string> lines;
    std::string letters;
    std::smatch match;
    // Rows hold CR LF themselves, so the text is cut at headers, not at line ends. What precedes a
    // header belongs to the line before: with H for a header, "HaHb" first opens an empty line,
    // then adds "a" to it and opens another, which gets "b" after the loop.
    while (std::regex_search(rest, match, HeaderPattern()))
    {
        if (!lines.empty())
            lines.back() += match.prefix().str();
        else
            EXPECT_EQ(match.position(0), 0) << rest;
        letters += match[1].str();
        lines.emplace_back();
        // match points into rest, so the prefix and the letter must be taken before rest is
        // replaced.
        rest = match.suffix().str();
    }
    ASSERT_FALSE(lines.empty()) << text;
    lines.back() += rest;
    const std::vector<Row>& rows = Rows();
    // Equal counts keep the indexing below in range, so a mismatch has to end the test here.
    ASSERT_EQ(lines.size(), rows.size()) << text;
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(lines[i], rows[i].expected) << "row " << i;
    EXPECT_EQ(letters, "IIIIIIIIIIIIIIIIIEW");
}
