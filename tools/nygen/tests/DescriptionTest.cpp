// The text description of the data files: what each line kind fills, and the errors that name the line.

#include "nygen/Description.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

namespace
{

TEST(NygenDescription, FillsClassesParametersSecuritiesAndFuturesRecords)
{
    // Param and security lines join the class line above them, so their order matters. Quotes may
    // enclose just a value or the whole field, and keep the spaces inside in one piece.
    const nygen::Description d = nygen::ParseDescription(R"(# the demo's classes
class 1 TQBR fh="Main board" cl=CL
param 17 last flags=1 scale=2 "name.25=Last price|Last|" name.9=Last|L|x
security 3 SBER ISIN=RU0009029540 lot_size=10 face_value=3.5 accruedIntScale=-1 "name.25=Sber bank|SBER"
security 4 GAZP list_count=2
class 2 SPBFUT
futlimit firmid=MC0001 trdaccid=SPBFUT0001 cbplimit=1000.5 limit_type=2 currcode=SUR
futpos firmid=MC0001 trdaccid=SPBFUT0001 seccode=RIH7 start_net=-5 varmargin=1.25
element 400 1 int.0=12 double.3=1.5
alert type=806 firm_id=MC0001 body=0aff data_id=01 class_codes=TQBR,SPBFUT user_ids=1,2
)",
                                                         "demo.txt");
    ASSERT_EQ(d.classes.size(), 2u);
    const nygen::ClassPlan& tqbr = d.classes[0];
    EXPECT_EQ(tqbr.class_id, 1u);
    EXPECT_EQ(tqbr.class_code, "TQBR");
    EXPECT_EQ(tqbr.fh, "Main board");
    EXPECT_EQ(tqbr.cl, "CL");
    ASSERT_EQ(tqbr.params.size(), 1u);
    EXPECT_EQ(tqbr.params[0].flags, 1);
    EXPECT_EQ(tqbr.params[0].scale, 2);
    // The names keep the order of the line, 25 before 9, and are not sorted by number. The bars
    // split each into long name, short name and enum text; in the first the third part is empty.
    ASSERT_EQ(tqbr.params[0].names.size(), 2u);
    EXPECT_EQ(tqbr.params[0].names[0].long_name, "Last price");
    EXPECT_EQ(tqbr.params[0].names[0].short_name, "Last");
    EXPECT_EQ(tqbr.params[0].names[1].enum_text, "x");
    ASSERT_EQ(tqbr.securities.size(), 2u);
    const SECURITY_DESC& sber = tqbr.securities[0];
    EXPECT_EQ(sber.sec_id, 3u);
    EXPECT_STREQ(sber.ISIN, "RU0009029540");
    EXPECT_EQ(sber.lot_size, 10);
    EXPECT_EQ(sber.face_value, 3.5);
    EXPECT_EQ(sber.accruedIntScale, -1);
    ASSERT_EQ(sber.names.size(), 1u);
    EXPECT_EQ(sber.names[0].long_name, "Sber bank");
    // list_count=2 alone makes two entries; the line gives no content for them.
    EXPECT_EQ(tqbr.securities[1].second_list.size(), 2u);
    // SPBFUT comes after both security lines, so they stay with TQBR.
    EXPECT_TRUE(d.classes[1].securities.empty());
    ASSERT_EQ(d.limits.size(), 1u);
    EXPECT_EQ(d.limits[0].cbplimit, 1000.5);
    EXPECT_EQ(d.limits[0].limit_type, 2);
    ASSERT_EQ(d.positions.size(), 1u);
    EXPECT_EQ(d.positions[0].start_net, -5);
    EXPECT_EQ(d.positions[0].seccode, "RIH7");
    ASSERT_EQ(d.data.elements.size(), 1u);
    // The line does not state a size: it follows from the element's sec_id, 400, since slots count
    // from 0 and 401 are needed to reach it.
    EXPECT_EQ(d.data.maxElements, 401u);
    EXPECT_EQ(d.data.elements[0].class_id, 1u);
    EXPECT_EQ(d.data.elements[0].ints.at(0), 12);
    EXPECT_EQ(d.data.elements[0].doubles.at(3), 1.5);
    ASSERT_EQ(d.alerts.size(), 1u);
    EXPECT_EQ(d.alerts[0].type, 806u);
    // The body is written in hexadecimal, so 0aff becomes two bytes. The explicit length keeps the
    // comparison on bytes rather than on a NUL-terminated text.
    EXPECT_EQ(d.alerts[0].body, std::string("\x0a\xff", 2));
    EXPECT_EQ(d.alerts[0].class_codes, (std::vector<std::string>{"TQBR", "SPBFUT"}));
    EXPECT_EQ(d.alerts[0].user_ids, (std::vector<uint32_t>{1, 2}));
}

TEST(NygenDescription, ABadLineIsNamedWithWhatIsWrong)
{
    const std::pair<const char*, const char*> cases[] = {
        {"param 1 last", "d.txt:1: a param line before any class line"},
        {"class 1 A\nsecurity 1 S lot_size=ten", "d.txt:2: 'ten' is not a number of the field's type"},
        {"class 1 A\nsecurity 1 S colour=red", "d.txt:2: unknown field 'colour'"},
        {"class 1 A\nsecurity 1 ABCDEFGHIJKLMN", "d.txt:2: 'ABCDEFGHIJKLMN' is longer than 12 characters"},
        {"class 1 A\n\nsecurity 1 S lot_size", "d.txt:3: 'lot_size' is not <field>=<value>"},
        {"class x A", "d.txt:1: 'x' is not a number of the field's type"},
        {"class 1", "d.txt:1: 'class' needs 2 values"},
        {"futpos firmid=\"open", "d.txt:1: a quote is not closed"},
        {"order 1", "d.txt:1: unknown line kind 'order'"},
        {"alert body=abc", "d.txt:1: 'abc' is not an even count of hexadecimal digits"},
        {"element 1 1 int.200=1", "d.txt:1: value index 200 beyond 127"},
        {"element 1 1 long.2=1", "d.txt:1: unknown field 'long.2'"},
        {"class 1 A\nsecurity 1 S sec_type=70000", "d.txt:2: '70000' is not a number of the field's type"},
    };
    for (const auto& [text, message] : cases)
    {
        try
        {
            nygen::ParseDescription(text, "d.txt");
            // Reached only when the parser accepts the text. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << text;
        }
        catch (const nygen::DescriptionError& e)
        {
            // The whole message is compared, so rewording an error or changing its prefix means
            // updating the table. The text is printed to tell which case failed.
            EXPECT_STREQ(e.what(), message) << text;
        }
    }
}

TEST(NygenDescription, WritesTheFilesItHasRecordsFor)
{
    testsupport::TempDir dir("nygen");
    const nygen::Description d =
        nygen::ParseDescription("class 1 A\nsecurity 1 S\nfutlimit firmid=F\n", "d.txt");
    // The returned paths name just the files written, the class file before the limits. The
    // description has no positions, so no positions file is listed here or found on disk below.
    EXPECT_EQ(nygen::WriteFiles(d, dir.Path()),
              (std::vector<std::string>{dir / "class.ny", dir / "flimit.ny"}));
    EXPECT_EQ(testsupport::ReadFile(dir / "class.ny"), nygen::ClassFileBytes(d.classes));
    // One futlimit line gives one record of 216 bytes, even though only firmid was set.
    EXPECT_EQ(testsupport::ReadFile(dir / "flimit.ny").size(), 216u);
    EXPECT_FALSE(std::filesystem::exists(dir / "fclipos.ny"));
    // The target folder must already exist: it is not created, and the call throws instead.
    EXPECT_THROW(nygen::WriteFiles(d, dir / "missing-folder"), std::runtime_error);
}

} // namespace
