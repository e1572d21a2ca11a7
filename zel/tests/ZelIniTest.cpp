/*
 * Checks the INI reader by writing small files to a temporary folder, opening them and comparing
 * what its lookups, key lists, section copies and section views give back. The fixture supplies
 * the folder and a writer whose returned path goes straight into the reader's constructor. String,
 * integer and boolean lookups answer from what the constructor read, while section copies go back
 * to the file, so it must still be there for them. Two tests expect the constructor to throw, and
 * one exercises the text helpers without a file.
 */
#include "Settings/Ini.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

class ZelIni : public ::testing::Test
{
protected:
    // A second call with the default name in one test would aim at the same file, so tests that
    // need two readers at once pass their own name.
    std::string write(const std::string& content, const std::string& name = "settings.ini")
    {
        return folder.Write(name, content);
    }

    const testsupport::TempDir folder{"zel-ini"};
    // Initialized from folder, so it has to stay declared after it: members are built in
    // declaration order.
    const fs::path dir{folder.Path()};
};

TEST_F(ZelIni, ReadsValuesWithCrLfTabsCommentsAndAnyCase)
{
    // Blanks and tabs around names and values are dropped, and ";" or "#" ends a value even
    // without a blank before it, so "a;b" reads as "a". Text after the closing "]" of a header is
    // ignored.
    const libv::Ini ini(write("[Connect]\r\n"
                              "Port\t=\t5000 ; main\r\n"
                              "  Host = srv # backup\r\n"
                              "; comment = no\r\n"
                              "# other = no\r\n"
                              "Password = a;b\r\n"
                              "Empty =\r\n"
                              "=orphan\r\n"
                              "no equals sign\r\n"
                              "[ Other ]trailing\r\n"
                              "Key=Value\r\n"));
    struct Case
    {
        const char* section;
        const char* key;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"connect", "port", "5000"},  {"CONNECT", "PORT", "5000"}, {"Connect", "host", "srv"},
        {"connect", "password", "a"}, {"connect", "empty", ""},    {"connect", "comment", ""},
        {"connect", "other", ""},     {"other", "key", "Value"},   {"missing", "key", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.getString(c.section, c.key), c.expected) << c.section << "/" << c.key;

    // A key that is present with an empty value takes the default, just like an absent one.
    EXPECT_EQ(ini.getString("connect", "empty", "dflt"), "dflt");
    EXPECT_EQ(ini.getString("connect", "port", "dflt"), "5000");
    std::string out = "old";
    ini.getString("connect", "absent", "dflt", out);
    EXPECT_EQ(out, "dflt");

    std::vector<std::string> sections;
    ini.getSections(sections);
    EXPECT_EQ(sections, (std::vector<std::string>{"connect", "other"}));
    // getKeys appends, so "kept" stays in front. The names come back in lower case and sorted;
    // "empty" is listed although it has no value, while "=orphan" and the line without "=" leave
    // no key.
    std::vector<std::string> keys{"kept"};
    ini.getKeys("CONNECT", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"kept", "empty", "host", "password", "port"}));
}

TEST_F(ZelIni, IntegersAndBooleans)
{
    const libv::Ini ini(write("[s]\nnum=42\nneg=-1\nmixed=12abc\nword=abc\nspaced=  +7x\nhuge=99999999999\n"
                              "tiny=-99999999999\nempty=\none=1\nzero=0\ntrue=true\ntwo=2\nzz=01\n"));
    struct IntCase
    {
        const char* key;
        uint32_t expected;
    };
    // Parsing stops at the first character that is no digit, so "12abc" gives 12 and "abc" gives
    // 0, not the default. Values outside the signed 32-bit range are clamped to its ends and then
    // returned unsigned: -99999999999 becomes -2147483648, seen as 2147483648. The default 77 is
    // for empty and absent keys.
    const std::vector<IntCase> ints = {
        {"num", 42},           {"neg", 4294967295u},  {"mixed", 12}, {"word", 0},    {"spaced", 7},
        {"huge", 2147483647u}, {"tiny", 2147483648u}, {"empty", 77}, {"absent", 77},
    };
    for (const auto& c : ints)
        EXPECT_EQ(ini.getInt("s", c.key, 77), c.expected) << c.key;
    // The default goes through the same unsigned conversion: -5 is 4294967296 - 5.
    EXPECT_EQ(ini.getInt("s", "absent", -5), 4294967291u);

    struct BoolCase
    {
        const char* key;
        bool expectedWithFalse;
        bool expectedWithTrue;
    };
    // Just "1" and "0" decide the result. Other texts, even "true", "2" and "01", give back the
    // caller's default, which is why each key is asked with both defaults.
    const std::vector<BoolCase> bools = {
        {"one", true, true}, {"zero", false, false}, {"true", false, true},   {"two", false, true},
        {"zz", false, true}, {"empty", false, true}, {"absent", false, true},
    };
    for (const auto& c : bools)
    {
        EXPECT_EQ(ini.getBool("s", c.key, false), c.expectedWithFalse) << c.key;
        EXPECT_EQ(ini.getBool("s", c.key, true), c.expectedWithTrue) << c.key;
    }
}

TEST_F(ZelIni, DuplicateKeysAndSectionCopies)
{
    const std::string path = write("[Main]\nKey=first\nOther=x\nkey=second\nKEY=third\n");
    const libv::Ini ini(path);
    EXPECT_EQ(ini.getString("main", "key"), "first");
    std::vector<std::string> keys;
    ini.getKeys("main", keys);
    // Duplicates are kept, one list entry per line of the file, even though a lookup answers with
    // the first.
    EXPECT_EQ(keys, (std::vector<std::string>{"key", "key", "key", "other"}));

    // Copies read the file again with the keys as written.
    std::map<std::string, std::string> map{{"Key", "preset"}};
    ini.getSection("MAIN", map);
    // The map compares names with case, so the three spellings are three keys. "Key" was there
    // before the call and keeps "preset" instead of "first"; the other entries are added.
    EXPECT_EQ(map, (std::map<std::string, std::string>{
                       {"KEY", "third"}, {"Key", "preset"}, {"Other", "x"}, {"key", "second"}}));

    std::multimap<std::string, std::string> multi;
    ini.getSection("main", multi);
    EXPECT_EQ(multi.size(), 4u);

    const libv::Ini twice(write("[s]\nk=1\nk=2\n", "twice.ini"));
    std::map<std::string, std::string> first;
    twice.getSection("s", first);
    // With identical spelling the map keeps the first value, while the multimap below receives
    // both in file order.
    EXPECT_EQ(first, (std::map<std::string, std::string>{{"k", "1"}}));
    std::multimap<std::string, std::string> both;
    twice.getSection("s", both);
    EXPECT_EQ(both, (std::multimap<std::string, std::string>{{"k", "1"}, {"k", "2"}}));

    std::map<std::string, std::string> none;
    twice.getSection("absent", none);
    EXPECT_TRUE(none.empty());
}

TEST_F(ZelIni, FirstOfManyEqualKeysWins)
{
    // Enough equal keys that the tree rebalances and later entries sit above the first, between keys
    // that sort before, between and after them.
    std::string text = "[s]\na=before\n";
    // Even rounds write "Port" and odd ones "PORT", with values 5000 to 5299, so a lookup that
    // lands on a later duplicate shows a number other than 5000.
    for (int i = 0; i < 300; ++i)
        text +=
            (i % 2 == 0 ? "Port=" : "PORT=") + std::to_string(5000 + i) + "\nm" + std::to_string(i) + "=x\n";
    text += "z=after\nportx=other\n";
    const libv::Ini ini(write(text));
    const libv::Ini::Section section(ini, "S");
    struct Case
    {
        const char* key;
        const char* value; // "" for a key the section lacks
    };
    // "por" and "porta" are near misses around "port" and "portx": a search that compares prefixes
    // or stops at a neighbour would return a value for them.
    const Case cases[] = {
        {"port", "5000"}, {"PORT", "5000"}, {"portx", "other"}, {"a", "before"},
        {"z", "after"},   {"por", ""},      {"porta", ""},      {"zz", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.getString("s", c.key), c.value);
        EXPECT_EQ(ini.getString("s", c.key, "dflt"), *c.value != '\0' ? c.value : "dflt");
        EXPECT_EQ(section.getKey(c.key), c.value);
    }
    EXPECT_EQ(ini.getInt("s", "port", 0), 5000u);
}

TEST_F(ZelIni, EntriesWithoutAStorableSection)
{
    // A byte-order mark hides the first header; entries before any header are dropped; a repeated
    // header adds its entries to the section read before; an empty header name drops its entries.
    const libv::Ini ini(
        write("\xEF\xBB\xBF[first]\nlost=1\n[a]\nk=1\n[b]\nx=2\n[A]\nk=3\nm=4\n[ ]\ny=5\n[c]\nz=6\n"));
    std::vector<std::string> sections;
    ini.getSections(sections);
    EXPECT_EQ(sections, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ini.getString("first", "lost"), "");
    EXPECT_EQ(ini.getString("a", "k"), "1");
    EXPECT_EQ(ini.getString("a", "m"), "4");
    // [A] comes after [b] in the file, yet its k goes to section "a", so "b" stays without one.
    EXPECT_EQ(ini.getString("b", "k"), "");
    EXPECT_EQ(ini.getString("c", "y"), "");
    EXPECT_EQ(ini.getString("c", "z"), "6");
    std::vector<std::string> keys;
    ini.getKeys("a", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"k", "k", "m"}));

    // A header without "]" is ignored: the lines after it stay with the section before.
    const libv::Ini open(write("[a]\n[b\nx=1\n", "open.ini"));
    EXPECT_EQ(open.getString("a", "x"), "1");
}

TEST_F(ZelIni, MissingFileAndReadErrors)
{
    // A file that does not exist gives an empty reader instead of an exception, so lookups fall
    // back to their defaults.
    const libv::Ini missing((dir / "absent.ini").string());
    EXPECT_EQ(missing.getString("s", "k", "d"), "d");
    EXPECT_EQ(missing.getInt("s", "k", 9), 9u);
    std::vector<std::string> sections;
    missing.getSections(sections);
    EXPECT_TRUE(sections.empty());

    // A folder opens but cannot be read.
    try
    {
        const libv::Ini folder(dir.string());
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "Read ini file error. File" + dir.string() + " line:1");
    }
}

TEST_F(ZelIni, SectionViewOutlivesItsReader)
{
    const std::string path = write("[Conn]\nport=5000\nflag=1\nname=\n");
    // Held by pointer so that the view can be built inside the inner scope and used after the
    // reader is destroyed.
    std::unique_ptr<libv::Ini::Section> view;
    {
        const libv::Ini ini(path);
        view = std::make_unique<libv::Ini::Section>(ini, "CONN");
    }
    // With both reader and file gone, the answers below can come just from what the view holds
    // itself.
    fs::remove(path);
    EXPECT_EQ(view->getKey("Port"), "5000");
    EXPECT_EQ(view->getKey("name", "dflt"), "dflt");
    EXPECT_EQ(view->getKeyAsInt("port", 1), 5000u);
    EXPECT_TRUE(view->getKeyAsBool("flag", false));
    EXPECT_EQ(view->getFile(), path);
    const libv::Ini::Section copy = *view;
    EXPECT_EQ(copy.getKey("port"), "5000");
}

TEST(ZelIniText, TrimAndLowerCase)
{
    // Characters of the given set are removed at both ends; the blank between "a" and "b" stays.
    std::string text = " \t\r a b \r\t ";
    libv::trim(text, " \t\r");
    EXPECT_EQ(text, "a b");
    std::string blanks = " \t ";
    libv::trim(blanks, " \t");
    EXPECT_EQ(blanks, "");
    // Bytes above the ASCII range must pass through unchanged, whatever letters they are in some
    // code page.
    std::string mixed = "AbZ\xC0\xDF-9";
    libv::Ini::ToLowerCase(mixed);
    EXPECT_EQ(mixed, "abz\xC0\xDF-9");
    EXPECT_EQ(libv::Ini::ToLowerCase("MiXeD"), "mixed");
}

} // namespace

namespace
{
TEST_F(ZelIni, AFileOverTheSettingsLimitIsAnErrorNamingItAndItsSize)
{
    const std::string path = write("[pt_connect_a]\nport=1\n");
    // Growing the file by resizing avoids writing 16 MiB of text: 16 << 20 is 16777216, and one
    // byte more is the smallest size refused.
    fs::resize_file(path, (std::uint64_t{16} << 20) + 1);
    try
    {
        const libv::Ini ini(path);
        // Not a fatal failure, so the check at the exact limit below still runs.
        ADD_FAILURE() << "read as " << ini.getString("pt_connect_a", "port");
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "Settings file '" + path +
                                             "' holds 16777217 bytes, more than the 16777216 a settings file "
                                             "may hold: none of it is read");
    }
    // Exactly 16777216 bytes are accepted, and the padding after the text does not disturb the
    // entry before it.
    fs::resize_file(path, std::uint64_t{16} << 20);
    EXPECT_EQ(libv::Ini(path).getString("pt_connect_a", "port"), "1");
}
} // namespace
