// The exchange's price-range XML file: securities at any depth, attribute names in any letter case, the
// short name's quotes, the rates scaled once, and the file encodings an operator hands over.

#include "Loaders/MsePriceRangeLoader.h"

#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using TS::Kestrin::CMsePriceRangeLoader;
using FileResult = CMsePriceRangeLoader::FileResult;

// UTF-8 of "Газпром" and the same in Windows-1251.
const std::string NameUtf8 = "\xD0\x93\xD0\xB0\xD0\xB7\xD0\xBF\xD1\x80\xD0\xBE\xD0\xBC";
const std::string NameCp1251 = "\xC3\xE0\xE7\xEF\xF0\xEE\xEC";

std::string Document(const std::string& name)
{
    return "<?xml version=\"1.0\"?>\r\n<MSE_RATES>\r\n <BOARD id=\"1\">\r\n"
           "  <SECURITY Ticker=\"GAZP\" isin=\"RU0007661625\" SecShortName=\"" +
           name +
           "\">\r\n   <RECORDS RateUp=\"0.15\" RateDown=\"0.1\" UpdateTime=\"10:15:00\"/>\r\n  "
           "</SECURITY>\r\n"
           " </BOARD>\r\n <SECURITY TICKER=\"SBER\"><X><RECORDS "
           "rateup=\"0.125\"/></X></SECURITY>\r\n</MSE_RATES>\r\n";
}

std::string Utf16(const std::string& ascii_or_utf8, bool bigEndian, bool mark)
{
    // Decodes UTF-8 (two-byte sequences are enough here) and writes 16-bit units.
    std::u16string units;
    for (std::size_t i = 0; i < ascii_or_utf8.size(); ++i)
    {
        const auto b = static_cast<unsigned char>(ascii_or_utf8[i]);
        if (b < 0x80)
            units.push_back(b);
        else
        {
            const auto b2 = static_cast<unsigned char>(ascii_or_utf8[++i]);
            units.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | (b2 & 0x3F)));
        }
    }
    if (mark)
        units.insert(units.begin(), u'\xFEFF');
    std::string bytes;
    for (const char16_t u : units)
    {
        const char lo = static_cast<char>(u & 0xFF);
        const char hi = static_cast<char>(u >> 8);
        bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
}

struct EncodingCase
{
    const char* label;
    std::string bytes;
};

TEST(MsePriceRangeFile, EveryAcceptedEncodingGivesTheSameSecuritiesInWindows1251)
{
    const testsupport::TempDir dir("mse");
    const std::vector<EncodingCase> cases = {
        {"windows-1251", Document(NameCp1251)},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + Document(NameUtf8)},
        {"UTF-8 without mark", Document(NameUtf8)},
        {"UTF-16 LE with mark", Utf16(Document(NameUtf8), false, true)},
        {"UTF-16 LE without mark", Utf16(Document(NameUtf8), false, false)},
    };
    for (const EncodingCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string path = dir.Write("rates.xml", c.bytes);
        CMsePriceRangeLoader loader;
        ASSERT_EQ(loader.LoadAny(path), FileResult::Loaded);
        ASSERT_TRUE(loader.Read());
        const auto& securities = loader.Securities();
        ASSERT_EQ(securities.size(), 2u);
        EXPECT_EQ(securities[0].ticker, "GAZP");
        EXPECT_EQ(securities[0].isin, "RU0007661625");
        EXPECT_EQ(securities[0].shortName, NameCp1251);
        EXPECT_DOUBLE_EQ(securities[0].range.rateUp, 15.0);
        EXPECT_DOUBLE_EQ(securities[0].range.rateDown, 10.0);
        EXPECT_EQ(securities[0].range.updateTime, "10:15:00");
        EXPECT_EQ(securities[1].ticker, "SBER");
        EXPECT_DOUBLE_EQ(securities[1].range.rateUp, 12.5);
        EXPECT_DOUBLE_EQ(securities[1].range.rateDown, 0.0);
        EXPECT_FALSE(loader.Read()) << "the document is released by the walk";
    }
}

TEST(MsePriceRangeFile, BigEndianIsRefusedWithItsText)
{
    const testsupport::TempDir dir("mse");
    for (const bool mark : {true, false})
    {
        const std::string path = dir.Write("be.xml", Utf16(Document("A"), true, mark));
        const testsupport::LogWatch log;
        CMsePriceRangeLoader loader;
        EXPECT_EQ(loader.LoadAny(path), FileResult::BigEndian);
        EXPECT_FALSE(loader.Read());
        EXPECT_EQ(
            testsupport::CountOf(log.Text(), "[ERROR] Unsupported UTF16 BE format, please convert file " +
                                                 path + " to UTF8 or UTF16 LE format"),
            1);
    }
}

TEST(MsePriceRangeFile, MissingAndBrokenFiles)
{
    const testsupport::TempDir dir("mse");
    CMsePriceRangeLoader loader;
    EXPECT_EQ(loader.LoadAny(dir / "absent.xml"), FileResult::Unreadable);
    EXPECT_FALSE(loader.LoadFile(dir / "absent.xml"));
    EXPECT_FALSE(loader.LoadFileUtf16(dir / "absent.xml"));

    const std::string broken = dir.Write("broken.xml", "<A><SECURITY Ticker=\"X\"></A>");
    const testsupport::LogWatch log;
    EXPECT_EQ(loader.LoadAny(broken), FileResult::ParseFailed);
    EXPECT_EQ(testsupport::CountOf(log.Text(),
                                   "[Warning] Could not load MSE price ranges from file [" + broken + "]."),
              1);
    EXPECT_FALSE(loader.Read());
}

TEST(MsePriceRangeFile, ShortNameQuotes)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"&quot;Alfa&quot;", "Alfa"},         {"\"\"Alfa\"", "Alfa"}, {"Al\"fa", "Al\"fa"},
        {"&quot;Al&quot;fa&quot;", "Al\"fa"}, {"&quot;&quot;", ""},   {"", ""},
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(TS::Kestrin::CleanMseShortName(raw), expected) << raw;

    // In a file the parser decodes the entity first; the result is the same.
    CMsePriceRangeLoader loader;
    ASSERT_TRUE(loader.LoadText("<R><SECURITY Ticker=\"A\" SecShortName=\"&quot;Alfa&quot;\"/></R>", "mem"));
    ASSERT_TRUE(loader.Read());
    ASSERT_EQ(loader.Securities().size(), 1u);
    EXPECT_EQ(loader.Securities()[0].shortName, "Alfa");
}

TEST(MsePriceRangeFile, NestingAndSeveralRecords)
{
    CMsePriceRangeLoader loader;
    // A SECURITY inside a SECURITY is not a security of its own; its RECORDS count for the outer one.
    // A second RECORDS overwrites the rates it carries (scaled once) and keeps the first update time.
    ASSERT_TRUE(
        loader.LoadText("<any><deep><SECURITY Ticker=\"OUT\">"
                        "<RECORDS RateUp=\"0.2\" RateDown=\"0.3\" UpdateTime=\"09:00:00\"/>"
                        "<SECURITY Ticker=\"IN\"><RECORDS RateUp=\"0.4\" UpdateTime=\"11:00:00\"/></SECURITY>"
                        "</SECURITY><security Ticker=\"lower\"/><SECURITY/></deep></any>",
                        "mem"));
    ASSERT_TRUE(loader.Read());
    const auto& securities = loader.Securities();
    ASSERT_EQ(securities.size(), 2u);
    EXPECT_EQ(securities[0].ticker, "OUT");
    EXPECT_DOUBLE_EQ(securities[0].range.rateUp, 40.0);
    EXPECT_DOUBLE_EQ(securities[0].range.rateDown, 30.0);
    EXPECT_EQ(securities[0].range.updateTime, "09:00:00");
    EXPECT_EQ(securities[1].ticker, "") << "a SECURITY without attributes keeps empty values";
    EXPECT_DOUBLE_EQ(securities[1].range.rateUp, 0.0);
}

TEST(MsePriceRangeFile, RatesReadAsTheCLibraryReadsALeadingNumber)
{
    // Plain decimals, what the C library still reads in front of other text, and texts without a finite
    // number, which give 0.
    const std::vector<std::pair<std::string, double>> cases = {
        {"0.15", 15.0}, {"-0.1", -10.0}, {"5", 500.0},      {"1.", 100.0},    {".5", 50.0}, {" 0.25", 25.0},
        {"+0.5", 50.0}, {"1e-2", 1.0},   {"0.15abc", 15.0}, {"0x10", 1600.0}, {"abc", 0.0}, {"1e999", 0.0},
        {"inf", 0.0},   {"nan", 0.0},    {"", 0.0},         {"-", 0.0},       {".", 0.0},
    };
    std::string text = "<R>";
    for (const auto& [rate, scaled] : cases)
        text +=
            "<SECURITY Ticker=\"A\"><RECORDS RateUp=\"" + rate + "\" RateDown=\"" + rate + "\"/></SECURITY>";
    text += "</R>";
    CMsePriceRangeLoader loader;
    ASSERT_TRUE(loader.LoadText(text, "mem"));
    ASSERT_TRUE(loader.Read());
    ASSERT_EQ(loader.Securities().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        EXPECT_DOUBLE_EQ(loader.Securities()[i].range.rateUp, cases[i].second) << cases[i].first;
        EXPECT_DOUBLE_EQ(loader.Securities()[i].range.rateDown, cases[i].second) << cases[i].first;
    }
}
} // namespace
